// Grouping: GroupBy and Distinct into a result table, Aggregate over the current index,
// and the choice of the index that orders the records of a grouping.
//
// GroupBy over integer group fields gathers its groups by hashing (zylMemTableGroupHash);
// any other walks a group index. Every road reads index records directly: the filter and
// status filter do not apply, a range or master link does (the group index is based on
// the current index, and hashing reads the current index).
#include <algorithm>
#include <cmath>

#include "table/zylMemTable.h"
#include "table/zylMemTableAggregates.h"
#include "table/zylMemTableGroupHash.h"

using namespace zyl;

namespace {

constexpr const char* SzylGroupFieldMissing =
    "Field must be listed as group field or be covered by aggregate function.";

// The type of a result column: a float for the averaging and user functions, else the
// source field's type. An auto-increment source gives an integer column, which holds
// the values instead of numbering the result rows.
TFieldType ResultColumnType(const TField* f, TzylifoOptions o) {
  if (o.Contains(mtifoAggAvg) || o.Contains(mtifoAggStdDev) || o.Contains(mtifoAggUsr1) ||
      o.Contains(mtifoAggUsr2) || o.Contains(mtifoAggUsr3))
    return ftFloat;
  return f->DataType() == ftAutoInc ? ftInteger : f->DataType();
}

// Frees an index that a grouping created, on every exit.
struct TOwnedIndex {
  TOwnedIndex(TzylIndexes* AIndexes, TzylIndex* AIndex) : Indexes(AIndexes), Index(AIndex) {}
  TOwnedIndex(const TOwnedIndex&) = delete;
  TOwnedIndex& operator=(const TOwnedIndex&) = delete;
  ~TOwnedIndex() {
    if (Index) Indexes->DeleteIndex(Index);
  }
  TzylIndexes* Indexes;
  TzylIndex* Index;
};

// Walks in index order touch records all over memory; asking for the records a few
// steps ahead lets their loads overlap. The lines asked for cover the header and the
// fields the walk reads.
class TRecordPrefetch {
 public:
  TRecordPrefetch(const TzylIndex& AIndex, const TzylFieldList& AFirst,
                  const TzylFieldList& ASecond)
      : FIndex(AIndex) {
    int last = 0;
    for (const TzylFieldList* l : {&AFirst, &ASecond})
      for (int i = 0; i < l->Count(); ++i) last = std::max(last, l->FieldOfs(i) + 9);
    FLines = std::min<int>(4, static_cast<int>((sizeof(TzylRecord) + last + 63) / 64));
  }
  void Ahead(intptr_t p) const {
    if (p + kDistance >= FIndex.Count()) return;
    const char* rec = reinterpret_cast<const char*>(FIndex.Record(p + kDistance));
    for (intptr_t line = 0; line < FLines; ++line) __builtin_prefetch(rec + 64 * line);
  }

 private:
  static constexpr intptr_t kDistance = 16;
  const TzylIndex& FIndex;
  int FLines;
};

// An existing index that can order a grouping: the current index covers every record,
// and the index is over exactly the group fields, covers every record and is in order.
TzylIndex* ReusableGroupIndex(const TzylCustomMemTable& ATable, const TzylFieldList& AGroup) {
  if (!ATable.CurIndex()->IsFullScope()) return nullptr;
  TzylIndex* found = ATable.Indexes()->GetByFieldNames(AGroup.GetAsString(false));
  return found && found->IsFullScope() && found->IsOrdered() ? found : nullptr;
}

// The grouping walk: one result row per run of records that ABoundary finds equal.
void WalkGroups(TzylCustomMemTable& ATable, const TzylIndex& AIndex, const TzylFieldList& ABoundary,
                const TzylFieldList& ASource, TzylCustomMemTable& ADest,
                const TzylFieldList& ADestList, TzylAggregates& AState) {
  TzylOverrideRecordScope override(ATable, nullptr);
  PzylRecord first = nullptr;
  const TzylRecordComparator cmp = ATable.Comparator();
  TRecordPrefetch prefetch(AIndex, ABoundary, ASource);
  for (intptr_t p = 0; p < AIndex.Count(); ++p) {
    prefetch.Ahead(p);
    PzylRecord rec = AIndex.Record(p);
    ATable.SetOverrideActiveRecordBuffer(rec);
    if (!first || cmp.Compare(ABoundary, 0, first, rec, false, false, cmOrdered)) {
      if (first) {
        AState.WriteTo(ADestList);
        ADest.Post();
      }
      first = rec;
      ADest.Append();
      AState.Reset();
      for (int i = 0; i < ASource.Count(); ++i)
        if (!ASource.Options(i).Contains(mtifoAggregate))
          ADestList.Fields(i)->SetValue(ASource.Fields(i)->Value());
    }
    AState.Accumulate(rec);
  }
  if (ADest.State() == dsInsert) {
    AState.WriteTo(ADestList);
    ADest.Post();
  }
}

void CheckDestination(const TzylCustomMemTable* self, const TzylCustomMemTable* dest) {
  if (!dest || dest == self) throw ERangeError(SzylInvalidArgument);
}

}  // namespace

void TzylCustomMemTable::GroupBy(TzylCustomMemTable* ADestDataset, const std::string& AGroupFields,
                                 const std::string& AAggregateFields) {
  CheckDestination(this, ADestDataset);
  TzylFieldList groupList, sourceList, destList;
  groupList.Build(this, AGroupFields);
  sourceList.Build(this, AAggregateFields);
  // A result needs a column; an empty list would leave nothing to open.
  if (sourceList.Count() == 0) throw EMemTableError(SzylAtLeastOneField);
  ADestDataset->Reset();
  for (int i = 0; i < sourceList.Count(); ++i) {
    TField* f = sourceList.Fields(i);
    TzylifoOptions o = sourceList.Options(i);
    ADestDataset->FieldDefs().Add(ADestDataset->GetAggregateFieldName(f->FieldName(), o),
                                  ResultColumnType(f, o), f->Size(), false);
  }
  ADestDataset->Open();
  destList.Build(ADestDataset, AAggregateFields, true, std::string());
  GroupBy(ADestDataset, groupList, sourceList, destList);
}

void TzylCustomMemTable::GroupBy(TzylCustomMemTable* ADestDataset,
                                 const TzylFieldList& ASourceGroupFieldList,
                                 const TzylFieldList& ASourceAggregateFieldList,
                                 const TzylFieldList& ADestAggregateFieldList) {
  CheckDestination(this, ADestDataset);
  const TzylFieldList& src = ASourceAggregateFieldList;
  for (int i = 0; i < src.Count(); ++i)
    if (!src.Options(i).Contains(mtifoAggregate) &&
        ASourceGroupFieldList.IndexOf(src.Fields(i)) < 0)
      throw Exception(SzylGroupFieldMissing);
  if (src.Count() != ADestAggregateFieldList.Count()) throw ERangeError(SzylInvalidArgument);
  CheckActive();
  ADestDataset->CheckActive();
  if (src.Count() == 0) return;

  TzylAggregates state(*this, src, *ADestDataset);
  try {
    // Groups come out in the order of the group index: a reused index's, or ascending.
    TzylFieldList order;
    if (TzylIndex* reusable = ReusableGroupIndex(*this, ASourceGroupFieldList)) {
      reusable->IndexFieldList().AssignTo(order);
    } else {
      ASourceGroupFieldList.AssignTo(order);
      order.ClearOptions();
    }
    if (GroupByHashing(*this, *ADestDataset, ASourceGroupFieldList, order, src,
                       ADestAggregateFieldList, state))
      return;
    // A nested grouping (from a user function) keeps the outer one's index.
    TRestoreOnExit<TzylIndex*> keepIndex(FGroupIndex);
    TRestoreOnExit<bool> keepOwned(FGroupIndexOwned);
    TzylIndex* index = ChooseGroupIndex(ASourceGroupFieldList);
    TOwnedIndex dropIndex{FIndexes.get(), FGroupIndexOwned ? index : nullptr};
    // Groups end where the group fields differ as the group index tells them apart (a
    // reused case-insensitive index makes case-insensitive groups).
    TzylFieldList boundary;
    ASourceGroupFieldList.AssignTo(boundary);
    boundary.ClearOptions();
    if (!FGroupIndexOwned) index->IndexFieldList().MergeOptionsTo(boundary);
    WalkGroups(*this, *index, boundary, src, *ADestDataset, ADestAggregateFieldList, state);
  } catch (...) {
    // The result keeps the rows posted so far; the half-made row goes.
    if (ADestDataset->State() == dsInsert) ADestDataset->Cancel();
    throw;
  }
}

std::unique_ptr<TzylMemTable> TzylCustomMemTable::GroupBy(const std::string& AGroupFields,
                                                          const std::string& AAggregateFields) {
  auto result = std::make_unique<TzylMemTable>();
  GroupBy(result.get(), AGroupFields, AAggregateFields);
  return result;
}

void TzylCustomMemTable::Distinct(TzylCustomMemTable* ADestDataset,
                                  const std::string& ADistinctFields) {
  GroupBy(ADestDataset, ADistinctFields, ADistinctFields);
}

std::unique_ptr<TzylMemTable> TzylCustomMemTable::Distinct(const std::string& ADistinctFields) {
  auto result = std::make_unique<TzylMemTable>();
  Distinct(result.get(), ADistinctFields);
  return result;
}

Variant TzylCustomMemTable::Aggregate(const std::string& AAggregateFields) {
  TzylFieldList list;
  list.Build(this, AAggregateFields);
  if (list.Count() == 0) return Null();
  CheckActive();
  TzylTableLock lock(FCommon);
  if (FCurIndex->IsDirty()) FCurIndex->Rebuild();
  TzylAggregates state(*this, list, *this);
  {
    TzylOverrideRecordScope override(*this, nullptr);
    TRecordPrefetch prefetch(*FCurIndex, list, list);
    for (intptr_t p = 0; p < FCurIndex->Count(); ++p) {
      prefetch.Ahead(p);
      PzylRecord rec = FCurIndex->Record(p);
      SetOverrideActiveRecordBuffer(rec);
      state.Accumulate(rec);
    }
  }
  if (list.Count() == 1) return state.Value(0);
  std::vector<Variant> values;
  values.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) values.push_back(state.Value(i));
  return VarArrayOf(values);
}

TzylIndex* TzylCustomMemTable::ChooseGroupIndex(const TzylFieldList& AGroupFieldList) {
  if (TzylIndex* found = ReusableGroupIndex(*this, AGroupFieldList)) {
    FGroupIndex = found;
    FGroupIndexOwned = false;
    return found;
  }
  std::string fields = AGroupFieldList.GetAsString(false);
  TzylIndex* index = FIndexes->AddIndex(std::make_unique<TzylIndex>(
      FCurIndex, zylGroupIndexName, this, fields, TzylMemTableCompareOptions{}, mtitSorted));
  FGroupIndex = index;
  FGroupIndexOwned = true;
  try {
    index->Rebuild();
  } catch (...) {
    FIndexes->DeleteIndex(index);
    throw;
  }
  return index;
}
