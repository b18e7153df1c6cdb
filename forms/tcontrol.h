// A component that is a widget on a form: place, size, tab order, and the name and
// description assistive technologies give it.
#pragma once

#include "forms/tcomponent.h"

class QWidget;

class TControl : public TComponent
{
public:
    using TComponent::TComponent;

    virtual QWidget& Widget() = 0;
    int TabOrder() const { return tabOrder_; }

    bool SetProperty(const std::string& name, const FormValue& value) override;

private:
    int tabOrder_ = -1;
};
