// What a form class publishes to its form resource: the fields that receive the
// components the resource creates, and the methods its events may name. The classes of
// the fields are the component classes the resource may create, as in the form's own
// declaration: a resource can make nothing that the form has no field for.
#pragma once

#include "forms/tcomponent.h"

#include <functional>
#include <map>
#include <string>

class QWidget;

class TPublished
{
public:
    // Makes a component of one class, owned by `owner` and shown on `parent`.
    using ComponentClass = std::function<TComponent&(TComponent& owner, QWidget& parent)>;

    explicit TPublished(std::string className) : className_(std::move(className)) {}

    // A form's field that holds a component. Named, as clang-format 14 and 19 space a
    // pointer to member before a parameter's name differently, and agree on this.
    template <class Form, class Component> using FieldOf = Component* Form::*;

    // A component field: `form->*field` receives the component named `name`. Its class
    // becomes known by its ClassName.
    template <class Form, class Component>
    TPublished& Field(std::string name, Form* form, FieldOf<Form, Component> field)
    {
        fields_[std::move(name)] = [form, field](TComponent& c) {
            auto* typed = dynamic_cast<Component*>(&c);
            if (typed != nullptr)
                form->*field = typed;
            return typed != nullptr;
        };
        classes_[Component::ClassName] = [](TComponent& owner, QWidget& parent) -> TComponent& {
            return owner.Create<Component>(&parent);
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

    // The component class of that name, or null.
    const ComponentClass* FindClass(const std::string& name) const
    {
        auto it = classes_.find(name);
        return it == classes_.end() ? nullptr : &it->second;
    }

    enum class Store
    {
        Stored,
        NoField,
        WrongClass
    };
    Store StoreField(const std::string& name, TComponent& component) const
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
    std::map<std::string, std::function<bool(TComponent&)>> fields_;
    std::map<std::string, ComponentClass> classes_;
    std::map<std::string, TNotifyEvent> methods_;
};
