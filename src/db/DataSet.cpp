/*
 * Implements a dataset that shows a sliding window of record buffers over a cursor owned by the
 * derived class. Navigation and editing first settle a pending edit, then move the derived cursor
 * through the Internal* methods, refill the window with GetRecord, and report the result through
 * DataEvent to the data sources. FState decides which operations are allowed, and FCurrentRecord
 * remembers which buffer the cursor matches so that it is moved only when needed. An edit runs
 * from Edit, Insert or Append to Post, Cancel or Delete, which return to dsBrowse and rebuild the
 * window with Resync. Field lists, binding, calculated values, bookmarks and filters build on the
 * same state and buffers.
 */
#include "db/DataSet.h"

#include <algorithm>

#include "db/DBConsts.h"
#include "db/DataSource.h"
#include "rtl/Format.h"
#include "rtl/ScopeGuard.h"

using namespace zyl;

// ---- errors

void DatabaseError(const std::string& msg, const TComponent* /*component*/) {
  // Callers rely on this never returning: FieldByName, for example, has no return statement after
  // its last call.
  throw EDatabaseError(msg);
}

void Abort() {
  throw EAbort(SOperationAborted);
}

// ---- guards

TTempStateGuard::TTempStateGuard(TDataSet& ds, TDataSetState state)
    : FDataSet(ds), FSaved(ds.SetTempState(state)) {}
TTempStateGuard::~TTempStateGuard() {
  FDataSet.RestoreState(FSaved);
}

// ---- construction

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner),
      FFields(this),
      FFieldList(this),
      FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
  // Derived datasets close themselves (their part is gone by now, so no buffer can be
  // freed here). The data sources and fields are let go without virtual calls.
  Destroying();
  // Iterates over a copy and clears FDataSet directly, so the loop holds whatever a source does to
  // FDataSources when it is told.
  for (TDataSource* ds : std::vector<TDataSource*>(FDataSources)) {
    ds->FDataSet = nullptr;
    RemoveFreeNotification(ds);
    ds->UpdateState();
  }
  FDataSources.clear();
  // Works on a copy because the loop takes fields out of FFields. Fields owned by this dataset die
  // with it, while fields owned elsewhere are only detached and live on.
  std::vector<TField*> fields(FFields.begin(), FFields.end());
  for (TField* f : fields) {
    if (f->Owner() == this) {
      delete f;
    } else {
      FFields.Remove(f);
      f->SetDataSetOfTree(nullptr);
    }
  }
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (FState != dsInactive && FState != dsOpening) DatabaseError(SDataSetOpen, this);
}

// ---- opening and closing

void TDataSet::SetActive(bool value) {
  // While properties are still being loaded the wish to open is only remembered. Loaded() carries
  // it out.
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csReading)) {
    FStreamedActive = value;
    return;
  }
  // Active() is false during dsOpening, so a request to close made from inside an open ends here
  // without effect.
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      // FState is written directly, as OpenCursor did with dsOpening, so this step sends no
      // deUpdateState. CloseCursor then releases whatever the failed open had already acquired,
      // and the caller gets the original exception.
      FState = dsInactive;
      CloseCursor();
      throw;
    }
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    bool destroying = ComponentState().Contains(csDestroying);
    if (!destroying) DoBeforeClose();
    // The state changes first, so data sources hear deUpdateState while the buffers and the cursor
    // still exist. A dataset being destroyed closes the same way but without the close events.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) DoAfterClose();
  }
}

// With infoQuery only the field definitions are read: no state change, no buffers, no events. A
// full open needs InternalOpen to finish before UpdateBufferCount, which returns without
// allocating anything unless IsCursorOpen() is true.
void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery) {
    InternalInitFieldDefs();
    return;
  }
  FState = dsOpening;
  InternalOpen();
  FInternalOpenComplete = true;
  ClearBuffers();
  // FBufferCount is 0 after a close, so this call allocates the buffers and fetches the first
  // records, still in dsOpening.
  UpdateBufferCount();
  // Fetching the first record cleared FBOF in ActivateBuffers, yet the dataset stands at its
  // start. On an empty dataset FEOF stays true from ClearBuffers.
  FBOF = true;
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TDataSet::CloseCursor() {
  TFields::NoteBindingChange();
  FreeBuffers();
  // Tests both conditions because InternalOpen may have raised after the cursor was opened but
  // before the flag was set.
  if (FInternalOpenComplete || IsCursorOpen()) InternalClose();
  FInternalOpenComplete = false;
  ClearBuffers();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) {
    // The flag is cleared before opening, so a failed open is not left pending.
    FStreamedActive = false;
    SetActive(true);
  }
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
}

// ---- buffers

void TDataSet::FreeBuffers() {
  for (TRecordBuffer& b : FBuffers)
    if (b) FreeRecordBuffer(b);
  FBuffers.clear();
  if (FOwnCalcBuffer) FreeRecordBuffer(FOwnCalcBuffer);
  if (FTempBuffer) FreeRecordBuffer(FTempBuffer);
  FOwnCalcBuffer = FTempBuffer = FCalcBuffer = nullptr;
  FBufferCount = 0;
  FRecordCount = 0;
  FActiveRecord = 0;
}

// Sizes the window to value records plus the scratch buffer, and creates the calculation and
// temporary buffers on first use. Existing records are kept as far as they fit, but nothing is
// fetched here. UpdateBufferCount does that.
void TDataSet::SetBufListSize(int value) {
  // Records that no longer fit leave the window from the front while the active
  // record would fall out of it, then from the end.
  while (FRecordCount > value && FActiveRecord > 0) {
    // Rotates the front buffer to the end of the filled range, so lowering FRecordCount drops its
    // record. The active index falls by one to stay on the same record.
    MoveBuffer(0, FRecordCount - 1);
    --FRecordCount;
    --FActiveRecord;
  }
  if (FRecordCount > value) FRecordCount = value;
  size_t want = static_cast<size_t>(value) + 1;
  while (FBuffers.size() > want) {
    TRecordBuffer b = FBuffers.back();
    FBuffers.pop_back();
    FreeRecordBuffer(b);
  }
  while (FBuffers.size() < want) FBuffers.push_back(AllocRecordBuffer());
  FBufferCount = value;
  if (!FOwnCalcBuffer) FOwnCalcBuffer = AllocRecordBuffer();
  if (!FTempBuffer) FTempBuffer = AllocRecordBuffer();
  FCalcBuffer = FOwnCalcBuffer;
  // Buffers may have changed places, so the remembered cursor index can no longer be relied on.
  CursorPosChanged();
}

// Fits the window to the largest BufferCount any data link asks for, with a minimum of one. For
// links asking for 5 and 12 the window becomes 12. Does nothing while the cursor is closed, since
// the next open sizes the buffers itself.
void TDataSet::UpdateBufferCount() {
  if (ComponentState().Contains(csDestroying) || !IsCursorOpen()) return;
  int count = 1;
  for (TDataSource* ds : FDataSources)
    for (TDataLink* l : ds->FDataLinks)
      if (l->BufferCount() > count) count = l->BufferCount();
  if (count == FBufferCount && !FBuffers.empty()) return;
  bool grow = count > FBufferCount;
  int oldActive = FActiveRecord;
  SetBufListSize(count);
  // An inserted buffer is not a record the cursor can fetch around; it waits for the
  // next resynchronisation.
  if (grow && (FState == dsBrowse || FState == dsOpening || FState == dsEdit)) {
    GetNextRecords();
    // Records after the window are tried first. Only when the data ends before the window is full
    // are earlier ones put in front, which raises FActiveRecord.
    if (FRecordCount < FBufferCount && FRecordCount > 0) GetPriorRecords();
  }
  // Records taken off or put before the front move every link's window with them.
  int shift = FActiveRecord - oldActive;
  if (shift != 0)
    for (TDataSource* ds : FDataSources)
      for (TDataLink* l : ds->FDataLinks) l->FFirstRecord = std::max(l->FFirstRecord + shift, 0);
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

// Turns the buffer at index 0 into a window of one record. The caller must already have placed a
// fetched record there. Both end flags are cleared because a record now exists.
void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FEOF = false;
  FBOF = false;
}

// Moves one buffer and shifts those between by one place. Only pointers move: with A B C S,
// MoveBuffer(0, 3) gives B C S A and MoveBuffer(3, 0) gives S A B C. The fetch methods use this to
// recycle the buffer that leaves the window as the new scratch buffer.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  TRecordBuffer b = FBuffers[curIndex];
  if (curIndex < newIndex)
    std::move(FBuffers.begin() + curIndex + 1, FBuffers.begin() + newIndex + 1,
              FBuffers.begin() + curIndex);
  else
    std::move_backward(FBuffers.begin() + newIndex, FBuffers.begin() + curIndex,
                       FBuffers.begin() + curIndex + 1);
  FBuffers[newIndex] = b;
}

// Puts the derived cursor on the record of buffer index. The early return trusts FCurrentRecord,
// so code that moves the cursor in another way must call CursorPosChanged or set FCurrentRecord
// itself.
void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  TRecordBuffer buffer = FBuffers[index];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    // An inserted buffer carries the bookmark of the record it was inserted at, stored by Insert,
    // so the cursor goes there.
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Fetches the record after the window into the scratch buffer, which sits at index FRecordCount. A
// window with room grows by one; a full one drops its first record. FActiveRecord is not adjusted,
// so in a full window the same index then means the next record.
bool TDataSet::GetNextRecord() {
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  if (GetRecord(FBuffers[FRecordCount], gmNext, true) != grOK) {
    // A failed fetch leaves the window as it was, but the cursor may have moved off its record.
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0)
    ActivateBuffers();
  else if (FRecordCount < FBufferCount)
    ++FRecordCount;
  else
    MoveBuffer(0, FRecordCount);
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// Mirror of GetNextRecord: the scratch buffer moves to the front, and in a full window the last
// record becomes the new scratch buffer.
bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[FRecordCount], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(FRecordCount, 0);
    // While the window grows the active buffer keeps its record.
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

// Rebuilds the window around the record at the derived cursor, so callers position the cursor
// first. With rmExact a missing record raises. Otherwise the next and then the prior record stand
// in for it, and if neither exists the window becomes empty.
void TDataSet::Resync(TResyncMode mode) {
  TRecordBuffer scratch = FBuffers[FRecordCount];
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(scratch, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(scratch, gmCurrent, false) != grOK &&
             GetRecord(scratch, gmNext, false) != grOK &&
             GetRecord(scratch, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Decides how many records to place before the current one, and must be read before
  // ActivateBuffers resets FActiveRecord. With rmCenter and 5 buffers it is (5 - 1) / 2 = 2;
  // without it the record keeps its row where possible.
  int before = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  // The fetched record lies at index FRecordCount, so it has to move to the front before
  // ActivateBuffers sets that count to 1.
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  FCurrentRecord = 0;
  while (before > 0 && GetPriorRecord()) --before;
  GetNextRecords();
  // Reaching the end of the data can leave free buffers, which are then filled with earlier
  // records.
  GetPriorRecords();
  DataEvent(deDataSetChange, 0);
}

// ---- navigation

void TDataSet::First() {
  // A pending edit is posted or cancelled first, because ClearBuffers would discard its buffer.
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  struct Finally {
    TDataSet* ds;
    ~Finally() {
      // Set after the fetches, since ActivateBuffers clears it. As a destructor this also runs
      // when a fetch raises, so controls still learn that the window changed.
      ds->FBOF = true;
      ds->DataEvent(deDataSetChange, 0);
    }
  };
  {
    Finally f{this};
    InternalFirst();
    // With FRecordCount at 0 no buffer repositions the cursor, so the fetch starts exactly where
    // InternalFirst left it.
    GetNextRecord();
    GetNextRecords();
  }
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  struct Finally {
    TDataSet* ds;
    ~Finally() {
      ds->FEOF = true;
      ds->DataEvent(deDataSetChange, 0);
    }
  };
  {
    Finally f{this};
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
    // The last fetched record becomes current. The max keeps the index at 0 rather than -1 for an
    // empty dataset.
    FActiveRecord = std::max(FRecordCount - 1, 0);
  }
  DoAfterScroll();
}

// Steps one record at a time, moving the active index inside the window and fetching only at its
// edges. With 3 full buffers, index 1 and distance 3, the first step reaches index 2 and the next
// two each fetch a record, giving a scroll of -2 and a result of 3. The scroll events are raised
// even when no move is possible.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    int oldRecordCount = FRecordCount;
    int scrollDistance = 0;
    struct Finally {
      TDataSet* ds;
      int& oldCount;
      int& scroll;
      ~Finally() {
        // A changed record count needs a full refresh of the controls. With the same count they
        // can shift their rows by the scroll distance.
        if (ds->FRecordCount != oldCount)
          ds->DataEvent(deDataSetChange, 0);
        else
          ds->DataEvent(deDataSetScroll, scroll);
      }
    };
    {
      Finally f{this, oldRecordCount, scrollDistance};
      while (distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          // Must be read before the fetch, which may fill the last free buffer. Only in a full
          // window do the rows shift; otherwise the new record takes a new row.
          bool full = FRecordCount == FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          if (full)
            --scrollDistance;
          else
            FActiveRecord = FRecordCount - 1;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          bool full = FRecordCount == FBufferCount;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          if (full)
            ++scrollDistance;
          else
            FActiveRecord = 0;
        }
        ++distance;
        --result;
      }
    }
  }
  DoAfterScroll();
  return result;
}

int TDataSet::RecordCount() {
  CheckActive();
  return GetRecordCount();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Puts the cursor on the active record, so that Resync can find that record again after the
  // refresh.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

// ---- editing

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

// The action starts as daFail, so without a handler the error goes on to the caller. daAbort
// replaces it with EAbort, and any other action runs op again, so op must be repeatable.
void TDataSet::CheckOperation(const std::function<void()>& op,
                              const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      op();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  // There is no record to edit, so editing an empty dataset starts an insert.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // The state changes only after InternalEdit succeeds. A refused edit leaves the dataset
  // browsing.
  CheckOperation([this] { InternalEdit(); }, FOnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

// Shared end of Insert and Append. The new buffer must already be active, because the defaults and
// OnNewRecord write into it.
void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // Positions the cursor from the new buffer's bookmark while that buffer is still active.
    // Resync then rebuilds the window without it.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Default values do not count as changes. An insert the user never touched stays unmodified, and
  // CheckBrowseMode cancels it instead of posting.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

// Opens a new buffer at the active row and pushes later records down. With A B C full, scratch S
// and index 1, the buffers become A S B C: the window is A S B, and C becomes the scratch buffer.
void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before MoveBuffer, which puts the new buffer in the active position.
  TBookmark oldCurrent = GetBookmark();
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (FRecordCount == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, oldCurrent);
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

// Starts a fresh window holding only the new record, then fills it with the records before it.
// FEOF stays true from ClearBuffers.
void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = FBuffers[0];
  InitRecord(buffer);
  // The flag must be set before GetPriorRecords: SetCurrentRecord answers bfEOF with InternalLast,
  // so the fetch backwards begins at the last record.
  SetBookmarkFlag(buffer, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalLast();
  EndInsertAppend();
}

// Asks the data sources to hand over values still held in controls. Raises unless a record or a
// search key is being edited.
void TDataSet::UpdateRecord() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
    DatabaseError(SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

// Checks stored, writable fields only and stops at the first null one, giving it the focus before
// raising.
void TDataSet::CheckRequiredFields() {
  for (TField* f : FFieldList)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      f->FocusControl();
      DatabaseError(Format(SFieldRequired, {f->DisplayName()}), this);
    }
}

// Writes the edited record and returns to browsing. In dsSetKey it only ends key editing, without
// events or a write. When the write fails, the exception leaves the dataset in its edit state, so
// the user can correct the values or cancel.
void TDataSet::Post() {
  UpdateRecord();
  if (FState == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  DataEvent(deCheckBrowseMode, 0);
  // Runs before BeforePost, so a value that handler supplies comes too late for this test.
  CheckRequiredFields();
  DoBeforePost();
  CheckOperation(
      [this] {
        // Part of the operation so that a retry also puts the cursor back on the active record.
        UpdateCursorPos();
        InternalPost();
      },
      FOnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Remembered now because SetState overwrites it. Only a cancelled insert changes the current
  // record, so only then are the scroll events raised.
  bool wasInsert = FState == dsInsert;
  if (wasInsert) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
  if (wasInsert) DoAfterScroll();
}

// In dsInsert or dsSetKey there is no stored record to remove, so this only cancels. In dsEdit the
// pending changes are dropped with the record.
void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(
      [this] {
        UpdateCursorPos();
        InternalDelete();
      },
      FOnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The deleted record can no longer be fetched, so the following record, or else the preceding
  // one, becomes current.
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::FreeFieldBuffers() {
  for (TField* f : FFieldList) {
    if (!f->IsBlob()) continue;  // cheap test first: most fields are not blobs
    if (auto* bf = dynamic_cast<TBlobField*>(f); bf && bf->Modified()) {
      bf->SetModified(false);
      CloseBlob(f);
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Values taken from controls here can set FModified, so this has to come before the test
      // that chooses between Post and Cancel.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  // Surplus values are ignored and fields without a value stay as they are.
  size_t n = std::min(values.size(), static_cast<size_t>(FFields.Count()));
  for (size_t i = 0; i < n; ++i) {
    TField* f = FFields[static_cast<int>(i)];
    // A field that cannot be written still uses up its value, so later values keep their
    // positions.
    if (f->ReadOnly() || !f->CanModify()) continue;
    f->SetValue(values[i]);
  }
}

void TDataSet::PostNewRecord(const std::vector<Variant>& values) {
  try {
    SetFields(values);
    Post();
  } catch (...) {
    // If the record was already posted and a later handler raised, the state is dsBrowse and
    // Cancel does nothing.
    Cancel();
    throw;
  }
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  PostNewRecord(values);
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  PostNewRecord(values);
}

void TDataSet::DoOnNewRecord() {
  // Defaults come before the event, so an OnNewRecord handler can replace them.
  for (TField* f : FFieldList)
    if (!f->DefaultExpression().empty() && f->FieldKind() == fkData)
      f->SetAsString(f->DefaultExpression());
  Raise(FOnNewRecord);
}

// ---- state

void TDataSet::SetState(TDataSetState value) {
  // Setting the same state again keeps FModified. A real change clears it and notifies the data
  // sources.
  if (FState == value) return;
  FState = value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Switches the state without an event and raises FDisableCount to keep data sources quiet
// meanwhile. Each call needs a matching RestoreState, which TTempStateGuard ensures.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = FState;
  FState = value;
  ++FDisableCount;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  FState = value;
  if (FDisableCount > 0) --FDisableCount;
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    // Only the outermost call records the state, since EnableControls compares against it when the
    // count returns to 0.
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  // Events suppressed in between are replaced by at most two: one for a changed state, and one for
  // the content if the dataset was open both then and now.
  if (FDisableState != FState) DataEvent(deUpdateState, 0);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::NoteDataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      TField* f = EventField(info);
      if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) FModified = true;
      // Only stored fields trigger a recalculation, so writing a calculated field does not start
      // another one. It runs before Change(), whose handlers thus see up-to-date calculated
      // values.
      if (FState != dsSetKey && FAutoCalcFields && f->FieldKind() == fkData && ActiveBuffer())
        GetCalcFields(ActiveBuffer());
      f->Change();
      break;
    }
    case deLayoutChange:
      if (ControlsDisabled()) FEnableEvent = deLayoutChange;
      break;
    case deUpdateState:
      // Closed while the controls were disabled: its fields may have been made anew,
      // so the controls are told of a new layout when they are enabled again.
      if (ControlsDisabled() && FState == dsInactive) FEnableEvent = deLayoutChange;
      break;
    default: break;
  }
}

void TDataSet::TellDataSources(TDataEvent event, intptr_t info) {
  // A copy: a source may unlink itself while it is told.
  for (TDataSource* ds : std::vector<TDataSource*>(FDataSources)) ds->DataEvent(event, info);
}

// Shortcut for bulk writes that nothing observes. Its conditions mirror those in NoteDataEvent and
// GetCalcFields, and its last line repeats the FModified rule, so they must be changed together.
void TDataSet::FieldChanged(TField* field) {
  const bool calc = FState != dsSetKey && FAutoCalcFields && field->FieldKind() == fkData &&
                    (FCalcFieldsSize > 0 || FInternalCalcFields);
  if (calc || field->OnChange() || !FDataSources.empty()) {
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
    return;
  }
  if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) FModified = true;
}

void TDataSet::AddDataSource(TDataSource* ds) {
  FDataSources.push_back(ds);
  // The links of a new source may need a larger window.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* ds) {
  std::erase(FDataSources, ds);
  UpdateBufferCount();
}

void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    FBlockReadSize = value;
    // In dsBlockRead, DataEvent returns before telling the data sources. They hear of the state
    // again when it returns to dsBrowse.
    if (FState == dsBrowse) SetState(dsBlockRead);
  } else {
    FBlockReadSize = 0;
    if (FState == dsBlockRead) SetState(dsBrowse);
  }
}

// ---- calculated fields

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsSize > 0 || FInternalCalcFields) {
    TTempStateGuard g(*this, dsCalcFields);
    CalculateFields(buffer);
  }
}

// FCalcBuffer refers to the given buffer during the calculation. Old values are cleared first, and
// lookups precede OnCalcFields so that a handler can use their results.
void TDataSet::CalculateFields(TRecordBuffer buffer) {
  TRestoreOnExit<TRecordBuffer> calcBuffer(FCalcBuffer, buffer);
  TTempStateGuard g(*this, dsCalcFields);
  ClearCalcFields(buffer);
  CalcLookupFields();
  DoOnCalcFields();
}

// Fills each lookup field from its lookup dataset. A field whose dataset is missing or closed is
// skipped and keeps its cleared value.
void TDataSet::CalcLookupFields() {
  for (TField* f : FFieldList) {
    if (f->FieldKind() != fkLookup || !f->LookupDataSet() || !f->LookupDataSet()->Active())
      continue;
    Variant key = GetFieldValue(f->KeyFields());
    Variant result;
    bool cached = false;
    if (f->LookupCache()) {
      // Linear search by key value. The separate flag matters because a null result is also a
      // valid cached answer.
      for (const auto& [k, v] : f->FLookupList)
        if (VarCompareValue(k, key) == vrEqual) {
          result = v;
          cached = true;
          break;
        }
    }
    if (!cached) {
      // A null key matches nothing, so the lookup dataset is not searched.
      if (VarIsNull(key) || VarIsEmpty(key)) {
        result = Null();
      } else {
        result = f->LookupDataSet()->Lookup(f->LookupKeyFields(), key, f->LookupResultField());
      }
      if (f->LookupCache()) f->FLookupList.emplace_back(key, result);
    }
    f->SetValue(result);
  }
}

// ---- fields

void TDataSet::AddField(TField* f) {
  if (FFields.IndexOf(f) < 0) FFields.Add(f);
  UpdateFieldList();
}

void TDataSet::RemoveField(TField* f) {
  FFields.Remove(f);
  UpdateFieldList();
}

// Rebuilds the flattened list from scratch, each object field directly before its children.
void TDataSet::UpdateFieldList() {
  FFieldList.Clear();
  std::function<void(const TFields&)> walk = [&](const TFields& fields) {
    for (TField* f : fields) {
      FFieldList.Add(f);
      if (auto* obj = dynamic_cast<TObjectField*>(f)) walk(obj->Fields());
    }
  };
  walk(FFields);
}

TField* TDataSet::FindField(const std::string& name) const {
  if (TField* f = FFieldList.FindField(name)) return f;
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (f) return f;
  // A defined field of a closed dataset has no field object until the dataset opens.
  if (FState == dsInactive && FFieldDefs->IndexOf(name) >= 0) DatabaseError(SDataSetClosed, this);
  DatabaseError(Format(SFieldNotFound, {name}), this);
}

TField* TDataSet::FieldByNumber(int fieldNo) const {
  return FFieldList.FieldByNumber(fieldNo);
}

// Splits at semicolons, trims each name and skips empty ones. For "ID; Name" the first pass takes
// "ID" and sets pos to 3, the second takes "Name" and sets it to 9, past the size of 8. A missing
// field raises, with the earlier ones already in list.
void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const {
  size_t pos = 0;
  while (pos <= fieldNames.size()) {
    size_t end = fieldNames.find(';', pos);
    if (end == std::string::npos) end = fieldNames.size();
    std::string name = Trim(fieldNames.substr(pos, end - pos));
    if (!name.empty()) list.push_back(FieldByName(name));
    pos = end + 1;
  }
}

void TDataSet::GetFieldNames(std::vector<std::string>& names) const {
  for (TField* f : FFields) names.push_back(f->FieldName());
}

// The semicolon alone decides the form of the result: "ID" gives a plain value, "ID;" an array
// with one element.
Variant TDataSet::GetFieldValue(const std::string& fieldNames) const {
  if (fieldNames.find(';') == std::string::npos) return FieldByName(Trim(fieldNames))->Value();
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  Variant result = VarArrayCreate(0, static_cast<int>(list.size()) - 1, varVariant);
  for (size_t i = 0; i < list.size(); ++i) result[static_cast<int>(i)] = list[i]->Value();
  return result;
}

// The value decides how the names are read: a plain value treats the whole text as one field name.
// An array must have an element for each field listed.
void TDataSet::SetFieldValue(const std::string& fieldNames, const Variant& value) {
  if (!VarIsArray(value)) {
    FieldByName(Trim(fieldNames))->SetValue(value);
    return;
  }
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(value[static_cast<int>(i)]);
}

void TDataSet::CreateFields() {
  const TFieldDefs& defs = *FFieldDefs;
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef* def = defs[i];
    if (def->DataType() == ftUnknown) continue;
    if (def->Attributes().Contains(faHiddenCol) && !defs.HiddenFields()) continue;
    TField* f = def->CreateField(this);
    // Marks the field as made from a definition rather than designed by the user.
    f->SetLifeCycle(lcAutomatic);
  }
}

void TDataSet::DestroyFields() {
  // A copy, since deleting or detaching a field can change FFields during the loop.
  std::vector<TField*> fields(FFields.begin(), FFields.end());
  for (TField* f : fields) {
    if (f->Owner() == this)
      delete f;
    else
      f->SetDataSet(nullptr);
  }
  FFields.Clear();
  FFieldList.Clear();
}

namespace {
// Field classes may stand for a compatible stored type.
bool TypesCompatible(TFieldType fieldType, TFieldType defType) {
  if (fieldType == defType) return true;
  auto same = [&](std::initializer_list<TFieldType> group) {
    bool a = false, b = false;
    for (TFieldType t : group) {
      a |= t == fieldType;
      b |= t == defType;
    }
    // Both types must be in the same group: ftInteger with ftAutoInc passes, ftInteger with
    // ftFloat does not.
    return a && b;
  };
  return same({ftString, ftFixedChar, ftGuid}) || same({ftWideString, ftFixedWideChar}) ||
         same({ftInteger, ftAutoInc}) || same({ftFloat, ftCurrency}) || same({ftBCD, ftFMTBcd}) ||
         same({ftTimeStamp, ftOraTimeStamp}) ||
         (ftBlobTypes.Contains(fieldType) && ftBlobTypes.Contains(defType));
}
}  // namespace

// Ties every field to its storage when binding, and resets offsets and calculated sizes when not.
// Stored fields are matched by full name and checked for type; a missing or incompatible
// definition raises.
void TDataSet::BindFields(bool binding) {
  TFields::NoteBindingChange();
  FCalcFieldsSize = 0;
  FInternalCalcFields = false;
  if (binding) FFieldDefList.Rebuild(*FFieldDefs);
  for (TField* f : FFieldList) {
    if (!binding) {
      f->FOffset = 0;
      continue;
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      f->FFieldNo = -1;
      // Calculated and lookup fields are laid out one after another, each taking its data size
      // plus one byte. Sizes 4 and 8 give offsets 0 and 5 and a total of 14.
      f->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += f->DataSize() + 1;
      continue;
    }
    if (f->FieldKind() == fkAggregate) {
      f->FFieldNo = 0;
      continue;
    }
    int idx = FFieldDefList.IndexOf(f->FullName());
    if (idx < 0) DatabaseError(Format(SFieldNotFound, {f->DisplayName()}), this);
    TFieldDef* def = FFieldDefList.FieldDefs(idx);
    if (!TypesCompatible(f->DataType(), def->DataType()))
      DatabaseError(Format(SFieldTypeMismatch, {f->DisplayName(), FieldTypeName(f->DataType()),
                                                FieldTypeName(def->DataType())}),
                    this);
    // Field numbers of stored fields start at 1, which keeps them apart from 0 for aggregates and
    // -1 for calculated and lookup fields.
    f->FFieldNo = idx + 1;
    if (f->FieldKind() == fkInternalCalc) FInternalCalcFields = true;
  }
}

void TDataSet::InitFieldDefs() {
  // An open cursor is already using the definitions, so they are left alone.
  if (IsCursorOpen()) return;
  InternalInitFieldDefs();
}

void TDataSet::InitFieldDefsFromFields() {
  FFieldDefs->Clear();
  for (TField* f : FFields) {
    // Calculated, lookup and aggregate fields have no stored column and therefore get no
    // definition.
    if (f->FieldKind() != fkData && f->FieldKind() != fkInternalCalc) continue;
    TFieldDef* def = FFieldDefs->Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    if (f->FieldKind() == fkInternalCalc) def->SetInternalCalcField(true);
    if (f->ReadOnly()) def->SetAttributes(def->Attributes() + TFieldAttributes{faReadonly});
  }
}

// ---- bookmarks and searching

TBookmark TDataSet::GetBookmark() {
  // A record not yet stored has no position of its own, so an inserted buffer yields an empty
  // bookmark, as do an empty dataset and other states.
  if ((FState != dsBrowse && FState != dsEdit && FState != dsInsert) || IsEmpty() ||
      GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
    return {};
  TBookmark b(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(ActiveBuffer(), b);
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // rmExact raises if the record no longer exists instead of settling on a neighbour. It also
  // drops FCurrentRecord, which InternalGotoBookmark has made stale.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) {
  return false;
}

// Empty bookmarks sort first. For two different filled ones the base class knows no order and
// answers 2.
int TDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  if (b1.empty() && b2.empty()) return 0;
  if (b1.empty()) return -1;
  if (b2.empty()) return 1;
  return b1 == b2 ? 0 : 2;
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
  return false;
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  return Null();
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  return nullptr;
}

bool TDataSet::GetFieldData(TField*, std::span<uint8_t>) {
  return false;
}

void TDataSet::SetFieldData(TField*, std::span<const uint8_t>) {}

// ---- filtering

void TDataSet::SetFiltered(bool value) {
  if (value == FFiltered) return;
  FFiltered = value;
  // Another set of records may now be visible, so the window is refetched from the start. First()
  // also settles a pending edit.
  if (Active()) First();
}

void TDataSet::SetFilterOptions(TFilterOptions value) {
  FFilterOptions = value;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  FOnFilterRecord = std::move(value);
  if (Active() && FFiltered) First();
}

void TDataSet::SetFilterText(const std::string& text) {
  FFilterText = text;
  if (Active() && FFiltered) First();
}

bool TDataSet::IsLinkedTo(TDataSource* dataSource) const {
  int guard = 0;
  // Follows the chain from source to dataset to that dataset's own source. The limit of 1000 steps
  // ends the walk when the chain loops without passing through this dataset.
  while (dataSource && dataSource->DataSet() && guard++ < 1000) {
    if (dataSource->DataSet() == this) return true;
    dataSource = dataSource->DataSet()->GetDataSource();
  }
  return false;
}
