/*
 * Runs the table library's half of the comparison, with a scratch table for append runs and a main
 * table for lookups, ranges, filters and the ordered walk. It also supplies the table layout and
 * the SQLite error check that other benchmarks use. BuildMain has to come before anything that
 * touches the main table, and an index must be added before a method selects it by name. The
 * search methods choose their index themselves, so they do not depend on what the previous one
 * left active.
 */
#include "ZylSide.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "BenchHarness.h"
#include "zylMemTableLib.h"

namespace {
const char* const kIndexNames[] = {"ByPeriod", "ByName", "ByNameNoCase"};

void Expect(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("ours: ") + what);
}
}  // namespace

TZylSide::TZylSide(const TBenchData& AData) : FData(AData) {}
TZylSide::~TZylSide() = default;

std::unique_ptr<TzylMemTable> TZylSide::NewTable() const {
  return NewBenchTable();
}

// Accepts the row and done codes besides OK, so it can check sqlite3_step as well as prepare and
// exec. The message comes from db, so call it straight after the call it checks.
void CheckSqlite(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The order of the fields fixes their positions 0 to 4, which WriteRow, CurrentDigest and
// WalkByName use instead of names. The definitions must be complete before Open.
std::unique_ptr<TzylMemTable> NewBenchTable() {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("Period", ftInteger);
  t->FieldDefs().Add("VALUE", ftInteger);
  t->FieldDefs().Add("Name", ftString, 20);
  t->FieldDefs().Add("Color", ftInteger);
  t->FieldDefs().Add("Amount", ftFloat);
  t->Open();
  return t;
}

void TZylSide::WriteRow(TzylMemTable& ATable, const TBenchRow& ARow) {
  ATable.Append();
  ATable.Fields()[0]->SetAsInteger(ARow.Period);
  ATable.Fields()[1]->SetAsInteger(ARow.Value);
  ATable.Fields()[2]->SetAsString(ARow.Name);
  ATable.Fields()[3]->SetAsInteger(ARow.Color);
  ATable.Fields()[4]->SetAsFloat(ARow.Amount);
  ATable.Post();
}

// ---- appending

void TZylSide::NewScratch() {
  FScratch = NewTable();
}
void TZylSide::DropScratch() {
  FScratch.reset();
}

void TZylSide::AppendByPost() {
  for (const TBenchRow& r : FData.Rows) WriteRow(*FScratch, r);
}

void TZylSide::AppendFast() {
  for (const TBenchRow& r : FData.Rows)
    FScratch->FastAppendRecord({Variant(r.Period), Variant(r.Value), Variant(r.Name),
                                Variant(r.Color), Variant(r.Amount)});
}

// Writes the rows with indexes disabled and updates the indexes once at the end, after enabling
// them again. A wrong record total at that point stops the run.
void TZylSide::AppendUnindexed() {
  FScratch->SetEnableIndexes(false);
  for (const TBenchRow& r : FData.Rows) WriteRow(*FScratch, r);
  FScratch->SetEnableIndexes(true);
  FScratch->UpdateIndexes();
  Expect(FScratch->RecordCount() == static_cast<int>(FData.Rows.size()),
         "records after UpdateIndexes");
}

// ---- the main table and its indexes

void TZylSide::BuildMain() {
  // Frees the old table before the new one is made, so the two never occupy memory together.
  FMain.reset();
  FMain = NewTable();
  for (const TBenchRow& r : FData.Rows) WriteRow(*FMain, r);
}

int TZylSide::RecordLayoutSize() const {
  return FMain->Common()->TotalRecordSize();
}

namespace {
// Slots of every sub-list plus a heap block header (16 bytes) for each.
double ListBytes(const TzylList& list) {
  double bytes = 0;
  for (int i = 0; i < list.ListCount(); ++i) bytes += 8.0 * list.SubListCapacity(i) + 16;
  return bytes;
}
}  // namespace

// Averages over the stored records, so the table must not be empty. All three indexes must exist,
// as each is looked up by name and used at once. Lists are counted by capacity, so their spare
// slots are included.
TZylSide::TMemory TZylSide::MemoryPerRecord() const {
  double n = static_cast<double>(FMain->Common()->Records().Count());
  TMemory m;
  // The pool hands out blocks of the record size rounded up to 16 bytes.
  int block = (FMain->Common()->TotalRecordSize() + 15) / 16 * 16;
  // A record of 41 bytes, for example, gives (41 + 15) / 16 * 16 = 48.
  m.Record = block;
  m.StoreList = ListBytes(FMain->Common()->Records()) / n;
  m.RowOrder = ListBytes(FMain->Indexes()->RowOrderIndex()->References()) / n;
  for (const char* name : kIndexNames) {
    const TzylIndex* idx = FMain->GetIndexByName(name);
    m.Indexes += ListBytes(idx->References()) / n;
    m.KeyPrefixes += static_cast<double>(idx->KeyPrefixBytes()) / n;
  }
  return m;
}

void TZylSide::AddIndex(TIndexKind AKind) {
  switch (AKind) {
    case ikPeriod: FMain->AddIndex(kIndexNames[AKind], "Period", {}); break;
    case ikName: FMain->AddIndex(kIndexNames[AKind], "Name", {}); break;
    case ikNameNoCase: FMain->AddIndex(kIndexNames[AKind], "Name", {ixCaseInsensitive}); break;
  }
}

void TZylSide::DropIndex(TIndexKind AKind) {
  FMain->DeleteIndex(kIndexNames[AKind]);
}

void TZylSide::UseIndex(const char* AName) {
  if (AName)
    FMain->SetIndexName(AName);
  else
    FMain->SwitchToIndex(nullptr);
}

// ---- searching

// The text is read into one kept string, as SQLite's column_text reads it in place.
uint64_t TZylSide::CurrentDigest() {
  const auto& f = FMain->Fields();
  static_cast<const TStringField*>(f[2])->GetValue(FNameText);  // Name is ftString
  return RowDigest(f[0]->AsInteger(), f[1]->AsInteger(), FNameText, f[3]->AsInteger(),
                   f[4]->AsFloat());
}

// FindKey is given a bare value and no field name, so the index that gives the value its meaning
// has to be selected first.
TLookupAnswer TZylSide::FindKeyPeriod() {
  UseIndex("ByPeriod");
  TLookupAnswer a;
  for (int32_t k : FData.IntKeys)
    if (FMain->FindKey({Variant(k)})) ++a.Found, a.Digest += CurrentDigest();
  return a;
}

TLookupAnswer TZylSide::FindKeyName() {
  UseIndex("ByName");
  TLookupAnswer a;
  for (const std::string& k : FData.TextKeys)
    if (FMain->FindKey({Variant(k)})) ++a.Found, a.Digest += CurrentDigest();
  return a;
}

TLookupAnswer TZylSide::LocatePeriod() {
  UseIndex(nullptr);
  TLookupAnswer a;
  for (int32_t k : FData.IntKeys)
    if (FMain->Locate("Period", Variant(k), {})) ++a.Found, a.Digest += CurrentDigest();
  return a;
}

TLookupAnswer TZylSide::LocateName() {
  UseIndex(nullptr);
  TLookupAnswer a;
  for (const std::string& k : FData.TextKeys)
    if (FMain->Locate("Name", Variant(k), {})) ++a.Found, a.Digest += CurrentDigest();
  return a;
}

// Uses only the first ACount range starts, which must not exceed those available. The total equals
// one taken over all starts only when ACount is their full number.
int64_t TZylSide::RangeCounts(int ACount) {
  UseIndex("ByPeriod");
  int64_t total = 0;
  for (int i = 0; i < ACount; ++i) {
    int32_t lo = FData.RangeStarts[static_cast<size_t>(i)];
    FMain->SetRange({Variant(lo)}, {Variant(lo + kRangeWidth - 1)});
    total += FMain->RecordCount();
    FMain->CancelRange();
  }
  return total;
}

int64_t TZylSide::FilteredCount() {
  UseIndex(nullptr);
  FMain->SetFilter("VALUE > " + std::to_string(FData.FilterValue) + " AND Name LIKE 'String:1*'");
  FMain->SetFiltered(true);
  int64_t n = FMain->RecordCount();
  // The flag and the text are both cleared, so that later counts and walks see all rows again.
  FMain->SetFiltered(false);
  FMain->SetFilter("");
  return n;
}

int64_t TZylSide::WalkByName() {
  UseIndex("ByName");
  // The field objects are fetched once, before the loop; they read whichever record is current, so
  // Next alone moves them on.
  TField* period = FMain->Fields()[0];
  TField* value = FMain->Fields()[1];
  const auto* name = static_cast<const TStringField*>(FMain->Fields()[2]);  // ftString
  TField* color = FMain->Fields()[3];
  TField* amount = FMain->Fields()[4];
  uint64_t chain = 0;
  std::string text;
  FMain->First();
  while (!FMain->Eof()) {
    name->GetValue(text);
    chain = ChainDigest(chain, RowDigest(period->AsInteger(), value->AsInteger(), text,
                                         color->AsInteger(), amount->AsFloat()));
    FMain->Next();
  }
  return static_cast<int64_t>(chain);
}

void TZylSide::MaintainedInsert() {
  UseIndex(nullptr);
  for (const TBenchRow& r : FData.Extra) WriteRow(*FMain, r);
}

void TZylSide::RemoveInserted() {
  UseIndex(nullptr);
  // Deletes from the end as many records as MaintainedInsert added, so it needs row order and one
  // such insert beforehand. With 100 extra rows, the last 100 records go.
  for (size_t i = 0; i < FData.Extra.size(); ++i) {
    FMain->Last();
    FMain->Delete();
  }
  Expect(FMain->RecordCount() == static_cast<int>(FData.Rows.size()),
         "records after removing inserts");
}

int64_t TZylSide::RecordCount() {
  return FMain->RecordCount();
}

int64_t TZylSide::ScratchCount() {
  return FScratch->RecordCount();
}

int64_t TZylSide::CheckIntegrity() {
  return static_cast<int64_t>(FMain->CheckIntegrity().size());
}

// ---- reference sorts

void TZylSide::PrepareSortReference() {
  // Takes fresh copies in row order. Call it before each sort to be measured, since the sorts
  // reorder FPairs and FPointers in place and a second run would meet sorted data.
  FSortRecords = FMain->Indexes()->RowOrderIndex()->References().ToVector();
  // The value is read from one byte past the field's offset.
  FPeriodOffset = FMain->Common()->GetFieldDataOffset(FMain->Fields()[0]) + 1;
  FPairs.clear();
  FPairs.reserve(FSortRecords.size());
  for (void* r : FSortRecords)
    FPairs.emplace_back(LoadI32(static_cast<PzylRecord>(r)->Data + FPeriodOffset), r);
  FPointers = FSortRecords;
}

void TZylSide::SortPairs() {
  // The keys sit beside their pointers, so comparisons need not visit the records; equal Periods
  // are ordered by pointer.
  std::sort(FPairs.begin(), FPairs.end());
}

void TZylSide::SortPointers() {
  int ofs = FPeriodOffset;
  // Each comparison reads both keys through the record pointers, a cost that SortPairs does not
  // have.
  std::sort(FPointers.begin(), FPointers.end(), [ofs](void* a, void* b) {
    return LoadI32(static_cast<PzylRecord>(a)->Data + ofs) <
           LoadI32(static_cast<PzylRecord>(b)->Data + ofs);
  });
}
