/*
 * Carries the toolkit's clicked signal to the OnClick handler bound through SetEvent; names other
 * than Caption and OnClick go on to TControl.
 */
#include "forms/tbutton.h"

#include "forms/exception_report.h"
#include "forms/property_values.h"

TButton::TButton(TComponent* AOwner, QWidget* parent) : QPushButton(parent), TControl(AOwner)
{
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, &TButton::Click);
}

void TButton::Click()
{
    // Calling an empty std::function throws std::bad_function_call, so a button with no handler
    // bound does nothing.
    if (OnClick)
        GuardEvent([this] { OnClick(this); });
}

bool TButton::SetProperty(const std::string& name, const FormValue& value)
{
    if (name == "Caption")
        setText(QString::fromStdString(StringValue(value)));
    else
        return TControl::SetProperty(name, value);
    return true;
}

bool TButton::SetEvent(const std::string& name, TNotifyEvent handler)
{
    if (name != "OnClick")
        return TControl::SetEvent(name, std::move(handler));
    OnClick = std::move(handler);
    return true;
}
