// The SQLite dataset and its delta handler: load a table, change it in memory, write the
// changes back in one transaction.
#include <zylMemTableLib.h>

#include <filesystem>
#include <string>

#include "Check.h"
#include "sql/zylSqliteDataSet.h"
#include "sql/zylSqliteDeltaHandler.h"

int main() {
  const std::string file =
      (std::filesystem::temp_directory_path() / "zyl_guide_sqlite.db").string();
  std::filesystem::remove(file);

  // [open]
  TzylSqliteDatabase db;
  db.Open(file);  // or ":memory:"
  db.ExecSQL("CREATE TABLE stock (id INTEGER PRIMARY KEY, item VARCHAR(30), qty INTEGER)");

  TzylSqliteDataSet stock;  // a dataset over one table: read, insert, edit, delete
  stock.SetDatabase(&db);
  stock.SetTableName("stock");
  stock.Open();
  stock.AppendRecord({1, "pears", 4});
  stock.AppendRecord({2, "apples", 0});
  stock.AppendRecord({3, "plums", 7});
  Check(stock.Locate("item", "APPLES", {loCaseInsensitive}), "SQLite finds the row");
  // [/open]

  // [resolve]
  TzylMemTable mem;
  mem.LoadFromDataSet(&stock, {mtcpoStructure});
  mem.SetEnableVersioning(true);
  mem.CheckPoint();  // changes are counted from here

  mem.Locate("item", "apples", {});
  mem.Edit();
  mem.FieldByName("qty")->SetAsInteger(12);
  mem.Post();
  mem.Locate("item", "plums", {});
  mem.Delete();
  mem.AppendRecord({4, "figs", 9});

  TzylSqliteDeltaHandler resolver;
  resolver.SetTarget(&stock);
  resolver.SetKeyFields("id");  // finds changed and deleted rows by their checkpoint key
  mem.SetDeltaHandler(&resolver);
  resolver.Resolve();  // one transaction: all changes or none
  mem.CheckPoint();
  Check(resolver.AppliedCount() == 3, "an edit, a delete and an insert");
  // [/resolve]

  // [check]
  TzylSqliteDataSet rows;  // a SELECT is read only
  rows.SetDatabase(&db);
  rows.SetSQL("SELECT item, qty FROM stock ORDER BY id");
  rows.Open();
  std::string seen;
  for (; !rows.Eof(); rows.Next())
    seen += rows.Fields()[0]->AsString() + "=" + rows.Fields()[1]->AsString() + " ";
  Check(seen == "pears=4 apples=12 figs=9 ", seen);
  // [/check]

  rows.Close();
  stock.Close();
  db.Close();
  std::filesystem::remove(file);
  return 0;
}
