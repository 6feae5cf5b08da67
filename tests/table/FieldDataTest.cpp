/*
 * Checks how field values get into a stored record and come back out of it. Most tests set a value
 * through a field, a stream or a positional append, then read it back through the field. Some go
 * below that: they take a record with RecordAt and write it with PopulateField, or inspect the
 * slot that GetFieldPointer returns. Such a slot starts with an indicator byte and the value
 * follows it. After a direct write to the store the tests call Refresh before they read through
 * the fields.
 */
#include <cstring>

#include "TableFixture.h"

using namespace zyl;

TEST_F(TableTest, PopulateFieldWritesEveryListedType) {
  TzylMemTable t;
  // Each row gives a value to write and the text it must read back as; an empty text marks a value
  // checked on its own further down. "abcdefg" in a string of 5 becomes "abcde". The wide size
  // counts characters, not bytes: 4 keeps "žluť", which takes 6 bytes in UTF-8. The two large
  // numbers exceed the signed 32-bit range, so a write through a plain int would show.
  struct Def {
    const char* name;
    TFieldType type;
    int size;
    Variant value;
    std::string text;
  } defs[] = {
      {"S", ftString, 5, "abcdefg", "abcde"},
      {"W", ftWideString, 4, "žluťoučký", "žluť"},
      {"I", ftInteger, 0, 42, "42"},
      {"SI", ftSmallint, 0, -7, "-7"},
      {"B", ftBoolean, 0, true, "True"},
      {"F", ftFloat, 0, 2.5, "2.5"},
      {"L", ftLargeint, 0, int64_t{1} << 40, "1099511627776"},
      {"LW", ftLongWord, 0, int64_t{4000000000}, "4000000000"},
      {"D", ftDate, 0, Variant::FromDateTime(EncodeDate(2020, 2, 29)), ""},
      {"E", ftExtended, 0, 0.1, "0.1"},
  };
  for (const auto& d : defs) t.FieldDefs().Add(d.name, d.type, d.size);
  t.FieldDefs().Add("M", ftMemo);
  t.Open();
  // Posts a record without any values, only so that PopulateField has a stored record to write
  // into.
  t.Append();
  t.Post();
  PzylRecord rec = t.Common()->RecordAt(0);
  for (const auto& d : defs) t.PopulateField(rec, t.FieldByName(d.name), d.value);
  t.Refresh();
  for (const auto& d : defs) {
    if (d.text.empty()) continue;
    SCOPED_TRACE(d.name);
    EXPECT_EQ(t.FieldByName(d.name)->AsString(), d.text);
  }
  EXPECT_EQ(t.FieldByName("D")->AsDateTime(), EncodeDate(2020, 2, 29));
  try {
    // Memo is a type PopulateField refuses; the message gives the type as its number.
    t.PopulateField(rec, t.FieldByName("M"), "text");
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "PopulateField:  Datatype 16 not supported.");
  }
  // Empty means an unassigned value (present, no bytes); null means null.
  t.PopulateField(rec, t.FieldByName("I"), Unassigned());
  t.PopulateField(rec, t.FieldByName("F"), Null());
  t.Refresh();
  // The 42 written earlier must not show through: an unassigned value reads as 0 but is not null.
  EXPECT_FALSE(t.FieldByName("I")->IsNull());
  EXPECT_EQ(t.FieldByName("I")->AsInteger(), 0);
  EXPECT_TRUE(t.FieldByName("F")->IsNull());
}

TEST_F(TableTest, InlineTextIsCutToItsSize) {
  TzylMemTable t;
  t.FieldDefs().Add("S", ftString, 20);
  t.Open();
  t.AppendRecord({std::string(30, 'q')});
  EXPECT_EQ(t.FieldByName("S")->AsString(), std::string(20, 'q'));
}

// GetValue reads a text into the caller's string as AsString would, in place: the string
// keeps its room from record to record; null leaves it empty.
TEST_F(TableTest, TextIsReadIntoAKeptString) {
  TzylMemTable t;
  t.FieldDefs().Add("S", ftString, 20);
  t.FieldDefs().Add("W", ftWideString, 8);
  t.Open();
  t.AppendRecord({std::string("a fairly long text!"), std::string("žluťoučký")});
  t.AppendRecord({std::string("short"), Null()});
  const auto* s = static_cast<const TStringField*>(t.FieldByName("S"));
  const auto* w = static_cast<const TStringField*>(t.FieldByName("W"));
  std::string text = "stale";
  t.First();
  ASSERT_TRUE(s->GetValue(text));
  EXPECT_EQ(text, "a fairly long text!");
  // Taken once the longest text, 19 bytes, is in. The wide text is cut to 8 characters, 11 bytes,
  // so each later read fits in the same room and the pointer must stay the same.
  const char* room = text.data();
  ASSERT_TRUE(w->GetValue(text));
  EXPECT_EQ(text, w->AsString());
  t.Next();
  ASSERT_TRUE(s->GetValue(text));
  EXPECT_EQ(text, "short");
  EXPECT_EQ(text.data(), room);  // no new allocation for a shorter text
  EXPECT_FALSE(w->GetValue(text));
  EXPECT_TRUE(text.empty());
}

TEST_F(TableTest, EmptyBufferMarksNullAndKeepsPayload) {
  TzylMemTable t;
  t.FieldDefs().Add("I", ftInteger);
  t.Open();
  t.AppendRecord({77});
  t.Edit();
  // Empty data sets the null indicator and does not touch the value bytes.
  t.FieldByName("I")->SetData({});
  t.Post();
  // The value starts at slot + 1 and still holds 77, so code reading a slot directly has to test
  // the indicator first; the bytes alone don't reveal a null.
  const uint8_t* slot = t.Common()->GetFieldPointer(t.Common()->RecordAt(0), t.FieldByName("I"));
  EXPECT_EQ(slot[0], zylIndicatorNullModified);
  EXPECT_EQ(LoadI32(slot + 1), 77);
  EXPECT_TRUE(t.FieldByName("I")->IsNull());
}

TEST_F(TableTest, BlobStreams) {
  auto t = OpenTable({{"a", 1, 0}});
  TField* notes = t->FieldByName("Notes");
  EXPECT_EQ(t->CreateBlobStream(notes, bmRead)->Size(), 0);
  // The table is in browse state here. The same call works after Edit below.
  EXPECT_THROW(t->CreateBlobStream(notes, bmWrite), EDatabaseError);
  t->Edit();
  {
    // The inner block destroys the stream before Post runs.
    auto s = t->CreateBlobStream(notes, bmWrite);
    s->WriteBuffer("hello", 5);
  }
  t->Post();
  EXPECT_EQ(notes->AsString(), "hello");
  t->Edit();
  // The returned stream is a temporary that dies at the end of this statement. Opening for writing
  // drops the old "hello", so with nothing written the field ends up null.
  t->CreateBlobStream(notes, bmWrite);  // opened for writing and closed untouched
  t->Post();
  EXPECT_TRUE(notes->IsNull());
}

TEST_F(TableTest, BlobCompressionEvents) {
  auto t = OpenTable({{"a", 1, 0}});
  // Reversing the bytes stands in for compression: it is easy to undo and makes packed data differ
  // from plain, "abc" becoming "cba".
  t->SetOnCompressBlobStream([](TDataSet*, TStream& plain, TStream& packed) {
    plain.SetPosition(0);
    std::string s(static_cast<size_t>(plain.Size()), '\0');
    plain.ReadBuffer(s.data(), plain.Size());
    std::reverse(s.begin(), s.end());
    packed.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
  });
  t->SetOnDecompressBlobStream([](TDataSet*, TStream& packed, TStream& plain) {
    std::string s(static_cast<size_t>(packed.Size()), '\0');
    packed.ReadBuffer(s.data(), packed.Size());
    std::reverse(s.begin(), s.end());
    plain.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
  });
  t->Edit();
  t->FieldByName("Notes")->SetAsString("abc");
  t->Post();
  PzylRecord rec = t->Common()->RecordAt(0);
  const uint8_t* slot = t->Common()->GetFieldPointer(rec, t->FieldByName("Notes"));
  // Looks at the stored block itself. Reading through the field alone could not tell whether the
  // events ran, as two skipped events would give "abc" as well.
  EXPECT_EQ(std::memcmp(TzylCommon::BlockData(TzylCommon::GetBlock(slot)), "cba", 3), 0);
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "abc");
  // A compressor that produces nothing leaves the field null.
  t->SetOnCompressBlobStream([](TDataSet*, TStream&, TStream&) {});
  t->Edit();
  t->FieldByName("Notes")->SetAsString("gone");
  t->Post();
  EXPECT_TRUE(t->FieldByName("Notes")->IsNull());
}

TEST_F(TableTest, CalculatedFieldsAreComputedOnFetch) {
  TzylMemTable t;
  auto* qty = new TIntegerField(&t);
  // The fields are created by hand because Twice needs the kind fkCalculated. AppendRecord then
  // takes a value for Qty alone, and 21 makes the handler compute 42.
  qty->SetFieldName("Qty");
  qty->SetDataSet(&t);
  auto* twice = new TIntegerField(&t);
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&t);
  t.SetOnCalcFields([&](TDataSet*) { twice->SetAsInteger(qty->AsInteger() * 2); });
  t.Open();
  t.AppendRecord({21});
  t.First();
  EXPECT_EQ(twice->AsInteger(), 42);
  t.SetIndexFieldNames("Twice");
  EXPECT_TRUE(t.RecalcOnIndex());
}

TEST_F(TableTest, ModifiedMarks) {
  auto t = OpenTable({{"a", 1, 0}});
  t->Edit();
  t->FieldByName("Qty")->SetAsInteger(2);
  // FieldNo counts from 1, IsFieldModified from 0.
  int qtyIndex = t->FieldByName("Qty")->FieldNo() - 1;
  EXPECT_TRUE(t->IsFieldModified(qtyIndex));
  EXPECT_TRUE(t->GetRecordFieldModified(t->FieldByName("Qty"), false));
  EXPECT_FALSE(t->GetRecordFieldModified(t->FieldByName("Born"), false));
  t->Post();
  // Two marks with different lives: the one for the running edit ends with Post, while the one
  // kept with the record survives it until SetRecordFieldModified clears it.
  EXPECT_FALSE(t->IsFieldModified(qtyIndex));
  EXPECT_TRUE(t->GetRecordFieldModified(t->FieldByName("Qty"), false));
  t->SetRecordFieldModified(t->FieldByName("Qty"), false);
  EXPECT_FALSE(t->GetRecordFieldModified(t->FieldByName("Qty"), false));
  try {
    t->IsFieldModified(99);
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.Message(), "Out of range (99)");
  }
}

TEST_F(TableTest, FastAppendAndRecordIdentifiers) {
  auto t = OpenTable();
  t->AddIndex("ByName", "Name", {});
  t->FastAppendRecord({Null(), "zed", 3, 1.0, Null(), false, Null(), 0.0, "extra"});
  t->FastAppendRecord({Null(), "amy", 4});
  EXPECT_EQ(t->RecordCount(), 2);  // the row-order index has both at once
  t->SetIndexName("ByName");
  EXPECT_EQ(t->RecordCount(), 0);  // the sorted index waits for an update
  t->Indexes()->MarkAllDirty();
  t->UpdateIndexes();
  EXPECT_EQ(Walk(*t), (std::vector<std::string>{"amy", "zed"}));
  t->First();
  // Identifiers follow the order of appending and start at 0: "zed" came first and has 0, "amy"
  // has 1, although "amy" is first in the sorted view.
  EXPECT_EQ(t->RecordID(), 1);
  EXPECT_EQ(t->UniqueRecordID(), 1);
  t->SetRecordTag(77);
  t->Refresh();
  EXPECT_EQ(t->RecordTag(), 77);
  EXPECT_EQ(t->UpdateStatus(), usInserted);
}

TEST_F(TableTest, FastAppendRecoversFromABadValue) {
  auto t = OpenTable();
  EXPECT_THROW(t->FastAppendRecord({Null(), "x", "not a number"}), Exception);
  // The third value cannot be converted to an integer. The failed append must leave no insert
  // state, no override buffer and no half-filled record, and the next append has to work.
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->OverrideActiveRecordBuffer(), nullptr);
  EXPECT_EQ(t->RecordCount(), 0);
  t->FastAppendRecord({Null(), "ok", 1});
  EXPECT_EQ(t->RecordCount(), 1);
}

TEST_F(TableTest, IdentifiersNeedACurrentRecord) {
  auto t = OpenTable();
  try {
    // The table is empty, so there is no record to identify. Reading the identifier and setting
    // the tag both raise an error.
    t->RecordID();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_EQ(e.Message(), "No current record.");
  }
  EXPECT_THROW(t->SetRecordTag(1), EMemTableError);
}
