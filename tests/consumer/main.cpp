// A program outside the project, built against an installed copy of the library: once
// through its CMake package and once through pkg-config. It creates a table, indexes it
// case-insensitively (a locale comparison, so ICU must be linked), searches and filters.
#include <zylMemTableLib.h>

#include <iostream>
#include <string>

namespace {

int failures = 0;

void Expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "consumer: failed: " << what << "\n";
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string how = argc > 1 ? argv[1] : "installed copy";
  try {
    TzylMemTable t;
    t.FieldDefs().Add("ID", ftAutoInc);
    t.FieldDefs().Add("Name", ftString, 20);
    t.FieldDefs().Add("Qty", ftInteger);
    t.Open();
    for (const char* name : {"pear", "Apple", "fig", "banana"}) {
      t.Append();
      t.FieldByName("Name")->SetAsString(name);
      t.FieldByName("Qty")->SetAsInteger(static_cast<int>(std::string(name).size()));
      t.Post();
    }

    t.AddIndex("ByName", "Name", {ixCaseInsensitive});
    t.SetIndexName("ByName");
    t.First();
    Expect(t.FieldByName("Name")->AsString() == "Apple", "case-insensitive order starts at Apple");
    Expect(t.FindKey({"BANANA"}), "FindKey BANANA");
    Expect(t.FieldByName("Name")->AsString() == "banana", "FindKey lands on banana");

    t.SetFilter("Qty > 3");
    t.SetFiltered(true);
    Expect(t.RecordCount() == 3, "filter Qty > 3 keeps 3 records");
    t.First();
    Expect(t.FieldByName("Name")->AsString() == "Apple", "filtered walk starts at Apple");
  } catch (const Exception& e) {
    std::cerr << "consumer: " << e.Message() << "\n";
    return 1;
  }
  if (failures) return 1;
  std::cout << "consumer (" << how << "): table, index, search and filter work\n";
  return 0;
}
