// Data sources and data links: the windows links see, the notifications they get,
// deferred notifications, and the master link.
#include "DbTestSupport.h"
#include "db/DataSource.h"

namespace {

// Turns notifications into strings, so a test can compare their text and order as one plain
// vector.
class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> log;
  int changed = 0;

 protected:
  // Active() is asked during the call, so the entry tells which state the link has just entered.
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override {
    ++changed;
    log.push_back("changed");
  }
  void DataSetScrolled(int distance) override {
    log.push_back("scrolled " + std::to_string(distance));
  }
  void RecordChanged(TField* field) override {
    // A null field stands for the whole record and is logged as "record -"; a single field gives
    // its name, as in "record Name".
    log.push_back("record " + (field ? field->FieldName() : std::string("-")));
  }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "browsing"); }
  void LayoutChanged() override { log.push_back("layout"); }
};

// The IDs in the link's rows, read as a grid paints them: each row made active in turn.
std::vector<int> Rows(TDataLink& link, TDataSet& ds) {
  std::vector<int> ids;
  int active = link.ActiveRecord();
  for (int i = 0; i < link.RecordCount(); ++i) {
    // Making a row active points the dataset's fields at that row, which is how CurrentId can read
    // records other than the current one.
    link.SetActiveRecord(i);
    ids.push_back(CurrentId(ds));
  }
  // Without this the fields would keep reading the last row, and checks made after Rows would see
  // the wrong record.
  link.SetActiveRecord(active);
  return ids;
}

class Links : public ::testing::Test {
 protected:
  // The link is attached while the dataset is still closed, so it hears of the opening and filling
  // too. The log is cleared last, so that a test sees only its own notifications. The IDs run from
  // 1 to 100 and record 1 is current.
  void SetUp() override {
    source.SetDataSet(&ds);
    link.SetBufferCount(10);
    link.SetDataSource(&source);
    FillNumbered(ds, 100);
    link.log.clear();
  }
  // The link shows `count` consecutive records starting with `first`, the current one in
  // row `active`.
  void ExpectWindow(TDataLink& l, int first, int count, int active) {
    std::vector<int> want(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) want[static_cast<size_t>(i)] = first + i;
    EXPECT_EQ(Rows(l, ds), want);
    EXPECT_EQ(l.ActiveRecord(), active);
    // Rows has already run, so this also checks that it restored the active row: with first 91 and
    // active 9 the ID must be 100.
    EXPECT_EQ(CurrentId(ds), first + active);
  }
  TVectorDataSet ds;
  TDataSource source;
  TRecordingLink link;
};

// The window moves only as far as needed to hold the current record, and the logged distance is
// the window's movement, not the cursor's.
TEST_F(Links, ALinkOfTenSeesTheRightWindowWhileScrolling) {
  ExpectWindow(link, 1, 10, 0);
  for (int i = 1; i <= 9; ++i) ds.Next();
  ExpectWindow(link, 1, 10, 9);
  ds.Next();  // one past the window: it moves by one record
  ExpectWindow(link, 2, 10, 9);
  EXPECT_EQ(link.log.back(), "scrolled 1");
  // Record 11 is in the bottom row, so the cursor's 25 steps to 36 all move the window, from 2..11
  // to 27..36.
  ds.MoveBy(25);
  ExpectWindow(link, 27, 10, 9);
  EXPECT_EQ(link.log.back(), "scrolled 25");
  // From 36 to 24 is 12 back, but the first 9 steps stay within 27..36, so the window moves only 3
  // and the record ends in the top row.
  ds.MoveBy(-12);
  ExpectWindow(link, 24, 10, 0);
  EXPECT_EQ(link.log.back(), "scrolled -3");
  ds.Prior();
  ExpectWindow(link, 23, 10, 0);
  ds.Last();
  ExpectWindow(link, 91, 10, 9);
  ds.MoveBy(-99);
  ExpectWindow(link, 1, 10, 0);
  // A jump may place the record in any row, so only the row count and the active row's ID are
  // checked.
  ds.SetRecNo(50);
  EXPECT_EQ(Rows(link, ds).size(), 10u);
  EXPECT_EQ(Rows(link, ds)[static_cast<size_t>(link.ActiveRecord())], 50);
  // From 50 the end is reached after 50 steps; the other calls must leave the cursor on 100 and
  // the window on 91..100.
  for (int i = 0; i < 100; ++i) ds.Next();
  ExpectWindow(link, 91, 10, 9);
  link.SetActiveRecord(10);  // no such row
  EXPECT_EQ(CurrentId(ds), 100);
}

// The links look at one shared window, and a smaller link shows the part of it that holds the
// current record.
TEST_F(Links, LinksOfOtherSizesShareTheWindow) {
  TRecordingLink small;
  small.SetBufferCount(3);
  small.SetDataSource(&source);
  ds.MoveBy(14);
  ExpectWindow(link, 6, 10, 9);
  ExpectWindow(small, 13, 3, 2);
  // Record 11 is still inside the wide window 6..15, yet above the small link's 13..15, so the
  // small link has to move by itself.
  ds.MoveBy(-4);
  ExpectWindow(small, 11, 3, 0);
  link.SetBufferCount(2);  // the dataset's window shrinks to the widest link: 3
  ExpectWindow(link, 11, 2, 0);
  ExpectWindow(small, 11, 3, 0);
  // Where the wider window starts is left open: the rows must be consecutive and the active one
  // must still be 11.
  link.SetBufferCount(20);
  std::vector<int> rows = Rows(link, ds);
  ASSERT_EQ(rows.size(), 20u);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], rows[0] + static_cast<int>(i));
  EXPECT_EQ(rows[static_cast<size_t>(link.ActiveRecord())], 11);
  ExpectWindow(small, 11, 3, 0);
}

TEST_F(Links, ALinkOnAClosedDataSetSeesTheWindowWhenItOpens) {
  TVectorDataSet other;
  TDataSource otherSource;
  otherSource.SetDataSet(&other);
  TRecordingLink l;
  l.SetBufferCount(4);
  l.SetDataSource(&otherSource);
  EXPECT_FALSE(l.Active());
  EXPECT_EQ(l.RecordCount(), 0);
  other.FieldDefs().Add("ID", ftInteger);
  other.Open();
  for (int i = 1; i <= 6; ++i) other.AppendRecord({i});
  // Appending leaves the cursor on the last record, so it goes back to the start for the window to
  // be 1 to 4.
  other.First();
  EXPECT_TRUE(l.Active());
  EXPECT_EQ(Rows(l, other), (std::vector<int>{1, 2, 3, 4}));
  other.Close();
  EXPECT_EQ(l.log.back(), "inactive");
}

// Disabling nests, so controls stay disabled until as many EnableControls calls have been made.
// What happened meanwhile is reported as a single entry.
TEST_F(Links, DisablingControlsTwiceDefersOneChangeNotification) {
  ds.DisableControls();
  ds.DisableControls();
  ds.Next();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("quiet");
  ds.Post();
  ds.Last();
  ds.EnableControls();
  EXPECT_TRUE(link.log.empty());
  EXPECT_TRUE(ds.ControlsDisabled());
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(link.log, (std::vector<std::string>{"changed"}));
  ExpectWindow(link, 91, 10, 9);
  link.log.clear();
  {
    // The disabler enables the controls again when its scope ends, so the log can only be checked
    // after the closing brace.
    TControlsDisabler disabled(ds);
    ds.FieldByName("Name")->SetDisplayLabel("Label");
  }
  EXPECT_EQ(link.log, (std::vector<std::string>{"layout"}));  // a layout change wins
  link.log.clear();
  {
    // Closed and opened again unseen: the fields may be new ones, so the links hear of
    // a new layout rather than of changed data.
    TControlsDisabler disabled(ds);
    ds.Close();
    ds.Open();
  }
  EXPECT_EQ(link.log, (std::vector<std::string>{"layout"}));
}

// Entering edit mode reports the whole record, setting a value reports that field, and posting
// reports changed data. The source's event gets a null field for the first and the last of these.
TEST_F(Links, EditingIsReportedToLinksAndSources) {
  int stateChanges = 0;
  std::vector<TField*> dataChanges;
  source.SetOnStateChange([&](TComponent*) { ++stateChanges; });
  source.SetOnDataChange([&](TDataSource*, TField* f) { dataChanges.push_back(f); });
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("x");
  ds.Post();
  EXPECT_EQ(link.log, (std::vector<std::string>{"editing", "record -", "record Name", "browsing",
                                                "changed"}));
  // One change from browsing to editing and one back; setting the field's value is not a state
  // change.
  EXPECT_EQ(stateChanges, 2);
  EXPECT_EQ(dataChanges, (std::vector<TField*>{nullptr, ds.FieldByName("Name"), nullptr}));
  link.log.clear();
  ds.FieldByName("ID")->SetVisible(false);
  EXPECT_EQ(link.log, (std::vector<std::string>{"layout"}));
}

TEST_F(Links, SourcesCanBeDisabledAndLinksMadeReadOnly) {
  // A disabled source looks inactive to its links although the dataset stays open, so the move to
  // record 2 goes unlogged and shows only once the source is enabled again.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), dsInactive);
  ds.Next();
  EXPECT_EQ(link.log, (std::vector<std::string>{"inactive"}));
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(Rows(link, ds)[static_cast<size_t>(link.ActiveRecord())], 2);
  EXPECT_TRUE(link.Edit());  // AutoEdit puts the dataset into edit mode
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
  source.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  // A read-only link does not report editing even while the dataset itself is in edit mode.
  link.SetReadOnly(true);
  ds.Edit();
  EXPECT_FALSE(link.Editing());
  ds.Cancel();
}

// Block reading still moves the cursor, here from 1 to 3, but sends the links nothing; a block
// size of 0 returns to browsing.
TEST_F(Links, BlockReadingKeepsLinksQuiet) {
  ds.SetBlockReadSize(10);
  EXPECT_EQ(ds.State(), dsBlockRead);
  ds.Next();
  ds.Next();
  EXPECT_TRUE(link.log.empty());
  EXPECT_EQ(CurrentId(ds), 3);
  ds.SetBlockReadSize(0);
  EXPECT_EQ(ds.State(), dsBrowse);
}

// ---- master link

// A detail dataset: its master data source is its master link's.
class TDetailDataSet : public TVectorDataSet {
 public:
  // The dataset is opened here because a closed detail is not told of its master's changes.
  TDetailDataSet() : FMasterLink(this) {
    FieldDefs().Add("MasterID", ftInteger);
    Open();
  }
  TMasterDataLink& MasterLink() { return FMasterLink; }
  // Answering from the link means the master source becomes null here as soon as the link forgets
  // it.
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

 private:
  TMasterDataLink FMasterLink;
};

class MasterLink : public ::testing::Test {
 protected:
  void SetUp() override {
    FillNumbered(master, 5);
    masterSource->SetDataSet(&master);
    detail.MasterLink().SetOnMasterChange([&](TMasterDataLink* l) {
      // Logs the first master field's value, or -1 when no master field is resolved.
      changes.push_back(l->Fields().empty() ? -1 : l->Fields()[0]->AsInteger());
    });
    detail.MasterLink().SetOnMasterDisable([&](TMasterDataLink*) { ++disables; });
  }
  // Links the detail to the master by the given fields; the counts start afresh.
  void Link(const char* names) {
    // Attaching to an open master already reports a change, so the records of both events are
    // cleared only after that.
    detail.MasterLink().SetFieldNames(names);
    detail.MasterLink().SetDataSource(masterSource.get());
    changes.clear();
    disables = 0;
  }
  TVectorDataSet master;
  // Held by pointer so that a test can destroy the source while the detail is still linked to it.
  std::unique_ptr<TDataSource> masterSource = std::make_unique<TDataSource>();
  TDetailDataSet detail;
  std::vector<int> changes;
  int disables = 0;
};

TEST_F(MasterLink, ResolvesTheMasterFieldsAndReportsTheirChanges) {
  detail.MasterLink().SetFieldNames("ID");
  detail.MasterLink().SetDataSource(masterSource.get());
  ASSERT_EQ(detail.MasterLink().Fields().size(), 1u);
  EXPECT_EQ(detail.MasterLink().Fields()[0], master.FieldByName("ID"));
  EXPECT_EQ(changes, (std::vector<int>{1}));  // becoming active is a change
  // Drops anything counted while linking, so that the 1 expected below comes from closing the
  // master.
  disables = 0;
  master.Next();
  master.MoveBy(2);
  EXPECT_EQ(changes, (std::vector<int>{1, 2, 4}));
  changes.clear();
  master.Edit();  // a change of the whole record
  master.FieldByName("Name")->SetAsString("not a key");
  master.FieldByName("ID")->SetAsInteger(40);
  master.Post();
  // Edit reports 4 for the whole record, the new ID reports 40, and Post reports 40 again. The
  // change of Name adds nothing, as it is not a master field.
  EXPECT_EQ(changes, (std::vector<int>{4, 40, 40}));
  master.Close();
  EXPECT_EQ(disables, 1);
  EXPECT_TRUE(detail.MasterLink().Fields().empty());
  master.Open();
  EXPECT_EQ(changes.back(), 1);
  detail.Close();
  changes.clear();
  master.Next();
  EXPECT_TRUE(changes.empty());  // a closed detail is not told
}

TEST_F(MasterLink, UnknownMasterFieldsAreReported) {
  // The link is active before the bad name arrives, so the names are resolved at once and the
  // error comes from the setter. ID is not kept as a half-resolved list.
  Link("");
  ExpectError<EDatabaseError>([&] { detail.MasterLink().SetFieldNames("ID;Nope"); },
                              "Field 'Nope' not found");
  EXPECT_TRUE(detail.MasterLink().Fields().empty());
}

// The chain runs from detailSource to detail, on through masterSource, and ends at master, which
// has no master of its own.
TEST_F(MasterLink, ChainsOfSourcesAreFollowedAndCyclesRefused) {
  Link("ID");
  TDataSource detailSource;
  detailSource.SetDataSet(&detail);
  EXPECT_TRUE(detail.IsLinkedTo(&detailSource));  // itself as its own master
  EXPECT_TRUE(master.IsLinkedTo(&detailSource));  // its detail as its master
  EXPECT_FALSE(detail.IsLinkedTo(masterSource.get()));
  EXPECT_TRUE(masterSource->IsLinkedTo(&detail));
  // This would make the detail its own master; the refusal must leave the source on its old
  // dataset.
  ExpectError<EDatabaseError>([&] { masterSource->SetDataSet(&detail); },
                              "Circular datalinks are not allowed");
  EXPECT_EQ(masterSource->DataSet(), &master);
}

TEST_F(MasterLink, ForgetsADestroyedSource) {
  Link("ID");
  masterSource.reset();
  EXPECT_EQ(detail.MasterLink().DataSource(), nullptr);
  EXPECT_EQ(disables, 1);
  EXPECT_EQ(detail.GetDataSource(), nullptr);
}

// The dataset dies first here, while the source and the link live on and must not keep a pointer
// to it.
TEST(DataSourceLifetime, ADestroyedDataSetLeavesItsSourcesAndLinksInactive) {
  auto ds = std::make_unique<TVectorDataSet>();
  FillNumbered(*ds, 3);
  TDataSource source;
  source.SetDataSet(ds.get());
  TRecordingLink link;
  link.SetDataSource(&source);
  ds.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(link.Active());
}

}  // namespace
