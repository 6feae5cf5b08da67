// Record acceptance: the switches of filtering, the filter event, the status filter,
// one-off tests and filtered indexes.
#include "FilterFixture.h"

namespace {

// GoogleTest builds a new fixture object for each test, so filters, handlers and edits left on
// this table by one test do not reach the next.
class AcceptanceTest : public ::testing::Test {
 protected:
  std::unique_ptr<TzylMemTable> t = MakeFilterTable();
};

// While Filtered is off the text hides nothing, so the count stays 8, yet FindFirst, FindNext,
// FindLast and FindPrior still stop just at the records that match it, 1 and 7.
TEST_F(AcceptanceTest, FilteredOffLeavesNavigationButNotFinds) {
  t->SetFilter("Qty = 5");
  EXPECT_EQ(t->RecordCount(), 8);
  EXPECT_FALSE(t->IsFiltered());
  ASSERT_TRUE(t->FindFirst());
  EXPECT_EQ(CurrentId(*t), 1);
  ASSERT_TRUE(t->FindNext());
  EXPECT_EQ(CurrentId(*t), 7);
  // There is no match beyond record 7, so the call reports false.
  EXPECT_FALSE(t->FindNext());
  ASSERT_TRUE(t->FindLast());
  EXPECT_EQ(CurrentId(*t), 7);
  ASSERT_TRUE(t->FindPrior());
  EXPECT_EQ(CurrentId(*t), 1);
  t->SetFiltered(true);
  EXPECT_TRUE(t->IsFiltered());
  EXPECT_EQ(t->RecordCount(), 2);
  EXPECT_EQ(Shown(*t), (Ids{1, 7}));
  t->SetFiltered(false);
  EXPECT_EQ(t->RecordCount(), 8);
}

TEST_F(AcceptanceTest, FilterEventComesFirstAndCanBeSuspended) {
  int calls = 0;
  t->SetOnFilterRecord([&](TDataSet*, bool& accept) {
    ++calls;
    accept = false;
  });
  // This expression raises for every named record: a rejecting handler keeps it unread.
  t->SetFilter("SUBSTRING(Name) = 'x'");
  t->SetFiltered(true);
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_GT(calls, 0);
  // The raising expression has to go before events are suspended: without the handler to reject
  // records first, it would be evaluated.
  t->SetFilter("Qty = 5");
  t->DisableEvents();
  // Suspension is counted. Two calls need two EnableEvents, so after the first one the handler is
  // still silent and calls stays 0.
  t->DisableEvents();
  calls = 0;
  EXPECT_EQ(Shown(*t), (Ids{1, 7}));
  t->EnableEvents();
  EXPECT_EQ(Shown(*t), (Ids{1, 7}));
  EXPECT_EQ(calls, 0);
  t->EnableEvents();
  t->EnableEvents();  // not below zero
  EXPECT_EQ(t->RecordCount(), 0);
  // Checks the floor of the count: had the surplus EnableEvents taken it to -1, this single call
  // would bring it back to 0 and the handler would go on rejecting every record.
  t->DisableEvents();
  EXPECT_EQ(t->RecordCount(), 2);
}

// Filtered alone is not enough for IsFiltered: with neither a text nor a handler there is nothing
// to test. Setting the handler turns it true, and removing the handler turns it false again.
TEST_F(AcceptanceTest, HandlerAloneFilters) {
  t->SetFiltered(true);
  EXPECT_FALSE(t->IsFiltered());
  t->SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = CurrentId(*ds) % 2 == 0; });
  EXPECT_TRUE(t->IsFiltered());
  EXPECT_EQ(Shown(*t), (Ids{2, 4, 6, 8}));
  t->SetOnFilterRecord(nullptr);
  EXPECT_FALSE(t->IsFiltered());
}

TEST_F(AcceptanceTest, StatusFilter) {
  // Freshly appended records count as inserted. The checkpoint makes them unmodified, so the edit
  // below leaves record 2 as the one modified record.
  t->CheckPoint();
  t->Locate("ID", 2, {});
  t->Edit();
  t->FieldByName("Qty")->SetAsInteger(20);
  t->Post();
  int refreshes = 0;
  t->SetAfterRefresh([&](TDataSet*) { ++refreshes; });
  t->SetStatusFilter({usModified});
  // The status filter works by itself; Filtered has not been switched on here.
  EXPECT_TRUE(t->IsFiltered());
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(Shown(*t), Ids{2});
  t->SetStatusFilter({usModified});
  // Setting the same set again is no change and causes no second refresh.
  EXPECT_EQ(refreshes, 1);
  // With the expression as well: both must accept.
  t->SetFilter("Qty = 5");
  t->SetFiltered(true);
  // Record 2 passes the status but now has Qty 20, while 1 and 7 pass the text but are unmodified,
  // so nothing is left.
  EXPECT_EQ(Shown(*t), Ids{});
  t->SetFiltered(false);
  t->SetStatusFilter({usUnmodified});
  EXPECT_EQ(Shown(*t), (Ids{1, 3, 4, 5, 6, 7, 8}));
  t->SetStatusFilter({});
  EXPECT_FALSE(t->IsFiltered());
  EXPECT_EQ(t->RecordCount(), 8);
}

// TestFilter answers for the current record, here 7, without touching the table's own filter. A
// blank text accepts the record, and a text that does not parse raises.
TEST_F(AcceptanceTest, TestFilter) {
  t->Locate("ID", 7, {});
  EXPECT_TRUE(t->TestFilter("Qty = 5 AND Name LIKE '50%*'", {}));
  EXPECT_FALSE(t->TestFilter("Qty = 5 AND Flag", {}));
  EXPECT_TRUE(t->TestFilter("name = '50% OFF'", {foCaseInsensitive}));
  EXPECT_TRUE(t->TestFilter("", {}));
  EXPECT_TRUE(t->TestFilter("   ", {}));
  EXPECT_THROW(t->TestFilter("Qty =", {}), EDatabaseError);
  // Nothing of the one-off test stays behind.
  EXPECT_EQ(CurrentId(*t), 7);
  EXPECT_EQ(t->OverrideActiveRecordBuffer(), nullptr);
  EXPECT_EQ(t->RecordCount(), 8);
  t->Close();
  // A closed table has no record to test, so even the blank text that was accepted above gives
  // false.
  EXPECT_FALSE(t->TestFilter("", {}));
  EXPECT_FALSE(t->TestFilter("Qty = 5", {}));
}

TEST_F(AcceptanceTest, BlankAndBadFilterTexts) {
  t->SetFiltered(true);
  t->SetFilter("  \t ");
  EXPECT_FALSE(t->IsFiltered());
  EXPECT_EQ(t->RecordCount(), 8);
  t->SetFilter("Qty = 5");
  EXPECT_EQ(t->RecordCount(), 2);
  // A text that does not parse leaves no parser: every record shows until a good text.
  ExpectError<EDatabaseError>([&] { t->SetFilter("Qty = 5 AND"); },
                              "Expected an expression at position 12");
  // The rejected text is kept as the property's value although it filters nothing. Its error
  // position, 12, is one past its 11 characters.
  EXPECT_EQ(t->Filter(), "Qty = 5 AND");
  EXPECT_FALSE(t->IsFiltered());
  EXPECT_EQ(Shown(*t), (Ids{1, 2, 3, 4, 5, 6, 7, 8}));
  t->SetFilter("Qty = 7");
  EXPECT_EQ(Shown(*t), Ids{3});
  // Options count when the parser is next built.
  t->SetFilter("Name = 'smith'");
  EXPECT_EQ(Shown(*t), Ids{2});
  t->SetFilterOptions({foCaseInsensitive});
  EXPECT_EQ(Shown(*t), Ids{2});
  // Assigning the unchanged text still rebuilds the parser, which is what brings the new options
  // into force.
  t->SetFilter(t->Filter());
  EXPECT_EQ(Shown(*t), (Ids{1, 2, 5}));
}

// Before Open there are no fields to resolve names against, so the text is merely stored. Open
// builds the parser, and is therefore where a bad text raises.
TEST_F(AcceptanceTest, FilterSetBeforeOpening) {
  TzylMemTable u;
  u.FieldDefs().Add("ID", ftInteger);
  u.SetFilter("ID > 1");
  u.SetFiltered(true);
  u.Open();
  for (int i = 1; i <= 3; ++i) u.AppendRecord({i});
  EXPECT_EQ(Shown(u), (Ids{2, 3}));
  u.Close();
  u.SetFilter("ID >");
  EXPECT_THROW(u.Open(), EDatabaseError);
  u.Close();
  u.SetFilter("ID < 3");
  u.Open();
  // Closing dropped the earlier three records. Had they stayed, 1 and 2 would show twice.
  for (int i = 1; i <= 3; ++i) u.AppendRecord({i});
  EXPECT_EQ(Shown(u), (Ids{1, 2}));
}

TEST(FilterFieldCache, ParserNoticesAChangedFieldList) {
  // One parser outlives three layouts of its table; its field "Qty" moves and is remade.
  TzylMemTable u;
  // Close comes first because the definitions are replaced, and the fields are then remade by
  // Open. The parser created below is not told of it.
  auto reopen = [&](std::initializer_list<const char*> names) {
    u.Close();
    u.FieldDefs().Clear();
    for (const char* n : names) u.FieldDefs().Add(n, ftInteger);
    u.Open();
  };
  reopen({"Other", "Qty"});
  TzylExprParser p(&u, "Qty = 5", {});
  // Appends a record and evaluates it with the long-lived parser. The new record is the last one
  // of the current index, hence Count() - 1.
  auto accepts = [&](const std::vector<Variant>& values) {
    u.AppendRecord(values);
    return u.EvaluateFilterOnRecord(u.CurIndex()->Record(u.CurIndex()->Count() - 1), &p);
  };
  EXPECT_TRUE(accepts({1, 5}));
  EXPECT_FALSE(accepts({5, 1}));
  reopen({"Qty", "Other"});
  // The same values {5, 1} were refused under the previous layout, where Qty came second. A
  // remembered field position would give the old answer.
  EXPECT_TRUE(accepts({5, 1}));
  EXPECT_FALSE(accepts({1, 5}));
  reopen({"Qty"});
  EXPECT_TRUE(accepts({5}));
  reopen({"Other"});
  ExpectError<EDatabaseError>([&] { accepts({5}); }, "Field 'Qty' not found");
}

TEST(FilterRecalcOnIndex, TestedRecordsGetTheirCalculatedFields) {
  TzylMemTable t;
  auto* qty = new TIntegerField(&t);
  qty->SetFieldName("Qty");
  qty->SetDataSet(&t);
  auto* twice = new TIntegerField(&t);
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&t);
  int calcs = 0;
  t.SetOnCalcFields([&](TDataSet*) {
    ++calcs;
    twice->SetAsInteger(qty->AsInteger() * 2);
  });
  t.Open();
  for (int q : {5, 1, 5, 3}) t.AppendRecord({q});
  t.SetOnFilterRecord([&](TDataSet*, bool& accept) { accept = twice->AsInteger() == 10; });
  t.SetFiltered(true);
  t.SetRecalcOnIndex(true);
  // Calculations made during the set-up must not count, so the counter starts afresh before each
  // measured RecordCount.
  calcs = 0;
  EXPECT_EQ(t.RecordCount(), 2);
  // One calculation for each of the four records tested. Two of them have Qty 5, so Twice is 10
  // and they are accepted.
  EXPECT_EQ(calcs, 4);
  t.SetRecalcOnIndex(false);
  calcs = 0;
  t.RecordCount();
  // With the switch off, testing records does not run the calculation, so a filter event cannot
  // count on up-to-date calculated fields.
  EXPECT_EQ(calcs, 0);
}

TEST_F(AcceptanceTest, FilteredIndexes) {
  TzylIndex* big = t->AddFilteredIndex("Big", "Qty", {}, "Qty > 4", {}, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(big->IsFiltered());
  t->SetIndexName("Big");
  // Ordered by Qty: 1 and 7 tie at 5, then 3 with 7, then 5 with a larger value.
  EXPECT_EQ(Shown(*t), (Ids{1, 7, 3, 5}));
  // The index is kept up to date as records change.
  t->AppendRecord({9, "Nine", 6});
  // Qty 6 puts record 9 between the fives and the seven. Below, changing record 3 to Qty 1 fails
  // "Qty > 4" and takes it out of the index.
  EXPECT_EQ(Shown(*t), (Ids{1, 7, 9, 3, 5}));
  t->Locate("ID", 3, {});
  t->Edit();
  t->FieldByName("Qty")->SetAsInteger(1);
  t->Post();
  EXPECT_EQ(Shown(*t), (Ids{1, 7, 9, 5}));
  // A filter function and the table's index event narrow it further.
  t->SetIndexName("");
  TzylIndex* fn = t->AddFilteredIndex2(
      "Down", "Qty", TzylMemTableCompareOptions{mtcoDescending}, "Qty > 4", {},
      [](TDataSet* ds, TzylIndex*, bool& accept) { accept = CurrentId(*ds) != 7; });
  std::vector<std::string> offered;
  t->SetOnFilterIndex([&](TDataSet* ds, TzylIndex* index, bool& accept) {
    offered.push_back(index->Name());
    // For other indexes accept is left as it came, so the event narrows "Down" alone.
    if (index->Name() == "Down") accept = CurrentId(*ds) != 9;
  });
  // The index was filled before the event was set. Without a rebuild record 9 would still be in
  // it, giving 5, 9, 1 instead of 5, 1.
  fn->Rebuild();
  t->SetIndexName("Down");
  EXPECT_EQ(Shown(*t), (Ids{5, 1}));
  EXPECT_FALSE(offered.empty());
  // A function alone, with a status set of its own.
  t->SetOnFilterIndex(nullptr);
  t->SetIndexName("");
  t->AddFilteredIndex(
      "Even", "ID", {}, {usInserted}, "", {},
      [](TDataSet* ds, TzylIndex*, bool& accept) { accept = CurrentId(*ds) % 2 == 0; });
  t->SetIndexName("Even");
  // No checkpoint was made, so the appended records still have the inserted status and the
  // function alone decides.
  EXPECT_EQ(Shown(*t), (Ids{2, 4, 6, 8}));
}

// A filter text that does not parse must undo the whole addition: neither the index list nor the
// index definitions may keep a trace of "Bad".
TEST_F(AcceptanceTest, FilteredIndexWithBadFilterLeavesNothing) {
  const int before = t->Indexes()->Count();
  EXPECT_THROW(t->AddFilteredIndex("Bad", "Qty", {}, "Qty >", {}, nullptr), EDatabaseError);
  EXPECT_EQ(t->GetIndexByName("Bad"), nullptr);
  EXPECT_EQ(t->Indexes()->Count(), before);
  EXPECT_EQ(t->IndexDefs().IndexOf("Bad"), -1);
  EXPECT_EQ(t->RecordCount(), 8);
}

}  // namespace

TEST(FilterRecordArgument, EvaluatesTheGivenRecordWhateverTheTableReads) {
  // Qty is read in place from the record, Code (small integer) and Price (currency)
  // through their field objects: all three must come from the record given.
  TzylMemTable u;
  u.FieldDefs().Add("Qty", ftInteger);
  u.FieldDefs().Add("Code", ftSmallint);
  u.FieldDefs().Add("Price", ftCurrency);
  u.Open();
  u.AppendRecord({5, 1, 2.5});
  u.AppendRecord({7, 2, 9.0});
  PzylRecord first = u.CurIndex()->Record(0), second = u.CurIndex()->Record(1);
  // The second record passes all three conditions and the first fails all three, so a single field
  // read from the wrong record is enough to turn the second one's answer to false.
  TzylExprParser p(&u, "Qty = 7 AND Code = 2 AND Price > 3", {});
  u.First();  // the cursor and the table's field reads stand on the first record
  EXPECT_TRUE(p.Evaluate(second));
  EXPECT_FALSE(p.Evaluate(first));
  // With another record already in force, Evaluate must switch to its argument and afterwards put
  // the earlier override back; the checks below see first and its Code 1 again.
  TzylOverrideRecordScope scope(u, first);
  EXPECT_TRUE(p.Evaluate(second));
  EXPECT_EQ(u.OverrideActiveRecordBuffer(), first);
  EXPECT_EQ(u.FieldByName("Code")->AsInteger(), 1);
}
