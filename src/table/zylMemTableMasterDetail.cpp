// Master/detail links and attached tables.
#include "db/DBConsts.h"
#include "table/zylMemTable.h"

void TzylMasterDataLink::RecordChanged(TField* field) {
  // With no OnMasterChange handler the base class is not called either.
  if (!OnMasterChange()) return;
  TDataSet* master = DataSet();
  // While the master is being edited, the details follow only a change to one of the linked
  // fields. A change to another field, or a call with a null field, ends here.
  if (master && master->State() == dsEdit) {
    if (field && std::find(Fields().begin(), Fields().end(), field) != Fields().end())
      OnMasterChange()(this);
    return;
  }
  // In the set-key state the master's fields hold search values, not a record, so the details must
  // not follow them.
  if (master && master->State() == dsSetKey) return;
  TMasterDataLink::RecordChanged(field);
}

TDataSource* TzylCustomMemTable::MasterSource() const {
  return FMasterLink ? FMasterLink->DataSource() : nullptr;
}

void TzylCustomMemTable::SetMasterSource(TDataSource* v) {
  // Both checks run before the link changes, so a refused source leaves the old one in place.
  if (v && IsLinkedTo(v)) DatabaseError(SSelfReferencing, this);
  if (v && v->DataSet() == this) DatabaseError(SSelfReferencing, this);
  FMasterLink->SetDataSource(v);
  if (FIsOpen) {
    BuildDetailFieldList();
    ApplyMasterValues();
  }
}

const std::string& TzylCustomMemTable::MasterFields() const {
  return FMasterLink->FieldNames();
}

void TzylCustomMemTable::SetMasterFields(const std::string& v) {
  FMasterLink->SetFieldNames(v);
  if (FIsOpen) BuildDetailFieldList();
}

void TzylCustomMemTable::SetDetailFields(const std::string& v) {
  FDetailFieldNames = v;
  // The detail index keeps the field names it was created with. This flag makes ApplyDetailIndex
  // create a new one instead of only renewing the range keys over the old fields.
  FMasterDetailRelationChanged = true;
  if (FIsOpen) {
    BuildDetailFieldList();
    ApplyMasterValues();
  }
}

bool TzylCustomMemTable::IsMasterDetailActive() const {
  return FMasterLinkUsed && FMasterLink->DataSource() && !FMasterLink->FieldNames().empty() &&
         (FDetailIndexList->Count() > 0 || FIndexList->Count() > 0);
}

void TzylCustomMemTable::BuildDetailFieldList() {
  if (!FDetailFieldNames.empty())
    FDetailIndexList->Build(this, FDetailFieldNames);
  else
    FDetailIndexList->Clear();
}

void TzylCustomMemTable::MasterChanged(TMasterDataLink*) {
  if (FIsOpen) ApplyMasterValues();
}

void TzylCustomMemTable::MasterDisabled(TMasterDataLink*) {
  MasterLinkDisabled();
}

void TzylCustomMemTable::MasterLinkDisabled() {
  UpdateIsFiltered();
  if (Active()) First();
}

void TzylCustomMemTable::ApplyMasterValues() {
  if (!FIsOpen) return;
  const std::vector<TField*>& masterFields = FMasterLink->Fields();
  if (!FMasterLink->Active() || masterFields.empty()) {
    DropDetailIndex();
    return;
  }
  const TzylFieldList& keys = !FDetailFieldNames.empty() ? *FDetailIndexList : *FIndexList;
  if (keys.Count() == 0) {
    DropDetailIndex();
    return;
  }
  // Master and key fields pair up by position. With one master field and three key fields n is 1:
  // key 0 takes the master's value, keys 1 and 2 an empty Variant. Master fields beyond the last
  // key are ignored.
  size_t n = std::min(masterFields.size(), static_cast<size_t>(keys.Count()));
  if (!FKeyBuffers[3]) FKeyBuffers[3] = FCommon->_InternalAllocRecord();
  for (int i = 0; i < keys.Count(); ++i)
    PopulateField(
        FKeyBuffers[3], keys.Fields(i),
        static_cast<size_t>(i) < n ? masterFields[static_cast<size_t>(i)]->Value() : Variant());
  ApplyDetailIndex();
  if (Active()) {
    Refresh();
    First();
  }
}

void TzylCustomMemTable::ApplyDetailIndex() {
  if (FMasterDetailRelationChanged) DropDetailIndex();
  bool created = false;
  if (!FDetailIndex) {
    std::string fields = FDetailIndexList->Count() > 0 ? FDetailFieldNames : FIndexFieldNames;
    FDetailIndex = FIndexes->AddIndex(std::make_unique<TzylIndex>(
        FCurIndex, zylDetailIndexName, this, fields, TzylMemTableCompareOptions{}, mtitSorted));
    FMasterDetailRelationChanged = false;
    created = true;
  }
  // One buffer serves as both ends of the range, which narrows it to the master's values. Its
  // contents change in place between calls, so the index is rebuilt each time, and the indexes
  // that depend on it afterwards.
  FDetailIndex->SetRangeStartKey(FKeyBuffers[3]);
  FDetailIndex->SetRangeEndKey(FKeyBuffers[3]);
  FDetailIndex->Rebuild();
  FDetailIndex->RebuildDepending();
  if (created)
    SwitchToIndex(FDetailIndex);
  else if (Active())
    Resync({});
}

void TzylCustomMemTable::DropDetailIndex() {
  if (!FDetailIndex) return;
  TzylIndex* idx = FDetailIndex;
  // Cleared before the deletion, so code that runs during it does not meet a pointer to a dying
  // index.
  FDetailIndex = nullptr;
  FIndexes->DeleteIndex(idx);
  if (Active()) First();
}

// ---- attached tables

void TzylCustomMemTable::DetachFromStore() {
  FAttachedTo = nullptr;
  FIndexes.reset();
  FIndexes = std::make_unique<TzylIndexes>(this);
  FOwnedCommon = std::make_unique<TzylCommon>(this);
  FCommon = FOwnedCommon.get();
  FTableID = FCommon->AttachTable(this);
  CreateRowOrderIndex();
}

void TzylCustomMemTable::SetAttachedTo(TzylCustomMemTable* v) {
  if (v == FAttachedTo) return;
  if (v == this) throw EMemTableError(SzylCantAttachToSelf);
  if (v && v->FAttachedTo) throw EMemTableError(SzylCantAttachToAttachment);
  Close();
  for (TzylIndex* idx : {FSortIndex, FDetailIndex, FRangeIndex, FGroupIndex})
    if (idx) FIndexes->DeleteIndex(idx);
  // A table attached elsewhere first gets a store of its own, so the steps below start from the
  // same state in both cases.
  if (FAttachedTo) {
    FCommon->DeAttachTable(this);
    FAttachedTo->RemoveFreeNotification(this);
    DetachFromStore();
  }
  if (!v) return;
  // A fresh collection over the other store: indexes hold references to one store.
  FIndexes.reset();
  FIndexes = std::make_unique<TzylIndexes>(this);
  TzylCommon* target = v->FCommon;
  try {
    // Joining the target comes before leaving the own store. If it throws, the own store is
    // untouched, and only the row order index must be made again, because the collection was just
    // replaced.
    FTableID = target->AttachTable(this);
  } catch (...) {
    CreateRowOrderIndex();
    throw;
  }
  // The table must leave its store before the reset frees it. From here on FCommon points to a
  // store this table does not own.
  FCommon->DeAttachTable(this);
  FOwnedCommon.reset();
  FCommon = target;
  FAttachedTo = v;
  v->FreeNotification(this);
  CreateRowOrderIndex();
  FieldDefs().Assign(v->FieldDefs());
  // The other table's fields that this one lacks are made like them, with their properties;
  // fields made from definitions stay automatic here as well.
  for (TField* f : v->Fields()) {
    if (FindField(f->FullName())) continue;
    if (TField* nf = CreateFieldAs(f, false, nullptr)) {
      CopyFieldProperties(f, nf);
      nf->SetLifeCycle(f->LifeCycle());
    }
  }
}
