/*
 * Keeps a tree of named components that own one another, plus two-way links between components
 * that need word of each other's end. Insertions and removals are reported through Notification,
 * which passes the event down through the receiver's owned components. Destruction runs in a fixed
 * order: mark the subtree, tell the linked components, delete the owned ones, then leave the
 * owner.
 */
#include "rtl/Component.h"

#include <algorithm>
#include <memory>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

bool IsIdent(std::string_view s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (s.empty() || !alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

void Erase(std::vector<TComponent*>& list, TComponent* c) {
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  // The derived part does not exist yet, so the opInsert that reaches this object runs
  // TComponent's Notification, not an override.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    // Both ends are unlinked before the call, and the list is read afresh each round, because a
    // handler may change it.
    FFreeNotifies.pop_back();
    Erase(other->FFreeNotifies, this);
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& value) {
  if (value == FName) return;
  if (!value.empty() && !IsIdent(value))
    throw EComponentError(Format("'%s' is not a valid component name", {value}));
  if (FOwner && !value.empty()) {
    TComponent* same = FOwner->FindComponent(value);
    // A change of letter case finds the component itself: "Edit1" may become "EDIT1".
    if (same && same != this)
      throw EComponentError(Format("A component named %s already exists", {value}));
  }
  FName = value;
}

TComponent* TComponent::Components(int i) const {
  if (i < 0 || i >= ComponentCount())
    throw EListError(Format("List index out of bounds (%d)", {i}));
  return FComponents[static_cast<size_t>(i)];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  for (const TComponent* o = this; o; o = o->FOwner)
    if (o == AComponent) throw EComponentError("A component cannot own itself or its owner");
  // Checked before the old owner lets go, so a name clash leaves the ownership as it was.
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError(Format("A component named %s already exists", {AComponent->FName}));
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  // Unlinked before the notification, so nobody reaches a component in destruction
  // through the owner's list.
  Erase(FComponents, AComponent);
  AComponent->FOwner = nullptr;
  Notification(AComponent, opRemove);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Links are mutual, so looking at one side is enough to keep both lists free of duplicates.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
    AComponent->FFreeNotifies.push_back(this);
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  Unlink(AComponent);
}

void TComponent::Unlink(TComponent* AComponent) {
  if (!AComponent) return;
  Erase(FFreeNotifies, AComponent);
  Erase(AComponent->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // The link goes even when AComponent lives on, as when it moves to another owner.
  if (Operation == opRemove) Unlink(AComponent);
  // A notified component may add or delete owned components: re-check the bound each step.
  for (size_t i = FComponents.size(); i > 0;) {
    --i;
    FComponents[i]->Notification(AComponent, Operation);
    // With five owned components, if the call at index 4 leaves only two, i drops from 4 to 2 and
    // index 1 comes next.
    if (i > FComponents.size()) i = FComponents.size();
  }
}

void TComponent::Loaded() {
  FComponentState.Exclude(csLoading);
}

void TComponent::SetDesigning(bool value) {
  if (value)
    FComponentState.Include(csDesigning);
  else
    FComponentState.Exclude(csDesigning);
  for (TComponent* c : FComponents) c->SetDesigning(value);
}

void TComponent::Destroying() {
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> c(FComponents.back());
    FComponents.pop_back();
    // With no owner set, the child's destructor skips RemoveComponent, as it has already left the
    // list.
    c->FOwner = nullptr;
  }
}
