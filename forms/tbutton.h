// A push button that is neither the default nor the cancel button of its form.
#pragma once

#include "forms/tcontrol.h"

#include <QPushButton>

class TButton : public QPushButton, public TControl
{
public:
    TButton(TComponent* AOwner, QWidget* parent);

    static constexpr const char* ClassName = "TButton";
    QWidget& Widget() override { return *this; }

    TNotifyEvent OnClick;
    // Runs OnClick as a click does; an exception from it is shown, not passed on.
    void Click();

    bool SetProperty(const std::string& name, const FormValue& value) override;
    bool SetEvent(const std::string& name, TNotifyEvent handler) override;
};
