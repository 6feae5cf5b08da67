/*
 * Checks how TComponent objects own, name, notify and destroy each other. Probe components write
 * each notification they get into a log held by the test, and the tests compare the whole log, so
 * the order of notifications matters as well as their number. Tests clear the log after setting
 * up, to look at one action only. The log is declared before the probes because they may still
 * write to it while they are being destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rtl/Component.h"
#include "rtl/Exceptions.h"

namespace {

// Records every notification it receives as "receiver<-subject:op", by name, and counts
// its own destruction.
class Probe : public TComponent {
 public:
  // The base gets no owner here on purpose. Joining from the base constructor would come too
  // early, since virtual calls do not reach Probe's override until the base part is finished, and
  // the probe's own insertion would go unlogged.
  Probe(TComponent* owner, const std::string& name, std::vector<std::string>* log,
        int* destroyed = nullptr)
      : TComponent(nullptr), FLog(log), FDestroyed(destroyed) {
    SetName(name);  // named before joining the owner, so the insert is logged by name
    if (owner) owner->InsertComponent(this);
  }
  // Once this body has run, the override is gone too: a notification arriving during the base
  // destructor goes to TComponent's version and is not logged.
  ~Probe() override {
    if (FDestroyed) ++*FDestroyed;
  }
  // Logs before calling the base version, so this entry comes ahead of any that the base call sets
  // off. It reads c's name, so a component must still have its name when its removal is announced.
  void Notification(TComponent* c, TOperation op) override {
    FLog->push_back(Name() + "<-" + c->Name() + (op == opInsert ? ":insert" : ":remove"));
    TComponent::Notification(c, op);
  }

 private:
  // Borrowed from the test, which must keep it alive longer than the probe.
  std::vector<std::string>* FLog;
  // Null when the test does not count destructions.
  int* FDestroyed;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(Component, OwnerDeletesWhatItOwns) {
  Log log;
  int destroyed = 0;
  auto owner = std::make_unique<Probe>(nullptr, "Owner", &log, &destroyed);
  auto* a = new Probe(owner.get(), "A", &log, &destroyed);
  new Probe(a, "A1", &log, &destroyed);  // owned by a
  // B's insertion runs from Owner to B, then to A, and through A to A1, which is why A1 hears of a
  // component outside its own owner.
  new Probe(owner.get(), "B", &log, &destroyed);
  // Only direct children count; A1 belongs to A.
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(0), a);
  EXPECT_EQ(a->Owner(), owner.get());
  // The owner passes each insertion on to all it owns, last first, the newcomer included.
  EXPECT_EQ(log, (Log{"Owner<-A:insert", "A<-A:insert", "A<-A1:insert", "A1<-A1:insert",
                      "Owner<-B:insert", "B<-B:insert", "A<-B:insert", "A1<-B:insert"}));
  owner.reset();
  // Owner, A, A1 and B once each. Nothing here deletes the inner three by hand, so a lower count
  // would mean a leak.
  EXPECT_EQ(destroyed, 4);
}

TEST(Component, DirectDeleteLeavesOwnerAndTellsSiblings) {
  Log log;
  Probe owner(nullptr, "Owner", &log);  // on the stack
  auto* a = new Probe(&owner, "A", &log);
  auto* b = new Probe(&owner, "B", &log);
  log.clear();
  // The component must take itself out of the owner's list. Otherwise the owner would delete it a
  // second time at the end of the test.
  delete a;
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), b);
  EXPECT_EQ(log, (Log{"Owner<-A:remove", "B<-A:remove"}));
  try {
    // One component is left, so index 1 is the first invalid one.
    owner.Components(1);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (1)");
  }
}

TEST(Component, FreeNotificationBothWays) {
  Log log;
  {
    Probe watcher(nullptr, "Watcher", &log);
    auto* watched = new Probe(nullptr, "Watched", &log);
    watched->FreeNotification(&watcher);
    watched->FreeNotification(&watcher);  // asked twice, told once
    delete watched;
    EXPECT_EQ(log, (Log{"Watcher<-Watched:remove"}));
  }
  log.clear();
  {
    // The watcher goes first: the watched one must not call it later (ASan would object).
    auto watched = std::make_unique<Probe>(nullptr, "Watched", &log);
    auto watcher = std::make_unique<Probe>(nullptr, "Watcher", &log);
    watched->FreeNotification(watcher.get());
    watcher.reset();
    watched.reset();
    // The link works both ways: the watched component is told when its watcher goes, so that it
    // can forget the pointer.
    EXPECT_EQ(log, (Log{"Watched<-Watcher:remove"}));
  }
  log.clear();
  {
    Probe watcher(nullptr, "Watcher", &log);
    auto watched = std::make_unique<Probe>(nullptr, "Watched", &log);
    watched->FreeNotification(&watcher);
    watched->RemoveFreeNotification(&watcher);
    watched.reset();
    EXPECT_TRUE(log.empty());
  }
}

TEST(Component, StateDuringDestructionAndLoading) {
  TComponent owner(nullptr);
  TComponentState seen;
  class Witness : public TComponent {
   public:
    Witness(TComponent* o, TComponentState* s) : TComponent(o), FSeen(s) {}
    // Looks at the owner from inside the child's destructor. The owner must therefore already be
    // marked csDestroying when it deletes its children, and their Owner link must still be in
    // place, or an empty set is stored and the check below fails.
    ~Witness() override { *FSeen = Owner() ? Owner()->ComponentState() : ComponentState(); }
    TComponentState* FSeen;
  };
  {
    auto* parent = new TComponent(nullptr);
    new Witness(parent, &seen);
    delete parent;
  }
  EXPECT_TRUE(seen.Contains(csDestroying));

  owner.BeginLoading();
  EXPECT_TRUE(owner.ComponentState().Contains(csLoading));
  owner.Loaded();
  EXPECT_FALSE(owner.ComponentState().Contains(csLoading));

  auto* child = new TComponent(&owner);
  owner.SetDesigning(true);
  // Joins after the flag was set, while child was there before. Both must end up designing: one by
  // being told, the other by taking the state over on insertion.
  auto* later = new TComponent(&owner);
  EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
  EXPECT_TRUE(later->ComponentState().Contains(csDesigning));
  owner.SetDesigning(false);
  EXPECT_FALSE(later->ComponentState().Contains(csDesigning));
}

TEST(Component, NamesAreUniquePerOwner) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Table1");
  EXPECT_EQ(owner.FindComponent("TABLE1"), a);
  // b has no name at this point, yet searching for an empty name must not find it.
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  try {
    b->SetName("table1");
    ADD_FAILURE();
  } catch (const EComponentError& e) {
    EXPECT_EQ(e.Message(), "A component named table1 already exists");
  }
  // A refused name leaves the old one standing, which here is the empty name.
  EXPECT_EQ(b->Name(), "");
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  EXPECT_THROW(b->SetName("a b"), EComponentError);
  a->SetName("table1");  // renaming itself in another case is fine
  EXPECT_EQ(a->Name(), "table1");

  TComponent free(nullptr);
  free.SetName("Table1");
  // Names are checked against siblings only, so the ownerless component could take Table1 freely;
  // the clash comes up on joining. The refusal must come before the owner link is set.
  EXPECT_THROW(owner.InsertComponent(&free), EComponentError);
  EXPECT_EQ(free.Owner(), nullptr);
}

TEST(Component, MovesBetweenOwners) {
  Log log;
  Probe first(nullptr, "First", &log), second(nullptr, "Second", &log);
  // A plain TComponent, which logs nothing itself, so the log below holds only what the two owners
  // hear.
  auto* c = new TComponent(&first);
  c->SetName("C");
  log.clear();
  // Inserting an already owned component takes it from its old owner first, so it is not on two
  // lists and deleted twice.
  second.InsertComponent(c);
  EXPECT_EQ(c->Owner(), &second);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(log, (Log{"First<-C:remove", "Second<-C:insert"}));
  EXPECT_THROW(c->InsertComponent(&second), EComponentError);  // would own its owner
  EXPECT_THROW(c->InsertComponent(c), EComponentError);
  second.RemoveComponent(c);
  EXPECT_EQ(c->Owner(), nullptr);
  // Nobody owns it after RemoveComponent, so the test has to delete it.
  delete c;
}
