// Copying between two memory tables: structure, mappings, limits, options, update by key,
// single records, value conversions and errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TableFixture.h"
#include "table/zylMemTable.h"

namespace {
// ID autoinc, Name string 20, Qty integer, Notes memo; rows "n1".."nN", Qty = i * 10.
std::unique_ptr<TzylMemTable> MakeSource(int rows) {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("ID", ftAutoInc);
  t->FieldDefs().Add("Name", ftString, 20);
  t->FieldDefs().Add("Qty", ftInteger);
  t->FieldDefs().Add("Notes", ftMemo);
  t->SetAttachMaxCount(4);
  t->Open();
  for (int i = 1; i <= rows; ++i) {
    // ID is left unset so that the table's counter fills it, starting at 0: the row "n3" gets ID
    // 2. The ID checks in the tests below rely on this offset of one.
    t->Append();
    t->FieldByName("Name")->SetAsString("n" + std::to_string(i));
    t->FieldByName("Qty")->SetAsInteger(i * 10);
    t->FieldByName("Notes")->SetAsString("a long note number " + std::to_string(i));
    t->Post();
  }
  return t;
}

// Reads through the table's own cursor, so records hidden by a filter are missing from the result
// and the table is left at its end. A test that needs a certain current record must move there
// again afterwards.
std::vector<std::string> Column(TDataSet& t, const std::string& field) {
  std::vector<std::string> out;
  t.First();
  for (; !t.Eof(); t.Next()) out.push_back(t.FieldByName(field)->AsString());
  return out;
}
}  // namespace

// One parameter set for LoadCases; Name becomes the last part of the test's name. A Limit of -1
// loads without a bound. ExpectComplete says whether the load met the end of the source, which is
// not the same as having copied all its records.
struct TLoadCase {
  const char* Name;
  TzylMemTableCopyTableOptions Options;
  const char* Mapping;
  int Rows, Limit;
  int ExpectCount;
  bool ExpectComplete;
  const char* NameField;  // the field that holds the source's Name afterwards
};

class LoadCases : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(LoadCases, LoadsIntoANewStructure) {
  const TLoadCase& c = GetParam();
  auto src = MakeSource(c.Rows);
  TzylMemTable dst;
  // The limit has to be in place before the load, which reads it while copying.
  dst.SetLoadLimit(c.Limit);
  dst.LoadFromDataSet(src.get(), c.Options, c.Mapping);
  EXPECT_EQ(dst.LoadCount(), c.ExpectCount);
  // Reaching the limit ends the load before it has seen the source's end. With 10 rows, a limit of
  // 10 copies all of them and still reports false, while a limit of 11 runs into the end and
  // reports true.
  EXPECT_EQ(dst.LoadedCompletely(), c.ExpectComplete);
  EXPECT_EQ(dst.RecordCount(), c.ExpectCount);
  EXPECT_EQ(dst.TableState(), mtstBrowse);
  std::vector<std::string> names = Column(dst, c.NameField);
  ASSERT_EQ(static_cast<int>(names.size()), c.ExpectCount);
  for (int i = 0; i < c.ExpectCount; ++i) EXPECT_EQ(names[i], "n" + std::to_string(i + 1));
  // Auto-increment values are copied into an empty table; the source keeps its place.
  if (dst.FindField("ID") && c.ExpectCount > 0) {
    // IDs start at 0, so 10 loaded records end with ID 9. The count check above is needed because
    // back() must not be called on an empty vector.
    EXPECT_EQ(Column(dst, "ID").back(), std::to_string(c.ExpectCount - 1));
  }
  EXPECT_TRUE(src->Active());
}

INSTANTIATE_TEST_SUITE_P(
    Copy, LoadCases,
    ::testing::Values(TLoadCase{"Whole", {mtcpoStructure}, "", 25, -1, 25, true, "Name"},
                      TLoadCase{"LimitBelowCount", {mtcpoStructure}, "", 25, 10, 10, false, "Name"},
                      TLoadCase{
                          "LimitEqualsCount", {mtcpoStructure}, "", 10, 10, 10, false, "Name"},
                      TLoadCase{"LimitAboveCount", {mtcpoStructure}, "", 10, 11, 10, true, "Name"},
                      TLoadCase{"MappingRenames",
                                {mtcpoStructure},
                                "ID=ID;Name=FullName;Qty=Qty",
                                5,
                                -1,
                                5,
                                true,
                                "FullName"},
                      TLoadCase{"EmptySource", {mtcpoStructure}, "", 0, -1, 0, true, "Name"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Copy, MappedStructureTakesTheSourceDefinition) {
  auto src = MakeSource(3);
  TzylMemTable dst;
  dst.CreateTableAs(src.get(), {}, "Name=FullName;Qty=Amount");
  // A mapping also selects: ID and Notes are not named in it, so of the source's four definitions
  // two arrive, in the order of the mapping.
  ASSERT_EQ(dst.FieldDefs().Count(), 2);
  EXPECT_EQ(dst.FieldDefs()[0]->Name(), "FullName");
  EXPECT_EQ(dst.FieldDefs()[0]->DataType(), ftString);
  EXPECT_EQ(dst.FieldDefs()[0]->Size(), 20);
  EXPECT_EQ(dst.FieldDefs()[1]->DataType(), ftInteger);
  // A mapping naming a definition the source lacks is the framework's not-found error.
  EXPECT_THROW(dst.CreateTableAs(src.get(), {}, "Nope=X"), EDatabaseError);
}

TEST(Copy, OnlyActiveFieldsDropsRenamedDefinitions) {
  auto src = MakeSource(2);
  TzylMemTable dst;
  dst.CreateTableAs(src.get(), {mtcpoOnlyActiveFields, mtcpoStringAsWideString},
                    "Name=FullName;Qty=Qty");
  // Under mtcpoOnlyActiveFields the definition that the mapping renames to FullName is dropped,
  // while Qty, mapped to its own name, stays.
  ASSERT_EQ(dst.FieldDefs().Count(), 1);
  EXPECT_EQ(dst.FieldDefs()[0]->Name(), "Qty");
  dst.CreateTableAs(src.get(), {mtcpoStringAsWideString});
  EXPECT_EQ(dst.FieldDefs().Find("Name")->DataType(), ftWideString);
}

TEST(Copy, AppendKeepsRecordsAndNumbersNewOnes) {
  auto src = MakeSource(3);
  auto dst = MakeSource(2);
  // The two old records hold IDs 0 and 1. The appended ones do not bring their own 0, 1, 2, which
  // would repeat those, but take 2, 3 and 4 from the destination's counter.
  dst->LoadFromDataSet(src.get(), {mtcpoAppend});
  EXPECT_EQ(dst->RecordCount(), 5);
  EXPECT_EQ(Column(*dst, "ID"), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(Column(*dst, "Name"), (std::vector<std::string>{"n1", "n2", "n1", "n2", "n3"}));
  // Without append the table is emptied first and the source's counter values are kept.
  dst->LoadFromDataSet(src.get(), {});
  EXPECT_EQ(Column(*dst, "ID"), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Copy, AppendWithStructureIsRefusedBeforeAnyChange) {
  auto src = MakeSource(3);
  auto dst = MakeSource(2);
  for (TzylMemTableCopyTableOptions o :
       {TzylMemTableCopyTableOptions{mtcpoAppend, mtcpoStructure},
        TzylMemTableCopyTableOptions{mtcpoAppend, mtcpoProperties}}) {
    try {
      dst->LoadFromDataSet(src.get(), o);
      FAIL() << "no error";
    } catch (const EMemTableError& e) {
      EXPECT_STREQ(e.what(), "Cannot both append and copy structure.");
    }
    // Without mtcpoAppend a load empties the table first, so finding both old records shows that
    // the options were checked before that step. The second option set then starts from the same
    // unchanged table.
    EXPECT_EQ(dst->RecordCount(), 2);
    EXPECT_EQ(dst->TableState(), mtstBrowse);
  }
}

TEST(Copy, LoadRestoresFilterAndClosesADataSetItOpened) {
  // An attached table keeps the store's records when closed, so it can stand for a closed
  // source and a closed destination.
  auto owner = MakeSource(4);
  TzylMemTable view;
  view.SetAttachedTo(owner.get());
  auto dst = MakeSource(0);
  dst->SetFilter("Qty > 20");
  dst->SetFiltered(true);
  // The view is closed here: the load opens it, reads the owner's four records through it and
  // closes it again.
  dst->LoadFromDataSet(&view, {});
  EXPECT_FALSE(view.Active());
  EXPECT_TRUE(dst->Filtered());
  // The destination's filter does not hold records back during the load. All four are stored, and
  // n1 and n2 (Qty 10 and 20) are merely hidden until the filter is switched off below.
  EXPECT_EQ(Column(*dst, "Name"), (std::vector<std::string>{"n3", "n4"}));
  dst->SetFiltered(false);
  EXPECT_EQ(dst->RecordCount(), 4);

  auto target = MakeSource(0);
  TzylMemTable targetView;
  targetView.SetAttachedTo(target.get());
  dst->SetSaveLimit(3);
  dst->SaveToDataSet(&targetView, {});
  EXPECT_EQ(dst->SaveCount(), 3);
  // A save reports through LoadedCompletely too: it stopped at 3 of 4 records, so the end was not
  // reached.
  EXPECT_FALSE(dst->LoadedCompletely());
  EXPECT_FALSE(targetView.Active());
  // The records are read through target, because the attached view was closed again and the store
  // belongs to target.
  EXPECT_EQ(Column(*target, "Name"), (std::vector<std::string>{"n1", "n2", "n3"}));
  EXPECT_EQ(Column(*target, "Notes")[2], "a long note number 3");
}

TEST(Copy, EventsSkipAndRejectRecords) {
  auto src = MakeSource(4);
  auto dst = MakeSource(0);
  std::vector<int> fieldsSaved;
  src->SetOnSaveRecord(
      [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("Qty")->AsInteger() != 20; });
  src->SetOnSaveField([&](TDataSet*, int no, TField*) { fieldsSaved.push_back(no); });
  src->SaveToDataSet(dst.get(), {});
  EXPECT_EQ(Column(*dst, "Name"), (std::vector<std::string>{"n1", "n3", "n4"}));
  // The field event does not run for the record that was turned down: 3 accepted records with 4
  // fields make 12 calls.
  EXPECT_EQ(fieldsSaved.size(), 3u * 4u);

  auto into = MakeSource(0);
  into->SetOnLoadRecord(
      [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("Qty")->AsInteger() > 20; });
  into->LoadFromDataSet(src.get(), {});
  EXPECT_EQ(Column(*into, "Name"), (std::vector<std::string>{"n3", "n4"}));
  // Rejected records do not count: of Qty 10, 20, 30 and 40 only the last two pass the test for
  // more than 20.
  EXPECT_EQ(into->LoadCount(), 2);
}

TEST(Copy, FieldErrorsAreIgnoredOrEndTheCopyWithNothingHalfWritten) {
  TzylMemTable src;
  src.FieldDefs().Add("Name", ftString, 10);
  src.FieldDefs().Add("Qty", ftString, 10);
  src.Open();
  src.AppendRecord({Variant("a"), Variant("1")});
  // "xyz" cannot become an integer, so this middle record fails on Qty, with one good record
  // before it and one after it.
  src.AppendRecord({Variant("b"), Variant("xyz")});
  src.AppendRecord({Variant("c"), Variant("3")});
  auto dst = MakeSource(0);

  dst->LoadFromDataSet(&src, {mtcpoIgnoreErrors});
  // With mtcpoIgnoreErrors the failing field does not cost the record: "b" is still stored and
  // counted.
  EXPECT_EQ(dst->LoadCount(), 3);
  EXPECT_EQ(Column(*dst, "Qty"), (std::vector<std::string>{"1", "", "3"}));

  EXPECT_THROW(dst->LoadFromDataSet(&src, {}), Exception);
  EXPECT_EQ(dst->State(), dsBrowse);
  EXPECT_EQ(dst->TableState(), mtstBrowse);
  // This load emptied the table, posted "a" and threw on "b". The unfinished record is cancelled,
  // what was posted before stays, and "c" is never reached.
  EXPECT_EQ(Column(*dst, "Name"), (std::vector<std::string>{"a"}));
  // Appending once more proves that the table is usable after the error, with no edit or copy
  // state left over.
  dst->AppendRecord({Variant(), Variant("z"), Variant(9)});
  EXPECT_EQ(dst->RecordCount(), 2);
}

// Values of the same field class are copied as native bytes; the destination field's rules
// still apply: OnValidate sees each value, OnChange runs, and a read-only field refuses a
// copy that is not a load.
TEST(Copy, NativeCopiesKeepTheDestinationFieldsRules) {
  auto src = MakeSource(3);
  auto dst = MakeSource(0);
  std::vector<std::string> validated, changed;
  dst->FieldByName("Qty")->SetOnValidate([&](TField* f) { validated.push_back(f->AsString()); });
  dst->FieldByName("Name")->SetOnChange([&](TField* f) { changed.push_back(f->AsString()); });
  dst->LoadFromDataSet(src.get(), {});
  EXPECT_EQ(validated, (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(changed, (std::vector<std::string>{"n1", "n2", "n3"}));
  EXPECT_EQ(Column(*dst, "Qty"), (std::vector<std::string>{"10", "20", "30"}));

  dst->FieldByName("Qty")->SetOnValidate({});
  dst->FieldByName("Qty")->SetReadOnly(true);
  dst->EmptyTable();
  dst->LoadFromDataSet(src.get(), {});  // a load writes read-only fields
  EXPECT_EQ(Column(*dst, "Qty"), (std::vector<std::string>{"10", "20", "30"}));
  src->First();
  // Calling CopyRecords directly is not a load, so the read-only Qty refuses the value. The record
  // begun for it must be cancelled, which leaves the three loaded ones and the browse state.
  EXPECT_THROW(dst->CopyRecords(src.get(), dst.get(), 0, false, std::string(), false),
               EDatabaseError);
  EXPECT_EQ(dst->State(), dsBrowse);
  EXPECT_EQ(dst->RecordCount(), 3);
}

TEST(Copy, UpdateByKeyEditsOrAppendsAsFlagsSay) {
  auto src = MakeSource(4);  // n1..n4
  src->First();
  src->Edit();
  // 111 differs from both the usual 10 and the destination's 1, so an edited n1 can be told from
  // an untouched one.
  src->FieldByName("Qty")->SetAsInteger(111);
  src->Post();
  // Builds a fresh destination on each call, so that one set of flags cannot affect the result of
  // the next.
  auto run = [&](TzylMemTableUpdateFlags flags) {
    TzylMemTable dst;
    dst.FieldDefs().Add("Name", ftString, 20);
    dst.FieldDefs().Add("Amount", ftInteger);
    dst.FieldDefs().Add("Extra", ftString, 5);
    dst.Open();
    dst.AppendRecord({Variant("n1"), Variant(1), Variant("keep")});
    dst.AppendRecord({Variant("zz"), Variant(2), Variant("keep")});
    // In a mapping the left name belongs to the dataset passed in and the right one to the table
    // whose method is called. Here Amount is in dst and Qty in src; in the loads above, where src
    // is passed in, the source's name stands on the left.
    src->UpdateToDataSet(&dst, "Name", flags, "Amount=Qty");
    std::vector<std::string> rows;
    dst.First();
    for (; !dst.Eof(); dst.Next())
      rows.push_back(dst.FieldByName("Name")->AsString() + ":" +
                     dst.FieldByName("Amount")->AsString() + ":" +
                     dst.FieldByName("Extra")->AsString());
    return rows;
  };
  // Editing alone changes n1, the one key both tables have. "zz" has no partner in the source and
  // stays, and n2 to n4 are not added.
  EXPECT_EQ(run({mtufEdit}), (std::vector<std::string>{"n1:111:keep", "zz:2:keep"}));
  // Appending alone leaves the existing n1 at 1 and adds the three missing keys. Extra has no
  // counterpart in the source, so the new records get no value for it.
  EXPECT_EQ(run({mtufAppend}),
            (std::vector<std::string>{"n1:1:keep", "zz:2:keep", "n2:20:", "n3:30:", "n4:40:"}));
  EXPECT_EQ(run({mtufEdit, mtufAppend}).size(), 5u);
  TzylMemTable other;
  other.FieldDefs().Add("Name", ftString, 20);
  other.Open();
  EXPECT_THROW(src->UpdateToDataSet(&other, ""), EMemTableError);
  EXPECT_EQ(src->TableState(), mtstBrowse);
}

TEST(Copy, AssignAndDuplicateRecord) {
  auto src = MakeSource(3);
  auto dst = MakeSource(1);
  src->Last();
  dst->AssignRecord(src.get(), dst.get());
  dst->First();
  EXPECT_EQ(dst->FieldByName("Name")->AsString(), "n3");
  EXPECT_EQ(dst->FieldByName("Notes")->AsString(), "a long note number 3");

  src->First();
  src->Next();
  src->DuplicateRecord();
  // DuplicateRecord leaves the copy as a pending insert, so the caller can still change it and has
  // to post it.
  EXPECT_EQ(src->State(), dsInsert);
  src->Post();
  EXPECT_EQ(src->RecordCount(), 4);
  src->Last();
  EXPECT_EQ(src->FieldByName("Name")->AsString(), "n2");
  EXPECT_EQ(src->FieldByName("Notes")->AsString(), "a long note number 2");
  // The copy takes the next counter value, 3, and not the ID 1 of the n2 record it was made from.
  EXPECT_EQ(src->FieldByName("ID")->AsInteger(), 3);
  // The copy owns its long text: changing the original leaves it as it was.
  src->First();
  src->Next();
  src->Edit();
  src->FieldByName("Notes")->SetAsString("changed");
  src->Post();
  src->Last();
  EXPECT_EQ(src->FieldByName("Notes")->AsString(), "a long note number 2");
}

TEST(Copy, ValueRulesConvertBetweenFieldTypes) {
  TzylMemTable src;
  src.FieldDefs().Add("Big", ftLargeint);
  src.FieldDefs().Add("Day", ftInteger);
  src.FieldDefs().Add("Text", ftString, 20);
  src.FieldDefs().Add("Wide", ftWideString, 20);
  src.FieldDefs().Add("Empty", ftInteger);
  src.Open();
  // 9000000000 does not fit in 32 bits, so a conversion through a plain int would show. 45000 is a
  // day count that the date field takes over as its date.
  src.AppendRecord(
      {Variant(int64_t{9000000000}), Variant(45000), Variant("grüße"), Variant("zoë"), Variant()});
  TzylMemTable dst;
  dst.FieldDefs().Add("Big", ftString, 20);
  dst.FieldDefs().Add("Day", ftDate);
  dst.FieldDefs().Add("Text", ftWideString, 20);
  dst.FieldDefs().Add("Wide", ftString, 20);
  dst.FieldDefs().Add("Empty", ftString, 5);
  dst.Open();
  // This record must be gone after the load, which runs without mtcpoAppend; otherwise First()
  // would land on it and find "x" in Empty.
  dst.AppendRecord({Variant(), Variant(), Variant(), Variant(), Variant("x")});
  dst.LoadFromDataSet(&src, {mtcpoWideStringUTF8});
  dst.First();
  EXPECT_EQ(dst.FieldByName("Big")->AsString(), "9000000000");
  EXPECT_DOUBLE_EQ(dst.FieldByName("Day")->AsDateTime(), 45000.0);
  EXPECT_EQ(dst.FieldByName("Text")->AsString(), "grüße");
  EXPECT_EQ(dst.FieldByName("Wide")->AsString(), "zoë");
  EXPECT_TRUE(dst.FieldByName("Empty")->IsNull());
}

TEST(Copy, PropertiesAreCopiedAndTheSetupEventRuns) {
  auto src = MakeSource(1);
  src->FieldByName("Name")->SetDisplayLabel("Full name");
  static_cast<TIntegerField*>(src->FieldByName("Qty"))->SetDisplayFormat("#,##0");
  static_cast<TIntegerField*>(src->FieldByName("Qty"))->SetMaxValue(500);
  TzylMemTable dst;
  std::vector<std::string> setup;
  // The handler is set before the load because the load itself creates the fields and raises the
  // event for them, once per field in the order of the definitions.
  dst.SetOnSetupFieldProperties([&](TDataSet*, TField* f) { setup.push_back(f->FieldName()); });
  dst.LoadFromDataSet(src.get(), {mtcpoStructure, mtcpoProperties});
  EXPECT_EQ(dst.FieldByName("Name")->DisplayLabel(), "Full name");
  auto* qty = static_cast<TIntegerField*>(dst.FieldByName("Qty"));
  EXPECT_EQ(qty->DisplayFormat(), "#,##0");
  EXPECT_EQ(qty->MaxValue(), 500);
  EXPECT_EQ(setup, (std::vector<std::string>{"ID", "Name", "Qty", "Notes"}));
  EXPECT_EQ(dst.RecordCount(), 1);
}

TEST(Copy, ProgressReportsCopyFromZeroToHundred) {
  auto src = MakeSource(250);
  auto dst = MakeSource(0);
  std::vector<int> seen;
  dst->SetOnProgress([&](TDataSet*, int pct, TzylProgressCode code) {
    if (code == mtpcCopy) seen.push_back(pct);
  });
  dst->LoadFromDataSet(src.get(), {});
  // The values fit a report after each 100 records: 100 of 250 is 40 percent and 200 is 80. The
  // opening 0 and the closing 100 come on top.
  EXPECT_EQ(seen, (std::vector<int>{0, 40, 80, 100}));
}

TEST(Copy, AttachingTakesTheOtherTablesFieldsAndProperties) {
  TzylMemTable owner;
  owner.SetAttachMaxCount(2);
  auto* name = static_cast<TStringField*>(CreateFieldOfType(ftString, &owner));
  name->SetFieldName("Name");
  name->SetSize(10);
  name->SetDisplayLabel("Customer");
  name->SetDataSet(&owner);
  auto* qty = static_cast<TIntegerField*>(CreateFieldOfType(ftInteger, &owner));
  qty->SetFieldName("Qty");
  qty->SetMaxValue(99);
  qty->SetDataSet(&owner);
  owner.Open();
  owner.AppendRecord({Variant("a"), Variant(5)});

  TzylMemTable view;
  view.SetAttachedTo(&owner);
  // The view has its fields as soon as it is attached, before it is opened. The check is an ASSERT
  // because the following lines use the fields directly.
  ASSERT_NE(view.FindField("Name"), nullptr);
  EXPECT_EQ(view.FieldByName("Name")->DisplayLabel(), "Customer");
  EXPECT_EQ(static_cast<TIntegerField*>(view.FieldByName("Qty"))->MaxValue(), 99);
  view.Open();
  EXPECT_EQ(view.FieldByName("Name")->AsString(), "a");
  // The copied MaxValue of 99 is enforced in the view as well, so 100 is refused.
  EXPECT_THROW(
      {
        view.Append();
        view.FieldByName("Qty")->SetAsInteger(100);
      },
      Exception);
  // The refused value leaves the appended record pending; Cancel drops it, so it never reaches the
  // shared store.
  view.Cancel();
}
