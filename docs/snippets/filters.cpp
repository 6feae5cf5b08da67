// Filters: filter text, the filter event, one-off finds, and filtered indexes.
#include <zylMemTableLib.h>

#include "Check.h"

using namespace zyl;

int main() {
  TzylMemTable items;
  items.FieldDefs().Add("Name", ftString, 20);
  items.FieldDefs().Add("Qty", ftInteger);
  items.FieldDefs().Add("Price", ftFloat);
  items.Open();
  items.AppendRecord({"bolt", 500, 0.05});
  items.AppendRecord({"nut", 800, 0.03});
  items.AppendRecord({"Bracket", 20, 2.50});
  items.AppendRecord({"hinge", 0, 4.00});
  items.AppendRecord({"washer", Null(), 0.01});

  // [text]
  items.SetFilter("Qty > 100 AND Price < 0.1");
  items.SetFiltered(true);
  Check(items.RecordCount() == 2, "bolt and nut");
  items.SetFilter("Name LIKE 'b*'");  // a mask: * ? [a-z]; letters a-z match either case
  Check(items.RecordCount() == 2, "bolt and Bracket");
  items.SetFilter("Name = 'B*'");  // = with a trailing *: a prefix, case-sensitive
  Check(items.RecordCount() == 1, "Bracket");
  items.SetFilterOptions({foCaseInsensitive});  // options apply to the text set next
  items.SetFilter("Name = 'B*'");
  Check(items.RecordCount() == 2, "bolt and Bracket");
  items.SetFilterOptions({});
  items.SetFilter("Qty IS NULL");
  Check(items.RecordCount() == 1, "washer has no quantity");
  items.SetFiltered(false);
  // [/text]

  // [event]
  items.SetOnFilterRecord([](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName("Qty")->AsInteger() * ds->FieldByName("Price")->AsFloat() > 20;
  });
  items.SetFilter("");
  items.SetFiltered(true);
  Check(items.RecordCount() == 3, "stock worth more than 20: bolt, nut, Bracket");
  items.SetOnFilterRecord(nullptr);
  items.SetFiltered(false);
  // [/event]

  // [find]
  // FindFirst and FindNext use the filter text without filtering the table.
  items.SetFilter("Price >= 2");
  Check(items.FindFirst() && items.FieldByName("Name")->AsString() == "Bracket", "FindFirst");
  Check(items.FindNext() && items.FieldByName("Name")->AsString() == "hinge", "FindNext");
  Check(!items.FindNext(), "no third");
  Check(items.RecordCount() == 5, "the table stays unfiltered");
  // [/find]

  // [index]
  // A filtered index holds only the records its filter accepts, in its own order.
  items.AddFilteredIndex("InStock", "Name", {ixCaseInsensitive}, "Qty > 0", {}, nullptr);
  items.SetIndexName("InStock");
  Check(items.RecordCount() == 3, "bolt, Bracket, nut");
  items.First();
  Check(items.FieldByName("Name")->AsString() == "bolt", "in name order");
  // [/index]

  // [error]
  items.SetIndexName("");
  try {
    items.SetFilter("Qty >");
    Check(false, "unreachable");
  } catch (const EDatabaseError& e) {
    Check(e.Message() == "Expected an expression at position 6", e.Message());
  }
  Check(!items.Filtered() && items.RecordCount() == 5, "the table stays usable, unfiltered");
  // [/error]
  return 0;
}
