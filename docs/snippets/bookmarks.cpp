// Bookmarks: remember a record and come back to it, whatever the order or the filter.
#include <zylMemTableLib.h>

#include "Check.h"

int main() {
  TzylMemTable cities;
  cities.FieldDefs().Add("Name", ftString, 20);
  cities.FieldDefs().Add("People", ftInteger);
  cities.Open();
  cities.AppendRecord({"Lyon", 522});
  cities.AppendRecord({"Bergen", 286});
  cities.AppendRecord({"Toronto", 2794});

  // [bookmark]
  cities.Locate("Name", "Bergen", {});
  TBookmark bergen = cities.GetBookmark();  // bytes that name the record
  cities.AddIndex("ByPeople", "People", {ixDescending});
  cities.SetIndexName("ByPeople");  // another order...
  cities.First();
  cities.GotoBookmark(bergen);  // ...the same record
  Check(cities.FieldByName("Name")->AsString() == "Bergen", "back at Bergen");
  Check(cities.RecNo() == 3, "the last one by people");
  // [/bookmark]

  // [compare]
  cities.First();
  TBookmark toronto = cities.GetBookmark();
  Check(cities.CompareBookmarks(toronto, bergen) < 0, "Toronto comes before Bergen here");
  Check(cities.BookmarkValid(toronto), "a stored record");
  cities.Delete();  // Toronto
  Check(!cities.BookmarkValid(toronto), "its record is gone");
  // [/compare]

  // [controls]
  // DisableControls keeps data-aware controls still while a loop moves the cursor; a
  // guard enables them again on every exit, errors included.
  {
    TBookmark here = cities.GetBookmark();
    cities.DisableControls();
    struct EnableOnExit {
      TDataSet& ds;
      ~EnableOnExit() { ds.EnableControls(); }
    } enable{cities};
    int total = 0;
    for (cities.First(); !cities.Eof(); cities.Next())
      total += cities.FieldByName("People")->AsInteger();
    Check(total == 808, "Lyon and Bergen");
    cities.GotoBookmark(here);
  }
  Check(cities.FieldByName("Name")->AsString() == "Lyon", "the cursor is back");
  // [/controls]
  return 0;
}
