// TComponent: named objects that own other components and tell each other when one goes.
//
// Invariants:
//  1. c is in o->FComponents exactly when c->FOwner == o.
//  2. Free-notification links are mutual: a in b->FFreeNotifies exactly when b in
//     a->FFreeNotifies; whichever of the two is destroyed first tells the other and unlinks.
//  3. The non-empty names of the components of one owner differ (ASCII case ignored).
// So no component keeps a pointer to a destroyed component through this class.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtl/TSet.h"

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateFlag>;

class TComponent {
 public:
  // Joins AOwner's components when AOwner is given. An owned component must be deleted
  // before its owner or be allocated with new, since the owner deletes what it still owns.
  explicit TComponent(TComponent* AOwner);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  // Sends opRemove to every linked component and to the owner, deletes the owned components.
  virtual ~TComponent();

  const std::string& Name() const { return FName; }
  // Raises EComponentError when the name is not an identifier or the owner has another
  // component of that name.
  void SetName(const std::string& value);
  TComponent* Owner() const { return FOwner; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  // The i-th owned component; EListError "List index out of bounds (%d)" when i is outside.
  TComponent* Components(int i) const;
  // The owned component of that name (ASCII case ignored), or nullptr.
  TComponent* FindComponent(std::string_view name) const;
  // Takes AComponent over from its current owner; sends opInsert to this component.
  void InsertComponent(TComponent* AComponent);
  // Gives up ownership of AComponent (kept alive); sends opRemove to this component.
  void RemoveComponent(TComponent* AComponent);

  // Asks that AComponent be told (opRemove) when this component is destroyed, and the
  // other way round.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Told about components inserted into or removed from this component's neighbourhood.
  // The default passes the call on to every owned component; a removal may therefore
  // arrive more than once (linked and owned), so overrides forget references idempotently.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Ends loading: clears csLoading.
  virtual void Loaded();

  TComponentState ComponentState() const { return FComponentState; }
  // Sets or clears csDesigning here and in every owned component.
  void SetDesigning(bool value);
  // Starts loading: sets csLoading until Loaded.
  void BeginLoading() { FComponentState.Include(csLoading); }

 protected:
  // Marks this component and its owned components as being destroyed. A derived destructor
  // may call it first, so that work triggered meanwhile sees csDestroying.
  void Destroying();
  // Deletes every owned component, last first.
  void DestroyComponents();

 private:
  void Unlink(TComponent* AComponent);

  std::string FName;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
};
