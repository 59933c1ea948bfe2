#include "rtl/Component.h"

#include <algorithm>
#include <exception>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Strings.h"

void TPersistent::Assign(TPersistent* source) {
    throw EConvertError(Format("Cannot assign a %s to a %s", source ? source->ClassName() : "nil", ClassName()));
}

TComponent::TComponent(TComponent* owner) {
    if (owner) {
        // Created while its owner loads: its properties are being set too.
        if (owner->IsLoading()) state_ |= csLoading;
        owner->InsertComponent(this);
    }
}

TComponent::~TComponent() {
    Destroying();
    // Tell every component that asked about us, then drop the links.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        auto& back = other->freeNotifies_;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        other->Notification(this, opRemove);
    }
    // Free owned components, last created first.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Destroying() {
    if (state_ & csDestroying) return;
    state_ |= csDestroying;
    for (TComponent* c : components_)
        c->Destroying();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameText(c->name_, name)) return c;
    return nullptr;
}

void TComponent::FreeNotification(TComponent* other) {
    if (!other || other == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
    if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
        other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (!other) return;
    RemoveNotificationLink(other);
    other->RemoveNotificationLink(this);
}

void TComponent::RemoveNotificationLink(TComponent* other) {
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
}

void TComponent::InsertComponent(TComponent* c) {
    if (c->owner_) c->owner_->RemoveComponent(c);
    components_.push_back(c);
    c->owner_ = this;
    Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it == components_.end()) return;
    components_.erase(it);
    c->owner_ = nullptr;
    Notification(c, opRemove);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove && component) RemoveNotificationLink(component);
}

void TComponent::Loaded() {
    state_ &= ~unsigned(csLoading);
}

void TComponent::CollectOwned(std::vector<TComponent*>& out) {
    out.push_back(this);
    for (TComponent* c : components_)
        c->CollectOwned(out);
}

void TComponent::BeginLoading() {
    std::vector<TComponent*> all;
    CollectOwned(all);
    for (TComponent* c : all)
        c->state_ |= csLoading;
}

void TComponent::EndLoading(bool callLoaded) {
    // Creation order: the root first, then what each component owns in the order
    // it was inserted.
    // Every flag goes first: what one component's Loaded does to another (a parser
    // refreshing its editors, a dock arranging its bars) must not find that one
    // still loading and be skipped for good.
    std::vector<TComponent*> order;
    CollectOwned(order);
    for (TComponent* c : order)
        c->state_ &= ~unsigned(csLoading);
    if (!callLoaded) return;
    for (TComponent* c : order)
        c->Loaded();
}

TLoadingScope::~TLoadingScope() noexcept(false) {
    // On an exception the tree is incomplete: clear the flags without Loaded.
    root_->EndLoading(std::uncaught_exceptions() == 0);
}
