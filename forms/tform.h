// A top-level window whose layout, captions and texts come from a form resource.
#pragma once

#include "forms/published.h"
#include "forms/tcomponent.h"
#include "x11/frame_extents.h"

#include <QWidget>

#include <vector>

class TControl;

enum class TPosition
{
    poDesigned,
    poScreenCenter
};

// The form's controls are both its components (owned through TComponent) and its child
// widgets. ~TForm destroys them as components first, so the widget never deletes a child
// that a component still owns, whatever the order of the bases below.
class TForm : public QWidget, public TComponent
{
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // Shows the window where its Position puts it.
    void Show();
    // Hides the window before its owner destroys it.
    void BeforeDestruction() override;

    TPosition Position() const { return position_; }

    bool SetProperty(const std::string& name, const FormValue& value) override;

protected:
    // Loads the form resource named after the class in capitals ("TFORM1" for TForm1)
    // into this form (see LoadForm), then orders its controls for Tab by their TabOrder.
    void LoadFormResource(const TPublished& published);

private:
    void CentreOn(const QRect& area);
    void ShowNoLargerThanTheDesktop();
    bool SetFontProperty(const std::string& name, const FormValue& value);
    bool IsMainFormInTheMaking() const;
    std::vector<TControl*> ControlsInTabOrder() const;
    void ApplyTabOrder();

    TPosition position_ = TPosition::poDesigned;
    QPoint designedPos_;
    FrameQuery frameQuery_; // asked as soon as the form is to be centred, taken when shown
};
