// The format framework on the table: restrictions lifted and restored by a save, limits,
// append and insert positioning, compression hooks, field selection, failures, and the
// table-side operations (CommaText, AllData, form data, the persistent file).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FormatsFixture.h"

using namespace zyl;

namespace {
namespace fs = std::filesystem;

// Rows are numbered from 1 and named after their number, so row 3 is N=3, Name="r3". With rows at
// 0 the loop never runs and the result is an open, empty table, which the master/detail case fills
// by hand.
std::unique_ptr<TzylMemTable> NumberTable(int rows) {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("N", ftInteger);
  t->FieldDefs().Add("Name", ftString, 10);
  t->Open();
  for (int i = 1; i <= rows; ++i) t->AppendRecord({i, "r" + std::to_string(i)});
  return t;
}

// Counts CRLF pairs, stepping two characters past each match. Text after the last pair is not
// counted, and a CRLF inside a quoted value would count as a line too.
int LineCount(const std::string& text) {
  int n = 0;
  for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++n;
  return n;
}

// Binary mode keeps the CRLF pairs and the byte count as they are on disk. A file that cannot be
// opened gives an empty string rather than an error.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh folder for one test's files, removed afterwards.
struct TTempDir {
  fs::path Path;
  TTempDir() {
    // The process id and the test's name keep parallel runs and different tests apart.
    // current_test_info() is null outside a running test, so this type can only be created inside
    // a test body.
    Path = fs::temp_directory_path() /
           ("zylfmt-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier, aborted run with the same process id may have left behind.
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  // Runs as well when a failed ASSERT returns early from the test, so the folder does not outlive
  // it.
  ~TTempDir() { fs::remove_all(Path); }
  std::string File(const std::string& name) const { return (Path / name).string(); }
};

}  // namespace

TEST(StreamFormat, SaveLiftsFilterRangeAndMasterLinkAndPutsThemBack) {
  auto t = NumberTable(10);
  t->SetFilter("N > 5");
  t->SetFiltered(true);
  TzylCSVStreamFormat f;
  f.SetsfDef({});
  // With neither definition nor header written, each line of output is one record and LineCount
  // gives the number of records saved.
  f.SetsfNoHeader({sfSaveNoHeader});
  EXPECT_EQ(LineCount(SaveToText(*t, f)), 10);
  EXPECT_TRUE(t->Filtered());
  EXPECT_EQ(t->RecordCount(), 5);
  // Clearing the flag makes the save respect the filter: N > 5 leaves 6 to 10, hence five lines
  // instead of ten.
  f.SetsfFiltered({});
  EXPECT_EQ(LineCount(SaveToText(*t, f)), 5);
  t->SetFiltered(false);

  t->SetIndexFieldNames("N");
  // Both ends of the range are included, so N=3 and N=4 remain visible.
  t->SetRange({3}, {4});
  ASSERT_EQ(t->RecordCount(), 2);
  EXPECT_EQ(LineCount(SaveToText(*t, f)), 10);
  EXPECT_EQ(t->RecordCount(), 2);
  f.SetsfIgnoreRange({});
  EXPECT_EQ(LineCount(SaveToText(*t, f)), 2);
  t->CancelRange();

  auto master = NumberTable(3);
  TDataSource ds;
  ds.SetDataSet(master.get());
  auto detail = NumberTable(0);
  detail->SetIndexFieldNames("N");
  // The rows go in before the table is linked to a master. Key 1 occurs twice, 2 once and 3 three
  // times, so each master row shows a different number of details.
  for (int i : {1, 1, 2, 3, 3, 3}) detail->AppendRecord({i, "d"});
  detail->SetMasterSource(&ds);
  detail->SetMasterFields("N");
  master->First();
  ASSERT_EQ(detail->RecordCount(), 2);
  EXPECT_EQ(LineCount(SaveToText(*detail, f)), 6);
  EXPECT_EQ(detail->RecordCount(), 2);
  // Moving the master after the save shows that the link itself is back in force and not just the
  // old count: N=3 has three details.
  master->Last();
  EXPECT_EQ(detail->RecordCount(), 3);
  f.SetsfIgnoreMasterDetail({});
  EXPECT_EQ(LineCount(SaveToText(*detail, f)), 3);
}

TEST(StreamFormat, LimitsCountsAndRecordEvents) {
  auto t = NumberTable(25);
  TzylCSVStreamFormat f;
  t->SetSaveLimit(10);
  const std::string text = SaveToText(*t, f);
  EXPECT_EQ(t->SaveCount(), 10);
  EXPECT_FALSE(t->SavedCompletely());
  // A limit of -1 lets the save run to the end of the table.
  t->SetSaveLimit(-1);
  // The handler refuses 5, 10, 15, 20 and 25, so 20 of the 25 records are written. SaveCount
  // leaves the refused ones out, while SavedCompletely still reports true.
  t->SetOnSaveRecord(
      [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("N")->AsInteger() % 5 != 0; });
  const std::string all = SaveToText(*t, f);
  EXPECT_EQ(t->SaveCount(), 20);
  EXPECT_TRUE(t->SavedCompletely());

  TzylMemTable u;
  u.SetLoadLimit(4);
  LoadFromText(u, f, all);
  EXPECT_EQ(u.RecordCount(), 4);
  EXPECT_FALSE(u.LoadedCompletely());
  // A load limit of 0 does not stop the load, as the LoadedCompletely check below shows.
  u.SetLoadLimit(0);
  // The saved text lacks 25, so the records above 20 are 21 to 24. A count of 4 rather than 8 also
  // shows that this load replaced the four records of the one before.
  u.SetOnLoadRecord(
      [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("N")->AsInteger() > 20; });
  LoadFromText(u, f, all);
  EXPECT_EQ(u.RecordCount(), 4);
  EXPECT_EQ(u.LoadCount(), 4);
  EXPECT_TRUE(u.LoadedCompletely());
}

TEST(StreamFormat, AppendAndInsertPositions) {
  TTempDir dir;
  auto t = NumberTable(2);
  TzylCSVStreamFormat f;
  f.SetsfDef({});
  f.SetsfAppend({sfSaveAppend});
  const std::string name = dir.File("a.csv");
  t->SaveToFileViaFormat(name, &f);
  const std::string once = ReadFile(name);
  // One header line and two records. The second save appends its header again, which is why the
  // file becomes exactly two copies of the first.
  EXPECT_EQ(LineCount(once), 3);
  t->SaveToFileViaFormat(name, &f);
  EXPECT_EQ(ReadFile(name), once + once);

  TStringStream s("HEAD|tail");
  // Position 4 lies just behind "HEAD". The two records take 11 bytes each, so they cover offsets
  // 4 to 25 and the five bytes of "|tail" are overwritten completely.
  s.SetPosition(4);
  f.SetsfAppend({sfSaveInsert});
  f.SetsfNoHeader({sfSaveNoHeader});
  t->SaveToStreamViaFormat(s, &f);
  EXPECT_EQ(s.DataString(), "HEAD\"1\",\"r1\",\r\n\"2\",\"r2\",\r\n");
  // The same 22 bytes now go into a text of 52 bytes. Writing stops at offset 26 and "outlast"
  // begins at 33, so it survives: this mode overwrites in place and does not cut off the rest of
  // the stream.
  s.SetPosition(0);
  s.WriteString("HEAD|tail-that-is-long-enough-to-outlast-the-records");
  // WriteString has moved the position to its end, so it must be set again before the save.
  s.SetPosition(4);
  t->SaveToStreamViaFormat(s, &f);
  EXPECT_EQ(s.DataString().substr(0, 4), "HEAD");
  EXPECT_NE(s.DataString().find("outlast"), std::string::npos);
}

TEST(StreamFormat, CompressionHooksSeeTheWholeOutputAndInput) {
  auto t = NumberTable(3);
  TzylCSVStreamFormat f;
  // XOR with a constant undoes itself, so one routine serves both hooks. It rewinds its source
  // first and therefore does not depend on where the caller left the position.
  auto flip = [](TStream& from, TStream& to) {
    from.SetPosition(0);
    uint8_t b;
    while (from.Read(&b, 1) == 1) {
      b ^= 0x5A;
      to.WriteBuffer(&b, 1);
    }
  };
  f.SetOnCompress([&](TDataSet*, TStream& plain, TStream& packed) { flip(plain, packed); });
  f.SetOnDeCompress([&](TDataSet*, TStream& packed, TStream& plain) { flip(packed, plain); });
  const std::string packed = SaveToText(*t, f);
  // The definition is still switched on, and its marker lines contain "@@". Not finding them shows
  // that the stream received the hook's output and not the plain text.
  EXPECT_EQ(packed.find("@@"), std::string::npos);
  TzylMemTable u;
  LoadFromText(u, f, packed);
  EXPECT_EQ(TableRows(u), TableRows(*t));
}

TEST(StreamFormat, BlobsAndInvisibleFieldsByTheirOwnOptions) {
  TzylMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.FieldDefs().Add("Memo", ftMemo);
  t.FieldDefs().Add("Hidden", ftInteger);
  t.Open();
  t.FieldByName("Hidden")->SetVisible(false);
  t.AppendRecord({1, "text", 9});
  TzylCSVStreamFormat f;
  f.SetsfDef({});
  // Ordinary fields and blobs have separate flags. With the data flag off, N disappears while the
  // memo keeps its header column, and no record line is written.
  f.SetsfData({});
  f.SetsfNonVisible({});
  EXPECT_EQ(SaveToText(t, f), "\"Memo\",\r\n");
  f.SetsfData({sfSaveData});
  EXPECT_EQ(SaveToText(t, f), "\"N\",\"Memo\",\r\n\"1\",\"text\",\r\n");
  f.SetsfBlobs({});
  f.SetsfNonVisible({sfSaveNonVisible});
  EXPECT_EQ(SaveToText(t, f), "\"N\",\"Hidden\",\r\n\"1\",\"9\",\r\n");
}

TEST(StreamFormat, PlaceholdersKeepAColumnForAnUnsavedField) {
  TzylMemTable t;
  t.FieldDefs().Add("A", ftInteger);
  t.FieldDefs().Add("B", ftInteger);
  t.Open();
  t.AppendRecord({1, 2});
  TzylCSVStreamFormat f;
  f.SetsfDef({});
  f.SetsfNonVisible({});
  t.FieldByName("A")->SetVisible(false);
  f.SetsfPlaceHolders({sfSavePlaceholders});
  // A is hidden and not saved, yet the header still names it and the record holds an empty,
  // unquoted slot, so B stays in the second column.
  EXPECT_EQ(SaveToText(t, f), "\"A\",\"B\",\r\n,\"2\",\r\n");
}

TEST(StreamFormat, DefinitionCarriesIndexesAndFieldProperties) {
  TzylMemTable t;
  t.FieldDefs().Add("ID", ftAutoInc);
  t.FieldDefs().Add("Name", ftString, 20, true);
  t.IndexDefs().Add("ByName", "Name", TIndexOptions{ixDescending, ixCaseInsensitive});
  t.IndexDefs().Add("ById", "ID", TIndexOptions{ixUnique});
  t.Open();
  // The label contains both the quote and the separator character, so it only survives if the
  // definition lines escape them.
  t.FieldByName("Name")->SetDisplayLabel("The \"name\", first");
  t.FieldByName("Name")->SetDefaultExpression("x");
  t.FieldByName("ID")->SetReadOnly(true);
  t.AppendRecord({Null(), "b"});
  t.AppendRecord({Null(), "a"});
  TzylCSVStreamFormat f;
  // This table has no fields of its own; its layout, indexes and field properties must all come
  // from the stored definition.
  TzylMemTable u;
  LoadFromText(u, f, SaveToText(t, f));
  ASSERT_EQ(u.IndexDefs().Count(), 2);
  EXPECT_EQ(u.IndexDefs().Items(0)->Options(), (TIndexOptions{ixDescending, ixCaseInsensitive}));
  EXPECT_EQ(u.IndexDefs().Items(1)->Options(), TIndexOptions{ixUnique});
  TField* name = u.FieldByName("Name");
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(name->DisplayLabel(), "The \"name\", first");
  EXPECT_EQ(name->DefaultExpression(), "x");
  EXPECT_TRUE(u.FieldByName("ID")->ReadOnly());
  u.SetIndexName("ByName");
  u.First();
  EXPECT_EQ(u.FieldByName("Name")->AsString(), "b");
  EXPECT_EQ(TableRows(u).size(), 2u);
}

TEST(StreamFormat, GeneratedAutoIncIgnoresStoredValues) {
  TzylMemTable t;
  t.FieldDefs().Add("ID", ftAutoInc);
  t.FieldDefs().Add("V", ftInteger);
  t.Open();
  TzylCSVStreamFormat f;
  f.SetsfDef({});
  LoadFromText(t, f, "ID,V\r\n70,1\r\n80,2\r\n");
  t.Last();
  EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 80);
  t.EmptyTable();
  // The stored 70 and 80 are now to be ignored. The check demands a value below 70, so a counter
  // that went on from the 80 of the previous load would fail too.
  f.SetsfAutoInc({sfLoadGenerateAutoInc});
  LoadFromText(t, f, "ID,V\r\n70,1\r\n80,2\r\n");
  t.Last();
  EXPECT_LT(t.FieldByName("ID")->AsInteger(), 70);
}

TEST(StreamFormat, FailuresAndTheTableAfterThem) {
  auto t = NumberTable(3);
  TStringStream s;
  try {
    t->SaveToStreamViaFormat(s, nullptr);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "No format specified.");
  }
  TzylCSVStreamFormat f;
  f.SetsfDeltas({sfSaveDeltas});
  try {
    SaveToText(*t, f);
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "Saving deltas is supported only in binary format.");
  }
  // Must be cleared again, or the saves below would stop at the deltas error before reaching their
  // own case.
  f.SetsfDeltas({});
  TzylMemTable closed;
  closed.FieldDefs().Add("N", ftInteger);
  EXPECT_THROW(SaveToText(closed, f), EDatabaseError);
  TzylMemTable empty;
  try {
    LoadFromText(empty, f, "");
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "Couldnt determine field count for load.");
  }

  // A conversion failure half-way: the records before it stay, the table is usable.
  f.SetsfDef({});
  t->EmptyTable();
  // An index is active during the failing load, so the checks below can tell whether it is working
  // again afterwards.
  t->SetIndexFieldNames("N");
  EXPECT_THROW(LoadFromText(*t, f, "N,Name\r\n2,a\r\nxx,b\r\n1,c\r\n"), EConvertError);
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->TableState(), mtstBrowse);
  EXPECT_FALSE(t->ControlsDisabled());
  EXPECT_TRUE(t->EnableIndexes());
  // Only the row with N=2 got in: "xx" is no integer, and the row after it was never read.
  EXPECT_EQ(t->RecordCount(), 1);
  // Appended behind 2 but expected first, which holds only if the index on N is still kept up to
  // date.
  t->AppendRecord({0, "z"});
  t->First();
  EXPECT_EQ(t->FieldByName("N")->AsInteger(), 0);

  TzylMemTable u;
  f.SetsfDef({sfLoadDef});
  try {
    LoadFromText(u, f, "\"@@TABLEDEF START@@\"\r\n\"X=Cursor,0\"\r\n");
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "Unknown field type (Cursor) in CSV file. (X=Cursor,0)");
  }
}

TEST(StreamFormat, ProgressAndFormatReferences) {
  auto t = NumberTable(250);
  std::vector<std::pair<int, TzylProgressCode>> seen;
  t->SetOnProgress(
      [&](TDataSet*, int pct, TzylProgressCode code) { seen.emplace_back(pct, code); });
  // Allocated on the heap so that it can be deleted while the table still refers to it; the table
  // must then report no default format instead of a dangling pointer.
  auto* f = new TzylCSVStreamFormat;
  t->SetDefaultFormat(f);
  TStringStream s;
  t->SaveToStream(s);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), std::make_pair(0, mtpcSave));
  EXPECT_EQ(seen.back(), std::make_pair(100, mtpcSave));
  seen.clear();
  t->LoadFromStream(s);
  EXPECT_EQ(seen.front(), std::make_pair(0, mtpcLoad));
  EXPECT_EQ(seen.back(), std::make_pair(100, mtpcLoad));
  EXPECT_EQ(t->RecordCount(), 250);
  delete f;
  EXPECT_EQ(t->DefaultFormat(), nullptr);

  TzylCSVStreamFormat a, b;
  a.SetsfData({sfSaveData});
  a.SetsfFromStart({});
  // Assign carries over the data flags, the start flag and the quote character, but this flag is
  // expected to stay empty in the copy.
  a.SetsfDisplayWidth({sfLoadDetermineWidth});
  a.SetCSVQuote('\'');
  b.Assign(a);
  EXPECT_EQ(b.sfData(), TzylStreamFlagsData{sfSaveData});
  EXPECT_TRUE(b.sfFromStart().Empty());
  EXPECT_TRUE(b.sfDisplayWidth().Empty());
  EXPECT_EQ(b.CSVQuote(), '\'');
  EXPECT_EQ(b.Version(), "3.10");
}

TEST(StreamFormat, CommaTextAllDataAndFormData) {
  auto t = NumberTable(3);
  TzylCSVStreamFormat f;
  f.SetsfDef({});
  t->SetCommaTextFormat(&f);
  t->SetAllDataFormat(&f);
  t->SetFormFormat(&f);
  const std::string text = t->CommaText();
  EXPECT_EQ(text, "\"N\",\"Name\",\r\n\"1\",\"r1\",\r\n\"2\",\"r2\",\r\n\"3\",\"r3\",\r\n");
  auto u = NumberTable(1);
  u->SetCommaTextFormat(&f);
  u->SetCommaText(text);
  EXPECT_EQ(TableRows(*u), TableRows(*t));

  Variant all = t->AllData();
  ASSERT_TRUE(VarIsArray(all));
  // The array counts from 0, so its high bound plus one is its length. It matches CommaText
  // because both go through the same format.
  EXPECT_EQ(VarArrayHighBound(all, 1) + 1, static_cast<int>(text.size()));
  u->SetAllDataFormat(&f);
  // A variant that is no array is ignored without an error, and the three records stay.
  u->SetAllData(Variant(5));
  EXPECT_EQ(u->RecordCount(), 3);
  // Emptied first, so that the comparison below cannot pass on rows left by SetCommaText.
  u->EmptyTable();
  u->SetAllData(all);
  EXPECT_EQ(TableRows(*u), TableRows(*t));
  TzylMemTable closed;
  EXPECT_TRUE(VarIsEmpty(closed.AllData()));

  TMemoryStream form;
  t->WriteFormData(form);
  form.SetPosition(0);
  TzylMemTable v;
  v.FieldDefs().Add("N", ftInteger);
  v.FieldDefs().Add("Name", ftString, 10);
  v.SetFormFormat(&f);
  v.SetStoreDataOnForm(true);
  // The data is read while the table is closed and appears as records once it is opened. The
  // fields are defined by hand above because the format writes no definition.
  v.ReadFormData(form);
  v.Open();
  EXPECT_EQ(TableRows(v), TableRows(*t));
}

TEST(StreamFormat, PersistentFileWithBackup) {
  TTempDir dir;
  TzylCSVStreamFormat f;
  const std::string file = dir.File("table.csv");
  auto make = [&] {
    auto t = std::make_unique<TzylMemTable>();
    t->FieldDefs().Add("N", ftInteger);
    t->SetPersistentFormat(&f);
    t->SetPersistentFile(file);
    t->SetPersistentBackup(true);
    t->SetPersistentBackupExt(".bak");
    t->SetPersistent(true);
    return t;
  };
  auto t = make();
  t->Open();
  EXPECT_FALSE(t->Exists());
  t->AppendRecord({1});
  t->Close();
  ASSERT_TRUE(t->Exists());
  // No file of this name may remain beside the data once the close is done.
  EXPECT_FALSE(fs::exists(dir.File("table.$$$")));
  t->Open();
  EXPECT_EQ(t->RecordCount(), 1);
  t->AppendRecord({2});
  t->Close();
  const std::string second = ReadFile(file);
  // The backup is the file as it was before the second close. Both hold the same definition and
  // header lines, so they differ by exactly the one record added.
  EXPECT_EQ(LineCount(ReadFile(dir.File("table.bak"))) + 1, LineCount(second));

  auto u = make();
  u->Open();
  EXPECT_EQ(u->RecordCount(), 2);
  u->SavePersistent();
  EXPECT_TRUE(u->PersistentSaved());
  u->AppendRecord({3});
  u->Close();  // written once per load/close cycle: the second save does nothing
  // Saving the same two records gives the same bytes as before, and record 3, added after
  // SavePersistent, does not reach the file.
  EXPECT_EQ(ReadFile(file), second);
}
