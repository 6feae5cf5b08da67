// Saving a table to CSV and loading it into another: the file carries the definitions,
// so the second table needs none; OnProgress reports both long operations.
#include <zylMemTableLib.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace zyl;

namespace {

// Walks t with its own cursor, so the table's position has moved when this returns. The heading
// gives the full record count even when limit stops the walk early.
void Print(TzylMemTable& t, const char* title, int limit) {
  std::printf("\n%s: %d records, %d fields\n", title, t.RecordCount(), t.Fields().Count());
  int shown = 0;
  for (t.First(); !t.Eof() && shown < limit; t.Next(), ++shown) {
    std::printf(
        "  %4d  %-14s %10s  %-10s %s\n", t.FieldByName("ID")->AsInteger(),
        t.FieldByName("Name")->AsString().c_str(), t.FieldByName("Amount")->AsString().c_str(),
        t.FieldByName("Day")->AsString().c_str(),
        t.FieldByName("Note")->IsNull() ? "(null)" : t.FieldByName("Note")->AsString().c_str());
  }
  // With 5002 records and a limit of 4 this prints "... and 4998 more".
  if (t.RecordCount() > limit) std::printf("  ... and %d more\n", t.RecordCount() - limit);
}

// Shows 0 and 100 and steps of a quarter in between.
void ShowProgress(TDataSet*, int percent, TzylProgressCode code) {
  // Static, so the last percentage shown outlives each call and is shared by the save and the
  // load.
  static int shown = -1;
  // A new operation starts over: -25 lets 0 pass the step test below, since 0 < -25 + 25 is false.
  // Without it the 100 left by the save would silence the whole load.
  if (percent == 0) shown = -25;
  if (percent == shown) return;
  // Steps count from the last value printed: after 0 and 27 the next is 52 or higher. 100 is
  // exempt, so the end shows even after 90.
  if (percent != 100 && percent < shown + 25) return;
  shown = percent;
  std::printf("  %s %3d%%\n", code == mtpcSave ? "saving " : "loading", percent);
}

}  // namespace

int main() {
  TzylMemTable source;
  source.FieldDefs().Add("ID", ftInteger);
  source.FieldDefs().Add("Name", ftString, 20);
  source.FieldDefs().Add("Amount", ftCurrency);
  source.FieldDefs().Add("Day", ftDate);
  source.FieldDefs().Add("Note", ftMemo);
  source.IndexDefs().Add("ByName", "Name", TIndexOptions{ixCaseInsensitive});
  source.Open();
  // The comma, the quotes and the line break inside these values must survive the trip through
  // CSV; the next record does the same for nulls.
  source.AppendRecord({1, "Smith, John", 1250.5, Variant::FromDateTime(EncodeDate(1888, 3, 1)),
                       "said \"hi\"\r\nthen left"});
  source.AppendRecord({2, "Müller", -3.25, Null(), Null()});
  for (int i = 0; i < 5000; ++i)
    source.AppendRecord({i + 3, "Row " + std::to_string(i), i * 0.5,
                         Variant::FromDateTime(EncodeDate(2000, 1, 1) + i), "100% sure"});

  TzylCSVStreamFormat csv;
  source.SetDefaultFormat(&csv);
  source.SetOnProgress(ShowProgress);
  const std::string file = (std::filesystem::temp_directory_path() / "zyl_example.csv").string();
  std::printf("Saving %s\n", file.c_str());
  source.SaveToFile(file);

  TzylMemTable copy;  // no definitions: the file's definition section lays it out
  copy.SetDefaultFormat(&csv);
  copy.SetOnProgress(ShowProgress);
  std::printf("Loading it into another table\n");
  copy.LoadFromFile(file);

  Print(source, "Saved table", 4);
  Print(copy, "Loaded table", 4);
  std::printf("\nThe first two records as CommaText:\n");
  // A separate format object, so dropping the definition section here leaves the flags of csv as
  // they were.
  TzylCSVStreamFormat text;
  text.SetsfDef({});
  source.SetCommaTextFormat(&text);
  // Set only after SaveToFile, which had to write all 5002 records.
  source.SetSaveLimit(2);
  std::printf("%s", source.CommaText().c_str());
  std::filesystem::remove(file);
  return 0;
}
