/*
 * Passes a dataset's state and events through a TDataSource to its TDataLinks and to the source's
 * own handlers. TDataSource caches the state in FState, and each link derives its active and
 * editing flags from that, calling its virtual hooks only when a flag changes. Other events go
 * from TDataSource::DataEvent to the links and then to the handlers. A link shares the dataset's
 * active record and keeps only an offset into its buffers, which UpdateRange corrects.
 * TMasterDataLink turns the same hooks into calls that make a detail dataset follow its master.
 */
#include "db/DataSource.h"

#include <algorithm>

#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "rtl/ScopeGuard.h"

// ---- TDataSource

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // Detaching a link erases it from FDataLinks, so the loop walks a copy.
  for (TDataLink* l : std::vector<TDataLink*>(FDataLinks)) l->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* ds) {
  if (ds == FDataSet) return;
  // Checked before anything is changed, so a refused dataset leaves the old connection in place.
  if (ds && IsLinkedTo(ds)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) {
    FDataSet->RemoveFreeNotification(this);
    FDataSet->RemoveDataSource(this);
  }
  FDataSet = ds;
  if (FDataSet) {
    FDataSet->FreeNotification(this);
    FDataSet->AddDataSource(this);
  }
  UpdateState();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) {
    // Only the pointer is dropped; no call is made on the component being removed.
    FDataSet = nullptr;
    UpdateState();
  }
}

void TDataSource::SetEnabled(bool v) {
  FEnabled = v;
  UpdateState();
}

void TDataSource::UpdateState() {
  TDataSetState s = (FEnabled && FDataSet) ? FDataSet->State() : dsInactive;
  TDataSetState prior = FState;
  // Stored before the links are told, because they read State() to set their own flags.
  FState = s;
  for (TDataLink* l : std::vector<TDataLink*>(FDataLinks)) l->UpdateState();
  // Links are refreshed even when the state is equal, but handlers run only on a change. From
  // dsInactive to dsBrowse both handlers run; from dsBrowse to dsEdit only FOnStateChange does.
  if (s == prior || ComponentState().Contains(csDestroying)) return;
  if (FOnStateChange) FOnStateChange(this);
  // A source that comes alive shows its data for the first time.
  if (prior == dsInactive && FOnDataChange) FOnDataChange(this, nullptr);
}

void TDataSource::Edit() {
  if (FAutoEdit && FState == dsBrowse && FDataSet) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* ds) const {
  // The guard ends a walk around a cycle made before this check existed.
  for (int guard = 0; ds && guard < 1000; ++guard) {
    // Each round climbs one level. If ds has a master source whose dataset has this source as
    // master, the second round returns true.
    TDataSource* master = ds->GetDataSource();
    if (!master) return false;
    if (master == this) return true;
    ds = master->DataSet();
  }
  return false;
}

void TDataSource::AddDataLink(TDataLink* l) {
  FDataLinks.push_back(l);
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* l) {
  std::erase(FDataLinks, l);
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Handled ahead of the dsInactive test, since this event is what can bring the source out of
  // dsInactive.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  for (TDataLink* l : std::vector<TDataLink*>(FDataLinks)) l->DataEvent(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (FOnDataChange)
        FOnDataChange(
            this, event == deFieldChange || event == deRecordChange ? EventField(info) : nullptr);
      break;
    // The links have already run UpdateData by now, so the handler sees what they wrote.
    case deUpdateRecord:
      if (FOnUpdateData) FOnUpdateData(this);
      break;
    default: break;
  }
}

// ---- TDataLink

TDataLink::TDataLink() = default;

// Unregisters directly, because SetDataSource would raise for a fixed link and call hooks whose
// overrides are already gone.
TDataLink::~TDataLink() {
  if (FDataSource) {
    FDataSource->RemoveDataLink(this);
    FDataSource = nullptr;
  }
}

TDataSet* TDataLink::DataSet() const {
  return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetDataSource(TDataSource* ds) {
  if (ds == FDataSource) return;
  if (FDataSourceFixed) DatabaseError(SDataSourceChange);
  if (FDataSource) FDataSource->RemoveDataLink(this);
  FDataSource = ds;
  if (FDataSource) FDataSource->AddDataLink(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool v) {
  if (FReadOnly == v) return;
  FReadOnly = v;
  UpdateState();
}

void TDataLink::UpdateState() {
  bool active = FDataSource && FDataSource->State() != dsInactive;
  SetActive(active);
  // Read after SetActive, since an ActiveChanged override may have changed the source or its
  // state.
  TDataSetState s = FDataSource ? FDataSource->State() : dsInactive;
  SetEditing(!FReadOnly && (s == dsEdit || s == dsInsert || s == dsSetKey));
}

void TDataLink::SetActive(bool v) {
  if (FActive == v) return;
  FActive = v;
  if (v)
    UpdateRange();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool v) {
  if (FEditing == v) return;
  FEditing = v;
  EditingChanged();
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (!ds || !FActive || FDataSource->State() == dsSetKey) return 0;
  // Dataset buffer 7 with FFirstRecord 5 is row 2; SetActiveRecord does the reverse sum and sends
  // no event.
  return ds->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int v) {
  TDataSet* ds = DataSet();
  // Only a row that holds a record can become the active one.
  if (!ds || !FActive || FDataSource->State() == dsSetKey || v < 0 || v >= RecordCount()) return;
  ds->FActiveRecord = v + FFirstRecord;
}

void TDataLink::SetBufferCount(int v) {
  if (v < 1) v = 1;
  if (FBufferCount == v) return;
  FBufferCount = v;
  if (TDataSet* ds = DataSet()) {
    ds->UpdateBufferCount();
    if (FActive) UpdateRange();
  }
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!ds || !FActive) return 0;
  if (FDataSource->State() == dsSetKey) return 1;
  // With FBufferCount 5 and FFirstRecord 0, 3 dataset records give 3 rows and 20 give 5.
  return std::clamp(ds->FRecordCount - FFirstRecord, 0, FBufferCount);
}

void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  int active = ds->FActiveRecord;
  // With FBufferCount 5, FActiveRecord 7 and FRecordCount 10, lo is 3 and hi is 5, so an offset of
  // 0 becomes 3 and one of 6 becomes 5.
  int lo = std::max(active - FBufferCount + 1, 0);
  // Keep the window as full as the dataset's window allows.
  int hi = std::min(active, std::max(ds->FRecordCount - FBufferCount, 0));
  // std::clamp needs lo <= hi, which fails when the active index is not below FRecordCount: 5
  // active, 5 records and 5 rows give lo 1 and hi 0.
  hi = std::max(hi, lo);
  FFirstRecord = std::clamp(FFirstRecord, lo, hi);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // Reports the flag as it stands after the call, so a link that was already editing also gets
  // true.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // Stops re-entry; DataEvent also tests the flag, so fields written by UpdateData don't come back
  // as RecordChanged.
  if (FUpdating) return;
  TRestoreOnExit<bool> updating(FUpdating, true);
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(EventField(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int shift = 0;
      if (FDataSource->State() != dsSetKey) {
        int old = FFirstRecord;
        // Follows the records to their new buffers. From offset 3 with info -1 it becomes 2; if
        // UpdateRange leaves it there, shift is 0, and if it pushes it back to 3, shift is 1.
        if (event == deDataSetScroll) FFirstRecord += static_cast<int>(info);
        UpdateRange();
        // Records the link's view moved forward by.
        shift = FFirstRecord - old - (event == deDataSetScroll ? static_cast<int>(info) : 0);
      }
      if (event == deDataSetScroll)
        DataSetScrolled(shift);
      else if (event == deLayoutChange)
        LayoutChanged();
      else
        DataSetChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(EventField(info)); break;
    default: break;
  }
}

// ---- TMasterDataLink

TMasterDataLink::TMasterDataLink(TDataSet* detail) : FDetail(detail) {}

void TMasterDataLink::SetFieldNames(const std::string& v) {
  if (FFieldNames == v) return;
  FFieldNames = v;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Emptied first so that no field of the previous dataset stays behind; a failed lookup also
  // leaves the list empty.
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  if (FDetail->Active() && !FDetail->ComponentState().Contains(csDestroying)) {
    // An active master without resolved fields counts as disabled.
    if (Active() && !FFields.empty()) {
      if (FOnMasterChange) FOnMasterChange(this);
    } else if (FOnMasterDisable) {
      FOnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDetail->Active()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // A null field means the whole record changed and always matches; the inherited DataSetChanged
  // sends it, so scrolling the master arrives here too. A change to a single field matters only if
  // it is in FFields.
  if (DataSource()->State() != dsSetKey && FDetail->Active() && !FFields.empty() &&
      (field == nullptr || std::find(FFields.begin(), FFields.end(), field) != FFields.end()) &&
      FOnMasterChange)
    FOnMasterChange(this);
}
