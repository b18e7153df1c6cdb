#include "tcomponent.h"

#include <stdexcept>

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {}

TComponent::~TComponent()
{
    DestroyComponents();
}

TComponent* TComponent::InsertComponent(std::unique_ptr<TComponent> component)
{
    if (component->Owner() != this)
        throw std::logic_error("component inserted into an owner that is not its own");
    components_.push_back(std::move(component));
    return components_.back().get();
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        std::unique_ptr<TComponent> last = std::move(components_.back());
        components_.pop_back();
        last->BeforeDestruction();
    }
}

bool TComponent::SetProperty(const std::string&, const FormValue&)
{
    return false;
}

bool TComponent::SetEvent(const std::string&, TNotifyEvent)
{
    return false;
}
