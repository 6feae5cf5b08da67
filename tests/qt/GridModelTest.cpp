// The grid's model over a table: Qt's model contract, what it shows, and that a
// million-row grid reads only the rows it shows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "qt/zylDBGrid.h"
#include "qt/zylDBNavigator.h"
#include "table/zylMemTable.h"

namespace {
// Id integer, Name string 20 (label "Customer name", width 24).
std::unique_ptr<TzylMemTable> MakeTable(int rows) {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("Id", ftInteger);
  t->FieldDefs().Add("Name", ftString, 20);
  t->Open();
  t->FieldByName("Name")->SetDisplayLabel("Customer name");
  t->FieldByName("Name")->SetDisplayWidth(24);
  TControlsDisabler quiet(*t);
  for (int i = 1; i <= rows; ++i) t->AppendRecord({i, "N" + std::to_string(i)});
  t->First();
  return t;
}

QString Cell(const QAbstractItemModel& m, int row, int col) {
  return m.data(m.index(row, col)).toString();
}

// Paints the grid as the screen would, so the model is asked for the rows shown.
void Paint(TzylDBGrid& g) {
  QApplication::processEvents();
  (void)g.grab();
}
}  // namespace

TEST(GridModelTest, PassesModelTesterThroughEditsInsertsDeletesAndReorders) {
  auto t = MakeTable(40);
  TDataSource src;
  src.SetDataSet(t.get());
  TzylGridModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetDataSource(&src);
  ASSERT_EQ(model.rowCount(), 40);
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Customer name");

  t->SetRecNo(5);
  t->Edit();
  t->FieldByName("Name")->SetAsString("edited");
  EXPECT_EQ(Cell(model, 4, 1), "edited");  // the typed value shows before the post
  t->Post();
  EXPECT_EQ(Cell(model, 4, 1), "edited");

  t->Last();
  t->Append();
  t->FieldByName("Id")->SetAsInteger(41);
  t->Post();
  EXPECT_EQ(model.rowCount(), 41);
  EXPECT_EQ(Cell(model, 40, 0), "41");

  t->SetRecNo(10);
  t->Delete();
  EXPECT_EQ(model.rowCount(), 40);
  EXPECT_EQ(Cell(model, 9, 0), "11");

  t->SortOn("Id", TzylMemTableCompareOptions{mtcoDescending});
  EXPECT_EQ(Cell(model, 0, 0), "41");
  t->SetFilter("Id < 6");
  t->SetFiltered(true);
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(Cell(model, 0, 0), "5");
  EXPECT_EQ(Cell(model, 4, 0), "1");
  t->SetFiltered(false);
  t->Close();
  EXPECT_EQ(model.rowCount(), 0);
  t->Open();
  EXPECT_EQ(model.columnCount(), 2);
}

TEST(GridModelTest, ReadingCellsLeavesTheCursorAndSelectionMovesIt) {
  auto t = MakeTable(100);
  TDataSource src;
  src.SetDataSet(t.get());
  TzylDBGrid grid;
  grid.SetDataSource(&src);
  t->SetRecNo(7);
  for (int r = 0; r < 100; ++r) ASSERT_EQ(Cell(*grid.Model(), r, 0), QString::number(r + 1));
  EXPECT_EQ(t->RecNo(), 7);
  EXPECT_EQ(grid.currentIndex().row(), 6);  // the grid follows the cursor
  grid.selectionModel()->setCurrentIndex(grid.Model()->index(60, 0),
                                         QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(t->RecNo(), 61);
  EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 61);
}

TEST(GridModelTest, FilteredRowsMapToTheirRecords) {
  auto t = MakeTable(30);
  t->SetFilter("Id > 20");
  t->SetFiltered(true);
  TDataSource src;
  src.SetDataSet(t.get());
  TzylDBGrid grid;
  grid.SetDataSource(&src);
  ASSERT_EQ(grid.Model()->rowCount(), 10);
  EXPECT_EQ(Cell(*grid.Model(), 9, 0), "30");
  EXPECT_EQ(Cell(*grid.Model(), 2, 0), "23");
  grid.selectionModel()->setCurrentIndex(grid.Model()->index(4, 0),
                                         QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 25);
  t->Next();
  EXPECT_EQ(grid.currentIndex().row(), 5);
}

TEST(GridModelTest, TheNewRowShowsBeforeItsPostAndGoesOnCancel) {
  auto t = MakeTable(10);
  t->SetIndexFieldNames("Id");
  t->SetAutoReposition(true);  // a posted record takes its place in the index at once
  TDataSource src;
  src.SetDataSet(t.get());
  TzylGridModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetDataSource(&src);

  t->SetRecNo(4);
  t->Insert();  // before the fourth record
  ASSERT_EQ(model.rowCount(), 11);
  EXPECT_EQ(model.CurrentRow(), 3);
  EXPECT_EQ(model.headerData(3, Qt::Vertical).toString(), "*");
  EXPECT_EQ(Cell(model, 3, 0), "");
  EXPECT_EQ(Cell(model, 4, 0), "4");  // the rows after it move down by one
  ASSERT_TRUE(model.setData(model.index(3, 0), "25"));
  EXPECT_EQ(Cell(model, 3, 0), "25");
  t->Post();  // the index puts it after Id 10
  ASSERT_EQ(model.rowCount(), 11);
  EXPECT_EQ(Cell(model, 3, 0), "4");
  EXPECT_EQ(Cell(model, 10, 0), "25");
  EXPECT_EQ(model.CurrentRow(), 10);

  t->Append();
  EXPECT_EQ(model.rowCount(), 12);
  EXPECT_EQ(model.CurrentRow(), 11);
  t->Cancel();
  EXPECT_EQ(model.rowCount(), 11);
  EXPECT_EQ(Cell(model, 10, 0), "25");

  t->Close();
  t->Open();
  t->Insert();  // into the emptied table
  EXPECT_EQ(model.rowCount(), 1);
  t->Cancel();
  EXPECT_EQ(model.rowCount(), 0);
  t->SetFilter("Id > 100");
  t->SetFiltered(true);
  t->Append();
  t->FieldByName("Id")->SetAsInteger(50);
  EXPECT_EQ(model.rowCount(), 1);
  t->Post();  // hidden by the filter: the new row goes
  EXPECT_EQ(model.rowCount(), 0);
}

// A load replaces the fields with the controls disabled; a paint before the controls
// are enabled again (a progress label repainted at once) must not reach the old fields.
TEST(GridModelTest, PaintingBetweenAnUnannouncedNewLayoutAndItsNoticeIsSafe) {
  auto t = MakeTable(5);
  TDataSource src;
  src.SetDataSet(t.get());
  TzylDBGrid grid;
  grid.SetDataSource(&src);
  grid.show();
  Paint(grid);
  {
    TControlsDisabler quiet(*t);
    t->Close();
    t->Reset();  // frees the fields
    t->FieldDefs().Add("Code", ftString, 8);
    t->CreateTable();
    if (!t->Active()) t->Open();
    t->AppendRecord({"X1"});
    EXPECT_EQ(grid.Model()->headerData(0, Qt::Horizontal).toString(), "");
    EXPECT_EQ(Cell(*grid.Model(), 0, 0), "");
    grid.viewport()->update();
    grid.horizontalHeader()->viewport()->update();
    Paint(grid);
  }
  EXPECT_EQ(grid.Model()->columnCount(), 1);
  EXPECT_EQ(grid.Model()->headerData(0, Qt::Horizontal).toString(), "Code");
  EXPECT_EQ(Cell(*grid.Model(), 0, 0), "X1");
}

TEST(GridModelTest, CellEditorsTakeTheFieldsEditMask) {
  auto t = MakeTable(3);
  t->FieldByName("Name")->SetEditMask("(999) 000-0000;0;_");
  TDataSource src;
  src.SetDataSet(t.get());
  TzylDBGrid grid;
  QString error;
  grid.ShowError = [&error](const QString& m) { error = m; };
  grid.SetDataSource(&src);
  grid.show();
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused, the field keeps its value
  };
  const Case cases[] = {{"5551234567", "5551234567"}, {"55512", nullptr}};
  for (const Case& c : cases) {
    QModelIndex cell = grid.Model()->index(1, 1);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    QLineEdit* editor = nullptr;  // a closed editor lingers hidden until deleted
    for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;
    ASSERT_TRUE(editor) << c.typed;
    EXPECT_EQ(editor->inputMask(), "(000) 999-9999;_");
    editor->clear();
    editor->setCursorPosition(0);
    QTest::keyClicks(editor, c.typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    if (c.stored) {
      if (t->State() == dsEdit) t->Post();
      EXPECT_EQ(t->FieldByName("Name")->AsString(), c.stored);
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      continue;
    }
    // Enter leaves an incomplete editor open; leaving it another way is refused with
    // a message. Either way the field keeps its value.
    EXPECT_TRUE(editor->isVisible());
    grid.itemDelegate()->setModelData(editor, grid.Model(), cell);
    EXPECT_TRUE(error.contains("edit mask")) << error.toStdString();
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), "5551234567");
    EXPECT_EQ(t->State(), dsBrowse);
  }
}

TEST(GridModelTest, AMillionRowsReadOnlyTheRowsShown) {
  constexpr int kRows = 1000000;
  auto t = MakeTable(kRows);
  TDataSource src;
  src.SetDataSet(t.get());
  TzylDBGrid grid;
  grid.resize(600, 400);
  grid.show();
  grid.SetDataSource(&src);
  TzylGridModel& m = *grid.Model();
  ASSERT_EQ(m.rowCount(), kRows);  // the true count, not a first batch
  Paint(grid);
  const long long shown = grid.height() / grid.verticalHeader()->defaultSectionSize() + 2;
  // Each step may read the rows on screen, and a screen more for the move, never more.
  const long long bound = 2 * shown + 4;
  EXPECT_LE(m.RecordsRead(), bound);

  struct Step {
    const char* name;
    std::function<void()> run;
  };
  TzylDBNavigator nav;
  nav.SetDataSource(&src);
  nav.Confirm = [](const QString&) { return true; };
  const Step steps[] = {
      {"scroll to the end",
       [&] { grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum()); }},
      {"jump to the middle",
       [&] {
         grid.selectionModel()->setCurrentIndex(m.index(kRows / 2, 0),
                                                QItemSelectionModel::ClearAndSelect);
       }},
      {"edit a cell",
       [&] {
         ASSERT_TRUE(m.setData(m.index(kRows / 2, 1), "changed"));
         t->Post();
       }},
      {"delete a row", [&] { nav.BtnClick(nbDelete); }},
  };
  for (const Step& s : steps) {
    m.ResetRecordsRead();
    s.run();
    Paint(grid);
    EXPECT_LE(m.RecordsRead(), bound) << s.name;
    EXPECT_GT(m.RecordsRead(), 0) << s.name;
    std::printf("%s: %lld records read\n", s.name, m.RecordsRead());
  }
  EXPECT_EQ(m.rowCount(), kRows - 1);
  EXPECT_EQ(Cell(m, kRows / 2 - 1, 0), QString::number(kRows / 2));
  EXPECT_EQ(Cell(m, kRows / 2, 0), QString::number(kRows / 2 + 2));
  EXPECT_EQ(Cell(m, kRows - 2, 0), QString::number(kRows));
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
