// A first look at zylMemTable: define a table, fill it, sort it two ways, find a
// record, edit it and watch every index follow.
#include <zylMemTableLib.h>

#include <cstdio>
#include <iostream>
#include <string>

using namespace zyl;

namespace {

// Shows the records in the order and range in force at the call, which is why main calls it again
// after each change. Mixing cout and printf keeps its order because the standard streams are
// synchronized by default.
void Print(TzylMemTable& t, const std::string& title) {
  std::cout << "\n" << title << " (" << t.RecordCount() << " records)\n";
  for (t.First(); !t.Eof(); t.Next()) {
    std::printf(
        "  %3d  %-10s %-10s %10s  %s\n", t.FieldByName("ID")->AsInteger(),
        t.FieldByName("Name")->AsString().c_str(), t.FieldByName("City")->AsString().c_str(),
        t.FieldByName("Salary")->DisplayText().c_str(), t.FieldByName("Hired")->AsString().c_str());
  }
}

}  // namespace

int main() {
  TzylMemTable staff;
  staff.FieldDefs().Add("ID", ftAutoInc);
  staff.FieldDefs().Add("Name", ftString, 20, /*Required*/ true);
  staff.FieldDefs().Add("City", ftString, 20);
  staff.FieldDefs().Add("Salary", ftCurrency);
  staff.FieldDefs().Add("Hired", ftDate);
  staff.FieldDefs().Add("Notes", ftMemo);
  staff.SetAutoIncMinValue(1);
  staff.Open();

  struct Row {
    const char* name;
    const char* city;
    double salary;
    int year;
  } rows[] = {{"Olsen", "Bergen", 52000, 2019},
              {"ada", "London", 61000, 2015},
              {"Brook", "London", 48000, 2021},
              {"Chen", "Toronto", 75000, 2012},
              {"Dufour", "Lyon", 58000, 2018}};
  // ID is left unset because the table numbers it, from 1 on.
  for (const Row& r : rows) {
    staff.Append();
    staff.FieldByName("Name")->SetAsString(r.name);
    staff.FieldByName("City")->SetAsString(r.city);
    staff.FieldByName("Salary")->SetAsFloat(r.salary);
    staff.FieldByName("Hired")->SetAsDateTime(EncodeDate(r.year, 3, 1));
    staff.FieldByName("Notes")->SetAsString(std::string("Joined in ") + std::to_string(r.year));
    staff.Post();
  }
  Print(staff, "In the order of entry");

  // Ignoring case puts "ada" first, before Brook; by plain character codes the lowercase name
  // would come after Olsen.
  staff.AddIndex("ByName", "Name", {ixCaseInsensitive});
  staff.SetIndexName("ByName");
  Print(staff, "Index ByName (case-insensitive)");

  // Replaces ByName as the current order. D sorts salaries downwards within a city, so in London
  // ada (61000) comes before Brook (48000).
  staff.SetIndexFieldNames("City;Salary:D");
  Print(staff, "IndexFieldNames City;Salary:D");

  // A successful Locate also makes the record current, and Edit works on the current record, so
  // the change must stay inside this branch.
  if (staff.Locate("Name", "chen", {loCaseInsensitive})) {
    std::cout << "\nLocate chen: record " << staff.RecNo() << ", "
              << staff.FieldByName("City")->AsString() << "\n";
    staff.Edit();
    // City is part of the current index key, so posting moves the record: Chen goes from last
    // place, under Toronto, to second, between Bergen and London.
    staff.FieldByName("City")->SetAsString("Berlin");
    staff.Post();
  }
  Print(staff, "After moving Chen to Berlin (the index follows)");

  // Both bounds are the same city, which leaves ada and Brook.
  staff.SetRange("City", "London", "London");
  Print(staff, "Range City = London");
  staff.CancelRange();

  // Name was defined as required, so Post raises for this blank record. Cancel in the handler then
  // discards the pending insert.
  try {
    staff.Append();
    staff.Post();
  } catch (const EDatabaseError& e) {
    std::cout << "\nPosting without a name: " << e.Message() << "\n";
    staff.Cancel();
  }
  return 0;
}
