// Loads a form resource into a form: its properties, its components and their bindings.
#pragma once

#include "forms/published.h"

class QWidget;

// Reads the resource named after the published class in capitals ("TFORM1" for TForm1).
// Sets the form's properties, creates each component with `form` as owner and `window` as
// parent, stores it into its published field, sets its properties in the resource's order
// and binds its events to published methods. Throws EResNotFound when the resource is
// missing and EReadError, naming the line, when it does not fit the class; nothing is
// bound later.
void LoadForm(TComponent& form, QWidget& window, const TPublished& published);
