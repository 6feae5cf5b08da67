// Tables and fields: definitions, field types, values and nulls, closing and emptying.
#include <zylMemTableLib.h>

#include <string>

#include "Check.h"

using namespace zyl;

int main() {
  // [define]
  TzylMemTable people;
  TFieldDefs& defs = people.FieldDefs();
  defs.Add("ID", ftAutoInc);                          // numbered by the table
  defs.Add("Name", ftString, 30, /*Required*/ true);  // at most 30 bytes of UTF-8
  defs.Add("Born", ftDate);
  defs.Add("Height", ftFloat);
  defs.Add("Salary", ftCurrency);  // 64-bit, four decimals
  defs.Add("Active", ftBoolean);
  defs.Add("Visits", ftLargeint);
  defs.Add("Notes", ftMemo);       // text of any length
  people.SetAutoIncMinValue(100);  // the first ID
  people.Open();
  Check(people.FieldCount() == 8, "one field object per definition");
  // [/define]

  // [values]
  people.Append();
  people.FieldByName("Name")->SetAsString("Ada");
  people.FieldByName("Born")->SetAsDateTime(EncodeDate(1990, 12, 10));
  people.FieldByName("Height")->SetValue(1.68);  // a Variant converts to the field's type
  people.FieldByName("Salary")->SetAsString("5250.75");
  people.FieldByName("Active")->SetAsBoolean(true);
  people.FieldByName("Notes")->SetAsString(std::string(1000, 'x'));
  people.Post();

  Check(people.FieldByName("ID")->AsInteger() == 100, "AutoIncMinValue is the first ID");
  Check(people.FieldByName("Salary")->AsCurrency() == Currency::FromDouble(5250.75), "currency");
  Check(people.FieldByName("Visits")->IsNull(), "a field never written is null");
  Check(people.FieldByName("Notes")->AsString().size() == 1000, "memo keeps its length");
  // [/values]

  // [nulls]
  people.Edit();
  people.FieldByName("Height")->Clear();  // back to null
  people.Post();
  Check(VarIsNull(people.FieldByName("Height")->Value()), "Value of a null field is Null()");
  Check(people.FieldByName("Height")->AsFloat() == 0, "As... of a null field: the zero value");
  // [/nulls]

  // [walk]
  people.AppendRecord({Unassigned(), "Grace", EncodeDate(1986, 12, 9)});
  int count = 0;
  for (people.First(); !people.Eof(); people.Next()) {
    for (int i = 0; i < people.FieldCount(); ++i) {
      TField* f = people.Fields()[i];
      (void)f->DisplayText();  // the text a control shows
    }
    ++count;
  }
  Check(count == 2 && people.RecordCount() == 2, "two records walked");
  // [/walk]

  // [lifecycle]
  people.EmptyTable();  // removes every record, keeps the table open
  Check(people.RecordCount() == 0, "empty");
  people.AppendRecord({Unassigned(), "Linus"});
  people.Close();  // closing empties the table too; the definitions stay
  people.Open();
  Check(people.RecordCount() == 0 && people.FieldCount() == 8, "open again, empty");
  // [/lifecycle]
  return 0;
}
