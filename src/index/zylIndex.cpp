#include "index/zylIndex.h"

#include <algorithm>
#include <utility>

#include "db/FieldDefs.h"
#include "db/Fields.h"
#include "index/zylIndexSort.h"
#include "rtl/Format.h"
#include "storage/zylCommon.h"
#include "storage/zylRecordPool.h"

using namespace zyl;

namespace {

bool IsIndexableType(TFieldType t) {
  switch (t) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftBytes:
    case ftVarBytes:
    case ftAutoInc:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftWideString:
    case ftLargeint:
    case ftADT:
    case ftArray:
    case ftGuid:
    case ftTimeStamp:
    case ftFMTBcd:
    case ftFixedWideChar:
    case ftWideMemo:
    case ftOraTimeStamp:
    case ftOraInterval:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftExtended:
    case ftTimeStampOffset:
    case ftSingle: return true;
    default: return false;
  }
}

// Field options pushed down from index options.
constexpr std::pair<TzylMemTableCompareOption, TzylifoOption> kPushDown[] = {
    {mtcoDescending, mtifoDescending},    {mtcoCaseInsensitive, mtifoCaseInsensitive},
    {mtcoPartialKey, mtifoPartial},       {mtcoIgnoreLocale, mtifoIgnoreLocale},
    {mtcoIgnoreNullKey, mtifoIgnoreNull}, {mtcoNullFirst, mtifoNullFirst}};

// Tells the host of a piece of long work for a scope (its end also after a throw).
class TProgressScope {
 public:
  TProgressScope(TzylIndexHost* host, TzylIndexWork work) : FHost(host), FWork(work) {
    FHost->IndexWorkBegin(FWork);
  }
  ~TProgressScope() { FHost->IndexWorkEnd(FWork); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TzylIndexHost* FHost;
  TzylIndexWork FWork;
};

}  // namespace

// The index options that have a compare option of the same meaning.
constexpr std::pair<TIndexOption, TzylMemTableCompareOption> kIndexOptionPairs[] = {
    {ixUnique, mtcoUnique},
    {ixDescending, mtcoDescending},
    {ixCaseInsensitive, mtcoCaseInsensitive},
    {ixNonMaintained, mtcoNonMaintained}};

TzylMemTableCompareOptions IndexOptionsToCompareOptions(TIndexOptions AOptions) {
  TzylMemTableCompareOptions r;
  for (const auto& [ix, mtco] : kIndexOptionPairs)
    if (AOptions.Contains(ix)) r.Include(mtco);
  return r;
}

TIndexOptions CompareOptionsToIndexOptions(TzylMemTableCompareOptions AOptions) {
  TIndexOptions r;
  for (const auto& [ix, mtco] : kIndexOptionPairs)
    if (AOptions.Contains(mtco)) r.Include(ix);
  return r;
}

// ---- construction

TzylIndex::TzylIndex(TzylIndex* ABase, const std::string& Name, TzylIndexHost* ADataSet,
                     const std::string& Fields, TzylMemTableCompareOptions Options,
                     TzylIndexType IndexType)
    : FInheritsOrder(true) {
  Init(ABase, Name, ADataSet, Fields, Options, IndexType);
}

TzylIndex::TzylIndex(TzylIndex* ABase, const std::string& Name, TzylIndexHost* ADataSet,
                     const std::string& Fields, TzylMemTableCompareOptions Options,
                     TzylIndexType IndexType, const TzylFieldList& ABound)
    : FInheritsOrder(true) {
  Init(ABase, Name, ADataSet, Fields, Options, IndexType, &ABound);
}

TzylIndex::TzylIndex(TzylIndex* ABase, const TIndexDef& IndexDef, TzylIndexHost* ADataSet) {
  Init(ABase, IndexDef.Name(), ADataSet, IndexDef.Fields(),
       IndexOptionsToCompareOptions(IndexDef.Options()), mtitSorted);
}

void TzylIndex::Init(TzylIndex* ABase, const std::string& Name, TzylIndexHost* ADataSet,
                     const std::string& Fields, TzylMemTableCompareOptions Options,
                     TzylIndexType IndexType, const TzylFieldList* ABound) {
  FName = Name;
  FDataSet = ADataSet;
  FIndexFields = Fields;
  FType = IndexType;
  bool empty = ADataSet->IndexStore()->Records().Count() == 0;
  FSorted = empty && IndexType == mtitSorted;
  FDirty = !empty;
  FIndexOptions = Options;
  FBaseIndex = ABase;
  if (ABound) {
    FIndexFieldList = std::make_unique<TzylFieldList>();
    ABound->AssignTo(*FIndexFieldList);
  } else {
    BindFields();
  }
  // Registered last: an index whose fields cannot be bound is never made.
  if (FBaseIndex) FBaseIndex->FDependants.push_back(this);
}

void TzylIndex::BindFields() {
  TDataSet* ds = FDataSet->IndexDataSet();
  auto list = std::make_unique<TzylFieldList>();
  list->Build(ds, FIndexFields);
  for (int i = 0; i < list->Count(); ++i) {
    TFieldType t = list->Fields(i)->DataType();
    if (!IsIndexableType(t))
      throw EMemTableError(SzylIndexCreatePrefix +
                           Format(SzylDatatypeNotSupported, {static_cast<int>(t)}));
  }
  for (const auto& [indexOption, fieldOption] : kPushDown)
    if (FIndexOptions.Contains(indexOption)) list->SetOptions(ds, fieldOption, FIndexFields);
  if (FInheritsOrder && FBaseIndex)
    list->DefineAdditionalOrderFields(ds, FBaseIndex->IndexFieldList());
  FIndexFieldList = std::move(list);
}

TzylIndex::~TzylIndex() {
  FDataSet->IndexFreed(this);
  if (FBaseIndex) std::erase(FBaseIndex->FDependants, this);
  // Dependants still here (user-defined ones; a table-free owner's any) now take their
  // records from this index's base instead of from a freed index.
  for (TzylIndex* dep : FDependants) {
    dep->FBaseIndex = FBaseIndex;
    if (FBaseIndex) FBaseIndex->FDependants.push_back(dep);
  }
  Clear();
  TzylCommon* store = FDataSet->IndexStore();
  store->_InternalFreeRecord(std::exchange(FRangeStartKey, nullptr), true, false);
  store->_InternalFreeRecord(std::exchange(FRangeEndKey, nullptr), true, false);
}

void TzylIndex::SetRangeStartKey(PzylRecord Value) {
  TzylCommon* store = FDataSet->IndexStore();
  store->_InternalFreeRecord(std::exchange(FRangeStartKey, nullptr), true, false);
  if (Value) FRangeStartKey = store->_InternalCopyRecord(Value, true);
  FIsRange = FRangeStartKey || FRangeEndKey;
}

void TzylIndex::SetRangeEndKey(PzylRecord Value) {
  TzylCommon* store = FDataSet->IndexStore();
  store->_InternalFreeRecord(std::exchange(FRangeEndKey, nullptr), true, false);
  if (Value) FRangeEndKey = store->_InternalCopyRecord(Value, true);
  FIsRange = FRangeStartKey || FRangeEndKey;
}

void TzylIndex::SetEnabled(bool Value) {
  FEnabled = Value;
  if (Value && FDirty) Rebuild();
}

void TzylIndex::Clear() {
  FReferences.Clear();
  FWindowLo = -1;
  FPrefixes.Reset();
  FSorted = FRowOrder;
  FDirty = true;
}

// ---- comparison

int TzylIndex::IndexCompare(const TzylFieldList* FieldList, PzylRecord KeyRecord,
                            PzylRecord ARecord, bool PrimaryOnly, bool SortCompare, bool Partial,
                            bool NullsDiffer) const {
  return IndexCompare(FDataSet->IndexComparator(), FieldList, KeyRecord, ARecord, PrimaryOnly,
                      SortCompare, Partial, NullsDiffer);
}

int TzylIndex::IndexCompare(const TzylRecordComparator& Cmp, const TzylFieldList* FieldList,
                            PzylRecord KeyRecord, PzylRecord ARecord, bool PrimaryOnly,
                            bool SortCompare, bool Partial, bool NullsDiffer) const {
  const TzylFieldList& list = FieldList ? *FieldList : *FIndexFieldList;
  int r = Cmp.Compare(list, PrimaryOnly ? list.PrimaryCount() : 0, KeyRecord, ARecord, Partial,
                      NullsDiffer, cmOrdered);
  if (r != 0 || !SortCompare) return r;
  intptr_t tie;
  if (KeyRecord->RecordNo < 0 && ARecord->RecordNo < 0)
    tie = KeyRecord->RecordID - ARecord->RecordID;
  else if (KeyRecord->RecordNo < 0)
    tie = -1;
  else if (ARecord->RecordNo < 0)
    tie = 1;
  else
    tie = 0;
  int t = tie < 0 ? -1 : (tie > 0 ? 1 : 0);
  if (list.Count() > 0 && list.Options(0).Contains(mtifoDescending)) t = -t;
  return t;
}

// ---- filling and sorting

bool TzylIndex::AcceptRecord(PzylRecord ARecord, bool CheckRange) {
  return AcceptRecord(FDataSet->IndexComparator(), ARecord, CheckRange);
}

bool TzylIndex::AcceptRecord(const TzylRecordComparator& cmp, PzylRecord ARecord, bool CheckRange) {
  if (CheckRange && FIsRange) {
    bool exact = FIndexOptions.Contains(mtcoExactRange);
    int maxFields = FIndexFieldList->PrimaryCount();
    if (FRangeStartKey && cmp.Compare(*FIndexFieldList, maxFields, FRangeStartKey, ARecord, false,
                                      false, exact ? cmKeyNotAbove : cmOrdered) > 0)
      return false;
    if (FRangeEndKey && cmp.Compare(*FIndexFieldList, maxFields, FRangeEndKey, ARecord, false,
                                    false, exact ? cmKeyNotBelow : cmOrdered) < 0)
      return false;
  }
  if (!FIsFiltered && !FFilterFunc && !FFilterPredicate && !FDataSet->IndexFilterAssigned())
    return true;
  return FDataSet->IndexAcceptsRecord(*this, ARecord);
}

void TzylIndex::Load() {
  // A base that missed changes (maintenance off) would hand on a stale list.
  if (FBaseIndex && FBaseIndex->IsDirty() && FDataSet->IndexesOpen()) FBaseIndex->Rebuild();
  Clear();
  FSorted = false;
  FDirty = true;
  FInBaseOrder = false;
  TzylCommon* store = FDataSet->IndexStore();
  TzylStoreLock lock(store);
  const TzylList& source = FBaseIndex ? FBaseIndex->FReferences : store->Records();
  intptr_t lo = 0, hi = static_cast<intptr_t>(source.Count()) - 1;
  bool rangeTest = true;
  if (FIsRange && FBaseIndex && FBaseIndex->IsOrdered() &&
      FBaseIndex->IndexFieldList().StartsWith(*FIndexFieldList, true, true) && hi >= 0) {
    // The window is narrowed by binary search on the base, compared the way the
    // base is ordered: only when this index's own fields sort the same way.
    const TzylFieldList& baseList = FBaseIndex->IndexFieldList();
    bool sameOrder = true;
    const TzylifoOptions orderBits{mtifoDescending,    mtifoCaseInsensitive, mtifoIgnoreLocale,
                                   mtifoNullFirst,     mtifoIgnoreNonSpace,  mtifoIgnoreKanatype,
                                   mtifoIgnoreSymbols, mtifoIgnoreWidth,     mtifoPartial};
    for (int i = 0; i < FIndexFieldList->PrimaryCount(); ++i)
      if ((FIndexFieldList->Options(i) * orderBits) != (baseList.Options(i) * orderBits))
        sameOrder = false;
    if (sameOrder) {
      bool startFound = false, endFound = false;
      intptr_t idx;
      if (FRangeStartKey) {
        FBaseIndex->BinarySearch(FIndexFieldList.get(), lo, hi, FRangeStartKey, mtstFirst, true,
                                 false, idx, startFound);
        if (idx >= 0) lo = idx;
      }
      if (FRangeEndKey) {
        // The end lies at or after the start's first entry; before it the window is empty
        // either way (the insertion point lo gives hi = lo - 1).
        intptr_t endIdx, n = static_cast<intptr_t>(source.Count());
        FBaseIndex->BinarySearch(FIndexFieldList.get(), lo < n ? lo : 0, n - 1, FRangeEndKey,
                                 mtstLast, true, false, endIdx, endFound);
        // Not found: the insertion point is the first record above the end key.
        if (endIdx >= 0) hi = endFound ? endIdx : endIdx - 1;
      }
      // An exact range tests every key field on its own, which the window
      // (ordered on all key fields together) does not decide.
      rangeTest = !(FRangeStartKey && FRangeEndKey && startFound && endFound) ||
                  FIndexOptions.Contains(mtcoExactRange);
      // One key field, both bounds found with a value: the window holds no null key, so
      // this index orders it exactly as the base does (its own field, then the base's).
      auto valued = [this](PzylRecord key) {
        uint8_t ind = key->Data[FIndexFieldList->FieldOfs(0)];
        return !zylIndicatorIsNull(ind) && !(ind & 0x01);
      };
      FInBaseOrder = !rangeTest && FIndexFieldList->PrimaryCount() == 1 && valued(FRangeStartKey) &&
                     valued(FRangeEndKey);
    }
  }
  FReferences.SetCapacity(FIsFiltered ? 100
                                      : static_cast<int32_t>(std::max<intptr_t>(hi - lo + 1, 0)));
  bool versioning = store->EnableVersioning();
  if (FInBaseOrder && TakesAllOf(*FBaseIndex, versioning)) {
    // Nothing to test: the window's references are taken without reading a record.
    if (hi >= lo)
      FReferences.AddRangeOf(source, static_cast<int32_t>(lo), static_cast<int32_t>(hi - lo + 1));
    FWindowLo = lo;
  } else {
    TzylScratch<void*> accepted(hi >= lo ? static_cast<size_t>(hi - lo + 1) : 0);
    size_t n = 0;
    const TzylRecordComparator cmp = FDataSet->IndexComparator();
    // No range to test and no filter: every record of a taken status belongs here.
    const bool all = !(rangeTest && FIsRange) && !FIsFiltered && !FFilterFunc &&
                     !FFilterPredicate && !FDataSet->IndexFilterAssigned();
    // The records are read ahead: a large store is not in the cache, and its records are
    // read here only for their status.
    constexpr intptr_t kAhead = 32;
    for (intptr_t i = lo; i <= hi; ++i) {
      if (i + kAhead <= hi) __builtin_prefetch(source.GetItem(static_cast<int32_t>(i + kAhead)));
      auto* rec = static_cast<PzylRecord>(source.GetItem(static_cast<int32_t>(i)));
      if (!rec || !FUpdateStatus.Contains(rec->UpdateStatus)) continue;
      if (rec->UpdateStatus == usDeleted && !versioning) continue;
      if (all || AcceptRecord(cmp, rec, rangeTest)) accepted[n++] = rec;
    }
    FReferences.AddMany(std::span<void* const>(accepted.Data(), n));
  }
  FWindowStamp = FReferences.Stamp();
  FBaseWindowStamp = FBaseIndex ? FBaseIndex->FReferences.Stamp() : 0;
}

intptr_t TzylIndex::BasePosition(intptr_t p) const {
  bool window = FWindowLo >= 0 && FBaseIndex && FWindowStamp == FReferences.Stamp() &&
                FBaseWindowStamp == FBaseIndex->FReferences.Stamp();
  return window && p >= 0 && p < Count() ? FWindowLo + p : -1;
}

bool TzylIndex::WindowLocates(intptr_t ABasePos, intptr_t RecordID, intptr_t& Pos) const {
  Pos = -1;
  if (Count() == 0 || BasePosition(0) < 0) return false;
  PzylRecord rec = FBaseIndex->Record(ABasePos);
  if (!rec || rec->RecordID != RecordID) return false;
  if (ABasePos >= FWindowLo && ABasePos < FWindowLo + Count()) Pos = ABasePos - FWindowLo;
  return true;
}

bool TzylIndex::TakesAllOf(const TzylIndex& ABase, bool AVersioning) const {
  // An up-to-date base holds only records whose status is in its set.
  TUpdateStatusSet base = ABase.FUpdateStatus;
  bool statuses = (base - FUpdateStatus).Empty() && (AVersioning || !base.Contains(usDeleted));
  return statuses && ABase.IsOrdered() && !FIsFiltered && !FFilterFunc && !FFilterPredicate &&
         !FDataSet->IndexFilterAssigned();
}

void TzylIndex::ReSort() {
  if (FType != mtitSorted) {
    FSorted = true;
    return;
  }
  TProgressScope progress(FDataSet, mtiwSort);
  TzylStoreLock lock(FDataSet->IndexStore());
  SortRange(0, static_cast<intptr_t>(FReferences.Count()) - 1);
  if (FIndexOptions.Contains(mtcoUnique)) CheckUnique();
}

bool TzylIndex::StrictlyAscending(intptr_t L, intptr_t R) const {
  const TzylRecordComparator cmp = FDataSet->IndexComparator();
  for (intptr_t k = L + 1; k <= R; ++k)
    if (IndexCompare(cmp, nullptr, Record(k - 1), Record(k), false, true, false, false) >= 0)
      return false;
  return true;
}

void TzylIndex::SortRange(intptr_t L, intptr_t R) {
  // References loaded from a base that orders them the same way are often in order
  // already; with no two equal keys the sorted order is unique, so nothing moves.
  bool inBaseOrder = std::exchange(FInBaseOrder, false);
  if (R > L && !inBaseOrder && !StrictlyAscending(L, R)) {
    // The working array comes from the block cache: a fresh 8 MB array per sort of
    // a million references would cost its first touch every time.
    TzylScratch<void*> items(static_cast<size_t>(FReferences.Count()));
    size_t k = 0;
    FReferences.ForEach([&](void* item) { items[k++] = item; });
    // A sort of the whole list by keys leaves the key prefixes behind at no extra cost.
    bool whole = L == 0 && R + 1 == static_cast<intptr_t>(k) && !FRowOrder;
    zylSortReferences(*this, items.Data(), L, R, whole ? &FPrefixes : nullptr);
    FReferences.Assign(std::span<void* const>(items.Data(), items.Size()));
    FPrefixes.Stamp = FReferences.Stamp();
  }
  FSorted = true;
}

bool TzylIndex::PrefixesFor(const TzylFieldList& AList, const TzylRecordComparator& ACmp) {
  // Lists shorter than this are searched in a few probes anyway.
  constexpr intptr_t kMinPrefixedCount = 256;
  const TzylFieldList& own = *FIndexFieldList;
  // Skipping null keys changes nothing where the key has a value, and the key's prefix is
  // refused where it has none.
  const TzylifoOptions skip{mtifoIgnoreNull};
  if (FRowOrder || ACmp.HasHook() || AList.Count() == 0 || own.Count() == 0 ||
      AList.FieldNo(0) != own.FieldNo(0) || AList.Options(0) - skip != own.Options(0) - skip ||
      FDataSet->IndexRecalcs())
    return false;
  if (FPrefixes.Valid && FPrefixes.Stamp == FReferences.Stamp() &&
      FPrefixes.Locale == ACmp.Store().CollationLocale())
    return true;
  // Searches between changes (inserts that search for their place) never pay for a take.
  if (FPrefixes.SeenStamp != FReferences.Stamp()) {
    FPrefixes.SeenStamp = FReferences.Stamp();
    FPrefixes.StaleSearches = 0;
  }
  intptr_t n = Count();
  if (n < kMinPrefixedCount || ++FPrefixes.StaleSearches < static_cast<unsigned>(n / 4))
    return false;
  TzylScratch<void*> items(static_cast<size_t>(n));
  size_t k = 0;
  FReferences.ForEach([&](void* item) { items[k++] = item; });
  if (!zylTakeKeyPrefixes(*this, items.Data(), k, FPrefixes)) return false;
  FPrefixes.Stamp = FReferences.Stamp();
  return true;
}

intptr_t TzylIndex::InsertReference(intptr_t APos, PzylRecord ARef, PzylRecord AKey) {
  bool current = KeyPrefixesCurrent();
  const TzylKeyWord known = FSearchedKey;
  FSearchedKey = {};
  bool reuse = known.Key == AKey && known.Stamp == FReferences.Stamp();
  if (APos >= Count())
    APos = FReferences.Add(ARef);
  else
    FReferences.Insert(static_cast<int32_t>(APos), ARef);
  if (!current) return APos;
  if (InsertPrefix(APos, AKey, reuse ? &known : nullptr))
    FPrefixes.Stamp = FReferences.Stamp();
  else
    FPrefixes.Reset();
  return APos;
}

bool TzylIndex::InsertPrefix(intptr_t APos, PzylRecord AKey, const TzylKeyWord* AKnown) {
  uint64_t word, mask;
  bool complete;
  if (AKnown) {
    word = AKnown->Word;
    mask = AKnown->Mask;
  } else if (!zylKeyPrefix(*this, FPrefixes, AKey, false, word, mask, complete)) {
    return false;
  }
  // A key takes only its first field's bytes; under that field's mask the neighbours
  // must not pass it, or searches through the prefixes would go astray.
  TzylKeyHeads& heads = FPrefixes.Heads;
  auto p = static_cast<size_t>(APos);
  if ((p > 0 && (heads[p - 1] & mask) > word) || (p < heads.Size() && (heads[p] & mask) < word))
    return false;
  heads.Insert(p, word);
  return true;
}

void TzylIndex::DeleteReference(intptr_t APos) {
  bool current = KeyPrefixesCurrent();
  FReferences.Delete(static_cast<int32_t>(APos));
  if (!current) return;
  FPrefixes.Heads.Erase(static_cast<size_t>(APos));
  FPrefixes.Stamp = FReferences.Stamp();
}

void TzylIndex::CheckUnique() {
  intptr_t n = FReferences.Count();
  const TzylRecordComparator cmp = FDataSet->IndexComparator();
  for (intptr_t k = 1; k < n; ++k)
    if (IndexCompare(cmp, nullptr, Record(k - 1), Record(k), true, false, false, true) == 0)
      throw EMemTableDupKey(FName + " : " + SzylDuplicateIndexValue);
}

void TzylIndex::Rebuild() {
  if (FDataSet->IndexesOpen()) {
    Load();
    if (FReferences.Count() > 0) ReSort();
    FInBaseOrder = false;
    FSorted = FType == mtitSorted;
    FDirty = false;
  }
  FDataSet->IndexRebuilt(*this);
}

void TzylIndex::RebuildDepending() {
  for (TzylIndex* dep : std::vector<TzylIndex*>(FDependants)) dep->Rebuild();
}

bool TzylIndex::IsDependingOn(const TzylIndex* AIndex) const {
  if (AIndex == this) return true;
  for (const TzylIndex* e = this; e->FBaseIndex; e = e->FBaseIndex)
    if (e == AIndex) return true;
  return false;
}

// ---- searching

void TzylIndex::ReportSearchProgress(intptr_t p, intptr_t Lo, intptr_t Hi) {
  if (p % 100 != 0) return;
  FDataSet->IndexWorkProgress(mtiwSearch, static_cast<int>((p - Lo) * 100 / (Hi - Lo + 1)));
}

intptr_t TzylIndex::Search(const TzylFieldList* FieldList, PzylRecord KeyRecord,
                           const TzylSearchOptions& Options, intptr_t& Index, bool& Found) {
  const TzylSearchType SearchType = Options.Type;
  const bool PrimaryOnly = Options.PrimaryOnly, RespectFilter = Options.RespectFilter;
  Index = -1;
  Found = false;
  TProgressScope progress(FDataSet, mtiwSearch);
  TzylStoreLock lock(FDataSet->IndexStore());
  FSearchedKey = {};
  intptr_t n = FReferences.Count();
  if (n == 0) return 0;
  if (FSorted && !FRowOrder)
    return BinarySearch(FieldList, 0, n - 1, KeyRecord, SearchType, PrimaryOnly, RespectFilter,
                        Index, Found, &FSearchedKey);
  return SequentialSearch(FieldList, 0, n - 1, KeyRecord, SearchType, PrimaryOnly, RespectFilter,
                          false, Index, Found);
}

intptr_t TzylIndex::BinarySearch(const TzylFieldList* FieldList, intptr_t Lo, intptr_t Hi,
                                 PzylRecord KeyRecord, TzylSearchType SearchType, bool PrimaryOnly,
                                 bool RespectFilter, intptr_t& Index, bool& Found,
                                 TzylKeyWord* AKeyWord) {
  Found = false;
  intptr_t r = 0;
  const TzylRecordComparator cmp = FDataSet->IndexComparator();
  // Records the dataset's filter rejects are passed over: an equal entry found is then not
  // yet the answer.
  const bool passesOver = RespectFilter && FDataSet->SearchFiltered();
  // Where the key prefixes differ they decide, and the record is not read.
  uint64_t keyWord = 0, keyMask = 0;
  bool complete = false;
  const TzylFieldList& list = FieldList ? *FieldList : *FIndexFieldList;
  bool prefixed = PrefixesFor(list, cmp) && zylKeyPrefix(*this, FPrefixes, KeyRecord,
                                                         list.Options(0).Contains(mtifoIgnoreNull),
                                                         keyWord, keyMask, complete);
  const TzylKeyHeads* heads = prefixed ? &FPrefixes.Heads : nullptr;
  // A key skipping nulls has a word only where it holds a value, and then the same one.
  if (prefixed && AKeyWord) *AKeyWord = {KeyRecord, FReferences.Stamp(), keyWord, keyMask};
  // A matching head decides equality too when the word holds the whole key of a search
  // on that one field.
  bool headDecides = complete && (PrimaryOnly ? list.PrimaryCount() : list.Count()) == 1;
  // The run of positions whose heads equal the key's word: the heads' fences find it, and
  // every probe outside it is decided by its side.
  intptr_t runFrom = 0, runTo = 0;
  if (heads) {
    // The references at the run's start are read next (a record to compare or to return):
    // their cache lines are requested together with the heads' block.
    runFrom = static_cast<intptr_t>(
        heads->BoundNoting(keyWord, keyMask, [&](size_t AFirst, size_t ACount) {
          FReferences.PrefetchSlots(static_cast<int32_t>(AFirst), static_cast<int32_t>(ACount + 1));
        }));
    // The first entry of the run is a search for the first match's answer, whose record
    // the caller mostly reads next: its reference and record are requested while the
    // run's end is found.
    if (headDecides && SearchType == mtstFirst && runFrom <= Hi)
      if (PzylRecord rec = Record(runFrom)) {
        __builtin_prefetch(rec);
        __builtin_prefetch(reinterpret_cast<const char*>(rec) + 64);
      }
    // A run is empty when the head at its start differs from the key's word; only a
    // non-empty run needs its end searched.
    const intptr_t total = FReferences.Count();
    const bool runEmpty =
        runFrom >= total || ((*heads)[static_cast<size_t>(runFrom)] & keyMask) != keyWord;
    // With no filter to pass records over, the run of a whole-key word answers a search
    // for the first or the last match: its start or its end, without a probe or a record
    // read.
    const bool runAnswers = !runEmpty && headDecides &&
                            (SearchType == mtstFirst || SearchType == mtstLast) && !passesOver;
    if (runAnswers && SearchType == mtstFirst && runFrom >= Lo && runFrom <= Hi) {
      Index = runFrom;
      Found = true;
      return 0;
    }
    runTo = runEmpty ? runFrom : static_cast<intptr_t>(heads->Bound(keyWord, keyMask, true));
    if (runAnswers && SearchType == mtstLast && runTo - 1 >= Lo && runTo - 1 <= Hi) {
      Index = runTo - 1;
      Found = true;
      return 0;
    }
  }
  auto compareAt = [&](intptr_t p) -> intptr_t {
    if (heads) {
      if (p < runFrom) return 1;
      if (p >= runTo) return -1;
      if (headDecides) return 0;
    }
    return IndexCompare(cmp, FieldList, KeyRecord, Record(p), PrimaryOnly, false, false, false);
  };
  // Asks for the key bytes of the record at p, when a comparison would read them: the
  // probes within the run (or every probe without heads) compare records.
  const int keyOfs = list.Count() > 0 ? list.FieldOfs(0) : 0;
  auto prefetchAt = [&](intptr_t p) {
    if (heads && (headDecides || p < runFrom || p >= runTo)) return;
    if (PzylRecord rec = Record(p)) __builtin_prefetch(rec->Data + keyOfs);
  };
  // Probes outside the run narrow the window as their comparisons would, without a
  // branch per probe, until one lands in the run.
  while (heads && Lo <= Hi) {
    intptr_t mid = (Lo + Hi) / 2;
    if (mid >= runFrom && mid < runTo) break;
    bool after = mid < runFrom;
    r = after ? 1 : -1;
    Lo = after ? mid + 1 : Lo;
    Hi = after ? Hi : mid - 1;
  }
  while (Lo <= Hi) {
    intptr_t mid = (Lo + Hi) / 2;
    // Both possible next probes are requested before this one is compared, so the
    // memory latency of the next step overlaps this comparison.
    if (Hi - Lo > 8) {
      prefetchAt((Lo + mid - 1) / 2);
      prefetchAt((mid + 1 + Hi) / 2);
    }
    r = compareAt(mid);
    if (r < 0) {
      Hi = mid - 1;
    } else if (r > 0) {
      Lo = mid + 1;
    } else {
      // Equal keys are contiguous in a sorted index: the outermost equal entry is
      // found by halving rather than by stepping over every duplicate.
      auto equal = [&](intptr_t p) { return compareAt(p) == 0; };
      // Most keys are held once: a differing neighbour ends the search at one comparison.
      if (SearchType == mtstFirst || SearchType == mtstNearestBefore) {
        intptr_t lo = Lo, hi = mid;  // entry hi is equal
        if (lo < hi && !equal(hi - 1)) lo = hi;
        while (lo < hi) {
          intptr_t m = lo + (hi - lo) / 2;
          if (hi - lo > 4) {
            prefetchAt(lo + (m - lo) / 2);
            prefetchAt(m + 1 + (hi - m - 1) / 2);
          }
          if (equal(m))
            hi = m;
          else
            lo = m + 1;
        }
        Lo = hi;
      } else {
        intptr_t lo = mid, hi = Hi;  // entry lo is equal
        if (lo < hi && !equal(lo + 1)) hi = lo;
        while (lo < hi) {
          intptr_t m = lo + (hi - lo + 1) / 2;
          if (hi - lo > 4) {
            prefetchAt(m + (hi - m + 1) / 2);
            prefetchAt(lo + (m - 1 - lo + 1) / 2);
          }
          if (equal(m))
            lo = m;
          else
            hi = m - 1;
        }
        Hi = lo;
      }
      break;
    }
  }
  if (Lo > Hi) {
    Index = Lo;
    Found = false;
    return r;
  }
  // The halving found the outermost equal entry (by its head, or by a comparison that
  // read it): with no filter to pass records over, and no calculated field to refresh
  // before a record is compared, it is the answer without comparing it again.
  if ((SearchType == mtstFirst || SearchType == mtstLast) &&
      ((heads && headDecides) || !FDataSet->IndexRecalcs()) && !passesOver) {
    Index = SearchType == mtstFirst ? Lo : Hi;
    Found = true;
    return 0;
  }
  return SequentialSearch(FieldList, Lo, Hi, KeyRecord, SearchType, PrimaryOnly, RespectFilter,
                          true, Index, Found);
}

intptr_t TzylIndex::SequentialSearch(const TzylFieldList* FieldList, intptr_t Lo, intptr_t Hi,
                                     PzylRecord KeyRecord, TzylSearchType SearchType,
                                     bool PrimaryOnly, bool RespectFilter, bool StopEarly,
                                     intptr_t& Index, bool& Found) {
  Index = -1;
  Found = false;
  intptr_t r = 0;
  bool nearest = SearchType == mtstNearestBefore || SearchType == mtstNearestAfter;
  bool checkFilter = RespectFilter && FDataSet->SearchFiltered();
  bool recalc = FDataSet->IndexRecalcs();
  const TzylRecordComparator cmp = FDataSet->IndexComparator();
  auto compare = [&](intptr_t p, bool& passedOver) {
    ReportSearchProgress(p, Lo, Hi);
    PzylRecord rec = Record(p);
    if (recalc) FDataSet->IndexRecalc(rec);
    intptr_t c = IndexCompare(cmp, FieldList, KeyRecord, rec, PrimaryOnly, false, nearest, false);
    passedOver = c == 0 && checkFilter && !FDataSet->SearchAccepts(rec);
    return c;
  };
  if (SearchType == mtstLast || SearchType == mtstNearestAfter) {
    bool ordered = IsOrdered();
    for (intptr_t p = Hi; p >= Lo; --p) {
      bool passedOver;
      r = compare(p, passedOver);
      if (passedOver) continue;
      if (r == 0 || (r > 0 && nearest)) {
        Index = p;
        Found = true;
        return r;
      }
      if (r > 0 && ordered) {
        Index = p;
        Found = false;
        return r;
      }
    }
    Index = Lo;
    return r;
  }
  for (intptr_t p = Lo; p <= Hi; ++p) {
    bool passedOver;
    r = compare(p, passedOver);
    if (passedOver) continue;
    if (r == 0 || (r < 0 && nearest)) {
      Index = p;
      Found = true;
      return r;
    }
    if (r < 0 && StopEarly) {
      Index = p;
      Found = false;
      return r;
    }
  }
  Index = Hi;
  return r;
}

intptr_t TzylIndex::SearchRecord(PzylRecord KeyRecord, intptr_t& Index, bool PrimaryOnly,
                                 bool RespectFilter) {
  Index = -1;
  TzylStoreLock lock(FDataSet->IndexStore());
  intptr_t n = FReferences.Count();
  if (n == 0 || !KeyRecord) return 1;
  Index = HintedPosition(KeyRecord);
  if (Index >= 0) return 0;
  intptr_t start = 0;
  if (FRowOrder) {
    SearchRecordID(KeyRecord->RecordID, Index);
    if (Index >= 0) return 0;
  } else if (FSorted && n > 5) {
    intptr_t idx;
    bool found;
    BinarySearch(nullptr, 0, n - 1, KeyRecord, mtstFirst, PrimaryOnly, RespectFilter, idx, found);
    if (found) start = idx;
  }
  SequentialSearchRecordID(start, n - 1, KeyRecord->RecordID, Index);
  return Index >= 0 ? 0 : 1;
}

intptr_t TzylIndex::SearchRecordID(intptr_t RecordID, intptr_t& Index, intptr_t Hint) {
  TzylStoreLock lock(FDataSet->IndexStore());
  Index = -1;
  intptr_t n = FReferences.Count();
  if (PzylRecord hinted = Hint >= 0 ? Record(Hint) : nullptr;
      hinted && hinted->RecordID == RecordID) {
    Index = Hint;
    return 0;
  }
  PzylRecord stored = n > 0 ? FDataSet->IndexStore()->RecordAt(RecordID) : nullptr;
  if (stored && stored->RecordID == RecordID) Index = HintedPosition(stored);
  if (Index >= 0) return 0;
  if (FRowOrder && n > 0) {
    InterpolateRecordID(RecordID, Index);
    if (Index < 0) BinarySearchRecordID(0, n - 1, false, RecordID, Index);
    if (Index < 0) BinarySearchRecordID(0, n - 1, true, RecordID, Index);
  } else if (IsOrdered() && n > 5) {
    // A record sits among the entries equal to its own key: those are found by
    // binary search, and only they are scanned for the record.
    if (PzylRecord rec = stored) {
      intptr_t first;
      bool found;
      BinarySearch(nullptr, 0, n - 1, rec, mtstFirst, false, false, first, found);
      for (intptr_t p = first; found && p < n; ++p) {
        PzylRecord entry = Record(p);
        if (entry->RecordID == RecordID) {
          Index = p;
          break;
        }
        if (IndexCompare(nullptr, rec, entry, false, false, false, false) != 0) break;
      }
      // An ordered index holds its records where their keys sort, so no entry with the
      // record's own key means it is not held; keys that a compare hook or recalculated
      // fields decide may have moved since, and those are still scanned for.
      if (Index < 0 && !found && !FDataSet->IndexRecalcs() &&
          !FDataSet->IndexComparator().HasHook())
        return 1;
    }
  }
  if (Index < 0) SequentialSearchRecordID(0, n - 1, RecordID, Index);
  return Index >= 0 ? 0 : 1;
}

intptr_t TzylIndex::HintedPosition(PzylRecord ARecord) const {
  intptr_t hint = ARecord->RecordNo;
  return hint >= 0 && hint < Count() && Record(hint) == ARecord ? hint : -1;
}

void TzylIndex::BinarySearchRecordID(intptr_t Lo, intptr_t Hi, bool Descending, intptr_t RecordID,
                                     intptr_t& Index) const {
  Index = -1;
  while (Lo <= Hi) {
    intptr_t mid = (Lo + Hi + 1) / 2;
    intptr_t d = RecordID - Record(mid)->RecordID;
    if (d == 0) {
      Index = mid;
      return;
    }
    if (Descending) d = -d;
    if (d < 0)
      Hi = mid - 1;
    else
      Lo = mid + 1;
  }
}

void TzylIndex::InterpolateRecordID(intptr_t RecordID, intptr_t& Index) const {
  Index = -1;
  intptr_t lo = 0, hi = Count() - 1;
  // Appends alone land on the first guess; IDs spread unevenly (inserts in the middle,
  // deletions) may take a few, and past four the binary search takes over.
  for (int guess = 0; guess < 4 && lo <= hi; ++guess) {
    const intptr_t idLo = Record(lo)->RecordID, idHi = Record(hi)->RecordID;
    if (RecordID < idLo || RecordID > idHi) return;
    intptr_t p = lo;
    if (idHi > idLo)
      p += static_cast<intptr_t>(static_cast<double>(RecordID - idLo) /
                                 static_cast<double>(idHi - idLo) * static_cast<double>(hi - lo));
    p = std::clamp(p, lo, hi);
    const intptr_t id = Record(p)->RecordID;
    if (id == RecordID) {
      Index = p;
      return;
    }
    if (id < RecordID)
      lo = p + 1;
    else
      hi = p - 1;
  }
}

void TzylIndex::SequentialSearchRecordID(intptr_t Lo, intptr_t Hi, intptr_t RecordID,
                                         intptr_t& Index) {
  Index = -1;
  for (intptr_t p = Lo; p <= Hi; ++p) {
    ReportSearchProgress(p, Lo, Hi);
    if (Record(p)->RecordID == RecordID) {
      Index = p;
      return;
    }
  }
}
