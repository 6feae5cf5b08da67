// Entry point of the CSV load fuzzer: loads the input as a CSV file into a table with
// definitions and into a table laid out from the file. The libFuzzer program calls it
// with generated inputs; the format tests replay the seed corpus (fuzz/corpus/csv/)
// through it. It returns 0, and aborts when a property does not hold.
//
// Input: byte 0 selects options, the rest is the file. Bit 0 reads the definition
// section, bit 1 says the file has no header, bit 2 matches columns by position, bit 3
// reads UTF-16, bit 4 makes "#" the comment character, bit 5 limits the load to 3
// records, bit 6 lays the table out from the first line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "formats/zylMemCSVStreamFormat.h"
#include "fuzz/FuzzCheck.h"

namespace zylfuzz {

inline void DefineCsvTable(TzylMemTable& t) {
  t.FieldDefs().Add("ID", ftAutoInc);
  t.FieldDefs().Add("Name", ftString, 20);
  t.FieldDefs().Add("Amount", ftFloat);
  t.FieldDefs().Add("Price", ftBCD, 4);
  t.FieldDefs().Add("Born", ftDateTime);
  t.FieldDefs().Add("Flag", ftBoolean);
  t.FieldDefs().Add("Data", ftBlob);
  t.FieldDefs().Add("Wide", ftWideString, 10);
  t.FieldDefs().Add("Day", ftDate);
  t.FieldDefs().Add("Big", ftLargeint);
  t.IndexDefs().Add("ByName", "Name", TIndexOptions{ixCaseInsensitive});
}

// The table's store and indexes hold every invariant; broken ones are printed first.
inline void CheckIntact(TzylMemTable& t) {
  const std::vector<std::string> broken = t.CheckIntegrity();
  for (const std::string& line : broken) std::fprintf(stderr, "integrity: %s\n", line.c_str());
  ZYL_FUZZ_CHECK(broken.empty());
}

// After a load, failed or not, the table is in browse state with its controls enabled,
// its store and indexes are intact, and an open table can be walked and appended to.
inline void CheckUsable(TzylMemTable& t) {
  ZYL_FUZZ_CHECK(t.TableState() == mtstBrowse);
  ZYL_FUZZ_CHECK(!t.ControlsDisabled());
  ZYL_FUZZ_CHECK(t.OverrideActiveRecordBuffer() == nullptr);
  CheckIntact(t);
  if (!t.Active()) return;
  ZYL_FUZZ_CHECK(t.State() == dsBrowse);
  int n = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    for (TField* f : t.Fields()) (void)f->AsString();
    ++n;
  }
  ZYL_FUZZ_CHECK(n == t.RecordCount());
  try {
    t.Append();
    t.Post();
  } catch (const Exception&) {
    // A required field or a unique index may refuse the empty record.
    if (t.State() != dsBrowse) t.Cancel();
  }
  ZYL_FUZZ_CHECK(t.State() == dsBrowse);
  CheckIntact(t);
}

}  // namespace zylfuzz

inline int FuzzCsvLoad(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t opts = data[0];
  const std::string text = zylfuzz::TextOf(data, size, 1);
  for (bool laidOut : {false, true}) {
    TzylMemTable t;
    if (!laidOut) {
      zylfuzz::DefineCsvTable(t);
      t.Open();
    }
    TzylCSVStreamFormat f;
    TzylStreamFlagsDef def;
    if (opts & 1) def.Include(sfLoadDef);
    if (opts & 4) def.Include(sfLoadByFieldNo);
    if (laidOut && (opts & 64)) def.Include(sfAutoLayoutDef);
    f.SetsfDef(def);
    if (opts & 2) f.SetsfNoHeader({sfLoadNoHeader});
    if (opts & 8) f.SetsfLocalFormat({sfLoadAsUTF16});
    if (opts & 16) f.SetCommentChar('#');
    if (opts & 32) t.SetLoadLimit(3);
    f.SetDefaultStringFieldSize(16);
    TStringStream s(text);
    try {
      t.LoadFromStreamViaFormat(s, &f);
    } catch (const Exception&) {
    }
    zylfuzz::CheckUsable(t);
  }
  return 0;
}
