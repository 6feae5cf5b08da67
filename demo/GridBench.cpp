// zylGridBench: the grid's model over a zylMemTable against Qt's QSqlTableModel over the
// same rows in SQLite (Qt's SQLite driver, an in-memory database), each in a shown
// QTableView of the same size on the offscreen platform. Each operation ends when the
// view has painted its screen; times are wall clock, the median of R fresh runs, and the
// ratio is SQLite's time over ours.
//
//   zylGridBench [--rows N] [--runs R]        (defaults 1 000 000 and 3)
//
// Operations: open (model bound, first screen painted), scroll to the last row, jump to
// the middle row, edit one cell of it and post, delete it. QSqlTableModel fetches 256
// rows at a time, so reaching the last row means fetching every row; after a posted edit
// or a delete it selects the table again, so showing the middle row again means fetching
// up to it once more: both are part of its time, as a user waits for them.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qt/zylDBGrid.h"
#include "zylMemTableLib.h"

namespace {
using Clock = std::chrono::steady_clock;

// Row i of the benchmark table: Id, Name, City, Amount.
std::string NameOf(int i) {
  return "Customer " + std::to_string(i);
}
std::string CityOf(int i) {
  static const char* cities[] = {"Harbourton", "Reefside", "Saltmarsh", "Kelp Bay", "Tidewater"};
  return cities[i % 5];
}
double AmountOf(int i) {
  return (i % 10007) / 4.0;
}

void Paint(QTableView& v) {
  QApplication::processEvents();
  (void)v.grab();
}

double Seconds(const std::function<void()>& op) {
  auto start = Clock::now();
  op();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::unique_ptr<TzylMemTable> MakeTable(int rows) {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("Id", ftInteger);
  t->FieldDefs().Add("Name", ftString, 30);
  t->FieldDefs().Add("City", ftString, 20);
  t->FieldDefs().Add("Amount", ftFloat);
  t->Open();
  TControlsDisabler quiet(*t);
  for (int i = 1; i <= rows; ++i) t->AppendRecord({i, NameOf(i), CityOf(i), AmountOf(i)});
  t->First();
  return t;
}

void FillSqlite(int rows) {
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
  db.setDatabaseName(":memory:");
  if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
  QSqlQuery q(db);
  q.exec("CREATE TABLE customers (Id INTEGER PRIMARY KEY, Name TEXT, City TEXT, Amount REAL)");
  db.transaction();
  q.prepare("INSERT INTO customers VALUES (?, ?, ?, ?)");
  for (int i = 1; i <= rows; ++i) {
    q.bindValue(0, i);
    q.bindValue(1, QString::fromStdString(NameOf(i)));
    q.bindValue(2, QString::fromStdString(CityOf(i)));
    q.bindValue(3, AmountOf(i));
    if (!q.exec()) throw std::runtime_error(q.lastError().text().toStdString());
  }
  db.commit();
}

// Fetches until row is there, as the view does while the user scrolls towards it.
void FetchTo(QSqlTableModel& m, int row) {
  while (m.rowCount() <= row && m.canFetchMore()) m.fetchMore();
}

void ShowRow(QTableView& v, int row) {
  QModelIndex i = v.model()->index(row, 1);
  v.setCurrentIndex(i);
  v.scrollTo(i);
  Paint(v);
}

struct TResult {
  const char* name;
  double zyl, sql;
};

std::vector<TResult> Run(int rows) {
  auto table = MakeTable(rows);
  FillSqlite(rows);
  TDataSource source;
  source.SetDataSet(table.get());
  TzylDBGrid grid;
  QTableView sqlView;
  for (QTableView* v : {static_cast<QTableView*>(&grid), &sqlView}) {
    v->resize(800, 600);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->show();
  }
  QSqlTableModel sql;
  const int middle = rows / 2;
  std::vector<TResult> out;
  auto both = [&out](const char* name, const std::function<void()>& zyl,
                     const std::function<void()>& sq) {
    double a = Seconds(zyl);
    double b = Seconds(sq);
    out.push_back({name, a, b});
  };
  both(
      "open, first screen",
      [&] {
        grid.SetDataSource(&source);
        Paint(grid);
      },
      [&] {
        sql.setTable("customers");
        sql.setEditStrategy(QSqlTableModel::OnManualSubmit);
        sql.select();
        sqlView.setModel(&sql);
        Paint(sqlView);
      });
  both(
      "scroll to the last row",
      [&] {
        grid.scrollToBottom();
        Paint(grid);
      },
      [&] {
        FetchTo(sql, rows - 1);
        sqlView.scrollToBottom();
        Paint(sqlView);
      });
  both(
      "jump to the middle row", [&] { ShowRow(grid, middle); }, [&] { ShowRow(sqlView, middle); });
  both(
      "edit a cell and post",
      [&] {
        grid.model()->setData(grid.model()->index(middle, 1), "changed");
        table->Post();
        Paint(grid);
      },
      [&] {
        sql.setData(sql.index(middle, 1), "changed");
        if (!sql.submitAll()) throw std::runtime_error(sql.lastError().text().toStdString());
        FetchTo(sql, middle);
        ShowRow(sqlView, middle);
      });
  both(
      "delete a row",
      [&] {
        table->Delete();
        Paint(grid);
      },
      [&] {
        sql.removeRow(middle);
        if (!sql.submitAll()) throw std::runtime_error(sql.lastError().text().toStdString());
        FetchTo(sql, middle);
        ShowRow(sqlView, middle);
      });
  // Both sides must have done the same.
  QString ours = grid.model()->index(middle, 1).data().toString();
  QString theirs = sql.index(middle, 1).data().toString();
  if (ours != theirs || table->RecordCount() != rows - 1)
    throw std::runtime_error("the two sides differ after the operations: " + ours.toStdString() +
                             " / " + theirs.toStdString());
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  int rows = 1000000, runs = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::max(std::atoi(argv[i + 1]), 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(std::atoi(argv[i + 1]), 1);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  try {
    std::vector<std::vector<TResult>> all;
    for (int r = 0; r < runs; ++r) {
      all.push_back(Run(rows));
      // The models are gone: the next run opens a fresh database.
      QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    }
    std::printf("%d rows, an 800 x 600 view each, median of %d runs\n", rows, runs);
    std::printf("%-24s %13s %13s %9s\n", "operation", "zylMemTable", "QSqlTableModel", "ratio");
    for (size_t op = 0; op < all[0].size(); ++op) {
      std::vector<double> zyl, sql;
      for (const auto& run : all) {
        zyl.push_back(run[op].zyl);
        sql.push_back(run[op].sql);
      }
      double a = Median(zyl), b = Median(sql);
      std::printf("%-24s %11.1fms %11.1fms %8.1fx\n", all[0][op].name, a * 1e3, b * 1e3, b / a);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zylGridBench: %s\n", e.what());
    return 1;
  }
  return 0;
}
