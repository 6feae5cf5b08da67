// Master/detail: a detail table that shows the records of the master's current record.
#include <zylMemTableLib.h>

#include "Check.h"

int main() {
  // [tables]
  TzylMemTable customers;
  customers.FieldDefs().Add("ID", ftInteger);
  customers.FieldDefs().Add("Name", ftString, 20);
  customers.Open();
  customers.AppendRecord({1, "Ada"});
  customers.AppendRecord({2, "Grace"});

  TzylMemTable orders;
  orders.FieldDefs().Add("Customer", ftInteger);
  orders.FieldDefs().Add("Item", ftString, 20);
  orders.Open();
  orders.AppendRecord({1, "lamp"});
  orders.AppendRecord({2, "desk"});
  orders.AppendRecord({1, "chair"});
  // [/tables]

  // [link]
  TDataSource customerSource;  // the link to the master's cursor
  customerSource.SetDataSet(&customers);
  orders.SetMasterSource(&customerSource);
  orders.SetMasterFields("ID");        // master fields...
  orders.SetDetailFields("Customer");  // ...matched with these detail fields, in order

  customers.First();  // Ada
  Check(orders.RecordCount() == 2, "Ada's lamp and chair");
  customers.Next();  // Grace
  Check(orders.RecordCount() == 1, "Grace's desk");
  orders.First();
  Check(orders.FieldByName("Item")->AsString() == "desk", "the detail follows the master");
  // [/link]

  // [unlink]
  orders.SetMasterSource(nullptr);
  Check(orders.RecordCount() == 3, "unlinked: every order");
  // [/unlink]
  return 0;
}
