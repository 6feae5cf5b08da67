// The table's life: construction, structure, opening and closing, emptying,
// packing, resetting, progress, locking, event wrapping and notifications.
#include <algorithm>
#include <utility>

#include "filter/zylExprParser.h"
#include "table/zylMemTable.h"

namespace {
// Sets the table's TableState for a scope.
class TTableStateScope {
 public:
  TTableStateScope(TzylCustomMemTable& t, TzylState s) : FTable(t) { t.SetTableState(s); }
  // The state goes back to mtstBrowse, not to what it was before, so scopes of this class must not
  // be nested: the inner one would end the outer one's state early.
  ~TTableStateScope() { FTable.SetTableState(mtstBrowse); }
  TTableStateScope(const TTableStateScope&) = delete;
  TTableStateScope& operator=(const TTableStateScope&) = delete;

 private:
  TzylCustomMemTable& FTable;
};
}  // namespace

TzylCustomMemTable::TzylCustomMemTable(TComponent* AOwner)
    : TDataSet(AOwner),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FFormatSettings(TFormatSettings::FromProcessLocale()),
      FIndexList(std::make_unique<TzylFieldList>()),
      FDetailIndexList(std::make_unique<TzylFieldList>()) {
  // Each table makes a store of its own, but all later work goes through FCommon. Whether the
  // table may lay out or empty the store is asked by comparing FCommon->Owner() with this.
  FOwnedCommon = std::make_unique<TzylCommon>(this);
  FCommon = FOwnedCommon.get();
  FTableID = FCommon->AttachTable(this);
  FIndexes = std::make_unique<TzylIndexes>(this);
  // Needs FIndexes in place, since the index is handed to it, and leaves FCurIndex set, so a table
  // has a current index before it is ever opened.
  CreateRowOrderIndex();
  FMasterLink = std::make_unique<TzylMasterDataLink>(this);
  FMasterLink->SetOnMasterChange([this](TMasterDataLink* l) { MasterChanged(l); });
  FMasterLink->SetOnMasterDisable([this](TMasterDataLink* l) { MasterDisabled(l); });
}

void TzylCustomMemTable::CreateRowOrderIndex() {
  TzylIndex* row = FIndexes->AddIndex(std::make_unique<TzylIndex>(
      nullptr, zylRowOrderIndexName, this, "", TzylMemTableCompareOptions{}, mtitNonSorted));
  row->SetRowOrder(true);
  row->SetSortedFlag(true);
  FIndexes->SetRowOrderIndex(row);
  FCurIndex = row;
}

TzylCustomMemTable::~TzylCustomMemTable() {
  try {
    Close();
  } catch (...) {
    // The persistent file could not be written: the table closes without it all the same,
    // so that its buffers and store are freed.
    try {
      // SetActive saves the file before it closes anything, so a failed save leaves the table
      // open. With FPersistent off, the second Close skips the save and gets through to
      // InternalClose.
      FPersistent = false;
      Close();
    } catch (...) {
    }
  }
  FreeViewBuffer();
  FTempDataStorage.reset();
  FFilterParser.reset();
  FMasterLink.reset();
  FIndexes.reset();
  FCurIndex = nullptr;
  // The store is told to forget this table while it still exists: FCommon may be the very object
  // that FOwnedCommon frees on the next line.
  FCommon->DeAttachTable(this);
  FOwnedCommon.reset();
  FCommon = nullptr;
}

std::string TzylCustomMemTable::Version() const {
  return "7.95.00 C++ Edition";
}

void TzylCustomMemTable::Progress(int Pct, TzylProgressCode Code) {
  if (FOnProgress && FProgressFlags.Contains(Code)) FOnProgress(this, Pct, Code);
}

void TzylCustomMemTable::Lock() {
  // The flag is set and cleared only while the store lock is held. Until Unlock, DataEvent lets
  // nothing but field changes through, so each Lock needs its Unlock, also when the work between
  // them throws.
  FCommon->Lock();
  FCommon->SetThreadProtected(true);
}

void TzylCustomMemTable::Unlock() {
  FCommon->SetThreadProtected(false);
  FCommon->Unlock();
}

void TzylCustomMemTable::SetStandalone(bool v) {
  // Setting the value it already has is accepted even on an open or attached table; only a real
  // change is refused there.
  if (v == FCommon->Standalone()) return;
  TzylStoreLock lock(FCommon);
  if (FIsOpen) throw EMemTableError(SzylTableMustBeClosed);
  if (FAttachedTo) throw EMemTableError(SzylTableIsAttached);
  FCommon->SetStandalone(v);
}

// ---- structure

void TzylCustomMemTable::FindAutoIncField() {
  FAutoIncField = nullptr;
  for (TField* f : Fields())
    if (f->DataType() == ftAutoInc) {
      FAutoIncField = f;
      return;
    }
}

void TzylCustomMemTable::ResetAutoInc() {
  FAutoIncField = nullptr;
  // The maximum goes just below the first value: a minimum of 1 gives 0, a minimum of 100 gives
  // 99.
  FCommon->SetAutoIncMax(FCommon->AutoIncMin() - 1);
  FindAutoIncField();
}

void TzylCustomMemTable::ClearModified() {
  FCommon->ClearModifiedFlags();
  FCommon->SetIsDataModified(false);
}

void TzylCustomMemTable::BuildFieldDefsFromFields() {
  TFieldDefs& defs = FieldDefs();
  defs.Clear();
  for (TField* f : Fields()) {
    // Aggregates get no definition and so no place in the record layout, which is made from these
    // definitions. Other kinds that are not plain data get one marked as internally calculated.
    if (f->FieldKind() == fkAggregate) continue;
    TFieldDef* def = defs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    if (f->FieldKind() != fkData) def->SetInternalCalcField(true);
    if (f->ReadOnly()) def->SetAttributes(def->Attributes() + TFieldAttributes{faReadonly});
  }
}

void TzylCustomMemTable::InternalInitFieldDefs() {
  // An attached table copies the other table's definitions and returns before ResetAutoInc, so
  // opening it does not set back the auto-increment maximum kept in the store.
  if (FAttachedTo) {
    FAutoIncField = FAttachedTo->FAutoIncField;
    TFieldDefs& defs = FieldDefs();
    defs.Clear();
    for (const auto& src : FAttachedTo->FieldDefs()) {
      TFieldDef* d = defs.Add(src->Name(), src->DataType(), src->Size(), src->Required());
      d->SetPrecision(src->Precision());
      if (src->ChildDefsIfAny()) d->ChildDefs().Assign(*src->ChildDefsIfAny());
    }
    return;
  }
  if (!DefaultFields()) BuildFieldDefsFromFields();
  ResetAutoInc();
}

void TzylCustomMemTable::PrepareFieldDefs() {
  InternalInitFieldDefs();
}

void TzylCustomMemTable::PrepareFields() {
  if (DefaultFields()) {
    if (FieldDefs().Count() == 0) throw EMemTableError(SzylAtLeastOneField);
    // The layout's refusal of a type comes before any field is made for it.
    FCommon->CheckFieldTypes(FieldDefs());
    CreateFields();
  } else {
    BuildFieldDefsFromFields();
  }
  ResetAutoInc();
}

void TzylCustomMemTable::CloseAttachedTables() {
  if (FCommon->IsAnyTableActive()) FCommon->NotifyTables(mtseClose, nullptr);
}

void TzylCustomMemTable::CreateTable() {
  FieldsChanged();
  CloseAttachedTables();
  // Definitions that exist win over the fields. Only when there are none are they taken from the
  // data fields, and this has to happen before DestroyFields, because CreateFields works from the
  // definitions.
  if (FieldDefs().Count() == 0)
    for (TField* f : Fields())
      if (f->FieldKind() == fkData)
        FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
  DestroyIndexes(false);
  DestroyFields();
  CreateFields();
  SetDefaultFields(true);
  BindFields(true);
  // The layout belongs to the store, so only its owner sets it; a table on another's store leaves
  // it as it is.
  if (FCommon->Owner() == this)
    FCommon->LayoutRecord(FieldDefs(), FieldDefList().Count(), CalcFieldsSize());
  // InternalOpen treats the fields as default ones only if all of them are automatic. This mark
  // makes the next open discard these and make them again from the definitions.
  for (TField* f : FieldList()) f->SetLifeCycle(lcAutomatic);
  CreateIndexes();
  ResetAutoInc();
}

// The field definitions stay, so CreateTable can build the same structure again.
void TzylCustomMemTable::DeleteTable() {
  FieldsChanged();
  CloseAttachedTables();
  DestroyFields();
}

// ---- opening and closing

TRecordBuffer TzylCustomMemTable::AllocRecordBuffer() {
  TzylStoreLock lock(FCommon);
  return reinterpret_cast<TRecordBuffer>(FCommon->_InternalAllocRecord());
}

void TzylCustomMemTable::FreeRecordBuffer(TRecordBuffer& buffer) {
  // A buffer owns only blocks written into it since the last post or cancel.
  TzylStoreLock lock(FCommon);
  FCommon->_InternalFreeRecord(reinterpret_cast<PzylRecord>(buffer), true, false);
  buffer = nullptr;
}

void TzylCustomMemTable::InternalOpen() {
  FieldsChanged();
  // The other table has to be open first, as its definitions and auto-increment field are copied
  // in InternalInitFieldDefs.
  if (FAttachedTo && !FAttachedTo->Active()) FAttachedTo->Open();
  TzylStoreLock lock(FCommon);
  // Without persistent fields the fields are made from the definitions.
  SetDefaultFields(Fields().Count() == 0 ||
                   std::all_of(Fields().begin(), Fields().end(),
                               [](TField* f) { return f->LifeCycle() == lcAutomatic; }));
  if (DefaultFields()) DestroyFields();
  PrepareFieldDefs();
  // PrepareFields also resets the auto-increment maximum, which a table on another's store must
  // not do; that one only makes its fields.
  if (FCommon->Owner() == this)
    PrepareFields();
  else if (DefaultFields())
    CreateFields();
  SetBookmarkSize(zylBookmarkSize);
  BindFields(true);
  // For an attached table FAutoIncField still points at the other table's field object, and
  // CreateFields may have made new objects since. The search replaces it with this table's own
  // field.
  FindAutoIncField();
  if (FCommon->Owner() == this)
    FCommon->LayoutRecord(FieldDefs(), FieldDefList().Count(), CalcFieldsSize());
  FIsOpen = true;
  FRecNo = -1;
  FReposRecNo = -1;
  CreateIndexes();
  FCurIndex = FIndexes->RowOrderIndex();
  FIndexes->RowOrderIndex()->IndexFieldList().AssignTo(*FIndexList);
  BuildDetailFieldList();
  ClearBuffers();
  FMasterDetailRelationChanged = true;
  FBeforeCloseCalled = false;
}

void TzylCustomMemTable::DoBeforeOpen() {
  TDataSet::DoBeforeOpen();
}

void TzylCustomMemTable::DoAfterOpen() {
  // A call that comes in while the steps below are running returns at once, so index selection,
  // loading and the event are not started a second time.
  if (FDuringAfterOpen) return;
  TRestoreOnExit<bool> during(FDuringAfterOpen, true);
  FIndexes->MarkAllDirty();
  UpdateIndexes();
  // An index kept over a close is found again by its name: its fields alone may also name
  // another index (one over other update statuses, say). Field names set while closed, or
  // those of a working index the close freed, select by fields.
  std::string name = std::exchange(FIndexName, std::string());
  std::string fields = std::exchange(FIndexFieldNames, std::string());
  // Say the kept name is ByCity and the field names are City. If ByCity still exists it is
  // selected by name; if the close freed it, City selects by fields. With no field names the
  // missing name still goes to SetIndexName, which deals with it.
  if (!name.empty() && FIndexes->Get(name))
    SetIndexName(name);
  else if (!fields.empty())
    SetIndexFieldNames(fields);
  else if (!name.empty())
    SetIndexName(name);
  LoadKeptData();
  // The filter is switched off and on again after LoadKeptData, so that the setter goes through a
  // real change with the loaded records in place.
  if (Filtered()) {
    SetFiltered(false);
    SetFiltered(true);
  }
  TDataSet::DoAfterOpen();
  // Comes after the inherited call, so an after-open handler runs before the master's values are
  // applied.
  ApplyMasterValues();
}

void TzylCustomMemTable::DoBeforeClose() {
  // A pending edit or insert is dropped by a close, not posted.
  if (State() == dsEdit || State() == dsInsert) Cancel();
  if (!FBeforeCloseCalled) TDataSet::DoBeforeClose();
  // InternalClose calls this method again unless the flag is set, so the event comes once per
  // opening. A handler that throws leaves the flag false, and the next attempt to close raises the
  // event again.
  FBeforeCloseCalled = true;
}

void TzylCustomMemTable::InternalClose() {
  FieldsChanged();
  if (!FBeforeCloseCalled) DoBeforeClose();
  {
    TzylStoreLock lock(FCommon);
    // The data does not outlive the owner's close: the store is emptied and the tables on it are
    // told to close. Any other table leaves the store's records alone.
    if (FCommon->Owner() == this) {
      EmptyTable();
      FCommon->NotifyTables(mtseClose, this);
    }
  }
  FRecNo = -1;
  {
    // The index names outlive the working indexes the close frees: the next open selects
    // them again.
    TRestoreOnExit<std::string> fieldNames(FIndexFieldNames);
    TRestoreOnExit<std::string> indexName(FIndexName);
    DestroyIndexes(false);
  }
  // The current index may be one of those just freed; the row-order index outlives DestroyIndexes
  // and takes its place.
  FCurIndex = FIndexes->RowOrderIndex();
  FIsOpen = false;
  BindFields(false);
  FKeyRecord = nullptr;
  FreeViewBuffer();
  // Each slot is set to null before its record is freed, so no freed key buffer stays reachable.
  for (PzylRecord& k : FKeyBuffers)
    FCommon->_InternalFreeRecord(std::exchange(k, nullptr), true, false);
  FFilterParser.reset();
  if (DefaultFields()) DestroyFields();
}

void TzylCustomMemTable::SetActive(bool value) {
  if (value && FInterceptActive) return;
  FUserThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // Saving must come before the close, because the owner's InternalClose empties the store.
  if (!value && Active() && FPersistent) SavePersistent();
  // Held over the whole open or close. InternalOpen and InternalClose take the same lock again
  // inside it, so the lock has to be re-entrant.
  TzylStoreLock lock(FCommon);
  TDataSet::SetActive(value);
}

void TzylCustomMemTable::Loaded() {
  // The inherited Loaded opens a table that was stored as active. With FInterceptActive set,
  // SetActive ignores that request, and the table stays closed.
  if (!FDesignActivation) {
    TRestoreOnExit<bool> intercept(FInterceptActive, true);
    TDataSet::Loaded();
    return;
  }
  TDataSet::Loaded();
}

// ---- emptying, packing, resetting

void TzylCustomMemTable::ResetTableView() {
  // Unlike TTableStateScope this puts the earlier state back, so it can run inside another
  // operation.
  TRestoreOnExit<TzylState> state(FState, mtstEmpty);
  if (Active()) CheckBrowseMode();
  ClearBuffers();
  DataEvent(deDataSetChange, 0);
  FIndexes->EmptyAll();
  FRecNo = -1;
  FReposRecNo = -1;
}

void TzylCustomMemTable::EmptyTable() {
  Progress(0, mtpcEmpty);
  {
    TControlsDisabler disabler(*this);
    // Empties every table on the store, not just this one. If it throws, the closing progress
    // report is not sent, whereas PackTable sends its own either way.
    FCommon->EmptyTables();
  }
  Progress(100, mtpcEmpty);
}

void TzylCustomMemTable::PackTable() {
  Cancel();
  Commit();
  CheckPoint(false, false);
  Progress(0, mtpcPack);
  {
    TTableStateScope state(*this, mtstPack);
    TControlsDisabler disabler(*this);
    // Declared last and so destroyed first: the final report goes out, also after an exception,
    // while the state is still mtstPack and the controls are disabled. An exception from the
    // handler is swallowed, since it must not leave a destructor.
    struct Done {
      TzylCustomMemTable* t;
      ~Done() {
        try {
          t->Progress(100, mtpcPack);
        } catch (...) {
        }
      }
    } done{this};
    ClearBuffers();
    FCommon->PackRecords();
    First();
  }
}

void TzylCustomMemTable::Reset() {
  Close();
  // Close keeps the index names for the next open, so they can be cleared only after it.
  FIndexName.clear();
  SetMasterFields("");
  FIndexFieldNames.clear();
  SetMasterSource(nullptr);
  DestroyIndexes(false);
  DestroyFields();
  FIndexDefs->Clear();
  FieldDefs().Clear();
  SetFiltered(false);
  ClearModified();
}

// ---- events

void TzylCustomMemTable::BeginOperation() {
  FUserThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // The plain load keeps the usual path cheap. The exchange clears the flag before the refresh
  // starts, so a change reported during the refresh sets it again and is picked up by the next
  // operation.
  if (!FRefreshPending.load(std::memory_order_relaxed) || !FRefreshPending.exchange(false) ||
      !Active() || State() != dsBrowse)
    return;
  // Other threads' changes may have moved the current record within the index: the
  // cursor is found again from the active buffer's record, and the window refetched
  // around it, with no change slipping in between.
  TzylStoreLock lock(FCommon);
  CursorPosChanged();
  Refresh();
}

void TzylCustomMemTable::RefreshFromStore() {
  // Another thread must not touch this table's buffers or cursor, so it only leaves a mark, which
  // BeginOperation takes up on the user's thread.
  if (FUserThread.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
    FRefreshPending.store(true);
    return;
  }
  if (Active() && State() == dsBrowse) Refresh();
}

void TzylCustomMemTable::DoBeforeInsert() {
  BeginOperation();
  if (EventsDisabled()) return;
  // Taken before the insert moves the cursor, and ahead of the handlers. With events disabled it
  // keeps its earlier value.
  FInsertRecNo = GetRecNo();
  Raise(FBeforeInsertEvent);
  // A handler set through the framework's own setter (code holding a TDataSet) runs too.
  TDataSet::DoBeforeInsert();
}

void TzylCustomMemTable::DoAfterInsert() {
  if (!EventsDisabled()) TDataSet::DoAfterInsert();
}
void TzylCustomMemTable::DoBeforeEdit() {
  // Runs even with events disabled: a waiting refresh has to be done before the edit starts, as it
  // is carried out only in browse state.
  BeginOperation();
  if (!EventsDisabled()) TDataSet::DoBeforeEdit();
}
void TzylCustomMemTable::DoAfterEdit() {
  if (!EventsDisabled()) TDataSet::DoAfterEdit();
}
void TzylCustomMemTable::DoBeforeDelete() {
  BeginOperation();
  if (!EventsDisabled()) TDataSet::DoBeforeDelete();
}
void TzylCustomMemTable::DoBeforeScroll() {
  BeginOperation();
  if (!EventsDisabled()) TDataSet::DoBeforeScroll();
}
void TzylCustomMemTable::DoAfterScroll() {
  if (!EventsDisabled()) TDataSet::DoAfterScroll();
}

void TzylCustomMemTable::DataEvent(TDataEvent event, intptr_t info) {
  // Rows may have moved: the view's walk starts afresh.
  if (event != deFieldChange && event != deDataSetScroll && event != deUpdateState)
    FViewRow = FViewPos = -1;
  if (FDisableEvents > 0 && event == deUpdateState) return;
  if (FCommon && FCommon->ThreadProtected()) {
    // Between Lock and Unlock every other event is dropped, and a field change is passed on with
    // the controls disabled.
    if (event != deFieldChange) return;
    TControlsDisabler disabler(*this);
    TDataSet::DataEvent(event, info);
    return;
  }
  TDataSet::DataEvent(event, info);
}

void TzylCustomMemTable::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent != this) {
    // A component being freed must not stay referenced here, so each pointer that may name it is
    // dropped before the inherited call.
    if (FMasterLink && FMasterLink->DataSource() == AComponent) FMasterLink->SetDataSource(nullptr);
    if (FAttachedTo == AComponent) FAttachedTo = nullptr;
    ForgetFormat(AComponent);
  }
  TDataSet::Notification(AComponent, Operation);
}

// ---- field-list vocabulary

TzylifoOptions TzylCustomMemTable::GetAggregateFieldOption(const std::string& AAggregateFunction) {
  return DefaultAggregateFieldOption(AAggregateFunction);
}

TzylifoOptions TzylCustomMemTable::GetExtractFieldOption(const std::string& AExtractOption) {
  return DefaultExtractFieldOption(AExtractOption);
}

std::string TzylCustomMemTable::GetAggregateFieldName(const std::string& AFieldName,
                                                      TzylifoOptions AOptions) {
  return DefaultAggregateFieldName(AFieldName, AOptions);
}
