/*
 * Owns a table's indexes, finds one to answer a search, and carries record inserts, edits and
 * deletes into them. FIndexes owns the index objects in the order they were added, and both the
 * search's choice and the clearing run through it from the latest back. Positions handed out by
 * Search and ReflectToIndexes are meant for the table's current index, so a hit in another index
 * is looked up again there. ReflectToIndexes does no uniqueness test of its own, so
 * CheckRecordUniqueness has to be called before it. While a change is being reflected, FJournal is
 * shared with the helpers, which note in it what they alter.
 */
#include <algorithm>

#include "db/FieldDefs.h"
#include "index/zylIndex.h"
#include "rtl/ScopeGuard.h"
#include "rtl/SysUtils.h"
#include "storage/zylCommon.h"

using namespace zyl;

TzylIndexes::TzylIndexes(TzylIndexHost* ADataSet) : FDataSet(ADataSet) {}

TzylIndexes::~TzylIndexes() {
  Clear(true);
  // Clear leaves the row-order index in the list, as DeleteIndex refuses it. The plain pointer is
  // dropped before the list destroys the object.
  FRowOrderIndex = nullptr;
  FIndexes.clear();
}

// Compares addresses without reading through the pointer, so it can be asked about an index that
// has already been destroyed.
std::vector<std::unique_ptr<TzylIndex>>::iterator TzylIndexes::Find(const TzylIndex* Index) {
  return std::find_if(FIndexes.begin(), FIndexes.end(),
                      [Index](const auto& e) { return e.get() == Index; });
}

TzylIndex* TzylIndexes::Get(const std::string& IndexName) const {
  for (const auto& idx : FIndexes)
    if (SameText(idx->Name(), IndexName)) return idx.get();
  return nullptr;
}

// Compares the whole field text, so the same fields listed in another order do not match.
TzylIndex* TzylIndexes::GetByFieldNames(const std::string& FieldNames) const {
  for (const auto& idx : FIndexes)
    if (SameText(idx->IndexFields(), FieldNames)) return idx.get();
  return nullptr;
}

// The returned pointer stays good while the list grows, because the vector moves the owning
// pointers and not the indexes. It ends when DeleteIndex takes the index out.
TzylIndex* TzylIndexes::AddIndex(std::unique_ptr<TzylIndex> Index) {
  return FIndexes.emplace_back(std::move(Index)).get();
}

// The new index is based on the row-order index and is not filled here, whereas Search rebuilds
// the one it adds.
TzylIndex* TzylIndexes::Add(const TIndexDef& IndexDef) {
  CheckIndexFieldText(IndexDef.Fields());
  return AddIndex(std::make_unique<TzylIndex>(FRowOrderIndex, IndexDef, FDataSet));
}

// Null, the row-order index and an index no longer in the list are ignored. Clear relies on the
// last of these, since its collected pointers may name an index that went with its base.
void TzylIndexes::DeleteIndex(TzylIndex* Index) {
  if (!Index || Index == FRowOrderIndex || Find(Index) == FIndexes.end()) return;
  // The automatic indexes built on it (ranges, sorts, details of it) cannot outlive it.
  for (TzylIndex* dep : std::vector<TzylIndex*>(Index->DependantIndexes()))
    if (dep->AutoDefined()) DeleteIndex(dep);
  // The position is looked up afresh because the recursive deletions above may have erased entries
  // and shifted the list.
  auto it = Find(Index);
  // Ownership is moved out first, so the index is destroyed on return, when the list no longer has
  // an entry for it.
  std::unique_ptr<TzylIndex> owned = std::move(*it);
  FIndexes.erase(it);
}

void TzylIndexes::Empty(const std::string& IndexName) {
  if (TzylIndex* idx = Get(IndexName)) idx->Clear();
}

void TzylIndexes::EmptyAll() {
  for (auto& idx : FIndexes) idx->Clear();
}

// Candidates are collected before any is deleted, since DeleteIndex erases from the list being
// walked. What remains, the row-order index included, is emptied but kept.
void TzylIndexes::Clear(bool AAll) {
  std::vector<TzylIndex*> doomed;
  for (const auto& idx : FIndexes)
    if (idx.get() != FRowOrderIndex && (idx->AutoDefined() || AAll)) doomed.push_back(idx.get());
  // Latest first; one already gone with the index it was built on is no longer held.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) DeleteIndex(*it);
  EmptyAll();
}

void TzylIndexes::ReBuild(const std::string& IndexName) {
  if (!FDataSet->IndexesOpen()) return;
  TzylIndex* idx = Get(IndexName);
  if (!idx) throw EMemTableInvalidLocale(SzylInvalidLocale);
  idx->Rebuild();
}

void TzylIndexes::ReBuildAll() {
  // The loop runs over a copy of the pointers, so it does not depend on the list staying unchanged
  // during a Rebuild. Indexes made by Add or Search come after the base they were given.
  std::vector<TzylIndex*> all;
  for (const auto& idx : FIndexes) all.push_back(idx.get());
  for (TzylIndex* idx : all) idx->Rebuild();
}

void TzylIndexes::MarkAllDirty() {
  for (auto& idx : FIndexes) idx->MarkDirty();
}

namespace {
// Whether every base of the index up its chain (the row-order index at its end holds all)
// holds the record with the given status: an index built on a filtered or ranged index
// shows only that index's records, as its Load takes them from the base.
bool BasesHold(const TzylIndex* idx, PzylRecord rec, TUpdateStatus status) {
  // The walk starts at the base, so the caller tests the index itself. The status is passed
  // separately because a record being deleted is judged as usDeleted, whatever status it carries.
  for (TzylIndex* b = idx->Base(); b && !b->IsRowOrder(); b = b->Base())
    if (!b->UpdateStatus().Contains(status) || !b->AcceptRecord(rec, true)) return false;
  return true;
}

// A filter on the host counts against every index, so while one is assigned no index is taken as
// unfiltered.
bool Filters(const TzylIndex* i) {
  return i->IsFiltered() || i->FilterPredicate() || i->FilterFunc() ||
         i->Host()->IndexFilterAssigned();
}

// Whether an edit that keeps the index's key may still move the record in or out of it:
// its filter, or a base's filter, range or status set, may decide otherwise now.
bool MembershipMayChange(const TzylIndex* idx) {
  // The index's own status set is left to the caller, which has tested it for usModified. A base
  // that does not show modified records may drop the record even though its key is the same.
  if (Filters(idx)) return true;
  for (const TzylIndex* b = idx->Base(); b && !b->IsRowOrder(); b = b->Base())
    if (Filters(b) || b->IsRange() || !b->UpdateStatus().Contains(usModified)) return true;
  return false;
}

// Whether the index holds every record of the table's current index, so that a search in
// it stands for a search in the current one: it is the current index or built on it, or
// neither it nor a base of it leaves a record out (filter, range, status set, out of date).
bool HoldsAllOf(const TzylIndex* idx, const TzylIndex* current) {
  if (!current) return true;
  for (const TzylIndex* i = idx; i && !i->IsRowOrder(); i = i->Base()) {
    // Tested before the filters, so the current index qualifies even when it is filtered itself,
    // and so does one built on it whose steps down to it leave nothing out.
    if (i == current) return true;
    // The set difference must be empty: if the current index shows inserted and modified records
    // and this one shows modified alone, inserted remains and the index is refused.
    if (!i->IsFullScope() || Filters(i) || !(current->UpdateStatus() - i->UpdateStatus()).Empty())
      return false;
  }
  return true;
}
}  // namespace

intptr_t TzylIndexes::Search(const TzylFieldList& FieldList, PzylRecord KeyRecord,
                             const TzylSearchOptions& Options, intptr_t& Index, bool& Found) {
  Index = -1;
  Found = false;
  TzylIndex* chosen = nullptr;
  // Goes from the latest index back and takes the first ordered one whose leading fields fit the
  // searched fields.
  for (size_t i = FIndexes.size(); i-- > 0;) {
    TzylIndex* idx = FIndexes[i].get();
    if (idx->IsOrdered() && idx->IndexFieldList().StartsWith(FieldList, true, true) &&
        HoldsAllOf(idx, FDataSet->CurrentIndex())) {
      chosen = idx;
      break;
    }
  }
  if (!chosen && Options.AutoAddIndex) {
    std::string names = FieldList.GetAsString(false);
    TzylMemTableCompareOptions opts;
    if (FieldList.LocateOptions().Contains(loCaseInsensitive)) opts.Include(mtcoCaseInsensitive);
    // Based on the current index, so it covers the same records. It has to be rebuilt before the
    // search below can find anything in it.
    TzylIndex* idx = AddIndex(std::make_unique<TzylIndex>(
        FDataSet->CurrentIndex(), zylAutoIndexPrefix + names, FDataSet, names, opts, mtitSorted));
    idx->Rebuild();
    chosen = idx;
  }
  // The list is kept between calls and overwritten by each one. Working on a copy lets the chosen
  // index's options be merged in without changing the caller's FieldList.
  if (!FSearchList) FSearchList = std::make_unique<TzylFieldList>();
  TzylFieldList& searchList = *FSearchList;
  FieldList.AssignTo(searchList);
  TzylIndex* current = FDataSet->CurrentIndex();
  // Without a usable index the current one is scanned from end to end. The return value is then 0
  // whether or not anything matched, so Found must be read.
  if (!chosen) {
    intptr_t n = current ? current->Count() : 0;
    if (n > 0)
      current->SequentialSearch(&searchList, 0, n - 1, KeyRecord, Options.Type, Options.PrimaryOnly,
                                Options.RespectFilter, false, Index, Found);
    return 0;
  }
  chosen->IndexFieldList().MergeOptionsTo(searchList);
  intptr_t result = chosen->Search(&searchList, KeyRecord, Options, Index, Found);
  // The hit is a position in the chosen index, so its record is looked up in the current index to
  // get the position there.
  if (Found && chosen != current && current) {
    PzylRecord rec = chosen->Record(Index);
    intptr_t pos = -1;
    current->SearchRecord(rec, pos, Options.PrimaryOnly, Options.RespectFilter);
    Index = pos;
    // Index is a position in the current index, which may hold more records than the chosen.
    if (Index < 0 || Index >= current->Count()) Found = false;
  }
  return result;
}

// ActualRecord is the stored record that may rightly hold the key: an edit that keeps its key
// finds itself and passes. Disabled and non-maintained indexes are passed over, as
// ReflectToIndexes does not keep them up to date.
void TzylIndexes::CheckRecordUniqueness(PzylRecord ARecord, PzylRecord ActualRecord) {
  if (!FDataSet->IndexesMaintained()) return;
  for (const auto& owned : FIndexes) {
    TzylIndex* idx = owned.get();
    TzylMemTableCompareOptions o = idx->IndexOptions();
    if (!idx->Enabled() || !o.Contains(mtcoUnique) || o.Contains(mtcoNonMaintained)) continue;
    intptr_t pos;
    bool found;
    intptr_t r = idx->Search(nullptr, ARecord, {}, pos, found);
    if (r == 0 && found && pos >= 0 && idx->Record(pos) != ActualRecord)
      throw EMemTableDupKey(idx->Name() + " : " + SzylDuplicateIndexValue);
  }
}

// ---- reflecting record changes

void TzylIndexes::JournalFlags(TzylIndex* idx) {
  // Hands over the addresses of both flags, so it must run before either is changed, and the index
  // must outlive the journal's use of them.
  if (FJournal) FJournal->SavedFlags(&idx->FSorted, &idx->FDirty);
}

intptr_t TzylIndexes::InsertPlaced(TzylIndex* idx, PzylRecord rec, bool isAppend, bool isCurrent,
                                   intptr_t RecordPos) {
  TzylList& refs = idx->References();
  intptr_t final;
  if (idx->IsRowOrder()) {
    if (isCurrent && RecordPos >= 0) {
      // The record goes one place before RecordPos, held within 0 and the count: RecordPos 5 in a
      // list of 3 gives 4, then 3, and RecordPos 0 gives 0.
      final = std::max<intptr_t>(RecordPos - 1, 0);
      if (final > refs.Count()) final = refs.Count();
      refs.Insert(static_cast<int32_t>(final), rec);
    } else {
      final = refs.Add(rec);
    }
  } else if (refs.Count() == 0) {
    final = idx->InsertReference(0, rec, rec);
  } else {
    intptr_t p;
    bool found;
    intptr_t r = idx->Search(
        nullptr, rec, {.Type = isAppend ? mtstLast : mtstFirst, .PrimaryOnly = false}, p, found);
    intptr_t count = refs.Count();
    // Search names an existing entry, so going behind the last one needs its own case. With 5
    // entries and p 4, a positive r inserts at 5 and a negative r at 4; r of 0 goes to 5 for an
    // append alone.
    bool atEnd = (r > 0 || (r == 0 && isAppend)) && (p < 0 || p >= count - 1);
    final = idx->InsertReference(atEnd ? count : std::max<intptr_t>(p, 0), rec, rec);
  }
  if (FJournal) FJournal->Inserted(&refs, final);
  if (isCurrent) {
    // The old number is journaled before it is overwritten.
    if (FJournal) FJournal->SavedRecordNo(rec);
    rec->RecordNo = final;
  }
  return final;
}

// Returns the record's position in the current index, or -1 if none was determined. Each index is
// judged on its own, so one change may insert into one, remove from another and mark a third
// dirty.
intptr_t TzylIndexes::ReflectToIndexes(TzylIndexUpdateHow How, PzylRecord OldRecord,
                                       PzylRecord NewRecord, intptr_t RecordPos, bool DontVersion,
                                       TzylChangeJournal* AJournal) {
  // Puts AJournal in FJournal for this call and restores the former value on every way out,
  // exceptions included.
  TRestoreOnExit<TzylChangeJournal*> journal(FJournal, AJournal);
  intptr_t repos = -1;
  TzylCommon* store = FDataSet->IndexStore();
  TzylIndex* current = FDataSet->CurrentIndex();
  bool indexesOn = FDataSet->IndexesMaintained();
  for (const auto& owned : FIndexes) {
    TzylIndex* idx = owned.get();
    bool isRowOrder = idx->IsRowOrder();
    bool isCurrent = idx == current;
    // A delete still reaches the current index when maintenance is off or the index is disabled,
    // unless its options say it is non-maintained.
    bool maintained = !idx->IndexOptions().Contains(mtcoNonMaintained) &&
                      ((indexesOn && idx->Enabled()) || (How == mtiuhDelete && isCurrent));
    JournalFlags(idx);
    if (!maintained) {
      // An edit does not move a record in row order, so that index stays valid even when it is not
      // maintained.
      if (!(How == mtiuhEdit && isRowOrder)) idx->MarkDirty();
      continue;
    }
    idx->SetSortedFlag(idx->IndexType() == mtitSorted);
    TzylList& refs = idx->References();
    TUpdateStatusSet statuses = idx->UpdateStatus();
    switch (How) {
      case mtiuhInsert:
      case mtiuhAppend:
        if (statuses.Contains(usInserted) && idx->AcceptRecord(NewRecord, true) &&
            BasesHold(idx, NewRecord, NewRecord->UpdateStatus)) {
          intptr_t final = InsertPlaced(idx, NewRecord, How == mtiuhAppend, isCurrent, RecordPos);
          if (isCurrent) repos = final;
        }
        break;
      case mtiuhEdit: {
        if (isRowOrder) break;
        // When neither key nor membership can change, the reference stays where it is and the
        // removal and insertion are spared.
        if (statuses.Contains(usModified) && !MembershipMayChange(idx) &&
            idx->IndexCompare(nullptr, OldRecord, NewRecord, false, false, false, false) == 0) {
          if (isCurrent) repos = NewRecord->RecordNo;
          break;
        }
        intptr_t pos = -1;
        // The given position is used if it really holds the record; otherwise the record is
        // searched for by its old values, under which it is still filed.
        if (isCurrent && RecordPos >= 0 && idx->Record(RecordPos) == OldRecord)
          pos = RecordPos;
        else
          idx->SearchRecord(OldRecord, pos, false, false);
        if (pos >= 0) {
          // The old reference goes before the new place is searched, so p counts positions without
          // it. The journal receives the deletion and then the insertion, in the order they
          // happened.
          idx->DeleteReference(pos);
          if (FJournal) FJournal->Deleted(&refs, pos, OldRecord);
        }
        if (statuses.Contains(usModified) && idx->AcceptRecord(NewRecord, true) &&
            BasesHold(idx, NewRecord, NewRecord->UpdateStatus)) {
          intptr_t p;
          bool found;
          idx->Search(nullptr, NewRecord, {.PrimaryOnly = false}, p, found);
          // The stored record takes its new values later: the prefix is NewRecord's.
          intptr_t final = idx->InsertReference(p < 0 ? refs.Count() : p, OldRecord, NewRecord);
          if (FJournal) FJournal->Inserted(&refs, final);
          if (isCurrent) {
            repos = final;
            if (FJournal) FJournal->SavedRecordNo(OldRecord);
            OldRecord->RecordNo = final;
          }
        }
        break;
      }
      case mtiuhDelete: {
        // With versioning the deleted record stays in the table, so an index that shows deleted
        // records keeps or gains it. If the index already shows the record's present status,
        // nothing needs to move; one showing deleted records alone gets it inserted now.
        if (statuses.Contains(usDeleted) && store->EnableVersioning() && !DontVersion) {
          if (statuses.Contains(OldRecord->UpdateStatus)) break;
          if (!idx->AcceptRecord(OldRecord, true) || !BasesHold(idx, OldRecord, usDeleted)) break;
          intptr_t final = InsertPlaced(idx, OldRecord, false, isCurrent, -1);
          if (isCurrent) repos = final;
          break;
        }
        if (refs.Count() == 0) break;
        intptr_t pos = -1;
        if (isCurrent && RecordPos >= 0 && idx->Record(RecordPos) == OldRecord)
          pos = RecordPos;
        else if (isRowOrder)
          idx->SearchRecordID(OldRecord->RecordID, pos);
        else
          idx->SearchRecord(OldRecord, pos, false, false);
        if (pos >= 0) {
          idx->DeleteReference(pos);
          if (FJournal) FJournal->Deleted(&refs, pos, OldRecord);
        }
        if (isCurrent) repos = pos;
        break;
      }
    }
  }
  return repos;
}
