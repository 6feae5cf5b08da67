// Getting started: define a table, fill it, index, search, filter, take a range, edit.
// [include]
#include <zylMemTableLib.h>

using namespace zyl;  // the runtime helpers: Unassigned, Format, EncodeDate, VarToStr...
// [/include]

#include "Check.h"

int main() {
  // [define]
  TzylMemTable fruit;
  fruit.FieldDefs().Add("ID", ftAutoInc);
  fruit.FieldDefs().Add("Name", ftString, 20, /*Required*/ true);
  fruit.FieldDefs().Add("Qty", ftInteger);
  fruit.FieldDefs().Add("Price", ftCurrency);
  fruit.Open();
  // [/define]

  // [fill]
  fruit.AppendRecord({Unassigned(), "pear", 12, 0.80});
  fruit.AppendRecord({Unassigned(), "Apple", 30, 0.45});
  fruit.AppendRecord({Unassigned(), "fig", 4, 1.20});

  fruit.Append();  // or field by field
  fruit.FieldByName("Name")->SetAsString("banana");
  fruit.FieldByName("Qty")->SetAsInteger(25);
  fruit.FieldByName("Price")->SetAsFloat(0.30);
  fruit.Post();
  Check(fruit.RecordCount() == 4, "four records");
  // [/fill]

  // [index]
  fruit.AddIndex("ByName", "Name", {ixCaseInsensitive});
  fruit.SetIndexName("ByName");
  fruit.First();
  Check(fruit.FieldByName("Name")->AsString() == "Apple", "case-insensitive order");
  // [/index]

  // [search]
  if (fruit.FindKey({"BANANA"}))  // a search in the current index
    Check(fruit.FieldByName("Qty")->AsInteger() == 25, "FindKey found banana");
  Check(fruit.Locate("Qty", 4, {}), "Locate finds by any field");
  Check(fruit.FieldByName("Name")->AsString() == "fig", "Locate found fig");
  // [/search]

  // [filter]
  fruit.SetFilter("Qty >= 12 AND Price < 1");
  fruit.SetFiltered(true);
  Check(fruit.RecordCount() == 3, "three cheap fruits in stock");
  fruit.SetFiltered(false);
  // [/filter]

  // [range]
  fruit.SetRange({"B"}, {"G"});  // on the current index: names from B to G
  Check(fruit.RecordCount() == 2, "banana and fig");
  fruit.CancelRange();
  // [/range]

  // [edit]
  fruit.Locate("Name", "pear", {});
  fruit.Edit();
  fruit.FieldByName("Qty")->SetAsInteger(11);
  fruit.Post();
  fruit.First();
  fruit.Delete();  // the first record in the current index: Apple
  Check(fruit.RecordCount() == 3, "Apple is gone");
  // [/edit]

  // [save]
  TzylCSVStreamFormat csv;
  fruit.SetDefaultFormat(&csv);
  TStringStream saved;
  fruit.SaveToStream(saved);  // SaveToFile writes a file the same way

  TzylMemTable again;  // no definitions: the CSV's first line describes the fields
  again.SetDefaultFormat(&csv);
  saved.SetPosition(0);
  again.LoadFromStream(saved);
  Check(again.RecordCount() == 3, "three fruits read back");
  // [/save]
  return 0;
}
