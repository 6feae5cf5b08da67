// Index management of the table: defining, dropping, selecting and rebuilding
// indexes, sorting on demand, and letting go of freed indexes.
#include "filter/zylExprParser.h"
#include "table/zylMemTable.h"

using namespace zyl;

namespace {
// Keeps the index objects in FIndexes in step with the definitions in FIndexDefs, and decides
// which of them orders the cursor. Adding or deleting a user's index changes the definitions and
// leaves the rest to UpdateIndexes, which frees, creates and rebuilds. The property setters and
// SortOn find or build an index and hand it to SwitchToIndex, which moves FCurIndex, the two index
// name fields and the cursor together. IndexFreed does the reverse work when an index goes away:
// it falls back to a surviving one and clears the pointers to the freed one.
const TUpdateStatusSet kDefaultStatuses{usUnmodified, usModified, usInserted};

// A filtered index's expression, parsed over the fields of one generation.
struct TIndexFilter {
  // The generation is that of the fields the parser is built over; the filter predicate compares
  // it with FFieldsGeneration to notice that the fields were made anew.
  TIndexFilter(std::string AText, TFilterOptions AOptions, uint64_t AGeneration)
      : Text(std::move(AText)), Options(AOptions), Generation(AGeneration) {}
  std::string Text;
  TFilterOptions Options;
  uint64_t Generation;
  std::unique_ptr<TzylExprParser> Parser;
};
}  // namespace

// The definition is added before the index because UpdateIndexes frees indexes without one. With
// both in place under one name it neither frees this index nor makes a second from the definition,
// and only builds it if it is dirty.
TzylIndex* TzylCustomMemTable::AddUserIndex(const std::string& Name, const std::string& Fields,
                                            TzylMemTableCompareOptions Options,
                                            TUpdateStatusSet AUpdateStatus,
                                            const std::function<void(TzylIndex&)>& Prepare) {
  TzylStoreLock lock(FCommon);
  if (Trim(Name).empty()) throw EMemTableError(SzylMissingIndexDefName);
  CheckIndexFieldText(Fields);
  // A second index of the same name could never be reached by name.
  if (FIndexDefs->IndexOf(Name) >= 0 || FIndexes->Get(Name))
    DatabaseError(Format(SDuplicateIndexName, {Name}), this);
  FIndexDefs->Add(Name, Fields, CompareOptionsToIndexOptions(Options));
  FIndexDefs->SetUpdated(true);
  try {
    auto idx = std::make_unique<TzylIndex>(FIndexes->RowOrderIndex(), Name, this, Fields, Options,
                                           mtitSorted);
    // Marks the index as the user's own, so DropCurrentAutoIndex switches away from it instead of
    // freeing it.
    idx->SetAutoDefined(false);
    idx->SetUpdateStatus(AUpdateStatus);
    // Runs before the index joins the list and is built, so that a filter already applies to the
    // first build.
    if (Prepare) Prepare(*idx);
    TzylIndex* raw = FIndexes->AddIndex(std::move(idx));
    UpdateIndexes();
    return raw;
  } catch (...) {
    // An index that cannot be made or built leaves neither definition nor index.
    DeleteIndex(Name);
    UpdateIndexes();
    throw;
  }
}

TzylIndex* TzylCustomMemTable::AddIndex2(const std::string& Name, const std::string& Fields,
                                         TzylMemTableCompareOptions Options,
                                         TUpdateStatusSet AUpdateStatus) {
  return AddUserIndex(Name, Fields, Options, AUpdateStatus, nullptr);
}

TzylIndex* TzylCustomMemTable::AddIndex(const std::string& Name, const std::string& Fields,
                                        TIndexOptions Options, TUpdateStatusSet AUpdateStatus) {
  return AddIndex2(Name, Fields, IndexOptionsToCompareOptions(Options), AUpdateStatus);
}

// A record has to pass the filter function, the table's own filter event and the parsed
// expression, in that order (see IndexAcceptsRecord). With an empty Filter no predicate is set and
// the first two decide.
TzylIndex* TzylCustomMemTable::AddFilteredIndex2(const std::string& Name, const std::string& Fields,
                                                 TzylMemTableCompareOptions Options,
                                                 TUpdateStatusSet AUpdateStatus,
                                                 const std::string& Filter,
                                                 TFilterOptions FilterOptions,
                                                 TzylOnFilterIndex FilterFunc) {
  return AddUserIndex(Name, Fields, Options, AUpdateStatus, [&](TzylIndex& idx) {
    idx.SetIsFiltered(true);
    if (!Filter.empty()) {
      // Shared, so that every copy of the predicate uses the same parser and generation, and a new
      // parse made through one copy serves them all.
      auto filter = std::make_shared<TIndexFilter>(Filter, FilterOptions, FFieldsGeneration);
      BuildFilterParser(filter->Parser, Filter, FilterOptions);
      if (filter->Parser)
        idx.SetFilterPredicate([this, filter](PzylRecord rec) {
          // The parser reads through the fields: an index kept over a close parses its
          // expression again over the fields of the new open.
          if (filter->Generation != FFieldsGeneration) {
            BuildFilterParser(filter->Parser, filter->Text, filter->Options);
            // Set only after the parse has succeeded: if it throws, the old generation stays and
            // the next record tries again.
            filter->Generation = FFieldsGeneration;
          }
          return EvaluateFilterOnRecord(rec, filter->Parser.get());
        });
    }
    // Moving out of the captured argument relies on AddUserIndex calling this function just once.
    idx.SetFilterFunc(std::move(FilterFunc));
  });
}

TzylIndex* TzylCustomMemTable::AddFilteredIndex2(const std::string& Name, const std::string& Fields,
                                                 TzylMemTableCompareOptions Options,
                                                 const std::string& Filter,
                                                 TFilterOptions FilterOptions,
                                                 TzylOnFilterIndex FilterFunc) {
  return AddFilteredIndex2(Name, Fields, Options, kDefaultStatuses, Filter, FilterOptions,
                           std::move(FilterFunc));
}

TzylIndex* TzylCustomMemTable::AddFilteredIndex(const std::string& Name, const std::string& Fields,
                                                TIndexOptions Options,
                                                TUpdateStatusSet AUpdateStatus,
                                                const std::string& Filter,
                                                TFilterOptions FilterOptions,
                                                TzylOnFilterIndex FilterFunc) {
  return AddFilteredIndex2(Name, Fields, IndexOptionsToCompareOptions(Options), AUpdateStatus,
                           Filter, FilterOptions, std::move(FilterFunc));
}

TzylIndex* TzylCustomMemTable::AddFilteredIndex(const std::string& Name, const std::string& Fields,
                                                TIndexOptions Options, const std::string& Filter,
                                                TFilterOptions FilterOptions,
                                                TzylOnFilterIndex FilterFunc) {
  return AddFilteredIndex(Name, Fields, Options, kDefaultStatuses, Filter, FilterOptions,
                          std::move(FilterFunc));
}

// Only the definition is removed here; UpdateIndexes then frees the index that has lost it. A name
// without a definition frees nothing, even if a working index bears it.
void TzylCustomMemTable::DeleteIndex(const std::string& Name) {
  TzylStoreLock lock(FCommon);
  int i = FIndexDefs->IndexOf(Name);
  if (i >= 0) {
    FIndexDefs->Delete(i);
    UpdateIndexes();
  }
  FIndexDefs->SetUpdated(true);
}

TzylIndex* TzylCustomMemTable::GetIndexByName(const std::string& IndexName) const {
  return FIndexes->Get(IndexName);
}

// Copies the definitions only. The indexes follow at the next UpdateIndexes or CreateIndexes.
void TzylCustomMemTable::SetIndexDefs(const TIndexDefs& v) {
  FIndexDefs->Assign(v);
}

void TzylCustomMemTable::CreateIndexes() {
  TzylStoreLock lock(FCommon);
  FIndexes->Clear(false);
  // The indexes kept over a close (AddIndex, AddFilteredIndex) read the fields made now, or
  // go with their definition (Reset, IndexDefs changed meanwhile); a definition they stand
  // for is not made twice.
  for (int i = FIndexes->Count() - 1; i >= 0; --i) {
    TzylIndex* idx = FIndexes->GetIndex(i);
    if (idx == FIndexes->RowOrderIndex() || FIndexDefs->IndexOf(idx->Name()) >= 0)
      idx->BindFields();
    else
      FIndexes->DeleteIndex(idx);
  }
  for (int i = 0; i < FIndexDefs->Count(); ++i)
    if (!FIndexes->Get(FIndexDefs->Items(i)->Name())) FIndexes->Add(*FIndexDefs->Items(i));
}

// AAll is handed on to Clear; CreateIndexes passes false there to keep the indexes that outlive a
// close.
void TzylCustomMemTable::DestroyIndexes(bool AAll) {
  TzylStoreLock lock(FCommon);
  FIndexes->Clear(AAll);
}

// Three passes: free the indexes without a definition, create those whose definition has no index,
// then rebuild whatever is dirty. The view is refreshed once at the end, however many indexes
// changed.
void TzylCustomMemTable::UpdateIndexes() {
  TzylStoreLock lock(FCommon);
  bool refresh = false;
  TzylIndex* row = FIndexes->RowOrderIndex();
  for (int i = FIndexes->Count() - 1; i >= 0; --i) {
    // Guards against a deletion that shortens the list by more than one: if deleting at i = 4 of 5
    // leaves 3 entries, i = 3 is past the end.
    if (i >= FIndexes->Count()) continue;
    TzylIndex* idx = FIndexes->GetIndex(i);
    // The row order and the sort index have no definition but must stay. Other working indexes,
    // such as one made by SetIndexFieldNames, go here unless a definition has their name.
    if (idx == row || idx == FSortIndex || FIndexDefs->IndexOf(idx->Name()) >= 0) continue;
    // Noted before the deletion, after which idx must not be used and FCurIndex may already point
    // elsewhere.
    bool wasCurrent = idx == FCurIndex;
    FIndexes->DeleteIndex(idx);
    if (wasCurrent) {
      FCurIndex = row;
      FIndexFieldNames.clear();
      refresh = true;
    }
  }
  for (int i = 0; i < FIndexDefs->Count(); ++i) {
    TIndexDef* def = FIndexDefs->Items(i);
    if (!FIndexes->Get(def->Name())) FIndexes->Add(*def);
  }
  for (int i = 0; i < FIndexes->Count(); ++i) {
    TzylIndex* idx = FIndexes->GetIndex(i);
    if (!idx->IsDirty()) continue;
    idx->Rebuild();
    if (idx == FCurIndex && FIsOpen) refresh = true;
  }
  if (refresh && Active()) Refresh();
}

// Makes an index current and keeps the cursor on its record where the new index holds it and the
// filter accepts it; otherwise the cursor goes to the first record. Null selects the row order.
void TzylCustomMemTable::SwitchToIndex(TzylIndex* Index) {
  TzylStoreLock lock(FCommon);
  if (!Index) Index = FIndexes->RowOrderIndex();
  if (Index == FCurIndex) return;
  bool open = Active();
  intptr_t rememberedID = -1, rememberedNo = -1;
  if (open) {
    // Comes before the record is remembered, since settling a pending edit can change which record
    // is active.
    CheckBrowseMode();
    if (PzylRecord rec = GetActiveRecord()) {
      rememberedID = rec->RecordID;
      rememberedNo = rec->RecordNo;
    }
    if (FCurIndex) UpdateCursorPos();
  }
  // Sorted before any member changes, so a failing build leaves the old index and its names
  // current.
  if (!Index->IsOrdered()) Index->Rebuild();
  if (Index->IsRowOrder()) {
    FIndexFieldNames.clear();
    FIndexName.clear();
  } else {
    FIndexFieldNames = Index->IndexFields();
    FIndexName = Index->Name();
  }
  FCurIndex = Index;
  Index->IndexFieldList().AssignTo(*FIndexList);
  // Clamps the position to the new index: 9 becomes 3 among 4 records, and -1 when there are none,
  // which ends the switch below.
  if (FRecNo >= Index->Count()) FRecNo = Index->Count() - 1;
  if (!open || FRecNo < 0) return;
  try {
    intptr_t pos = -1;
    // A window of the index left (a range) places the record without a search.
    if (rememberedID >= 0 && !Index->WindowLocates(rememberedNo, rememberedID, pos))
      Index->SearchRecordID(rememberedID, pos);
    if (pos < 0 || !FilterRecord(Index->Record(pos), false)) {
      First();
      return;
    }
    FRecNo = pos;
    Resync({});
  } catch (...) {
    // The new index is already current but the cursor could not be placed in it, so the table is
    // closed rather than left on an undefined position.
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
}

// On a closed table the names are only stored. On an open one an index over these fields is reused
// or built, and SwitchToIndex stores the names.
void TzylCustomMemTable::SetIndexFieldNames(const std::string& v) {
  if (v == FIndexFieldNames) return;
  if (!FIsOpen) {
    FIndexFieldNames = v;
    FIndexName.clear();  // the open selects by these fields, not by a name kept before
    return;
  }
  TzylStoreLock lock(FCommon);
  FMasterDetailRelationChanged = true;
  if (v.empty()) {
    DropCurrentAutoIndex();
    return;
  }
  TzylIndex* idx = FIndexes->GetByFieldNames(v);
  if (!idx) {
    // Based on the current index, so it orders the records that one holds.
    idx = FIndexes->AddIndex(std::make_unique<TzylIndex>(FCurIndex, zylDefaultIndexName, this, v,
                                                         TzylMemTableCompareOptions{}, mtitSorted));
    idx->Rebuild();
  }
  SwitchToIndex(idx);
}

// Index name and field names are alternative ways to select, so setting one on a closed table
// clears the other. On an open table a name that no index has changes nothing.
void TzylCustomMemTable::SetIndexName(const std::string& v) {
  if (v == FIndexName) return;
  if (!FIsOpen) {
    FIndexName = v;
    FIndexFieldNames.clear();
    return;
  }
  TzylStoreLock lock(FCommon);
  if (v.empty()) {
    DropCurrentAutoIndex();
    return;
  }
  if (TzylIndex* idx = FIndexes->Get(v)) SwitchToIndex(idx);
}

// Returns to the base of the current index. The row order has no base and stays; the detail and
// range indexes are left alone too.
void TzylCustomMemTable::DropCurrentAutoIndex() {
  if (!FCurIndex || !FCurIndex->Base() || FCurIndex == FDetailIndex || FCurIndex == FRangeIndex)
    return;
  // Only the working indexes the table made for itself are freed; a user's index (added
  // with AddIndex or defined in IndexDefs) keeps its contents and its guard of unique keys.
  if (!FCurIndex->AutoDefined() || FIndexDefs->IndexOf(FCurIndex->Name()) >= 0) {
    SwitchToIndex(FCurIndex->Base());
    return;
  }
  FIndexes->DeleteIndex(FCurIndex);
}

// Index must still be alive here, as its base and record positions are read. If the current index
// is the freed one or is built on it, the freed one's base takes over, or the row order if it has
// none.
void TzylCustomMemTable::IndexFreed(TzylIndex* Index) {
  if (!FIndexes) return;
  if (Index == FIndexes->RowOrderIndex()) {
    FCurIndex = nullptr;
  } else if (FCurIndex && FCurIndex->IsDependingOn(Index)) {
    intptr_t rememberedID = -1, hint = -1;
    if (Active() && !IsEmpty())
      if (PzylRecord rec = reinterpret_cast<PzylRecord>(ActiveBuffer())) {
        rememberedID = rec->RecordID;
        // A window of its base (a range) tells the record's base position at once.
        if (FCurIndex == Index) hint = Index->BasePosition(rec->RecordNo);
      }
    FCurIndex = Index->Base() ? Index->Base() : FIndexes->RowOrderIndex();
    // The names follow the index that is now current, so a later IndexName setting is
    // not compared against (or reported as) the name of an index that no longer exists.
    FIndexFieldNames = FCurIndex->IsRowOrder() ? std::string() : FCurIndex->IndexFields();
    FIndexName = FCurIndex->IsRowOrder() ? std::string() : FCurIndex->Name();
    if (Active()) {
      // The cursor stays on its record in the index that is now current.
      intptr_t pos = -1;
      if (rememberedID >= 0) FCurIndex->SearchRecordID(rememberedID, pos, hint);
      // A record not found in the new index leaves the cursor at its old number, cut to the last
      // record.
      FRecNo = pos >= 0 ? pos : std::min<intptr_t>(FRecNo, FCurIndex->Count() - 1);
      Resync({});
    }
  }
  if (FSortIndex == Index) FSortIndex = nullptr;
  if (FGroupIndex == Index) FGroupIndex = nullptr;
  if (FDetailIndex == Index) FDetailIndex = nullptr;
  if (FRangeIndex == Index) FRangeIndex = nullptr;
}

int TzylCustomMemTable::IndexFieldCount() const {
  return FCurIndex ? FCurIndex->IndexFieldList().Count() : 0;
}

TField* TzylCustomMemTable::GetIndexField(int Index) const {
  if (!FCurIndex || Index < 0 || Index >= FCurIndex->IndexFieldList().Count()) return nullptr;
  return FCurIndex->IndexFieldList().Fields(Index);
}

// With fields A;B;C, Index 1 and a field X, the names become A;X;C. An index out of range or a
// null field is ignored.
void TzylCustomMemTable::SetIndexField(int Index, TField* Value) {
  // Replaces one field of the current index's field list and selects the index of
  // the resulting list.
  if (!FCurIndex || !Value || Index < 0 || Index >= FCurIndex->IndexFieldList().Count()) return;
  const TzylFieldList& list = FCurIndex->IndexFieldList();
  std::string names;
  for (int i = 0; i < list.PrimaryCount(); ++i) {
    if (i > 0) names += ';';
    names += i == Index ? Value->FieldName() : list.Fields(i)->FieldName();
  }
  SetIndexFieldNames(names);
}

void TzylCustomMemTable::SortOn(const std::string& FieldNames, TzylMemTableCompareOptions Options) {
  if (!Active()) return;
  CheckBrowseMode();
  TzylStoreLock lock(FCommon);
  if (TzylIndex* sort = FSortIndex) {
    // Leaving the old sort index first moves the cursor while both indexes exist, and bases the
    // new sort on the index beneath instead of stacking sorts. The local copy is needed because
    // IndexFreed clears FSortIndex.
    SwitchToIndex(sort->Base());
    FIndexes->DeleteIndex(sort);
  }
  // Blank field names thus only remove the present sort.
  if (Trim(FieldNames).empty()) return;
  TzylIndex* idx = FIndexes->AddIndex(std::make_unique<TzylIndex>(
      FCurIndex, zylDefSortIndexName, this, FieldNames, Options, mtitSorted));
  // Set before the build, since UpdateIndexes spares an index without a definition only if
  // FSortIndex points to it.
  FSortIndex = idx;
  idx->Rebuild();
  SwitchToIndex(idx);
}

void TzylCustomMemTable::Sort(TzylMemTableCompareOptions Options) {
  SortOn(FSortFieldNames, Options);
}

// Goes by the name of the current index, so a range index that exists but is not current does not
// count.
bool TzylCustomMemTable::RangeActive() const {
  return FCurIndex && FCurIndex->Name() == zylRangeIndexName;
}
