/*
 * Applies place, size, accessibility and tab-order properties to the widget that Widget()
 * supplies; other names end in TComponent's false.
 */
#include "forms/tcontrol.h"

#include "forms/property_values.h"

#include <QWidget>

bool TControl::SetProperty(const std::string& name, const FormValue& value)
{
    QWidget& w = Widget();
    // The toolkit sets coordinates in pairs, so each branch hands back the current value of the
    // other: Left = 40 on a widget at (8, 16) moves it to (40, 16).
    if (name == "Left")
        w.move(IntValue(value, -maxCoordinate, maxCoordinate), w.y());
    else if (name == "Top")
        w.move(w.x(), IntValue(value, -maxCoordinate, maxCoordinate));
    else if (name == "Width")
        w.resize(IntValue(value, 0, maxCoordinate), w.height());
    else if (name == "Height")
        w.resize(w.width(), IntValue(value, 0, maxCoordinate));
    else if (name == "AccessibleName") // what a screen reader calls the control
        w.setAccessibleName(QString::fromStdString(StringValue(value)));
    else if (name == "AccessibleDescription") // and what it says the control is for
        w.setAccessibleDescription(QString::fromStdString(StringValue(value)));
    else if (name == "TabOrder")
        tabOrder_ = IntValue(value, 0, maxCoordinate);
    else
        return TComponent::SetProperty(name, value);
    return true;
}
