// TForm1's change pages: Versioning, Snapshots, Transactions, Group by and Aggregate.
#include <QVBoxLayout>

#include "Unit1.h"

using namespace zyl;

namespace {
// The layout is the return value and the page comes back through the reference. The page has no
// parent yet, so the code that receives it must place it in a widget that will own it. Widgets
// added to the layout become children of the page.
QVBoxLayout* NewPage(QWidget*& page) {
  page = new QWidget;
  auto* box = new QVBoxLayout(page);
  box->setAlignment(Qt::AlignTop);
  return box;
}

QLabel* Note(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

// Null and empty values become an empty text before AsDouble is reached, so only a real value is
// converted.
QString General(const Variant& v) {
  return QString::fromStdString(VarIsNull(v) || VarIsEmpty(v)
                                    ? std::string()
                                    : FloatToStr(v.AsDouble(), zyl::FormatSettings));
}
}  // namespace

QWidget* TForm1::PageVersioning() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  box->addWidget(
      Note("Define the base for versioning. Only changes from this checkpoint will be versioned."));
  box->addWidget(
      Button("Button14", "Checkpoint", [this] { zylMemTable1->CheckPoint(false, false); }));
  box->addWidget(Note("Using the TDemoDeltaHandler resolves all changes."));
  box->addWidget(Button("Button16", "Resolve", [this] { Resolve(); }));
  box->addWidget(Note("Save versioning delta to the file 'c:\\deltas.dat'."));
  // The window's "c:\deltas.dat": a file of that name in the working folder.
  box->addWidget(Button("Button15", "Save", [this] {
    zylMemTable1->SaveToFileViaFormat("deltas.dat", sfBinaryWithDeltas.get());
  }));
  auto* row = new QHBoxLayout;
  chbVersionAll = Check("chbVersionAll", "");
  chbVersionAll->setChecked(true);
  // A QCheckBox does not wrap its text, so the long explanation is a wrapping label beside it,
  // with stretch 1 to take the rest of the row.
  row->addWidget(chbVersionAll);
  row->addWidget(
      Note("If checked keep all versions of a record, otherwise keep only newest and original."),
      1);
  box->addLayout(row);
  // clicked is emitted for the user's action but not for setChecked, so ticking the box while the
  // page is built leaves the table's versioning mode alone.
  connect(chbVersionAll, &QCheckBox::clicked, this, [this](bool on) {
    Guard([&] {
      zylMemTable1->SetVersioningMode(on ? mtvmAllSinceCheckPoint : mtvm1SinceCheckPoint);
      // An open table gets a new checkpoint at once, so the versions it collects from here on all
      // follow the newly chosen mode.
      if (zylMemTable1->Active()) zylMemTable1->CheckPoint();
    });
  });
  return page;
}

void TForm1::Resolve() {
  // The handler must run before the checkpoint below, which starts a new base and leaves no
  // earlier changes to report. Without a handler the checkpoint is still set.
  if (TzylCustomDeltaHandler* h = zylMemTable1->DeltaHandler()) h->Resolve();
  zylMemTable1->CheckPoint();
}

QWidget* TForm1::PageSnapshots() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  box->addWidget(Button("btnSaveSnapshot", "Save to snapshot",
                        [this] { SnapShot = zylMemTable1->AllData(); }));
  box->addWidget(Button("btnLoadSnapshot", "Load from snapshot",
                        [this] { zylMemTable1->SetAllData(SnapShot); }));
  return page;
}

QWidget* TForm1::PageTransactions() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  // The label is read through this when a button is pressed, not now, so the lambda may be defined
  // before lTransactionLevel is created further down.
  auto showLevel = [this] {
    lTransactionLevel->setText(QString::number(zylMemTable1->TransactionLevel()));
  };
  box->addWidget(Button("btnStartTransaction", "Start transaction", [this, showLevel] {
    // Each start selects the mode that keeps all versions, whatever was chosen on the versioning
    // page.
    zylMemTable1->SetVersioningMode(mtvmAllSinceCheckPoint);
    zylMemTable1->StartTransaction();
    showLevel();
  }));
  box->addWidget(Button("btnCommit", "Commit", [this, showLevel] {
    DBGrid1->ClearSelectedRows();
    zylMemTable1->Commit();
    showLevel();
  }));
  box->addWidget(Button("btnRollback", "Rollback", [this, showLevel] {
    zylMemTable1->Rollback();
    showLevel();
  }));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Transaction level:"));
  lTransactionLevel = new QLabel("N/A");
  lTransactionLevel->setObjectName("lTransactionLevel");
  row->addWidget(lTransactionLevel, 1);
  box->addLayout(row);
  return page;
}

QWidget* TForm1::PageGroupBy() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  // This drops the top alignment set by NewPage. With it the layout would keep to its preferred
  // height, and the grid's stretch of 1 could not fill the page.
  box->setAlignment(Qt::Alignment());
  auto* row = new QHBoxLayout;
  row->addWidget(Button("btnGroupByColor", "Group by Color", [this] {
    // Each item is a field with a function and yields a column named after both, such as
    // Color_COUNT. The plain Color item carries the group's value, which makes eight columns.
    zylMemTable1->GroupBy(
        zylMemTable2.get(), "Color",
        "Color;VALUE:MIN;VALUE:MAX;VALUE:SUM;Color:COUNT;PERIOD:AVG;PERIOD:USR1;Color:STDDEV");
  }));
  row->addWidget(Button("btnGroupGlobal", "Group global", [this] {
    zylMemTable1->GroupBy(
        zylMemTable2.get(), "",
        "VALUE:MIN;VALUE:MAX;VALUE:SUM;Color:COUNT;PERIOD:AVG;PERIOD:USR1;Color:STDDEV");
  }));
  box->addLayout(row);
  // Color_COUNT is in both lists above, so this works after either grouping, but one of them must
  // have run first.
  box->addWidget(Button("btnSortColorCount", "Sort on Color_COUNT",
                        [this] { zylMemTable2->SortOn("Color_COUNT", {}); }));
  box->addWidget(new QLabel("Resulting group"));
  auto* grid = new TzylDBGrid;
  grid->setObjectName("GroupGrid");
  grid->SetDataSource(DataSource2.get());
  box->addWidget(grid, 1);
  return page;
}

QWidget* TForm1::PageAggregate() {
  QWidget* page;
  QVBoxLayout* box = NewPage(page);
  box->addWidget(
      Button("btnAggregateMax", "Aggregate Max on ColorField", [this] { AggregateMax(); }));
  box->addWidget(Button("btnAggregateStdDev", "Aggregate StdDev/Average on ColorField",
                        [this] { AggregateStdDevAvg(); }));
  return page;
}

void TForm1::AggregateMax() {
  // One item in the list gives a single value, several give an array. A table without records
  // gives null.
  Variant v = zylMemTable1->Aggregate("Color:MAX");
  if (VarIsArray(v))
    ShowMessage("Weird... should get 1 result, but got >1!");
  else if (VarIsNull(v))
    ShowMessage("Got null");
  else
    ShowMessage("Max(Color)=" + General(v));
}

void TForm1::AggregateStdDevAvg() {
  // The array follows the order of the request: index 0 is STDDEV and index 1 is AVG.
  const Variant v = zylMemTable1->Aggregate("Color:STDDEV;Color:AVG");
  if (VarIsArray(v))
    ShowMessage("STDDEV(Color)=" + General(v[0]) + " AVG(Color)=" + General(v[1]));
  else if (VarIsNull(v))
    ShowMessage("Got null");
  else
    ShowMessage("Weird... should get 2 results, but got 1!");
}
