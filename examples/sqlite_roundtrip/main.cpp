// Round trip through SQLite: fill a database file, load it into a memory table, sort and
// filter it there, edit, resolve the changes back in one transaction, print the database.
#include <cstdio>
#include <filesystem>
#include <string>

#include "sql/zylSqliteDataSet.h"
#include "sql/zylSqliteDeltaHandler.h"
#include "zylMemTableLib.h"

int main(int argc, char** argv) {
  std::string file =
      argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "zyl_roundtrip.db").string();
  std::filesystem::remove(file);
  TzylSqliteDatabase db;
  db.Open(file);
  db.ExecSQL("CREATE TABLE stock (id INTEGER PRIMARY KEY, item VARCHAR(30), qty INTEGER)");

  TzylSqliteDataSet stock;
  stock.SetDatabase(&db);
  stock.SetTableName("stock");
  stock.Open();
  const char* items[] = {"pears", "apples", "plums", "figs", "dates"};
  for (int i = 0; i < 5; ++i)
    stock.AppendRecord({Variant(i + 1), Variant(items[i]), Variant(i * 7 % 5)});

  // Load, then keep versions so that the delta handler sees what changed.
  TzylMemTable mem;
  mem.LoadFromDataSet(&stock, {mtcpoStructure});
  mem.SetEnableVersioning(true);
  mem.CheckPoint();
  mem.SetIndexFieldNames("item");
  mem.SetFilter("qty < 3");
  mem.SetFiltered(true);
  std::printf("in memory, sorted by item, qty < 3:\n");
  for (mem.First(); !mem.Eof(); mem.Next())
    std::printf("  %s %d\n", mem.FieldByName("item")->AsString().c_str(),
                mem.FieldByName("qty")->AsInteger());
  // Restock what runs low; edited records would leave the filtered view, so edit unfiltered.
  mem.SetFiltered(false);
  for (mem.First(); !mem.Eof(); mem.Next()) {
    if (mem.FieldByName("qty")->AsInteger() >= 3) continue;
    mem.Edit();
    mem.FieldByName("qty")->SetAsInteger(mem.FieldByName("qty")->AsInteger() + 10);
    mem.Post();
  }
  mem.AppendRecord({Variant(6), Variant("quinces"), Variant(4)});

  TzylSqliteDeltaHandler resolver;
  resolver.SetTarget(&stock);
  resolver.SetKeyFields("id");
  mem.SetDeltaHandler(&resolver);
  resolver.Resolve();
  mem.CheckPoint();
  std::printf("resolved %d changes; the database now holds:\n", resolver.AppliedCount());

  TzylSqliteDataSet check;
  check.SetDatabase(&db);
  check.SetSQL("SELECT id, item, qty FROM stock ORDER BY id");
  for (check.Open(); !check.Eof(); check.Next())
    std::printf("  %s %s %s\n", check.Fields()[0]->AsString().c_str(),
                check.Fields()[1]->AsString().c_str(), check.Fields()[2]->AsString().c_str());
  return 0;
}
