/*
 * Keeps an ownership tree in step: each owner's FComponents list and each child's FOwner
 * back-pointer are changed together, only by InsertComponent and RemoveComponent. A destroyed
 * component frees its children first, then leaves its owner.
 */
#include "platform/ui/Classes.h"

#include <algorithm>

namespace vor {

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Children are freed while this object still exists for them to detach from.
    DestroyComponents();
    if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const String& name) const {
    for (auto* c : FComponents)
        if (c->FName == name) return c;
    return nullptr;
}

void TComponent::DestroyComponents() {
    // Each component removes itself from the list while it is destroyed.
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        delete last;
        // Pops only if the child's destructor did not already remove itself, so the loop always
        // ends.
        if (!FComponents.empty() && FComponents.back() == last) FComponents.pop_back();
    }
}

void TComponent::InsertComponent(TComponent* component) {
    // A component that moves leaves its old owner's list first, so it is never on two lists.
    if (component->FOwner) component->FOwner->RemoveComponent(component);
    FComponents.push_back(component);
    component->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find(FComponents.begin(), FComponents.end(), component);
    if (it != FComponents.end()) FComponents.erase(it);
    // FOwner is cleared even when the component was not in the list.
    component->FOwner = nullptr;
}

} // namespace vor
