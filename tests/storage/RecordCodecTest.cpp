// The record codec over a store laid out from hand-made definitions, without a table:
// native values and variants written into records and read back for every type the store
// holds, in line and out of line, with the null, unassigned and modified marks, and the
// resolution of a record buffer's value to the stored record's block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/VectorDataSet.h"
#include "rtl/FMTBcd.h"
#include "rtl/SqlTimSt.h"
#include "storage/zylRecordCodec.h"

using namespace zyl;

namespace {

struct TTypeCase {
  TFieldType Type;
  int Size;
  Variant Value;
};

// One field per type the variant conversion covers, and the bytes and blob types, which
// only take native values.
const std::vector<TTypeCase>& TypeCases() {
  static const std::vector<TTypeCase> cases = {
      {ftString, 8, Variant("héllo wörld")},
      {ftString, 40, Variant("a longer text kept out of line")},
      {ftFixedChar, 4, Variant("abcd")},
      {ftWideString, 5, Variant("wide text")},
      {ftWideString, 20, Variant("wide text out of line")},
      {ftFixedWideChar, 3, Variant("xyz")},
      {ftGuid, 38, Variant("{00000000-0000-0000-0000-000000000001}")},
      {ftOraInterval, 20, Variant("+01 02:03:04")},
      {ftSmallint, 0, Variant(-1234)},
      {ftWord, 0, Variant(4321)},
      {ftInteger, 0, Variant(-2000000000)},
      {ftAutoInc, 0, Variant(77)},
      {ftShortint, 0, Variant(-5)},
      {ftByte, 0, Variant(200)},
      {ftLongWord, 0, Variant(int64_t{4000000000})},
      {ftLargeint, 0, Variant(int64_t{-9000000000000000000})},
      {ftBoolean, 0, Variant(true)},
      {ftFloat, 0, Variant(-1.5e300)},
      {ftCurrency, 0, Variant(12.5)},
      {ftSingle, 0, Variant(0.25)},
      {ftExtended, 0, Variant(3.5)},
      {ftBCD, 0, Variant(123.4567)},
      {ftFMTBcd, 0, Variant(-0.0001)},
      {ftDate, 0, Variant(45000.0)},
      {ftTime, 0, Variant(0.75)},
      {ftDateTime, 0, Variant(-693593.5)},
      {ftTimeStamp, 0, Variant(45000.5)},
      {ftTimeStampOffset, 0, Variant(45000.25)},
      {ftOraTimeStamp, 0, Variant(1.0)},
      {ftBytes, 4, Variant()},
      {ftVarBytes, 30, Variant()},
      {ftBlob, 0, Variant()},
  };
  return cases;
}

class RecordCodec : public ::testing::TestWithParam<TzylPerformance> {
 protected:
  void SetUp() override {
    int i = 0;
    for (const TTypeCase& c : TypeCases())
      Fields.FieldDefs().Add("F" + std::to_string(i++), c.Type, c.Size);
    Fields.Open();
    Store.SetPerformance(GetParam());
    Store.LayoutRecord(Fields.FieldDefs(), Fields.FieldDefs().Count(), 0);
  }
  void TearDown() override {
    for (PzylRecord r : Records) Store._InternalFreeRecord(r, true, true);
  }
  PzylRecord NewRecord() { return Records.emplace_back(Store._InternalAllocRecord()); }
  TField* Field(size_t i) { return Fields.Fields()[static_cast<int>(i)]; }
  std::vector<uint8_t> ReadBytes(PzylRecord r, size_t i, bool& present) {
    std::vector<uint8_t> buf(static_cast<size_t>(Field(i)->DataSize()) + 8, 0xEE);
    present = Codec.Read(r, Field(i), buf, nullptr);
    return buf;
  }
  // Native bytes that a field of case i would hand over: a fixed pattern, text-like
  // values NUL-terminated so that compression keeps them whole.
  std::vector<uint8_t> Pattern(size_t i) {
    // A blob's native value is its bytes: any length.
    size_t size = Field(i)->IsBlob() ? 5 : static_cast<size_t>(Field(i)->DataSize());
    std::vector<uint8_t> b(size, 0);
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>('a' + (k + i) % 26);
    if (!b.empty()) b.back() = 0;
    if (b.size() > 1 && (Field(i)->DataType() == ftWideString)) b[b.size() - 2] = 0;
    return b;
  }

  TVectorDataSet Fields;
  TzylCommon Store{nullptr};
  TzylRecordCodec Codec{Store};
  std::vector<PzylRecord> Records;
};

TEST_P(RecordCodec, NativeValuesReadBackAsWrittenForEveryType) {
  PzylRecord rec = NewRecord();
  for (size_t i = 0; i < TypeCases().size(); ++i) {
    SCOPED_TRACE(FieldTypeName(Field(i)->DataType()));
    std::vector<uint8_t> value = Pattern(i);
    Codec.Write(rec, Field(i), value, nullptr);
    EXPECT_TRUE(Store._GetRecordFieldModified(rec, Field(i)));
    EXPECT_TRUE(Store.FieldModified(static_cast<int>(i)));
    bool present = false;
    std::vector<uint8_t> back = ReadBytes(rec, i, present);
    EXPECT_TRUE(present);
    if (Field(i)->IsBlob()) continue;  // blob contents go through blob streams
    EXPECT_TRUE(std::equal(value.begin(), value.end(), back.begin()));
  }
  // Every value written, none read from another field's slot.
  for (size_t i = 0; i < TypeCases().size(); ++i) {
    if (Field(i)->IsBlob()) continue;
    bool present = false;
    std::vector<uint8_t> back = ReadBytes(rec, i, present);
    std::vector<uint8_t> value = Pattern(i);
    EXPECT_TRUE(std::equal(value.begin(), value.end(), back.begin())) << i;
  }
}

TEST_P(RecordCodec, VariantsBecomeTheNativeValueOfTheType) {
  PzylRecord rec = NewRecord();
  for (size_t i = 0; i < TypeCases().size(); ++i) {
    const TTypeCase& c = TypeCases()[i];
    if (VarIsEmpty(c.Value)) {
      // Bytes and blobs have no conversion: refused, nothing written.
      EXPECT_FALSE(Codec.WriteVariant(rec, Field(i), Variant(1), nullptr));
      EXPECT_FALSE(Store._GetRecordFieldModified(rec, Field(i)));
      continue;
    }
    EXPECT_TRUE(Codec.WriteVariant(rec, Field(i), c.Value, nullptr));
  }
  auto read = [&](size_t i) {
    bool present = false;
    std::vector<uint8_t> b = ReadBytes(rec, i, present);
    EXPECT_TRUE(present) << i;
    return b;
  };
  auto text = [&](size_t i) { return std::string(reinterpret_cast<const char*>(read(i).data())); };
  EXPECT_EQ(text(0), "héllo w");  // cut at a character boundary within 8 bytes
  EXPECT_EQ(text(1), "a longer text kept out of line");
  EXPECT_EQ(text(2), "abcd");
  std::vector<uint8_t> wide = read(3);
  EXPECT_EQ(LoadU16(wide.data()), u'w');
  EXPECT_EQ(LoadU16(wide.data() + 8), u' ');
  EXPECT_EQ(LoadU16(wide.data() + 10), 0);  // cut to 5 characters
  std::vector<uint8_t> wideLong = read(4);
  EXPECT_EQ(LoadU16(wideLong.data() + 40), 0);
  EXPECT_EQ(LoadU16(wideLong.data() + 38), u'n');  // cut to 20 characters
  EXPECT_EQ(text(6), "{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(LoadI16(read(8).data()), -1234);
  EXPECT_EQ(LoadU16(read(9).data()), 4321);
  EXPECT_EQ(LoadI32(read(10).data()), -2000000000);
  EXPECT_EQ(LoadI32(read(11).data()), 77);
  EXPECT_EQ(LoadU32(read(14).data()), 4000000000u);
  EXPECT_EQ(LoadI64(read(15).data()), int64_t{-9000000000000000000});
  EXPECT_EQ(LoadI16(read(16).data()), 1);
  EXPECT_EQ(LoadF64(read(17).data()), -1.5e300);
  EXPECT_EQ(LoadF64(read(18).data()), 12.5);
  TBcd bcd{};
  std::memcpy(&bcd, read(21).data(), sizeof bcd);
  EXPECT_EQ(BcdToStr(bcd), "123.4567");
  EXPECT_EQ(LoadI32(read(23).data()), 45000 + DateDelta);
  EXPECT_EQ(LoadI32(read(24).data()), 18 * 3600 * 1000);
  // Before 1899-12-30: day 1 of the calendar at noon.
  EXPECT_EQ(LoadF64(read(25).data()), 1.5 * MSecsPerDay);
  TSQLTimeStamp ts{};
  std::memcpy(&ts, read(26).data(), sizeof ts);
  EXPECT_EQ(ts.Hour, 12);
}

TEST_P(RecordCodec, NullEmptyAndClearedValues) {
  PzylRecord rec = NewRecord();
  for (size_t i = 0; i < TypeCases().size(); ++i) {
    SCOPED_TRACE(i);
    Codec.Write(rec, Field(i), Pattern(i), nullptr);
    uint8_t* slot = Codec.Slot(rec, Field(i));
    // Null through a native write: marked modified, no block left.
    Codec.Write(rec, Field(i), {}, nullptr);
    EXPECT_EQ(slot[0], zylIndicatorNullModified);
    bool present = true;
    ReadBytes(rec, i, present);
    EXPECT_FALSE(present);
    if (Codec.IsVarLength(Field(i))) {
      EXPECT_EQ(TzylCommon::GetBlock(slot), nullptr);
    }
    // An empty variant is present without a value; null is not present.
    EXPECT_TRUE(Codec.WriteVariant(rec, Field(i), Unassigned(), nullptr));
    EXPECT_EQ(slot[0], zylIndicatorUnassigned);
    EXPECT_TRUE(Codec.Read(rec, Field(i), {}, nullptr));
    EXPECT_TRUE(Codec.WriteVariant(rec, Field(i), Null(), nullptr));
    EXPECT_EQ(slot[0], zylIndicatorNullModified);
    EXPECT_FALSE(Codec.Read(rec, Field(i), {}, nullptr));
  }
}

TEST_P(RecordCodec, BufferWithoutBlockReadsTheStoredRecordsValue) {
  const size_t longText = 1;  // the Size-40 string
  PzylRecord stored = NewRecord();
  Codec.WriteVariant(stored, Field(longText), Variant("stored value"), nullptr);
  Store.AppendRecord(stored);
  PzylRecord buffer = NewRecord();
  Store._InternalCopyRecordData(stored, buffer);  // indicators only, as a fetch makes
  bool present = false;
  std::vector<uint8_t> b = ReadBytes(buffer, longText, present);
  EXPECT_TRUE(present);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data()), "stored value");
  if (!Codec.IsVarLength(Field(longText))) {
    Store.DeleteRecord(stored);
    return;
  }
  // Not stored and holding no block: the value cannot be found.
  buffer->RecordID = -1;
  std::vector<uint8_t> out(64);
  EXPECT_THROW(Codec.Read(buffer, Field(longText), out, nullptr), EMemTableInvalidRecord);
  EXPECT_TRUE(Codec.Read(buffer, Field(longText), {}, nullptr));
  Store.DeleteRecord(stored);
}

// A native text value fills its block unless the store compresses (mtpfSmall), which keeps
// the text and its terminator; a variant keeps its text and terminator in any mode.
TEST_P(RecordCodec, OutOfLineTextKeepsItsLengthByMode) {
  PzylRecord rec = NewRecord();
  uint8_t* slot = Codec.Slot(rec, Field(1));
  if (GetParam() == mtpfFast) {
    EXPECT_FALSE(Codec.IsVarLength(Field(1)));
    return;
  }
  std::vector<uint8_t> native(41, 0);
  std::memcpy(native.data(), "abc", 3);
  Codec.Write(slot, Field(1), native, nullptr);
  ASSERT_NE(TzylCommon::GetBlock(slot), nullptr);
  EXPECT_EQ(TzylCommon::BlockLength(TzylCommon::GetBlock(slot)),
            GetParam() == mtpfSmall ? 4u : 41u);
  Codec.WriteVariant(rec, Field(1), Variant("abc"), nullptr);
  EXPECT_EQ(TzylCommon::BlockLength(TzylCommon::GetBlock(slot)), 4u);
}

// A load's plan writes exactly what the field-by-field straight writes do: the same answer,
// the same slot bytes and the same value read back, for every type and the values at and
// past the edges of the integer ranges, in line and out of line.
TEST_P(RecordCodec, PlannedWritesMatchTheFieldByFieldWrites) {
  const std::vector<int64_t> ints = {0,
                                     -1,
                                     127,
                                     128,
                                     255,
                                     256,
                                     65535,
                                     65536,
                                     INT32_MIN,
                                     int64_t{UINT32_MAX},
                                     int64_t{UINT32_MAX} + 1,
                                     INT64_MIN};
  const std::vector<double> floats = {0.0, -1.5e300, 12.25};
  const std::vector<std::string> texts = {"", "abc", "héllo wörld, cut at a character"};
  auto sameSlot = [&](PzylRecord a, PzylRecord b, size_t i) {
    bool pa = false, pb = false;
    std::vector<uint8_t> va = ReadBytes(a, i, pa), vb = ReadBytes(b, i, pb);
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(Codec.Slot(a, Field(i))[0], Codec.Slot(b, Field(i))[0]);
    if (!Field(i)->IsBlob()) {
      EXPECT_EQ(va, vb);
    }
  };
  for (size_t i = 0; i < TypeCases().size(); ++i) {
    SCOPED_TRACE(FieldTypeName(Field(i)->DataType()));
    TzylStraightPlan plan = Codec.PlanStraight(Field(i));
    PzylRecord a = NewRecord(), b = NewRecord();
    for (int64_t v : ints) {
      EXPECT_EQ(Codec.WriteInt(a, plan, v, nullptr), Codec.WriteInt(b, Field(i), v, nullptr));
      sameSlot(a, b, i);
    }
    for (double v : floats) {
      EXPECT_EQ(Codec.WriteFloat(a, plan, v, nullptr), Codec.WriteFloat(b, Field(i), v, nullptr));
      sameSlot(a, b, i);
    }
    for (const std::string& v : texts) {
      EXPECT_EQ(Codec.WriteText(a, plan, v, nullptr), Codec.WriteText(b, Field(i), v, nullptr));
      sameSlot(a, b, i);
    }
    Store.ClearModifiedFlags();
    EXPECT_EQ(Codec.WriteNull(a, plan, nullptr), Codec.WriteNull(b, Field(i), nullptr));
    sameSlot(a, b, i);
  }
}

INSTANTIATE_TEST_SUITE_P(Performance, RecordCodec,
                         ::testing::Values(mtpfFast, mtpfBalanced, mtpfSmall));

}  // namespace
