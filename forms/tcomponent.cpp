/*
 * Ends the lives of owned components and answers false for names no derived class took.
 */
#include "forms/tcomponent.h"

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {}

TComponent::~TComponent()
{
    DestroyComponents();
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        // Off the list before its hook and destructor run, so neither finds it among Components.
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
