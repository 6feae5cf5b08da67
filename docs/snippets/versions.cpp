// Versions and transactions: old values since a checkpoint, undo, nested transactions.
#include <zylMemTableLib.h>

#include "Check.h"

namespace {

void SetQty(TzylMemTable& t, int qty) {
  t.Edit();
  t.FieldByName("Qty")->SetAsInteger(qty);
  t.Post();
}

}  // namespace

int main() {
  TzylMemTable stock;
  stock.FieldDefs().Add("Item", ftString, 20);
  stock.FieldDefs().Add("Qty", ftInteger);
  stock.Open();
  stock.AppendRecord({"lamp", 5});
  stock.AppendRecord({"desk", 2});

  // [versions]
  stock.SetEnableVersioning(true);  // mtvm1SinceCheckPoint: keep the value at the checkpoint
  stock.CheckPoint();               // the current data is the reference
  stock.First();
  SetQty(stock, 4);
  SetQty(stock, 3);
  Check(stock.UpdateStatus() == usModified, "changed since the checkpoint");
  Check(stock.FieldByName("Qty")->OldValue().AsInteger() == 5, "OldValue: at the checkpoint");
  Check(stock.IsDataModified(), "the table knows it changed");

  stock.Undo();  // the record goes back to its checkpoint version
  stock.Locate("Item", "lamp", {});
  Check(stock.FieldByName("Qty")->AsInteger() == 5 && stock.UpdateStatus() == usUnmodified,
        "undone");
  // [/versions]

  // [statusfilter]
  stock.Delete();  // lamp: kept as a deleted version until the next checkpoint
  stock.AppendRecord({"chair", 8});
  stock.SetStatusFilter({usInserted});
  Check(stock.RecordCount() == 1, "only the new chair");
  stock.SetStatusFilter({});
  stock.CheckPoint();  // accept everything: deleted versions are dropped
  Check(stock.RecordCount() == 2, "desk and chair");
  // [/statusfilter]

  // [transactions]
  // Transactions keep every version since the checkpoint.
  stock.SetVersioningMode(mtvmAllSinceCheckPoint);
  stock.Locate("Item", "desk", {});
  stock.StartTransaction();
  SetQty(stock, 20);
  stock.StartTransaction();  // nested
  SetQty(stock, 30);
  stock.AppendRecord({"shelf", 1});
  stock.Commit();  // the inner changes now belong to the outer transaction
  Check(stock.TransactionLevel() == 1 && stock.RecordCount() == 3, "one level left");
  stock.Rollback();  // undoes both levels
  Check(stock.TransactionLevel() == 0 && stock.RecordCount() == 2, "no shelf");
  stock.Locate("Item", "desk", {});
  Check(stock.FieldByName("Qty")->AsInteger() == 2, "the desk's quantity is back");
  // [/transactions]
  return 0;
}
