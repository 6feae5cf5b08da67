// Key searches, locate and lookup, and ranges.
#include <cmath>

#include "db/DBConsts.h"
#include "table/zylMemTable.h"

using namespace zyl;

namespace {
// A temporary record of the store, freed with its blocks on every exit; the store lock is
// held meanwhile, since the record comes from the store's pool.
class TKeyRecordHolder {
 public:
  explicit TKeyRecordHolder(TzylCommon* store)
      : FLock(store), FStore(store), FRecord(store->_InternalAllocRecord()) {}
  ~TKeyRecordHolder() { FStore->_InternalFreeRecord(FRecord, true, false); }
  TKeyRecordHolder(const TKeyRecordHolder&) = delete;
  TKeyRecordHolder& operator=(const TKeyRecordHolder&) = delete;
  PzylRecord Get() const { return FRecord; }

 private:
  // Members are initialized in this order and destroyed in reverse, so the lock is taken before
  // the record is allocated and released after the destructor has freed it. Moving FLock down
  // would break that.
  TzylStoreLock FLock;
  TzylCommon* FStore;
  PzylRecord FRecord;
};

void CheckDimensions(const Variant& values) {
  if (VarIsArray(values) && VarArrayDimCount(values) > 1) throw EMemTableError(SzylInvalidDimCount);
}

bool IsIntegerField(const TField* f) {
  switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftShortint:
    case ftByte:
    case ftLongWord: return true;
    default: return false;
  }
}

// A fractional number would be rounded into an integer key field and find another key.
void CheckKeyValue(const TField* f, const Variant& v) {
  if (!IsIntegerField(f)) return;
  TVarType t = v.VType();
  // Only floating-point and currency values can carry a fraction here; strings and other types
  // pass unchecked.
  if (t != varSingle && t != varDouble && t != varCurrency) return;
  double d = v.AsDouble();
  // For an integer field 2.0 passes and 2.5 raises. NaN raises too, since it is unequal to itself.
  if (d != std::trunc(d))
    throw EConvertError(Format(SInvalidIntegerValue, {VarToStr(v), f->DisplayName()}));
}

// Values for a locate or lookup key: no more array elements than key fields, each fitting
// its field.
void CheckKeyValues(const TzylFieldList& list, const Variant& values) {
  // A single value belongs to the first key field.
  if (!VarIsArray(values)) {
    if (list.Count() > 0) CheckKeyValue(list.Fields(0), values);
    return;
  }
  // The array's low bound need not be 0, so the field index is i - lo. Bounds 1 to 3 mean three
  // values: with two key fields that raises, while with four the last field simply has no value to
  // check.
  int lo = VarArrayLowBound(values, 1), hi = VarArrayHighBound(values, 1);
  if (hi - lo + 1 > list.Count()) throw EMemTableError(SzylMoreValuesThanFields);
  for (int i = lo; i <= hi; ++i) CheckKeyValue(list.Fields(i - lo), values.Get(i));
}
}  // namespace

// Makes buffer n the target of key assignments, allocating it on first use and keeping it for
// later calls. Slot 0 holds the search key, 1 and 2 the start and end of a range, and 3 the
// master's values. Without Reset the values of the previous use stay.
void TzylCustomMemTable::SelectKeyBuffer(int n, bool Reset) {
  TzylStoreLock lock(FCommon);
  PzylRecord& buffer = FKeyBuffers[n];
  if (!buffer) buffer = FCommon->_InternalAllocRecord();
  FKeyRecord = buffer;
  if (Reset) {
    // Variable-length values are freed while the record still refers to them; clearing it first
    // could lose them.
    FCommon->_InternalFreeVarLengths(buffer);
    FCommon->_InternalClearRecord(buffer);
  }
}

// ---- the key-buffer protocol

void TzylCustomMemTable::SetKey() {
  CheckBrowseMode();
  SelectKeyBuffer(0, true);
  SetState(dsSetKey);
  DataEvent(deDataSetChange, 0);
}

void TzylCustomMemTable::EditKey() {
  CheckBrowseMode();
  // Unlike SetKey, this keeps the values of the last search key, so that single fields can be
  // changed.
  SelectKeyBuffer(0, false);
  SetState(dsSetKey);
  DataEvent(deDataSetChange, 0);
}

bool TzylCustomMemTable::GotoKey() {
  CheckBrowseMode();
  BeginOperation();
  // The lock stays held from the search until the cursor is placed, so the position cannot go
  // stale in between. SelectKeyBuffer locks again inside, so the lock has to allow nested use by
  // one thread.
  TzylStoreLock lock(FCommon);
  // No search key was ever prepared, so there is nothing to look for.
  if (!FKeyBuffers[0]) return false;
  SetState(dsBrowse);
  CursorPosChanged();
  SelectKeyBuffer(0, false);
  bool found;
  intptr_t pos;
  {
    // Controls stay disabled for the search and the resync only; the scroll event below runs after
    // this block has ended.
    TControlsDisabler disabler(*this);
    FCurIndex->Search(nullptr, FKeyRecord, {.RespectFilter = true}, pos, found);
    if (found && pos >= 0) {
      FRecNo = pos;
      Resync({rmExact, rmCenter});
    }
  }
  found = found && pos >= 0;
  if (found) DoAfterScroll();
  SetFound(found);
  return found;
}

bool TzylCustomMemTable::GotoNearest(TzylSearchType ASearchType) {
  CheckBrowseMode();
  BeginOperation();
  TzylStoreLock lock(FCommon);
  if (!FKeyBuffers[0]) return false;
  SetState(dsBrowse);
  CursorPosChanged();
  SelectKeyBuffer(0, false);
  bool found;
  intptr_t pos;
  bool moved = false;
  {
    TControlsDisabler disabler(*this);
    FCurIndex->Search(FIndexList.get(), FKeyRecord, {.Type = ASearchType, .RespectFilter = true},
                      pos, found);
    if (pos >= 0) {
      // A position past the last record settles on the last one.
      FRecNo = std::min<intptr_t>(pos, FCurIndex->Count() - 1);
      // No rmExact here, unlike GotoKey: the record reached may be a neighbour of the key.
      Resync({rmCenter});
      moved = true;
    }
  }
  if (moved) DoAfterScroll();
  // Found tells here that the cursor was placed, not that a record equals the key.
  SetFound(moved);
  return moved;
}

namespace {
// Assigns key values to the first key fields of a list in a temporary set-key state.
void AssignKeyValues(TzylCustomMemTable& t, const TzylFieldList& list,
                     const std::vector<Variant>& values) {
  // Surplus values are ignored and key fields without a value are left alone. Three values for two
  // fields give n = 2; one value leaves the second field as the buffer reset made it.
  size_t n = std::min(values.size(), static_cast<size_t>(list.Count()));
  for (size_t i = 0; i < n; ++i) {
    CheckKeyValue(list.Fields(static_cast<int>(i)), values[i]);
    list.Fields(static_cast<int>(i))->AssignValue(values[i]);
  }
}
}  // namespace

bool TzylCustomMemTable::FindKey(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  TzylStoreLock lock(FCommon);
  if (FIndexFieldNames.empty()) throw EMemTableError(SzylAtLeastOneField);
  SelectKeyBuffer(0, true);
  {
    // The set-key state directs the field assignments into the key buffer selected above. The
    // guard must end before GotoKey, which checks for browse mode itself and then reads the same
    // buffer without resetting it.
    TTempStateGuard state(*this, dsSetKey);
    FCurIndex->IndexFieldList().AssignTo(*FIndexList);
    AssignKeyValues(*this, *FIndexList, KeyValues);
  }
  return GotoKey();
}

bool TzylCustomMemTable::FindNearest(const std::vector<Variant>& KeyValues,
                                     TzylSearchType ASearchType) {
  CheckBrowseMode();
  TzylStoreLock lock(FCommon);
  SelectKeyBuffer(0, true);
  {
    TTempStateGuard state(*this, dsSetKey);
    // GotoNearest searches with FIndexList, so it must match the current index before the values
    // are assigned.
    FCurIndex->IndexFieldList().AssignTo(*FIndexList);
    AssignKeyValues(*this, *FIndexList, KeyValues);
  }
  return GotoNearest(ASearchType);
}

// ---- locate and lookup

intptr_t TzylCustomMemTable::LocateRecordPos(const std::string& KeyFields, const Variant& KeyValues,
                                             TLocateOptions Options) {
  CheckDimensions(KeyValues);
  CheckBrowseMode();
  TzylStoreLock lock(FCommon);
  CursorPosChanged();
  const TzylFieldList& names = KeyFieldList(KeyFields);
  if (!FLocateList) FLocateList = std::make_unique<TzylFieldList>();
  TzylFieldList& list = *FLocateList;
  // The list from KeyFieldList is read-only here, so the options of this call go into a copy. They
  // are added to the options each field already has, and FLocateList is kept to be filled again
  // next time.
  names.AssignTo(list);
  list.SetLocateOptions(Options);
  for (int i = 0; i < list.Count(); ++i) {
    TzylifoOptions o = list.Options(i);
    if (Options.Contains(loCaseInsensitive)) o.Include(mtifoCaseInsensitive);
    if (Options.Contains(loPartialKey)) o.Include(mtifoPartial);
    list.SetOptionsAt(i, o);
  }
  CheckKeyValues(names, KeyValues);
  TKeyRecordHolder key(FCommon);
  PopulateRecord(key.Get(), names, KeyValues);
  intptr_t pos;
  bool found;
  FIndexes->Search(list, key.Get(), {.RespectFilter = true, .AutoAddIndex = FAutoAddIndexes}, pos,
                   found);
  // Locate and Lookup use the result as a position in the current index, and -1 as no match.
  return found ? pos : -1;
}

bool TzylCustomMemTable::Locate(const std::string& KeyFields, const Variant& KeyValues,
                                TLocateOptions Options) {
  // Held across the search and the move, because the position is only good while the store does
  // not change.
  TzylStoreLock lock(FCommon);
  DoBeforeScroll();
  intptr_t pos = LocateRecordPos(KeyFields, KeyValues, Options);
  SetFound(pos >= 0);
  if (pos >= 0) {
    FRecNo = pos;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return pos >= 0;
}

namespace {
// Reads result fields from a record through the table's fields, with calculated
// fields computed first, in a temporary calculation state.
Variant ReadResult(TzylCustomMemTable& t, PzylRecord rec, const std::string& ResultFields) {
  TTempStateGuard state(t, dsCalcFields);
  t.__GetCalcFields(reinterpret_cast<TRecordBuffer>(rec));
  // Within this scope the table's fields read from rec instead of the active record, so a lookup
  // gets its result without moving the cursor.
  TzylOverrideRecordScope scope(t, rec);
  return t.GetFieldValue(ResultFields);
}
}  // namespace

Variant TzylCustomMemTable::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                                   const std::string& ResultFields, TLocateOptions Options) {
  TzylStoreLock lock(FCommon);
  intptr_t pos = LocateRecordPos(KeyFields, KeyValues, Options);
  SetFound(pos >= 0);
  if (pos < 0) return Null();
  return ReadResult(*this, FCurIndex->Record(pos), ResultFields);
}

Variant TzylCustomMemTable::Lookup(const std::string& KeyFields, const Variant& KeyValues,
                                   const std::string& ResultFields) {
  return Lookup(KeyFields, KeyValues, ResultFields, TLocateOptions{});
}

Variant TzylCustomMemTable::LookupByIndex(const std::string& IndexName, const Variant& KeyValues,
                                          const std::string& ResultFields, bool RespFilter) {
  TzylStoreLock lock(FCommon);
  TzylIndex* idx = GetIndexByName(IndexName);
  // An unknown index name gives Null before the key values are checked, so unsuitable values raise
  // only when the index exists.
  if (!idx) return Null();
  CheckDimensions(KeyValues);
  CheckBrowseMode();
  CursorPosChanged();
  TzylFieldList list;
  list.Build(this, idx->IndexFields());
  idx->IndexFieldList().MergeOptionsTo(list);
  CheckKeyValues(list, KeyValues);
  TKeyRecordHolder key(FCommon);
  PopulateRecord(key.Get(), idx->IndexFields(), KeyValues);
  intptr_t pos;
  bool found;
  idx->Search(&list, key.Get(), {.RespectFilter = RespFilter}, pos, found);
  SetFound(found);
  if (!found || pos < 0) return Null();
  // The position belongs to idx, which need not be the current index, so the record must come from
  // idx as well.
  return ReadResult(*this, idx->Record(pos), ResultFields);
}

// ---- ranges

void TzylCustomMemTable::BeginRangeKey(int n, bool reset) {
  FCurIndex->IndexFieldList().AssignTo(*FIndexList);
  SetState(dsSetKey);
  SelectKeyBuffer(n, reset);
  DataEvent(deDataSetChange, 0);
}

void TzylCustomMemTable::ApplyRange() {
  TzylStoreLock lock(FCommon);
  SetState(dsBrowse);
  CreateRangeIndex();
}

std::unique_ptr<TzylIndex> TzylCustomMemTable::NewRangeIndex(const std::string& Fields) {
  TzylMemTableCompareOptions opts{mtcoIgnoreNullKey};
  if (FExactRange) opts.Include(mtcoExactRange);
  const TzylFieldList& baseList = FCurIndex->IndexFieldList();
  // The field list of the previous range is reused only if the fields' generation, the options,
  // the field names and the base index's entries are all unchanged. A list kept past such a change
  // could describe other fields or another order.
  if (FRangeList && FRangeListGeneration == FFieldsGeneration && FRangeListOptions == opts &&
      FRangeListFields == Fields && FRangeBaseList->SameEntries(baseList))
    return std::make_unique<TzylIndex>(FCurIndex, zylRangeIndexName, this, Fields, opts, mtitSorted,
                                       *FRangeList);
  auto idx =
      std::make_unique<TzylIndex>(FCurIndex, zylRangeIndexName, this, Fields, opts, mtitSorted);
  // Kept only once complete: a failure while copying leaves no list to reuse.
  FRangeListGeneration = 0;
  if (!FRangeList) FRangeList = std::make_unique<TzylFieldList>();
  if (!FRangeBaseList) FRangeBaseList = std::make_unique<TzylFieldList>();
  idx->IndexFieldList().AssignTo(*FRangeList);
  baseList.AssignTo(*FRangeBaseList);
  FRangeListFields = Fields;
  FRangeListOptions = opts;
  // Set last, since a matching generation is what declares the copies above usable.
  FRangeListGeneration = FFieldsGeneration;
  return idx;
}

void TzylCustomMemTable::InstallRangeIndex(std::unique_ptr<TzylIndex> Index) {
  Index->SetRangeStartKey(FKeyBuffers[1]);
  Index->SetRangeEndKey(FKeyBuffers[2]);
  // The index gets its keys and contents before it joins the collection and becomes current, so
  // the table does not switch to an unfilled range.
  Index->Rebuild();
  FRangeIndex = FIndexes->AddIndex(std::move(Index));
  SwitchToIndex(FRangeIndex);
}

void TzylCustomMemTable::CreateRangeIndex() {
  TzylStoreLock lock(FCommon);
  // The old range goes first, because NewRangeIndex builds on the current index and would
  // otherwise stack the new range on the old one.
  if (FRangeIndex) DropRangeIndex();
  InstallRangeIndex(NewRangeIndex(FIndexFieldNames));
}

void TzylCustomMemTable::DropRangeIndex() {
  TzylStoreLock lock(FCommon);
  if (!FRangeIndex) return;
  TzylIndex* idx = FRangeIndex;
  FRangeIndex = nullptr;
  FIndexes->DeleteIndex(idx);
  if (Active()) First();
}

void TzylCustomMemTable::SetRange(const std::vector<Variant>& StartValues,
                                  const std::vector<Variant>& EndValues) {
  CheckBrowseMode();
  TzylStoreLock lock(FCommon);
  if (FRangeIndex) DropRangeIndex();
  FCurIndex->IndexFieldList().AssignTo(*FIndexList);
  auto fill = [&](const std::vector<Variant>& values) {
    for (int i = 0; i < FIndexList->Count(); ++i) {
      TField* f = FIndexList->Fields(i);
      // Each field is cleared before it is assigned, so missing values become null. With three key
      // fields, the values {5} give 5, null, null; values beyond the last field are ignored.
      f->Clear();
      if (static_cast<size_t>(i) < values.size()) f->AssignValue(values[static_cast<size_t>(i)]);
    }
  };
  SetRangeStart();
  fill(StartValues);
  SetRangeEnd();
  fill(EndValues);
  ApplyRange();
}

void TzylCustomMemTable::SetRange(const std::string& AFields, const Variant& StartValues,
                                  const Variant& EndValues) {
  TzylStoreLock lock(FCommon);
  if (FRangeIndex) DropRangeIndex();
  // Until InstallRangeIndex takes it over, the index belongs to this local pointer, so an
  // exception while the keys are filled frees it and leaves the table without a range.
  std::unique_ptr<TzylIndex> idx = NewRangeIndex(AFields);
  SelectKeyBuffer(1, true);
  SelectKeyBuffer(2, true);
  auto valueAt = [](const Variant& values, int i) -> Variant {
    // A single value counts for the first field only. An array with bounds 1 to 2 gives element 1
    // for i = 0, element 2 for i = 1, and Null for i = 2, because 3 is past the high bound.
    if (!VarIsArray(values)) return i == 0 && !VarIsEmpty(values) ? values : Null();
    int lo = VarArrayLowBound(values, 1), hi = VarArrayHighBound(values, 1);
    return lo + i <= hi ? values.Get(lo + i) : Null();
  };
  const TzylFieldList& list = idx->IndexFieldList();
  for (int i = 0; i < list.PrimaryCount(); ++i) {
    // The keys are written straight into buffers 1 and 2, so this overload needs no set-key state.
    PopulateField(FKeyBuffers[1], list.Fields(i), valueAt(StartValues, i));
    PopulateField(FKeyBuffers[2], list.Fields(i), valueAt(EndValues, i));
  }
  InstallRangeIndex(std::move(idx));
}

void TzylCustomMemTable::CancelRange() {
  TzylStoreLock lock(FCommon);
  if (!FRangeIndex) return;
  // The record is remembered by ID, because its position in the range means nothing once the range
  // is gone.
  intptr_t rememberedID = -1, hint = -1;
  if (Active() && !IsEmpty())
    if (PzylRecord rec = GetActiveRecord()) {
      rememberedID = rec->RecordID;
      // The range is a window of its base: the record's base position is known.
      if (FCurIndex == FRangeIndex) hint = FRangeIndex->BasePosition(rec->RecordNo);
    }
  DropRangeIndex();
  if (!Active()) return;
  intptr_t pos = -1;
  // If the ID is not found, or the range was empty, pos stays negative and the cursor goes to the
  // first record.
  if (rememberedID >= 0) FCurIndex->SearchRecordID(rememberedID, pos, hint);
  if (pos >= 0) {
    FRecNo = pos;
    Resync({});
  } else {
    First();
  }
}

int TzylCustomMemTable::DeleteRecords() {
  First();
  int n = 0;
  // There is no call to Next, because a deletion itself brings another record under the cursor. If
  // Delete throws, the records removed so far stay removed and the count is lost.
  while (!Eof() && !IsEmpty()) {
    Delete();
    ++n;
  }
  return n;
}

int TzylCustomMemTable::DeleteRange(const std::string& AFields, const Variant& StartValues,
                                    const Variant& EndValues) {
  // Declared before SetRange, so the range is cancelled even if setting it or a deletion throws.
  // The destructor swallows errors because an exception leaving it would end the program. A range
  // that was active before the call is not restored.
  struct Cancel {
    TzylCustomMemTable* t;
    ~Cancel() {
      try {
        t->CancelRange();
      } catch (...) {
      }
    }
  } cancel{this};
  SetRange(AFields, StartValues, EndValues);
  // The count is computed before the guard cancels the range, so only records inside the range are
  // deleted.
  return DeleteRecords();
}
