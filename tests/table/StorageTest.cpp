// Record layout and the store, seen through a table.
#include "TableFixture.h"

namespace {
int Ofs(TzylMemTable& t, const char* name) {
  return t.Common()->GetFieldDataOffset(t.FieldByName(name));
}
uint8_t Flags(TzylMemTable& t, const char* name) {
  // FieldNo counts from 1 while the flags are indexed from 0.
  return t.Common()->FieldFlags(t.FieldByName(name)->FieldNo() - 1);
}
}  // namespace

// Text of 12 characters stays inside the record under all three settings. At 13 it moves out of
// line unless the setting is mtpfFast, and mtpfSmall compresses it as well. Fixed wide text stays
// inline even at 40 characters, and a blob is out of line whatever the setting.
TEST(Storage, TextRuleByPerformance) {
  for (TzylPerformance p : {mtpfFast, mtpfBalanced, mtpfSmall}) {
    TzylMemTable t;
    t.SetPerformance(p);
    t.FieldDefs().Add("S12", ftString, 12);
    t.FieldDefs().Add("S13", ftString, 13);
    t.FieldDefs().Add("W", ftFixedWideChar, 40);
    t.FieldDefs().Add("B", ftBlob);
    t.Open();
    SCOPED_TRACE(p);
    EXPECT_EQ(Flags(t, "S12") & zylFieldVarLength, 0);
    EXPECT_EQ((Flags(t, "S13") & zylFieldVarLength) != 0, p != mtpfFast);
    EXPECT_EQ((Flags(t, "S13") & zylFieldCompressed) != 0, p == mtpfSmall);
    EXPECT_EQ(Flags(t, "W") & zylFieldVarLength, 0);
    EXPECT_NE(Flags(t, "B") & zylFieldVarLength, 0);
    EXPECT_GE(Ofs(t, "B"), t.Common()->StartVarLength());
  }
}

TEST(Storage, LayoutRegionsFollowEachOther) {
  TzylMemTable t;
  t.SetPerformance(mtpfBalanced);
  t.FieldDefs().Add("A", ftInteger);
  t.FieldDefs().Add("S", ftString, 5);
  t.FieldDefs().Add("L", ftString, 40);
  t.SetAttachMaxCount(3);
  t.Open();
  TzylCommon* c = t.Common();
  EXPECT_EQ(Ofs(t, "A"), 0);
  EXPECT_EQ(Ofs(t, "S"), 5);  // 1 + 4
  // S starts at 5 and takes one extra byte plus 6 for its five characters, so the calculated area
  // begins at 12.
  EXPECT_EQ(c->StartCalculated(), 5 + 1 + 6);
  // Room is reserved for the maximum number of attached tables, 3 * 24 = 72 bytes, although just
  // one table is open.
  EXPECT_EQ(c->BookmarkArraySize(), 3 * 24);
  EXPECT_EQ(c->StartVarLength(), c->StartBookmarks() + 72);
  EXPECT_EQ(Ofs(t, "L"), c->StartVarLength());
  // L adds 9 bytes to the record despite its declared 40 characters, since its value lives in a
  // separate block.
  EXPECT_EQ(c->DataRecordSize(), c->StartVarLength() + 9);
  // The table that owns the store counts as attached to it.
  EXPECT_EQ(t.AttachCount(), 1);
}

TEST(Storage, AllOutOfLineTableHasEmptyFixedArea) {
  TzylMemTable t;
  t.FieldDefs().Add("M", ftMemo);
  t.FieldDefs().Add("B", ftBlob);
  t.Open();
  // Both fields are out of line, so nothing precedes the calculated area.
  EXPECT_EQ(t.Common()->StartCalculated(), 0);
}

TEST(Storage, ArrayOfStructuresFlattens) {
  TzylMemTable t;
  TFieldDef* arr = t.FieldDefs().Add("Arr", ftArray, 3);
  TFieldDef* elem = arr->ChildDefs().Add("Elem", ftADT);
  elem->ChildDefs().Add("X", ftInteger);
  elem->ChildDefs().Add("Y", ftString, 4);
  t.Open();
  // One entry for the array, then three per element: the structure itself, X and Y, which makes
  // 10.
  EXPECT_EQ(t.FieldDefList().Count(), 1 + 3 * 3);
  t.Append();
  t.FieldByName("Arr[1].Y")->SetAsString("ab");
  t.FieldByName("Arr[2].X")->SetAsInteger(7);
  t.Post();
  EXPECT_EQ(t.FieldByName("Arr[1].Y")->AsString(), "ab");
  EXPECT_EQ(t.FieldByName("Arr[2].X")->AsInteger(), 7);
  // Elements are named from 0, and one that was not written stays null after the post.
  EXPECT_TRUE(t.FieldByName("Arr[0].X")->IsNull());
}

TEST(Storage, UnsupportedTypeIsRefused) {
  TzylMemTable t;
  t.FieldDefs().Add("V", ftVariant);
  try {
    t.Open();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_NE(e.Message().find("Datatype 32 not supported."), std::string::npos);
  }
}

TEST(Storage, FreeSlotsAreReusedLastFreedFirst) {
  TzylMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.Open();
  // Returns the record ID, which names the slot taken; it relies on the cursor standing on the new
  // record after Post.
  auto add = [&](int v) {
    t.Append();
    t.FieldByName("N")->SetAsInteger(v);
    t.Post();
    EXPECT_TRUE(IsIntact(t));
    return t.RecordID();
  };
  add(0);
  add(1);
  add(2);
  t.SetRecNo(2);
  t.Delete();
  // Deleting row 2 freed slot 1, and the next record takes it. The unique ID does not go back: it
  // moves on to 3.
  EXPECT_EQ(add(3), 1);
  EXPECT_EQ(t.UniqueRecordID(), 3);
  EXPECT_EQ(t.Common()->RecordCount(), 3);
  t.First();
  t.Delete();  // position 0
  t.Last();
  t.Delete();  // the record now at position 1 (id 1)
  EXPECT_TRUE(IsIntact(t));
  // Slot 0 was freed first and slot 1 after it, so the next two records get 1 and then 0.
  EXPECT_EQ(add(4), 1);
  EXPECT_EQ(add(5), 0);
}

TEST(Storage, EmptyingRestartsCounters) {
  TzylMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.Open();
  for (int i = 0; i < 3; ++i) t.AppendRecord({i});
  intptr_t data = t.Common()->DataID();
  t.EmptyTable();
  EXPECT_TRUE(IsIntact(t));
  // A changed DataID tells that the contents were replaced.
  EXPECT_NE(t.Common()->DataID(), data);
  t.AppendRecord({9});
  EXPECT_EQ(t.RecordID(), 0);
  EXPECT_EQ(t.UniqueRecordID(), 0);
}

TEST(Storage, LocaleAndAutoIncProperties) {
  TzylMemTable t;
  t.SetAutoIncMinValue(100);
  // The maximum holds the last number used, so it starts one below the minimum and the first
  // generated value is 100.
  EXPECT_EQ(t.Common()->AutoIncMax(), 99);
  t.SetLocaleID(1033);
  // The locale packs its parts: 1033 = 1 * 1024 + 9, sublanguage 1 and language 9. The sort ID
  // starts at bit 16, hence the 65536 below.
  EXPECT_EQ(t.LanguageID(), 9);
  EXPECT_EQ(t.SubLanguageID(), 1);
  EXPECT_EQ(t.SortID(), 0);
  t.SetSortID(1);
  EXPECT_EQ(t.LocaleID(), 1033 + 65536);
  TzylMemTable fresh;
  fresh.SetSubLanguageID(2);
  EXPECT_EQ(fresh.LocaleID(), 2048);
  EXPECT_THROW(t.SetAttachMaxCount(0), ERangeError);
}

TEST(Storage, OutOfLineValuesAndCompression) {
  TzylMemTable t;
  t.SetPerformance(mtpfSmall);
  t.FieldDefs().Add("S", ftString, 40);
  t.Open();
  t.Append();
  t.FieldByName("S")->SetAsString("abc");
  t.Post();
  PzylRecord stored = t.Common()->RecordAt(0);
  const uint8_t* slot = t.Common()->GetFieldPointer(stored, t.FieldByName("S"));
  PzylVarLength block = TzylCommon::GetBlock(slot);
  ASSERT_NE(block, nullptr);
  // The block is sized by the value, three characters and one more byte, not by the declared 40.
  EXPECT_EQ(TzylCommon::BlockLength(block), 4u);
  // The fetched buffer holds no block; the value comes from the stored record.
  t.First();
  EXPECT_EQ(t.FieldByName("S")->AsString(), "abc");
}

TEST(Storage, CompressionHooksServeEveryAccess) {
  TzylMemTable t;
  t.SetPerformance(mtpfSmall);
  t.FieldDefs().Add("S", ftString, 40);
  int compressCalls = 0;
  // A reversible transformation: every byte is xor-ed.
  auto xorBytes = [&](TDataSet*, TField*, std::span<const uint8_t> in, int& size,
                      std::vector<uint8_t>& out) {
    // Counts both directions, because the same function is set as both hooks; applying the xor
    // twice gives the bytes back.
    ++compressCalls;
    // The first size bytes of the input are the value, so the copy stops there.
    out.assign(in.begin(), in.begin() + size);
    for (auto& b : out) b ^= 0x5A;
  };
  t.SetOnCompressField(xorBytes);
  t.SetOnDecompressField(xorBytes);
  t.Open();
  t.AppendRecord({"hello"});
  t.AppendRecord({"abc"});
  t.First();
  EXPECT_EQ(t.FieldByName("S")->AsString(), "hello");
  // The index must order by decompressed text. As stored, 'h' is 0x68 ^ 0x5A = 0x32 and 'a' is
  // 0x61 ^ 0x5A = 0x3B, so comparing raw bytes would put "hello" first.
  t.SetIndexFieldNames("S");
  t.First();
  EXPECT_EQ(t.FieldByName("S")->AsString(), "abc");
  EXPECT_GT(compressCalls, 2);
}
