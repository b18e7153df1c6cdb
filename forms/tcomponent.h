// The root of the form layer: objects, components and their owners.
#pragma once

#include "forms/form_value.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TObject
{
public:
    virtual ~TObject() = default;
};

// An event handler: the object the event happened to is passed as Sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component may own others. It destroys what it owns when it is destroyed, the last
// made first, and each after its BeforeDestruction.
class TComponent : public TObject
{
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Makes a T owned by this component: T(this, args...). When T's constructor throws,
    // nothing is kept.
    template <class T, class... Args> T& Create(Args&&... args)
    {
        auto component = std::make_unique<T>(this, std::forward<Args>(args)...);
        T& made = *component;
        components_.push_back(std::move(component));
        return made;
    }

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(index).get(); }
    void DestroyComponents();

    // Whether a form made now with this component as its owner is to be the main form (as
    // the application's first is), and so sets the application's font while it is built.
    virtual bool NextFormIsMain() const { return false; }

    // Runs just before the owner destroys this component.
    virtual void BeforeDestruction() {}

    // A property read from a form resource. False when the class has no such property;
    // throws EReadError for a value of the wrong kind or out of range.
    virtual bool SetProperty(const std::string& name, const FormValue& value);
    // An event property bound to a handler; false when the class has no such event.
    virtual bool SetEvent(const std::string& name, TNotifyEvent handler);

private:
    TComponent* owner_;
    std::string name_;
    std::vector<std::unique_ptr<TComponent>> components_;
};
