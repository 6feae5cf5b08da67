// The dataset framework driven through the vector dataset: navigation, editing, bookmarks,
// calculated and lookup fields, filtering and searching.
#include "DbTestSupport.h"
#include "db/DataSource.h"

using namespace zyl;

namespace {

// ---- navigation, with the buffer window as wide as a data link asks

class Navigation : public ::testing::TestWithParam<int> {
 protected:
  // The link is there only to ask for a window of the given width, and is attached before the
  // records are made. The results must be the same for all widths.
  void SetUp() override {
    source.SetDataSet(&ds);
    link.SetBufferCount(GetParam());
    link.SetDataSource(&source);
    FillNumbered(ds, 100);
  }
  // IDs equal record numbers here, so one value checks both the fields and RecNo.
  void Expect(int id, bool bof, bool eof) {
    EXPECT_EQ(CurrentId(ds), id);
    EXPECT_EQ(ds.RecNo(), id);
    EXPECT_EQ(ds.Bof(), bof);
    EXPECT_EQ(ds.Eof(), eof);
  }
  TVectorDataSet ds;
  TDataSource source;
  TDataLink link;
};

// Bof and Eof tell that a move tried to pass an end or went there by First or Last, not merely
// that the cursor is on the end record. MoveBy returns the distance really moved.
TEST_P(Navigation, BofAndEofAtBothEndsAndMovesAcrossTheWindow) {
  EXPECT_EQ(ds.RecordCount(), 100);
  Expect(1, true, false);
  ds.Prior();
  Expect(1, true, false);
  EXPECT_EQ(ds.MoveBy(-3), 0);
  ds.Next();
  Expect(2, false, false);
  EXPECT_EQ(ds.MoveBy(37), 37);
  Expect(39, false, false);
  EXPECT_EQ(ds.MoveBy(-10), -10);
  Expect(29, false, false);
  // From 29 only 28 steps back are possible, so the result is -28, and the attempt to go further
  // sets Bof.
  EXPECT_EQ(ds.MoveBy(-100), -28);
  Expect(1, true, false);
  ds.Last();
  Expect(100, false, true);
  EXPECT_EQ(ds.MoveBy(1), 0);
  Expect(100, false, true);
  EXPECT_EQ(ds.MoveBy(-99), -99);  // reaching the first record is not moving past it
  Expect(1, false, false);
  EXPECT_EQ(ds.MoveBy(1000), 99);
  Expect(100, false, true);
  // A direct jump clears the Eof left by the move before it.
  ds.SetRecNo(50);
  Expect(50, false, false);
}

TEST_P(Navigation, WalksSeeEveryRecordOnceInOrder) {
  std::vector<int> forward = AllIds(ds), backward, expected(100);
  for (int i = 0; i < 100; ++i) expected[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(forward, expected);
  // Arriving on record 1 does not set Bof; only the next Prior does. So record 1 is still
  // collected before the loop ends.
  for (ds.Last(); !ds.Bof(); ds.Prior()) backward.push_back(CurrentId(ds));
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);
}

// With a width of 1 no neighbouring record is buffered; 4 and 10 also cover moves inside the
// window, such as from 1 to 2, and moves far beyond it.
INSTANTIATE_TEST_SUITE_P(BufferCounts, Navigation, ::testing::Values(1, 4, 10));

// With no records both ends are true at once, RecNo is -1, moves return 0, and fields read as null
// instead of failing.
TEST(DataSetNavigation, AnEmptyDataSetIsAtBothEnds) {
  TVectorDataSet ds;
  FillNumbered(ds, 0);
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_EQ(ds.MoveBy(5), 0);
  ds.Last();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
}

TEST(DataSetNavigation, ClosedDataSetsRefuseWork) {
  TVectorDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger);
  const std::string closed = "Cannot perform this operation on a closed dataset";
  ExpectError<EDatabaseError>([&] { ds.First(); }, closed);
  ExpectError<EDatabaseError>([&] { ds.RecordCount(); }, closed);
  ExpectError<EDatabaseError>([&] { ds.Append(); }, closed);
  ExpectError<EDatabaseError>([&] { ds.Delete(); }, closed);
  ds.Open();
  // The opposite rule: fields can only be created while the dataset is closed.
  ExpectError<EDatabaseError>([&] { ds.FieldDefs()[0]->CreateField(&ds); },
                              "Cannot perform this operation on an open dataset");
  ExpectError<EDatabaseError>([&] { ds.Post(); }, "Dataset is not in edit mode.");
}

// ---- editing

class Editing : public ::testing::Test {
 protected:
  void SetUp() override { FillNumbered(ds, 5); }
  TVectorDataSet ds;
};

// A new record has no number until it is posted. It then takes the place of the record it was
// inserted before, so 99 becomes number 3 and the old 3 moves to 4.
TEST_F(Editing, InsertPutsTheRecordBeforeTheCurrentOne) {
  ds.SetRecNo(3);
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.RecNo(), -1);
  EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
  ds.FieldByName("ID")->SetAsInteger(99);
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(CurrentId(ds), 99);
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_EQ(AllIds(ds), (std::vector<int>{1, 2, 99, 3, 4, 5}));
  ds.First();
  // Before the first record is a valid place too, so 50 becomes the new first one.
  ds.InsertRecord({50, "fifty"});
  EXPECT_EQ(AllIds(ds), (std::vector<int>{50, 1, 2, 99, 3, 4, 5}));
}

TEST_F(Editing, AppendAddsAtTheEndWhereverTheCursorIs) {
  ds.SetRecNo(2);
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(6);
  ds.Post();
  EXPECT_EQ(CurrentId(ds), 6);
  EXPECT_EQ(ds.RecNo(), 6);
  // Posting leaves the cursor on the last record without having tried to pass it, so Eof stays
  // false.
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(AllIds(ds), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Cancelling an insert returns to the record that was current before it, while cancelling an edit
// stays put and restores the old values.
TEST_F(Editing, CancelDropsTheNewRecordOrTheChanges) {
  ds.SetRecNo(3);
  ds.Insert();
  ds.FieldByName("ID")->SetAsInteger(77);
  ds.Cancel();
  EXPECT_EQ(CurrentId(ds), 3);
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("changed");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "R3");
  ds.Last();
  ds.Append();
  ds.Cancel();
  EXPECT_EQ(CurrentId(ds), 5);
  EXPECT_EQ(AllIds(ds), (std::vector<int>{1, 2, 3, 4, 5}));
}

// A failed Post loses nothing: the state and the values entered remain, so the missing field can
// be filled in and the record posted again. The message uses the display label, not the field
// name.
TEST_F(Editing, PostWithARequiredFieldMissingKeepsEditing) {
  ds.FieldByName("ID")->SetDisplayLabel("Identifier");
  ds.Append();
  ds.FieldByName("Name")->SetAsString("nameless");
  ExpectError<EDatabaseError>([&] { ds.Post(); }, "Field 'Identifier' must have a value");
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "nameless");
  ds.FieldByName("ID")->SetAsInteger(6);
  ds.Post();
  EXPECT_EQ(ds.RecordCount(), 6);
  // AppendRecord does the whole job in one call, so on failure it also drops the half-made record
  // and returns to browsing.
  ExpectError<EDatabaseError>(
      [&] {
        ds.AppendRecord({Null(), "x"});
      },
      "Field 'Identifier' must have a value");
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 6);
}

// Deleting 3 lands on 4, which follows it; deleting 5, the last one, has nothing after it and
// falls back to 4.
TEST_F(Editing, DeleteMovesToTheNextRecordOrTheLastOne) {
  ds.SetRecNo(3);
  ds.Delete();
  EXPECT_EQ(CurrentId(ds), 4);
  ds.Last();
  ds.Delete();
  EXPECT_EQ(CurrentId(ds), 4);
  EXPECT_EQ(AllIds(ds), (std::vector<int>{1, 2, 4}));
  // Starting from the first record, the loop deletes forward until none is left, which also covers
  // deleting the only record.
  ds.First();
  while (!ds.IsEmpty()) ds.Delete();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  ExpectError<EDatabaseError>([&] { ds.Delete(); },
                              "Cannot perform this operation on an empty dataset");
  ds.Edit();  // editing an empty dataset inserts
  EXPECT_EQ(ds.State(), dsInsert);
}

// Moving away posts a changed record without being asked to. A new record in which nothing was set
// is dropped instead, so its missing ID raises no error.
TEST_F(Editing, LeavingARecordPostsChangesAndDropsAnUntouchedNewOne) {
  ds.SetRecNo(2);
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("kept");
  ds.Next();
  EXPECT_EQ(ds.State(), dsBrowse);
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "kept");
  ds.Insert();
  ds.Next();
  EXPECT_EQ(ds.RecordCount(), 5);
  // Setting a field makes this new record worth keeping, so First posts it and the count goes from
  // 5 to 6.
  ds.Insert();
  ds.FieldByName("ID")->SetAsInteger(8);
  ds.First();
  EXPECT_EQ(ds.RecordCount(), 6);
}

// The handlers are set after the fixture has filled the dataset, so the log holds only the calls
// made below.
TEST_F(Editing, EventsRunInTheirOrderAndNewRecordsGetDefaults) {
  std::vector<std::string> log;
  // The handler keeps the name as a pointer, which is fine for the string literals passed here,
  // and refers to the log, which must outlive the calls.
  auto note = [&](const char* name) { return [&log, name](TDataSet*) { log.push_back(name); }; };
  ds.SetBeforeInsert(note("BeforeInsert"));
  ds.SetAfterInsert(note("AfterInsert"));
  ds.SetOnNewRecord([&](TDataSet* d) {
    log.push_back("OnNewRecord");
    d->FieldByName("Name")->SetAsString("fresh");
  });
  ds.SetBeforeScroll(note("BeforeScroll"));
  ds.SetAfterScroll(note("AfterScroll"));
  ds.SetBeforePost(note("BeforePost"));
  ds.SetAfterPost(note("AfterPost"));
  ds.SetBeforeEdit(note("BeforeEdit"));
  ds.SetAfterEdit(note("AfterEdit"));
  ds.SetBeforeCancel(note("BeforeCancel"));
  ds.SetAfterCancel(note("AfterCancel"));
  ds.SetBeforeDelete(note("BeforeDelete"));
  ds.SetAfterDelete(note("AfterDelete"));
  // The default expression gives ID its 7, which is also what lets the Post below pass the
  // required-field check.
  ds.FieldByName("ID")->SetDefaultExpression("7");
  ds.Append();
  EXPECT_EQ(CurrentId(ds), 7);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "fresh");
  EXPECT_FALSE(ds.Modified());  // defaults are not the user's changes
  ds.Post();
  ds.Edit();
  ds.Cancel();
  ds.Insert();
  ds.Cancel();
  ds.Delete();
  // Inserting and deleting move to another record, so scroll events are nested in theirs.
  // Cancelling an edit stays on its record and has none, while cancelling an insert leaves the new
  // record and scrolls between BeforeCancel and AfterCancel.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "BeforeInsert", "BeforeScroll", "OnNewRecord",  "AfterInsert", "AfterScroll",
                     "BeforePost",   "AfterPost",    "BeforeEdit",   "AfterEdit",   "BeforeCancel",
                     "AfterCancel",  "BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                     "AfterScroll",  "BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll",
                     "BeforeDelete", "BeforeScroll", "AfterDelete",  "AfterScroll"}));
}

TEST_F(Editing, ReadOnlyDataSetsCannotBeChanged) {
  // The refusal comes before the state changes, so the dataset is still browsing afterwards.
  ds.SetReadOnly(true);
  ExpectError<EDatabaseError>([&] { ds.Edit(); }, "Cannot modify a read-only dataset");
  ExpectError<EDatabaseError>([&] { ds.Append(); }, "Cannot modify a read-only dataset");
  EXPECT_EQ(ds.State(), dsBrowse);
}

// ---- bookmarks

TEST(Bookmarks, FindTheirRecordAgainUntilItIsDeleted) {
  TVectorDataSet ds;
  FillNumbered(ds, 10);
  ds.SetRecNo(7);
  TBookmark b7 = ds.GetBookmark();
  ds.SetRecNo(3);
  TBookmark b3 = ds.GetBookmark();
  ds.First();
  // This shifts record 7 to position 8, so the bookmark is shown to follow the record and not its
  // number.
  ds.InsertRecord({0, "before all"});
  ds.Last();
  ds.GotoBookmark(b7);
  EXPECT_EQ(CurrentId(ds), 7);
  EXPECT_TRUE(ds.BookmarkValid(b7));
  // The sign follows the order of the records: negative when the first bookmark comes earlier, 0
  // for the same record.
  EXPECT_LT(ds.CompareBookmarks(b3, b7), 0);
  EXPECT_GT(ds.CompareBookmarks(b7, b3), 0);
  EXPECT_EQ(ds.CompareBookmarks(b7, ds.GetBookmark()), 0);
  ds.Insert();
  // A record not yet posted has nothing to return to, so its bookmark is empty.
  EXPECT_TRUE(ds.GetBookmark().empty());
  ds.Cancel();
  // Cancelling the insert went back to record 7, so this deletes the record b7 marks.
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(b7));
  // With a deleted record there is no order to report, and 2 keeps that apart from the results for
  // valid bookmarks.
  EXPECT_EQ(ds.CompareBookmarks(b3, b7), 2);
  int here = CurrentId(ds);
  // A failed jump must leave the cursor where it was; the empty bookmark below is simply ignored,
  // without an error.
  ExpectError<EDatabaseError>([&] { ds.GotoBookmark(b7); }, "Bookmark not found");
  EXPECT_EQ(CurrentId(ds), here);
  ds.GotoBookmark({});
  EXPECT_EQ(CurrentId(ds), here);
}

// ---- calculated and lookup fields

// Creates the fields of the definitions, as a program with persistent fields does.
void CreatePersistentFields(TDataSet& ds) {
  // Takes just the first two definitions, so the dataset must have at least two, and it must still
  // be closed, as open datasets refuse new fields.
  for (TFieldDef* def : std::vector<TFieldDef*>{ds.FieldDefs()[0], ds.FieldDefs()[1]})
    def->CreateField(&ds);
}

// Adds a field that has no definition behind it, of the given class and kind. The field is set up
// fully before it joins the dataset; a size of 0 leaves the class's own size alone.
template <typename T>
T* AddField(TDataSet& ds, const char* name, TFieldKind kind, int size = 0) {
  auto* f = new T(&ds);  // owned by ds
  f->SetFieldName(name);
  f->SetFieldKind(kind);
  if (size) f->SetSize(size);
  f->SetDataSet(&ds);
  return f;
}

TEST(CalculatedFields, FollowTheRecordAndItsEdits) {
  TVectorDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 10);
  CreatePersistentFields(ds);
  AddField<TIntegerField>(ds, "Twice", fkCalculated);
  AddField<TStringField>(ds, "Shout", fkCalculated, 12);
  int calls = 0;
  ds.SetOnCalcFields([&](TDataSet* d) {
    ++calls;
    // Calculated fields can be written in this state, although CanModify is false for them outside
    // the event.
    EXPECT_EQ(d->State(), dsCalcFields);
    // Skipping a null ID leaves Twice null, as the check on the appended record expects; reading
    // the null as a number would store a value instead.
    if (!d->FieldByName("ID")->IsNull())
      d->FieldByName("Twice")->SetAsInteger(2 * d->FieldByName("ID")->AsInteger());
    d->FieldByName("Shout")->SetAsString(d->FieldByName("Name")->AsString() + "!");
  });
  ds.Open();
  // The integer takes 4 bytes and the string of 12 takes 13 with its terminator; one more byte for
  // each field makes 19 in all.
  EXPECT_EQ(ds.CalcFieldsSize(), (4 + 1) + (13 + 1));
  for (int i = 1; i <= 3; ++i) ds.AppendRecord({i, "n" + std::to_string(i)});
  ds.SetRecNo(2);
  EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 4);
  EXPECT_EQ(ds.FieldByName("Shout")->AsString(), "n2!");
  ds.Edit();
  // The new ID is not posted, yet Twice already gives 42, because a change to a field runs the
  // event again. Cancel brings back 4.
  ds.FieldByName("ID")->SetAsInteger(21);
  EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 42);
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 4);
  ds.Append();
  EXPECT_TRUE(ds.FieldByName("Twice")->IsNull());
  ds.Cancel();
  EXPECT_FALSE(ds.FieldByName("Twice")->CanModify());
  calls = 0;
  // Without automatic calculation a changed field no longer runs the event.
  ds.SetAutoCalcFields(false);
  ds.Edit();
  ds.FieldByName("ID")->SetAsInteger(5);
  EXPECT_EQ(calls, 1);  // once on entering edit mode, not for the change
  ds.Cancel();
}

// People refer to countries by code: the first two have matches, the third has no code and the
// fourth has code 9, which no country has.
class LookupFields : public ::testing::Test {
 protected:
  void SetUp() override {
    countries->FieldDefs().Add("Code", ftInteger);
    countries->FieldDefs().Add("Name", ftString, 20);
    countries->Open();
    countries->AppendRecord({1, "France"});
    countries->AppendRecord({2, "Japan"});
    // Leaves the cursor on code 1, so that a test can tell whether lookups moved it.
    countries->First();
    people.FieldDefs().Add("ID", ftInteger);
    people.FieldDefs().Add("Country", ftInteger);
    CreatePersistentFields(people);
    // The lookup is fully described before people is opened: Country in people is matched with
    // Code in countries, and Name is the result.
    lookup = AddField<TStringField>(people, "CountryName", fkLookup, 20);
    lookup->SetLookupDataSet(countries.get());
    lookup->SetKeyFields("Country");
    lookup->SetLookupKeyFields("Code");
    lookup->SetLookupResultField("Name");
    people.Open();
    people.AppendRecord({1, 2});
    people.AppendRecord({2, 1});
    people.AppendRecord({3, Null()});
    people.AppendRecord({4, 9});
  }
  // Collects variants and not strings, so that a null result stays distinct from an empty text.
  std::vector<Variant> Names() {
    std::vector<Variant> names;
    for (people.First(); !people.Eof(); people.Next()) names.push_back(lookup->Value());
    return names;
  }
  // Held by pointer so that a test can destroy it while the lookup field still refers to it.
  std::unique_ptr<TVectorDataSet> countries = std::make_unique<TVectorDataSet>();
  TVectorDataSet people;
  TField* lookup = nullptr;
};

TEST_F(LookupFields, ShowTheLookedUpValueWithoutMovingTheLookupDataSet) {
  std::vector<Variant> names = Names();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0].AsString(), "Japan");
  EXPECT_EQ(names[1].AsString(), "France");
  EXPECT_TRUE(VarIsNull(names[2]));  // no key
  EXPECT_TRUE(VarIsNull(names[3]));  // no match
  EXPECT_EQ(countries->FieldByName("Code")->AsInteger(), 1);
  people.First();
  people.Edit();
  // The lookup follows the key while the edit is still unposted.
  people.FieldByName("Country")->SetAsInteger(1);
  EXPECT_EQ(lookup->AsString(), "France");
  people.Cancel();
  // A dataset cannot serve as the lookup dataset of its own field.
  ExpectError<EDatabaseError>([&] { lookup->SetLookupDataSet(&people); },
                              "Circular datalinks are not allowed");
}

TEST_F(LookupFields, CacheKeepsValuesUntilRefreshed) {
  lookup->SetLookupCache(true);
  countries->Last();
  countries->Edit();
  countries->FieldByName("Name")->SetAsString("Nippon");
  countries->Post();
  // No name was read between turning the cache on and the edit, so the old name shows that the
  // values were loaded before it.
  EXPECT_EQ(Names()[0].AsString(), "Japan");
  lookup->RefreshLookupList();
  EXPECT_EQ(Names()[0].AsString(), "Nippon");
  EXPECT_EQ(countries->RecNo(), 2);  // the refresh puts the lookup dataset back
}

// The field outlives its lookup dataset; it must drop the pointer and give null for all records,
// even those that had a match.
TEST_F(LookupFields, ForgetTheirLookupDataSetWhenItIsDestroyed) {
  countries.reset();
  EXPECT_EQ(lookup->LookupDataSet(), nullptr);
  for (const Variant& v : Names()) EXPECT_TRUE(VarIsNull(v));
}

// ---- filtering and searching

class Filtering : public ::testing::Test {
 protected:
  // The handler is installed while Filtered is still false, so it must not run until a test turns
  // filtering on. It accepts the multiples of 3 and notes the dataset's state at the time.
  void SetUp() override {
    FillNumbered(ds, 20);
    ds.SetOnFilterRecord([this](TDataSet* d, bool& accept) {
      states.push_back(d->State());
      accept = CurrentId(*d) % 3 == 0;
    });
  }
  TVectorDataSet ds;
  std::vector<TDataSetState> states;
};

TEST_F(Filtering, OnlyAcceptedRecordsAreVisitedWhileFiltered) {
  EXPECT_EQ(ds.RecordCount(), 20);
  EXPECT_TRUE(states.empty());
  ds.SetFiltered(true);
  EXPECT_EQ(AllIds(ds), (std::vector<int>{3, 6, 9, 12, 15, 18}));
  // While filtered, the count covers accepted records only: 6 of the 20.
  EXPECT_EQ(ds.RecordCount(), 6);
  // While the handler runs the dataset is in its filter state, where the fields read the record
  // under test and not the current one.
  for (TDataSetState s : states) EXPECT_EQ(s, dsFilter);
  ds.Last();
  EXPECT_EQ(CurrentId(ds), 18);
  ds.SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = CurrentId(*d) > 17; });
  EXPECT_EQ(CurrentId(ds), 18);  // a new filter event applies at once, from the start
  EXPECT_EQ(AllIds(ds), (std::vector<int>{18, 19, 20}));
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 20);
}

TEST_F(Filtering, APostedRecordThatNoLongerPassesLeavesTheView) {
  ds.SetFiltered(true);
  // RecNo counts without regard to the filter: 6 means the record with ID 6, not the sixth
  // accepted one, which would be 18.
  ds.SetRecNo(6);
  ds.Edit();
  ds.FieldByName("ID")->SetAsInteger(7);
  ds.Post();
  // 7 is not a multiple of 3, so the posted record drops out and the cursor goes on to the next
  // accepted one.
  EXPECT_EQ(CurrentId(ds), 9);
  EXPECT_EQ(AllIds(ds), (std::vector<int>{3, 9, 12, 15, 18}));
}

// Filtered stays false throughout, so the full count is still 20 at the end; only the Find calls
// use the handler.
TEST_F(Filtering, FindOperationsApplyTheFilterEventAlways) {
  ds.SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = CurrentId(*d) % 5 == 0; });
  ds.SetRecNo(7);
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(CurrentId(ds), 5);
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(CurrentId(ds), 10);
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(CurrentId(ds), 20);
  EXPECT_TRUE(ds.Found());
  // There is no multiple of 5 after 20, so the search fails, clears Found and leaves the cursor
  // where it is.
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  EXPECT_EQ(CurrentId(ds), 20);
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(CurrentId(ds), 15);
  EXPECT_EQ(ds.RecordCount(), 20);
}

TEST(Searching, LocateLookupAndFieldValues) {
  TVectorDataSet ds;
  FillNumbered(ds, 12);
  EXPECT_TRUE(ds.Locate("Name", "r7", {loCaseInsensitive}));
  EXPECT_EQ(CurrentId(ds), 7);
  // R10, R11 and R12 match the partial key too, but the search takes the first match from the top,
  // R1.
  EXPECT_TRUE(ds.Locate("Name", "R1", {loPartialKey}));
  EXPECT_EQ(CurrentId(ds), 1);
  // The values are paired with the field names by position, and one record must match them all;
  // R12 with ID 11 finds nothing and leaves the cursor on 11.
  EXPECT_TRUE(ds.Locate("ID;Name", VarArrayOf({11, "R11"}), {}));
  EXPECT_FALSE(ds.Locate("ID;Name", VarArrayOf({11, "R12"}), {}));
  EXPECT_EQ(CurrentId(ds), 11);
  // Lookup returns a value from another record without moving there, and gives null when no record
  // matches.
  EXPECT_EQ(ds.Lookup("ID", 4, "Name").AsString(), "R4");
  EXPECT_TRUE(VarIsNull(ds.Lookup("ID", 40, "Name")));
  EXPECT_EQ(CurrentId(ds), 11);
  Variant both = ds.GetFieldValue("ID;Name");
  // A high bound of 1 means two elements, numbered from 0 in the order of the names.
  EXPECT_EQ(VarArrayHighBound(both, 1), 1);
  EXPECT_EQ(both.Get(0).AsInteger(), 11);
  EXPECT_EQ(both.Get(1).AsString(), "R11");
  ds.Edit();
  // The names are in the other order here, so the values must be as well.
  ds.SetFieldValue("Name;ID", VarArrayOf({"eleven", 111}));
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "eleven");
  EXPECT_EQ(CurrentId(ds), 111);
  ExpectError<EDatabaseError>([&] { ds.GetFieldValue("ID;Nope"); }, "Field 'Nope' not found");
}

}  // namespace
