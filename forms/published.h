// What a form class publishes to its form resource: the fields that receive the
// components the resource creates, and the methods its events may name.
#pragma once

#include "tcomponent.h"

#include <map>
#include <string>

class TPublished
{
public:
    explicit TPublished(std::string className) : className_(std::move(className)) {}

    // A component field: `form->*field` receives the component named `name`.
    template <class Form, class Component>
    TPublished& Field(std::string name, Form* form, Component* Form::*field)
    {
        fields_[std::move(name)] = [form, field](TComponent* c) {
            auto* typed = dynamic_cast<Component*>(c);
            if (typed != nullptr)
                form->*field = typed;
            return typed != nullptr;
        };
        return *this;
    }

    // An event handler: `form->*method`, known to the resource as `name`.
    template <class Form>
    TPublished& Method(std::string name, Form* form, void (Form::*method)(TObject*))
    {
        methods_[std::move(name)] = [form, method](TObject* sender) { (form->*method)(sender); };
        return *this;
    }

    const std::string& ClassName() const { return className_; }

    enum class Store
    {
        Stored,
        NoField,
        WrongClass
    };
    Store StoreField(const std::string& name, TComponent* component) const
    {
        auto it = fields_.find(name);
        if (it == fields_.end())
            return Store::NoField;
        return it->second(component) ? Store::Stored : Store::WrongClass;
    }

    // The handler published as `name`, or null.
    const TNotifyEvent* FindMethod(const std::string& name) const
    {
        auto it = methods_.find(name);
        return it == methods_.end() ? nullptr : &it->second;
    }

private:
    std::string className_;
    std::map<std::string, std::function<bool(TComponent*)>> fields_;
    std::map<std::string, TNotifyEvent> methods_;
};
