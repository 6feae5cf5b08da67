// A program outside the project, built against an installed copy of the library: once
// through its CMake package and once through pkg-config. It creates a table, indexes it
// case-insensitively (a locale comparison, so ICU must be linked), searches and filters.
// It also keeps global functions of its own named like the library's runtime helpers: the
// library claims no such global names, its helpers live in namespace zyl.
#include <zylMemTableLib.h>

#include <iostream>
#include <string>

// The program's own global helpers, next to the library's headers.
std::string Format(const std::string& what) {
  return "[" + what + "]";
}
int Random() {
  return 4;
}
std::string Trim(const std::string& s) {
  return s;
}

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

    Expect(Format("x") == "[x]" && Random() == 4 && Trim(" a") == " a",
           "the program's own global Format, Random and Trim are called");
    Expect(zyl::Format("%d-%s", {7, "b"}) == "7-b", "the library's Format is zyl::Format");
  } catch (const Exception& e) {
    std::cerr << "consumer: " << e.Message() << "\n";
    return 1;
  }
  if (failures) return 1;
  std::cout << "consumer (" << how << "): table, index, search and filter work\n";
  return 0;
}
