// Entry point of the field-list fuzzer: field-list text ("Name;Born:D;Wide:CN") read into a
// field list and used as a table's index fields. The libFuzzer program calls it with
// generated inputs; the index tests replay the seed corpus (fuzz/corpus/fieldlist/) through
// it. It returns 0, and aborts when a property does not hold.
//
// Input: byte 0 selects options, the rest is the text. Bit 0 names aggregate fields by their
// function ("Amount:SUM" reads "Amount_SUM"), bit 1 also sorts the table by the text, bit 2
// checks it as an index definition's field text.
#pragma once

#include <memory>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "index/zylFieldList.h"
#include "table/zylMemTable.h"

namespace zylfuzz {

// Five records over fields of several kinds, nulls included.
inline TzylMemTable& FieldListTable() {
  static const std::unique_ptr<TzylMemTable> table = [] {
    auto t = std::make_unique<TzylMemTable>();
    t->FieldDefs().Add("ID", ftInteger);
    t->FieldDefs().Add("Name", ftString, 20);
    t->FieldDefs().Add("Amount", ftFloat);
    t->FieldDefs().Add("Amount_SUM", ftFloat);
    t->FieldDefs().Add("Born", ftDateTime);
    t->FieldDefs().Add("Wide", ftWideString, 10);
    t->FieldDefs().Add("Memo", ftMemo);
    t->FieldDefs().Add("Flag", ftBoolean);
    t->Open();
    const Variant n;
    t->AppendRecord({1, "Smith", 1.5, 2.0, 36000.5, "Größe", "long text", true});
    t->AppendRecord({2, n, n, n, n, n, n, n});
    t->AppendRecord({3, "smith", -0.25, 0.5, 0.25, "x", n, false});
    t->AppendRecord({4, "", 0.0, 7.25, n, "", "", true});
    t->AppendRecord({5, "Zed", 1.5, n, 36000.5, "a", "b", n});
    return t;
  }();
  return *table;
}

// Reads text into a list; false when the text is refused with a database error.
inline bool BuildList(TzylFieldList& list, TzylMemTable& t, const std::string& text,
                      bool aggregateNaming) {
  try {
    list.Build(&t, text, aggregateNaming, std::string());
  } catch (const EDatabaseError&) {
    return false;
  }
  return true;
}

// Whether options written as text read back as `back`. They do, but for the one pair the
// grammar cannot tell apart: ":N" reads as the extraction flag with ignore-null, which
// writes as "::N", which reads as ignore-null alone.
inline bool ReadsBackAs(TzylifoOptions written, TzylifoOptions back) {
  const TzylifoOptions extractN{mtifoExtract, mtifoIgnoreNull};
  const TzylifoOptions ignoreNull{mtifoIgnoreNull};
  if (written == extractN) return back == ignoreNull;
  if (written == ignoreNull) return back == extractN;
  return written == back;
}

}  // namespace zylfuzz

// Text either fails with a database error or gives a list of the table's fields whose
// written form reads back as the same fields with the same options; sorting by the text
// keeps every record in order and leaves the table browsing.
inline int FuzzFieldList(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TzylMemTable& t = zylfuzz::FieldListTable();
  const std::string text = zylfuzz::TextOf(data, size, 1);
  TzylFieldList list;
  if (zylfuzz::BuildList(list, t, text, (data[0] & 1) != 0)) {
    for (int i = 0; i < list.Count(); ++i) {
      ZYL_FUZZ_CHECK(list.Fields(i) != nullptr);
      ZYL_FUZZ_CHECK(list.FieldNo(i) == list.Fields(i)->FieldNo());
    }
    const std::string written = list.GetAsString(true);
    TzylFieldList again;
    ZYL_FUZZ_CHECK(zylfuzz::BuildList(again, t, written, false));
    ZYL_FUZZ_CHECK(again.Count() == list.Count());
    for (int i = 0; i < list.Count(); ++i) {
      ZYL_FUZZ_CHECK(again.Fields(i) == list.Fields(i));
      ZYL_FUZZ_CHECK(zylfuzz::ReadsBackAs(list.Options(i), again.Options(i)));
    }
  }
  if (data[0] & 2) {
    try {
      t.SetIndexFieldNames(text);
    } catch (const EDatabaseError&) {
    }
    ZYL_FUZZ_CHECK(t.State() == dsBrowse);
    ZYL_FUZZ_CHECK(t.CheckIntegrity().empty());
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    ZYL_FUZZ_CHECK(n == 5);
    t.SetIndexFieldNames("");
  }
  if (data[0] & 4) {
    try {
      CheckIndexFieldText(text);
    } catch (const EMemTableError&) {
    }
  }
  return 0;
}
