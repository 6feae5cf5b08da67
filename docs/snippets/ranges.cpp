// Ranges: the records of the current index between two keys.
#include <zylMemTableLib.h>

#include "Check.h"

int main() {
  TzylMemTable orders;
  orders.FieldDefs().Add("Customer", ftInteger);
  orders.FieldDefs().Add("Day", ftInteger);
  orders.FieldDefs().Add("Amount", ftFloat);
  orders.Open();
  for (int c = 1; c <= 5; ++c)
    for (int d = 1; d <= 4; ++d) orders.AppendRecord({c, d, c * 10.0 + d});

  // [values]
  orders.AddIndex("ByCustomerDay", "Customer;Day", {});
  orders.SetIndexName("ByCustomerDay");
  orders.SetRange({2}, {3});  // customers 2 to 3, on the first field of the index
  Check(orders.RecordCount() == 8, "two customers, four days each");
  orders.SetRange({2, 2}, {2, 3});  // customer 2, days 2 to 3
  Check(orders.RecordCount() == 2, "two days");
  orders.CancelRange();
  Check(orders.RecordCount() == 20, "every record again");
  // [/values]

  // [keys]
  // The key buffers: set the start and end keys through the fields, then apply.
  orders.SetRangeStart();
  orders.FieldByName("Customer")->SetAsInteger(4);
  orders.FieldByName("Day")->SetAsInteger(3);
  orders.SetRangeEnd();
  orders.FieldByName("Customer")->SetAsInteger(5);
  orders.FieldByName("Day")->SetAsInteger(2);
  orders.ApplyRange();
  Check(orders.RecordCount() == 4, "customer 4 days 3 and 4, customer 5 days 1 and 2");
  orders.First();
  Check(orders.FieldByName("Customer")->AsInteger() == 4, "the range starts at customer 4");
  orders.CancelRange();
  // [/keys]

  // [fields]
  // Naming the fields makes a range whatever the current index.
  orders.SetIndexName("");
  orders.SetRange("Day", 4, 4);
  Check(orders.RecordCount() == 5, "day 4 of each customer");
  orders.CancelRange();
  Check(orders.RecordCount() == 20, "every record again");
  // [/fields]

  // [delete]
  int removed = orders.DeleteRange("Customer", 1, 1);
  Check(removed == 4 && orders.RecordCount() == 16, "customer 1's orders are gone");
  // [/delete]
  return 0;
}
