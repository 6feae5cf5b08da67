// Copying between datasets: structure and records in, records out, update by key.
#include <zylMemTableLib.h>

#include <string>

#include "Check.h"

int main() {
  TzylMemTable orders;
  orders.FieldDefs().Add("No", ftInteger);
  orders.FieldDefs().Add("Customer", ftString, 20);
  orders.FieldDefs().Add("Total", ftFloat);
  orders.Open();
  for (int i = 1; i <= 25; ++i) orders.AppendRecord({i, "c" + std::to_string(i % 4), i * 1.5});

  // [load]
  TzylMemTable copy;
  copy.LoadFromDataSet(&orders, {mtcpoStructure});  // takes the definitions, then the records
  Check(copy.RecordCount() == 25, "all records");

  TzylMemTable some;
  some.SetLoadLimit(10);  // stop after ten records
  some.LoadFromDataSet(&orders, {mtcpoStructure}, "No=OrderNo;Total=Total");
  Check(some.LoadCount() == 10 && !some.LoadedCompletely(), "ten of more");
  Check(some.FindField("OrderNo") && !some.FindField("Customer"), "renamed, and only these");
  // [/load]

  // [save]
  TzylMemTable archive;
  archive.FieldDefs().Add("OrderNo", ftInteger);
  archive.FieldDefs().Add("Total", ftFloat);
  archive.Open();
  orders.SetFilter("Customer = 'c1'");
  orders.SetFiltered(true);  // a copy takes the records the cursor shows
  orders.SaveToDataSet(&archive, {}, "No=OrderNo");
  Check(archive.RecordCount() == 7 && orders.SaveCount() == 7, "the filtered ones");
  orders.SetFiltered(false);
  // [/save]

  // [update]
  orders.First();
  orders.Edit();
  orders.FieldByName("Total")->SetAsFloat(99);
  orders.Post();
  // Records found by key are edited, the others appended.
  orders.UpdateToDataSet(&copy, "No", TzylMemTableUpdateFlags{mtufEdit, mtufAppend});
  copy.Locate("No", 1, {});
  Check(copy.FieldByName("Total")->AsFloat() == 99, "updated in place");
  Check(copy.RecordCount() == 25, "nothing new to append");
  // [/update]
  return 0;
}
