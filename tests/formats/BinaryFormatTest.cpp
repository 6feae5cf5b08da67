// The binary stream format: the round-trip table, fixed bytes, record versions with their
// statuses, the delta rules, streams of every earlier version built from the grammar,
// AllData and CommaText, and the compressed container.
#include <functional>

#include "RoundTripTable.h"
#include "compression/zylCompress.h"
#include "formats/zylMemBinaryStreamFormat.h"
#include "formats/zylTaggedValues.h"

using namespace zyl;

namespace {
// Gives two hexadecimal digits per byte. The loop variable is unsigned, so a byte above 7F is not
// sign-extended into a negative number before IntToHex sees it.
std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += IntToHex(c, 2);
  return out;
}

// Every position of the store with its version chain: per version its status and the exact
// texts of its fields, newest first.
std::vector<std::string> StoreChains(TzylCustomMemTable& t) {
  std::vector<std::string> out;
  TzylCommon* store = t.Common();
  for (intptr_t i = 0; i < store->RecordCount(); ++i) {
    std::string chain;
    for (PzylRecord v = store->RecordAt(i); v; v = v->PrevRecordVersion) {
      // While the scope lives, the fields read from v instead of the cursor's record, so ExactText
      // also gives the values of older versions.
      TzylOverrideRecordScope scope(t, v);
      chain += "[" + std::to_string(static_cast<int>(v->UpdateStatus));
      for (TField* f : t.Fields()) chain += " " + ExactText(f);
      chain += "]";
    }
    // A position that holds no record leaves the chain empty and is skipped, so the result has one
    // entry per stored record, deleted ones included.
    if (!chain.empty()) out.push_back(chain);
  }
  return out;
}

// Builds a stream of an earlier version from the grammar.
struct TLegacyStream {
  int Version;
  // Has to be cleared before BeginRecords, which reads it; from version 200 on an empty index list
  // is then written. The index written otherwise refers to a field called Name.
  bool WithIndex = true;
  // Declared ahead of W, because members are initialized in declaration order and W is bound to
  // this stream.
  TStringStream Stream;
  TzylTaggedWriter W{Stream, 0};
  // Writes the signature and the version and leaves the field list open. Calls then have to follow
  // the grammar: Field for each column, BeginRecords once, then BeginRecord, a Null and a value
  // per column and EndRecord for each record, and Finish at the end.
  explicit TLegacyStream(int version) : Version(version) {
    W.WriteRaw("TPF0", 4);
    // A version 100 stream carries no version number: the field list follows the signature
    // directly.
    if (version != 100) W.WriteInteger(version);
    W.WriteListBegin();
  }
  void Field(const std::string& name, const std::string& type, int size) {
    W.WriteString(name);
    W.WriteString(type);
    W.WriteInteger(size);
    W.WriteString(name + " label");
    W.WriteString("");
    W.WriteInteger(12);
    W.WriteBoolean(false);
    W.WriteBoolean(false);
    // Version 250 has the first of these two strings but not the second, which is why one test is
    // >= and the other >.
    if (Version >= 250) W.WriteString("Data");
    if (Version > 250) W.WriteString("");
  }
  // Closes the field list, writes the index list where the version has one, and leaves the record
  // list open for the records.
  void BeginRecords() {
    W.WriteListEnd();
    if (Version >= 200) {
      W.WriteListBegin();
      // Both calls belong to the return: the first closes the empty index list, the second opens
      // the record list, and the function ends there so that the list is not opened twice.
      if (!WithIndex) return W.WriteListEnd(), W.WriteListBegin();
      W.WriteString("ByName");
      W.WriteString("Name");
      W.WriteString("ByName");
      for (int i = 0; i < 4; ++i) W.WriteBoolean(false);
      W.WriteListEnd();
    }
    W.WriteListBegin();
  }
  // Before version 230 a record is just its values, with neither a list around it nor a status, so
  // the status argument is dropped.
  void BeginRecord(int status) {
    if (Version >= 230) {
      W.WriteListBegin();
      W.WriteInteger(status);
    }
  }
  // From version 249 on a flag precedes each value. After a true flag the caller must write no
  // value; in older versions a null cannot be expressed this way, so a value has to follow.
  void Null(bool null) {
    if (Version >= 249) W.WriteBoolean(null);
  }
  void EndRecord() {
    if (Version >= 230) W.WriteListEnd();
  }
  // Closes the record list. The flush has to come before DataString, or bytes still held by the
  // writer would be missing from the result.
  std::string Finish() {
    W.WriteListEnd();
    W.FlushBuffer();
    return Stream.DataString();
  }
};

std::unique_ptr<TzylMemTable> TwoFieldTable() {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("ID", ftInteger);
  t->FieldDefs().Add("Name", ftString, 20);
  t->Open();
  return t;
}
}  // namespace

TEST(BinaryRoundTrip, EveryTypeThroughBothFormatsWithOneRoutine) {
  auto source = BuildCaseTable(true);
  TzylCSVStreamFormat csv;
  ExpectRoundTrip(*source, csv);
  TzylBinaryStreamFormat binary;
  ExpectRoundTrip(*source, binary);
  // The third pass clears the saving and the loading flags together, so both sides agree that the
  // stream has no index list and no type header.
  binary.SetsfUsingIndex({});
  binary.SetsfDataTypeHeader({});
  ExpectRoundTrip(*source, binary);
}

TEST(BinaryRoundTrip, TimeStampsAndTheirOffsets) {
  TzylMemTable t;
  t.FieldDefs().Add("TS", ftTimeStamp);
  t.FieldDefs().Add("TO", ftTimeStampOffset);
  t.Open();
  t.Append();
  t.FieldByName("TS")->SetValue(Variant::FromDateTime(EncodeDate(2024, 2, 29) + 0.5));
  t.FieldByName("TO")->SetValue(Variant::FromDateTime(EncodeDate(1999, 12, 31) + 0.25));
  t.Post();
  t.AppendRecord({Null(), Null()});
  TzylBinaryStreamFormat f;
  const std::string bytes = ExpectRoundTrip(t, f);
  // The bytes are little-endian 16-bit numbers: 07E8 is 2024, then 2, 1D is 29 and 0C is 12, the
  // noon that the added 0.5 stands for. The explicit length 8 is needed because the literal
  // contains zero bytes.
  EXPECT_NE(bytes.find(std::string("\xE8\x07\x02\x00\x1D\x00\x0C\x00", 8)), std::string::npos);
}

TEST(BinaryFile, EmptyTableBytes) {
  auto t = TwoFieldTable();
  TzylBinaryStreamFormat f;
  const std::string bytes = SaveToText(*t, f);
  // Signature, version 590, the field list with "ID" first, ..., the empty index list, the
  // data type header (2 fields: Integer, String) and the empty record list.
  EXPECT_EQ(Hex(bytes.substr(0, 13)), "54504630034E02010602494406");
  // Read in order: 00 ends the field list, 01 00 is the index list, 01 opens the type header, 02
  // 02 is the count, 02 03 and 02 01 are the two types, 00 closes the header, and 01 00 is the
  // record list.
  EXPECT_EQ(Hex(bytes.substr(bytes.size() - 13)), "00010001020202030201000100");
}

// The non-ASCII cases differ in which encoding is shorter: the accented word takes 5 bytes in
// UTF-8 against 8 in UTF-16, the two ideographs 6 against 4. The 300 characters do not fit the
// one-byte length of vaString.
TEST(BinaryFile, StringTagsByContent) {
  struct TCase {
    std::string Text;
    uint8_t Tag;
  } cases[] = {{"", vaWString},
               {"abc", vaString},
               {std::string(300, 'a'), vaLString},
               {"caf\xC3\xA9", vaUTF8String},
               {"\xE6\x97\xA5\xE6\x9C\xAC", vaWString}};
  for (const auto& c : cases) {
    TStringStream s;
    {
      // The inner block ends the writer's life before the stream is read; the test relies on the
      // destructor to hand over what is still buffered.
      TzylTaggedWriter w(s, 0);
      w.WriteString(c.Text);
    }
    const std::string bytes = s.DataString();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), c.Tag) << c.Text;
    // Writing left the position at the end, so the stream is rewound before reading.
    s.SetPosition(0);
    TzylTaggedReader r(s, 0);
    EXPECT_EQ(r.ReadString(), c.Text);
  }
  TStringStream s;
  {
    TzylTaggedWriter w(s, 0);
    w.WriteString("");
  }
  // Tag 12 is vaWString, followed by a four-byte length of zero.
  EXPECT_EQ(Hex(s.DataString()), "1200000000");
}

// An empty text and a null look alike as strings; the null flag written ahead of each value is
// what keeps them apart.
TEST(BinaryFile, EmptyStringIsNotNull) {
  auto t = TwoFieldTable();
  t->AppendRecord({1, ""});
  t->AppendRecord({2, Null()});
  TzylBinaryStreamFormat f;
  auto loaded = TwoFieldTable();
  LoadFromText(*loaded, f, SaveToText(*t, f));
  loaded->First();
  EXPECT_FALSE(loaded->FieldByName("Name")->IsNull());
  loaded->Next();
  EXPECT_TRUE(loaded->FieldByName("Name")->IsNull());
}

// ---- versions and deltas

namespace {
// Leaves five store positions: ID 1 with three versions, ID 2 deleted, ID 3 untouched, ID 4
// inserted, and ID 5 inserted and then deleted. Tests below depend on these counts and on ID 5
// being last.
std::unique_ptr<TzylMemTable> PendingChanges() {
  auto t = TwoFieldTable();
  t->SetEnableVersioning(true);
  // In this mode each Post after the checkpoint keeps its own older version, so the two edits of
  // ID 1 give the chain one'', one', one.
  t->SetVersioningMode(mtvmAllSinceCheckPoint);
  t->AppendRecord({1, "one"});
  t->AppendRecord({2, "two"});
  t->AppendRecord({3, "three"});
  // Makes the first three records the baseline; what follows counts as pending change.
  t->CheckPoint();
  t->First();
  for (const char* name : {"one'", "one''"}) {
    t->Edit();
    t->FieldByName("Name")->SetAsString(name);
    t->Post();
  }
  t->Next();
  t->Delete();  // "two"
  t->AppendRecord({4, "four"});
  t->AppendRecord({5, "five"});
  t->Last();
  t->Delete();  // inserted, then deleted
  return t;
}
}  // namespace

TEST(BinaryDeltas, PendingChangesLoadWithTheSameChainsAndStatuses) {
  auto t = PendingChanges();
  const auto chains = StoreChains(*t);
  ASSERT_EQ(chains.size(), 5u);
  TzylBinaryStreamFormat f;
  f.SetsfDeltas({sfSaveDeltas, sfLoadDeltas});
  f.SetsfUsingIndex({});
  // Without this flag the record that was inserted and deleted since the checkpoint would not be
  // saved, and the chains could not be equal.
  f.SetsfDontFilterDeltas({sfSaveDontFilterDeltas});
  auto loaded = TwoFieldTable();
  loaded->SetEnableVersioning(true);
  loaded->SetVersioningMode(mtvmAllSinceCheckPoint);
  LoadFromText(*loaded, f, SaveToText(*t, f));
  EXPECT_EQ(StoreChains(*loaded), chains);
  // IDs 2 and 5. They stay in the store as deleted records, which leaves 5 - 2 = 3 visible.
  EXPECT_EQ(loaded->Common()->DeletedCount(), 2);
  EXPECT_EQ(loaded->RecordCount(), 3);  // the deleted ones are hidden

  // Left out by default: the record inserted and deleted since the checkpoint.
  f.SetsfDontFilterDeltas({});
  auto filtered = TwoFieldTable();
  // No versioning mode is set here, yet the three versions of ID 1 are still expected: the chain
  // comes from the stream, not from edits on this table.
  filtered->SetEnableVersioning(true);
  LoadFromText(*filtered, f, SaveToText(*t, f));
  auto expected = chains;
  // The last chain is ID 5, the only one that the default filter leaves out.
  expected.pop_back();
  EXPECT_EQ(StoreChains(*filtered), expected);

  // Undo on the loaded table walks back through the loaded versions.
  ASSERT_TRUE(loaded->Locate("ID", 1, {}));
  // Takes ID 1 from its newest version, one'', back to the middle one.
  loaded->Undo();
  ASSERT_TRUE(loaded->Locate("ID", 1, {}));
  EXPECT_EQ(loaded->FieldByName("Name")->AsString(), "one'");
}

TEST(BinaryDeltas, WithoutDeltasOnlyTheCurrentVersion) {
  auto t = PendingChanges();
  TzylBinaryStreamFormat f;
  f.SetsfUsingIndex({});
  auto loaded = TwoFieldTable();
  LoadFromText(*loaded, f, SaveToText(*t, f));
  // StoreChains writes one opening bracket per version, so a count of one means that no older
  // version was loaded.
  for (const std::string& chain : StoreChains(*loaded))
    EXPECT_EQ(std::count(chain.begin(), chain.end(), '['), 1) << chain;
}

// ---- loading options and earlier versions

TEST(BinaryLoad, WithoutBlobsSkipsTheBlobColumnsByTheTypeHeader) {
  auto source = BuildCaseTable(true);
  TzylBinaryStreamFormat f;
  const std::string bytes = SaveToText(*source, f);
  auto target = BuildCaseTable(true);
  target->EmptyTable();
  // The options change only after the save, so the stream still contains the definitions and the
  // blobs; just the loading side differs.
  f.SetsfDef({});
  f.SetsfBlobs({sfSaveBlobs});
  LoadFromText(*target, f, bytes);
  EXPECT_EQ(target->RecordCount(), 6);
  target->First();
  source->First();
  EXPECT_TRUE(target->FieldByName("BL")->IsNull());
  EXPECT_TRUE(target->FieldByName("M")->IsNull());
  // S and GU must come through intact, which shows that stepping over the blob values kept the
  // reader aligned with the rest of the record.
  EXPECT_EQ(target->FieldByName("S")->AsString(), source->FieldByName("S")->AsString());
  EXPECT_EQ(target->FieldByName("GU")->AsString(), source->FieldByName("GU")->AsString());
}

TEST(BinaryLoad, EveryEarlierStreamVersion) {
  // The values sit around the points where the grammar changes: index list from 200, record list
  // and status from 230, null flags from 249, extra field strings at 250 and above it, Amount as a
  // float from 400, Raw as length and bytes from 500. When a new boundary is added, add the
  // versions on both sides of it.
  for (int version : {100, 199, 229, 248, 249, 250, 399, 499, 589, 590}) {
    SCOPED_TRACE(version);
    TLegacyStream s(version);
    s.Field("ID", "Integer", 0);
    s.Field("Name", "String", 20);
    s.Field("Amount", "FMTBcd", 8);
    s.Field("Raw", "VarBytes", 8);
    s.BeginRecords();
    for (int row = 0; row < 2; ++row) {
      s.BeginRecord(row == 0 ? usUnmodified : usModified);
      s.Null(false);
      s.W.WriteInteger(row + 1);
      // The second row has a null Name only where the version can say so; older streams get the
      // text instead.
      s.Null(row == 1 && version >= 249);
      if (!(row == 1 && version >= 249)) s.W.WriteString("name");
      s.Null(false);
      // Both forms mean 12.5: currency is scaled by 10000, hence 125000.
      if (version < 400)
        s.W.WriteString("12.5");
      else
        s.W.WriteFloat(zylExtendedFromCurrency(125000));
      s.Null(false);
      if (version < 500) {
        s.W.WriteString("ab");
      } else {
        s.W.WriteInteger(2);
        s.W.WriteRaw("ab", 2);
      }
      s.EndRecord();
    }
    TzylMemTable t;
    TzylBinaryStreamFormat f;
    // The built stream has no type header, so the load must not look for one.
    f.SetsfDataTypeHeader({});
    LoadFromText(t, f, s.Finish());
    ASSERT_EQ(t.Fields().Count(), 4);
    EXPECT_EQ(t.Fields()[1]->DisplayName(), "Name label");
    EXPECT_EQ(t.IndexDefs().Count(), version >= 200 ? 1 : 0);
    ASSERT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_EQ(t.FieldByName("Amount")->AsCurrency().Scaled(), 125000);
    EXPECT_EQ(t.FieldByName("Raw")->AsBytes(), (std::vector<uint8_t>{'a', 'b'}));
    t.Next();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(t.FieldByName("Name")->IsNull(), version >= 249);
    // Before 230 the stream holds no status, so the second row loads as unmodified although
    // usModified was passed.
    EXPECT_EQ(t.UpdateStatus(), version >= 230 ? usModified : usUnmodified);
  }
}

TEST(BinaryLoad, TimeStampAsTextBefore590) {
  TzylMemTable source;
  source.FieldDefs().Add("TS", ftTimeStamp);
  source.Open();
  source.AppendRecord({Variant::FromDateTime(EncodeDate(2020, 5, 6) + 0.75)});
  TLegacyStream s(589);
  s.WithIndex = false;
  s.Field("TS", "TimeStamp", 0);
  s.BeginRecords();
  s.BeginRecord(usUnmodified);
  s.Null(false);
  // The text is taken from the field itself, so the test does not depend on one fixed date format.
  s.W.WriteString(source.Fields()[0]->AsString());
  s.EndRecord();
  TzylMemTable t;
  TzylBinaryStreamFormat f;
  f.SetsfDataTypeHeader({});
  LoadFromText(t, f, s.Finish());
  t.First();
  EXPECT_EQ(t.Fields()[0]->AsString(), source.Fields()[0]->AsString());
}

namespace {
// One record of the decoding test: per column of ID (Integer), Small (Smallint), Name
// (String 8), Amount (Float) and Seq (AutoInc), a writer of its value (none: null).
using TValueWriter = std::function<void(TzylTaggedWriter&)>;
struct TRecordCase {
  // A plain int, so that a case can also write a number that is no valid status, such as 9.
  int Status;
  std::vector<TValueWriter> Values;
  // Adds a second version with the same values and the status usUnmodified behind the first.
  bool OlderVersion = false;
};

TValueWriter Int(int v) {
  return [v](TzylTaggedWriter& w) { w.WriteInteger(v); };
}
TValueWriter Text(std::string v) {
  return [v](TzylTaggedWriter& w) { w.WriteString(v); };
}
// Writes the tag and the payload exactly as given, to produce encodings that the writer's own
// methods would not choose, such as a four-byte integer for 1.
TValueWriter Tagged(uint8_t tag, std::string payload) {
  return [=](TzylTaggedWriter& w) {
    w.WriteRaw(&tag, 1);
    w.WriteRaw(payload.data(), payload.size());
  };
}
TValueWriter Float(TzylExtendedBytes v) {
  return [v](TzylTaggedWriter& w) { w.WriteFloat(v); };
}

std::string DecodingStream(const std::vector<TRecordCase>& records, int repeat) {
  TLegacyStream s(590);
  s.WithIndex = false;
  s.Field("ID", "Integer", 0);
  s.Field("Small", "SmallInt", 0);
  s.Field("Name", "String", 8);
  s.Field("Amount", "Float", 0);
  s.Field("Seq", "AutoInc", 0);
  s.BeginRecords();
  for (int i = 0; i < repeat; ++i) {
    for (const TRecordCase& r : records) {
      s.BeginRecord(r.Status);
      for (int version = 0; version < (r.OlderVersion ? 2 : 1); ++version) {
        // BeginRecord has already written the status of the newest version; an older one follows
        // in the same list, led by its own status.
        if (version == 1) s.W.WriteInteger(usUnmodified);
        for (const TValueWriter& v : r.Values) {
          // An empty function converts to false, so it gives a true null flag and no value.
          s.Null(!v);
          if (v) v(s.W);
        }
      }
      s.EndRecord();
    }
  }
  return s.Finish();
}

// The store after a load: per position and version the status and the record's bytes,
// then the counters the load sets.
std::string LoadedStore(const std::string& bytes, bool withHandler) {
  TzylMemTable t;
  TzylBinaryStreamFormat f;
  f.SetsfDataTypeHeader({});
  // The handler changes nothing. Its presence is meant to send the load down the field-by-field
  // way, which gives the second result to compare.
  if (withHandler) t.SetOnLoadRecord([](TDataSet*, bool&) {});
  std::string out;
  try {
    LoadFromText(t, f, bytes);
  } catch (const Exception& e) {
    // A failed load is part of the result: the message comes first, then whatever records had
    // reached the store by then.
    out = "error " + e.Message() + ";";
  }
  // Reads the store rather than the cursor, so deleted records and older versions are compared
  // too, byte for byte.
  TzylCommon* store = t.Common();
  for (intptr_t i = 0; i < store->RecordCount(); ++i)
    for (PzylRecord v = store->RecordAt(i); v; v = v->PrevRecordVersion)
      out += std::to_string(static_cast<int>(v->UpdateStatus)) +
             Hex(std::string(reinterpret_cast<const char*>(v->Data),
                             static_cast<size_t>(store->DataRecordSize()))) +
             (v->PrevRecordVersion ? "<" : ";");
  return out + " autoinc " + std::to_string(store->AutoIncMax()) + " deleted " +
         std::to_string(store->DeletedCount());
}
}  // namespace

// Records are decoded in place where they hold plain values; every other encoding, a value
// the field must see itself, older versions and records across the read buffer's end go the
// field-by-field way. Both ways must leave the same bytes, statuses and counters, and the
// same error.
TEST(BinaryLoad, InPlaceDecodingLeavesWhatTheFieldByFieldReadsLeave) {
  TzylExtendedBytes inexact = zylExtendedFromDouble(1.0);
  inexact.Bytes[0] = 0x01;  // below a double's precision: rounded
  TzylExtendedBytes tiny{};
  tiny.Bytes[0] = 1;  // far below the smallest double
  // Covers the limits of plain values: the lowest SmallInt, a text that fills Name exactly, a
  // negative zero, a record of nulls only, and each of the four statuses.
  const std::vector<TRecordCase> plain = {
      {usUnmodified, {Int(5), Int(300), Text("abc"), Float(zylExtendedFromDouble(1.5)), Int(1)}},
      {usModified, {Int(100000), Int(-3), Text(""), {}, Int(500)}},
      {usInserted, {{}, {}, {}, {}, {}}},
      {usDeleted,
       {Int(-70000), Int(-32768), Text("12345678"), Float(zylExtendedFromDouble(-0.0)),
        Int(70000)}},
  };
  // Each record has something that plain decoding cannot take as it stands: a text too long for
  // Name, non-ASCII or ill-formed bytes under vaString, floats that need rounding or overflow to
  // infinity, other tags for the same type, or an older version.
  const std::vector<TRecordCase> unusual = {
      {usUnmodified, {Int(1), Int(2), Text("longer than eight"), Float(inexact), Int(3)}},
      {usUnmodified, {Int(1), Int(2), Tagged(vaString, "\x02\xC3\xA9"), Float(tiny), Int(3)}},
      {usUnmodified,
       {Int(1),
        Int(2),
        Tagged(vaString,
               "\x02\xFF"
               "a"),
        {},
        Int(3)}},
      {usUnmodified,
       {Int(1),
        Int(2),
        Text("\xC3\xBC"),
        Tagged(vaDouble, std::string("\0\0\0\0\0\0\xF0?", 8)),
        {}}},
      {usUnmodified,
       {Tagged(vaInt32, std::string("\x01\0\0\0", 4)), Int(2),
        Tagged(vaLString, std::string("\x01\0\0\0x", 5)), Float(zylExtendedFromDouble(1e308 * 10)),
        Int(3)}},
      {usModified, {Int(7), Int(8), Text("old"), {}, Int(9)}, true},
  };
  std::vector<TRecordCase> mixed = plain;
  // The ten records repeat in one stream, so the load has to switch between both ways again and
  // again without losing its place.
  mixed.insert(mixed.end(), unusual.begin(), unusual.end());
  struct TCase {
    const char* Name;
    std::string Bytes;
    // Whether the load ends without an error. In the null flag case the payload is the value 1
    // plus a stray 05, which lands where the flag of Small is due; 40000 lies above the SmallInt
    // limit of 32767.
    bool Loads;
  } cases[] = {
      {"plain records across many buffer ends", DecodingStream(plain, 2000), true},
      {"mixed with unusual ones", DecodingStream(mixed, 500), true},
      {"a SmallInt out of range",
       DecodingStream({{usUnmodified, {Int(1), Int(40000), {}, {}, {}}}}, 1), false},
      {"a record short of values", DecodingStream({{usUnmodified, {Int(1), Int(2)}}}, 1), false},
      {"a bad null flag",
       DecodingStream({{usUnmodified, {Tagged(vaInt8, "\x01\x05"), Int(2), {}, {}, {}}}}, 1),
       false},
      {"a bad status", DecodingStream({{9, {Int(1), {}, {}, {}, {}}}}, 1), false},
      {"cut inside a record", DecodingStream(plain, 3).substr(0, 260), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string store = LoadedStore(c.Bytes, false);
    // With position 0, rfind tests only the start of the text, where LoadedStore puts an error.
    // The failure message is cut to 100 characters because the dump covers thousands of records.
    EXPECT_EQ(store.rfind("error", 0) != 0, c.Loads) << store.substr(0, 100);
    EXPECT_EQ(store, LoadedStore(c.Bytes, true));
  }
}

TEST(BinaryLoad, RefusedStreamsLeaveAUsableTable) {
  // A stream without fields or records. Cut to 9 bytes it keeps the signature (4), the version (3)
  // and the opened and closed field list (2), and so ends where the index list is due.
  auto bytes = [](int version) {
    TLegacyStream s(version);
    s.BeginRecords();
    return s.Finish();
  };
  auto bogus = [] {
    TLegacyStream s(590);
    s.Field("X", "Bogus", 0);
    s.BeginRecords();
    return s.Finish();
  };
  struct TCase {
    std::string Bytes;
    std::string Message;
  } cases[] = {
      {bytes(591),
       "Newer zylMemTable binary stream version (591) cant be read by this version of the "
       "software (590)."},
      {"TPF1" + bytes(590).substr(4), "Invalid stream format"},
      {bytes(590).substr(0, 9), "Stream read error"},
      {bogus(), "Unknown field type (Bogus)"},
  };
  for (const auto& c : cases) {
    auto t = TwoFieldTable();
    t->AppendRecord({1, "kept"});
    TzylBinaryStreamFormat f;
    try {
      LoadFromText(*t, f, c.Bytes);
      ADD_FAILURE() << "loaded: " << c.Message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
    // A refused load may leave the table closed, which is accepted. If it is open it must take a
    // new record; whether the old one survived is left open, hence at least 1.
    if (t->Active()) {
      t->AppendRecord({9, "after"});
      EXPECT_GE(t->RecordCount(), 1);
    }
  }
  // An empty stream holds no table and changes nothing.
  {
    auto t = TwoFieldTable();
    t->AppendRecord({1, "kept"});
    TzylBinaryStreamFormat f;
    LoadFromText(*t, f, "");
    EXPECT_EQ(t->RecordCount(), 1);
  }
  // A load whose type-header option does not match how the stream was saved.
  auto t = TwoFieldTable();
  t->AppendRecord({1, "x"});
  TzylBinaryStreamFormat f;
  // Only the loading flag is set, so this save writes no type header; the load below then expects
  // one and must fail with a read error.
  f.SetsfDataTypeHeader({sfLoadDataTypeHeader});
  const std::string noHeader = SaveToText(*t, f);
  f.SetsfDataTypeHeader({sfSaveDataTypeHeader, sfLoadDataTypeHeader});
  EXPECT_THROW(LoadFromText(*t, f, noHeader), EReadError);
}

// ---- the table's snapshots and the compressed container

TEST(BinaryTable, AllDataAndCommaText) {
  auto source = BuildCaseTable(true);
  TzylBinaryStreamFormat f;
  source->SetAllDataFormat(&f);
  source->SetCommaTextFormat(&f);
  const Variant data = source->AllData();
  auto copy = BuildCaseTable(true);
  copy->SetAllDataFormat(&f);
  copy->SetAllData(data);
  EXPECT_EQ(TableRows(*copy), TableRows(*source));
  const std::string text = source->CommaText();
  // The signature shows that CommaText went through the binary format set above, so the receiving
  // table needs the same format before SetCommaText.
  EXPECT_EQ(text.substr(0, 4), "TPF0");
  auto other = BuildCaseTable(true);
  other->SetCommaTextFormat(&f);
  other->SetCommaText(text);
  EXPECT_EQ(TableRows(*other), TableRows(*source));
}

TEST(BinaryTable, CompressedWithTheCrcContainer) {
  auto source = BuildCaseTable(true);
  TzylBinaryStreamFormat f;
  // The two handlers are a pair: the load can only read what the save wrote if both are set.
  f.SetOnCompress([](TDataSet*, TStream& in, TStream& out) { CompressStreamWithCRC(in, out); });
  f.SetOnDeCompress([](TDataSet*, TStream& in, TStream& out) { DecompressStreamWithCRC(in, out); });
  const std::string bytes = ExpectRoundTrip(*source, f);
  EXPECT_NE(bytes.substr(0, 4), "TPF0");
  std::string damaged = bytes;
  // Flips a single bit in the middle of the container. Any exception type is accepted, since the
  // damage may show up during decompression or at the checksum.
  damaged[damaged.size() / 2] ^= 0x20;
  auto t = BuildCaseTable(true);
  EXPECT_ANY_THROW(LoadFromText(*t, f, damaged));
  // After the failed load the table must still be open and accept a new record.
  t->Append();
  t->FieldByName("S")->SetAsString("usable");
  t->Post();
}
