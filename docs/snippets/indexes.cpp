// Indexes and searching: named indexes and their options, index field names, key
// searches in the current index, and searches by any fields.
#include <zylMemTableLib.h>

#include <string>
#include <vector>

#include "Check.h"

using namespace zyl;

namespace {

std::vector<std::string> Names(TzylMemTable& t) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name")->AsString());
  return out;
}

}  // namespace

int main() {
  TzylMemTable staff;
  staff.FieldDefs().Add("Name", ftString, 20);
  staff.FieldDefs().Add("City", ftString, 20);
  staff.FieldDefs().Add("Salary", ftInteger);
  // [defs]
  staff.IndexDefs().Add("ByCity", "City", {});  // created when the table opens
  staff.Open();
  // [/defs]
  staff.AppendRecord({"Olsen", "Bergen", 52});
  staff.AppendRecord({"ada", "London", 61});
  staff.AppendRecord({"Brook", "London", 48});
  staff.AppendRecord({"Chen", "Toronto", 75});

  // [add]
  staff.AddIndex("ByName", "Name", {ixCaseInsensitive});
  staff.AddIndex("BySalaryDesc", "Salary", {ixDescending});
  staff.AddIndex("ByCityName", "City;Name", {});  // several fields: ';'-separated

  staff.SetIndexName("ByName");
  Check(Names(staff) == std::vector<std::string>{"ada", "Brook", "Chen", "Olsen"}, "ByName");
  staff.SetIndexName("BySalaryDesc");
  Check(Names(staff).front() == "Chen", "highest salary first");
  staff.SetIndexName("");  // back to the order of entry
  Check(Names(staff).front() == "Olsen", "row order");
  // [/add]

  // [fieldnames]
  // An index made on the fly from field names; ":D" descending, ":N" case-insensitive.
  staff.SetIndexFieldNames("City;Salary:D");
  Check(Names(staff) == std::vector<std::string>{"Olsen", "ada", "Brook", "Chen"},
        "City, then Salary descending");
  // [/fieldnames]

  // [findkey]
  staff.SetIndexName("ByCityName");
  Check(staff.FindKey({"London", "Brook"}), "FindKey takes one value per index field");
  Check(!staff.FindKey({"Paris", "Nobody"}), "not found: the cursor stays");
  Check(staff.FindNearest({"Paris"}), "the nearest record at or after Paris");
  Check(staff.FieldByName("City")->AsString() == "Toronto", "Toronto follows Paris");
  // [/findkey]

  // [locate]
  // Locate and Lookup search by any fields, whatever the current index.
  Check(staff.Locate("Name", "ADA", {loCaseInsensitive}), "Locate, case-insensitive");
  Check(staff.Locate("City;Salary", VarArrayOf({"London", 48}), {}), "Locate by two fields");
  Check(staff.FieldByName("Name")->AsString() == "Brook", "Brook earns 48 in London");
  Check(staff.Locate("Name", "Ch", {loPartialKey}), "a partial key matches a prefix");
  Variant city = staff.Lookup("Name", "Olsen", "City");  // the cursor does not move
  Check(VarToStr(city) == "Bergen" && staff.FieldByName("Name")->AsString() == "Chen", "Lookup");
  // [/locate]

  // [unique]
  staff.AddIndex("UniqueName", "Name", {ixUnique});
  try {
    staff.AppendRecord({"Chen", "Oslo", 40});
  } catch (const EMemTableDupKey& e) {
    Check(e.Message() == "UniqueName : Duplicate index value. Operation aborted.", e.Message());
    staff.Cancel();
  }
  Check(staff.RecordCount() == 4, "the duplicate was not stored");
  // [/unique]
  return 0;
}
