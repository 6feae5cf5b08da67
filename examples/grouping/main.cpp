// Grouping with zylMemTable: sales rows grouped by region, the distinct products, the
// aggregates of one region through a range, and the rows as formatted lines.
#include <zylMemTableLib.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Takes its columns from the table itself, so it can print both the GroupBy and the Distinct
// result although their fields differ. The walk leaves the cursor at the end.
void PrintTable(TzylMemTable& t, const std::string& title) {
  std::printf("\n%s (%d rows)\n ", title.c_str(), t.RecordCount());
  for (TField* f : t.Fields()) std::printf(" %14s", f->FieldName().c_str());
  std::printf("\n");
  for (t.First(); !t.Eof(); t.Next()) {
    std::printf(" ");
    // The temporary string from DisplayText lives until the printf statement ends, so its c_str()
    // stays valid for the call.
    for (TField* f : t.Fields())
      std::printf(" %14s", f->IsNull() ? "(null)" : f->DisplayText().c_str());
    std::printf("\n");
  }
}

}  // namespace

int main() {
  TzylMemTable sales;
  sales.FieldDefs().Add("Region", ftString, 10);
  sales.FieldDefs().Add("Product", ftString, 10);
  sales.FieldDefs().Add("Qty", ftInteger);
  sales.FieldDefs().Add("Amount", ftFloat);
  sales.Open();
  struct Row {
    const char* region;
    const char* product;
    int qty;
    double amount;
  } rows[] = {{"North", "Tea", 3, 12.0}, {"South", "Coffee", 1, 7.5}, {"North", "Coffee", 2, 15.0},
              {"East", "Tea", 5, 20.0},  {"South", "Tea", 4, 16.0},   {"North", "Tea", 1, 4.0},
              {"East", "Cocoa", 2, 9.0}, {"South", "Coffee", 6, 45.0}};
  for (const Row& r : rows) {
    sales.Append();
    sales.FieldByName("Region")->SetAsString(r.region);
    sales.FieldByName("Product")->SetAsString(r.product);
    sales.FieldByName("Qty")->SetAsInteger(r.qty);
    sales.FieldByName("Amount")->SetAsFloat(r.amount);
    sales.Post();
  }

  // A bare name is a plain column, Field:FUNCTION an aggregate. North has quantities 3, 2 and 1,
  // so its sum is 6, and its amounts 12, 15 and 4 give a maximum of 15. The caller owns the
  // returned table.
  std::unique_ptr<TzylMemTable> byRegion =
      sales.GroupBy("Region", "Region;Qty:SUM;Amount:COUNT;Amount:AVG;Amount:MAX;Amount:STDDEV");
  PrintTable(*byRegion, "GroupBy Region");

  std::unique_ptr<TzylMemTable> products = sales.Distinct("Product");
  PrintTable(*products, "Distinct Product");

  // A range on the current index narrows what Aggregate and GroupBy see.
  sales.SetIndexFieldNames("Region");
  // The bounds apply to the current index, so Region must be selected first. Equal start and end
  // keep just the three South rows.
  sales.SetRange(std::vector<Variant>{"South"}, std::vector<Variant>{"South"});
  // The results come back in the order of the list, so Get(0) is the quantity sum, 1 + 6 + 4 = 11,
  // and the amounts run from 7.50 to 45.00.
  Variant south = sales.Aggregate("Qty:SUM;Amount:MIN;Amount:MAX");
  std::printf("\nAggregate over the South range: qty %d, amount %.2f .. %.2f\n",
              south.Get(0).AsInteger(), south.Get(1).AsDouble(), south.Get(2).AsDouble());
  // Lifts the restriction before Extract, so that the later lines are not held to South.
  sales.CancelRange();

  // The format has one conversion for each listed field, in the same order: two strings, then a
  // floating-point amount.
  std::unique_ptr<TStringList> lines =
      sales.Extract("Region;Product;Amount", "%-6s %-7s %8.2f", false);
  std::printf("\nExtract with a format:\n");
  for (int i = 0; i < lines->Count(); ++i) std::printf("  %s\n", lines->Strings(i).c_str());
  return 0;
}
