// Entry point of the filter fuzzer: the filter-text parser and the evaluator over a small
// fixed table. The libFuzzer program calls it with generated inputs; the filter tests
// replay the seed corpus (fuzz/corpus/filter/) through it. It returns 0, and aborts when
// a property does not hold.
//
// Input: byte 0, then the rest. When bit 7 of byte 0 is set, the rest is filter data handed
// straight to the evaluator; otherwise bit 0 selects foCaseInsensitive, bit 1
// foNoPartialCompare, and the rest is a filter text.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "filter/zylExprParser.h"
#include "fuzz/FuzzCheck.h"
#include "storage/zylMove.h"
#include "table/zylMemTable.h"

namespace zylfuzz {

// Four records over fields of several kinds, nulls included.
inline TzylMemTable& FilterTable() {
  static const std::unique_ptr<TzylMemTable> table = [] {
    auto t = std::make_unique<TzylMemTable>();
    t->FieldDefs().Add("ID", ftInteger);
    t->FieldDefs().Add("Name", ftString, 20);
    t->FieldDefs().Add("Amount", ftFloat);
    t->FieldDefs().Add("Price", ftCurrency);
    t->FieldDefs().Add("Born", ftDateTime);
    t->FieldDefs().Add("Flag", ftBoolean);
    t->FieldDefs().Add("WName", ftWideString, 10);
    t->FieldDefs().Add("Big", ftLargeint);
    t->Open();
    const Variant n;
    const Variant day =
        Variant::FromDateTime(zyl::EncodeDate(2001, 2, 3) + zyl::EncodeTime(4, 5, 6, 0));
    t->AppendRecord({1, "Smith", 1.5, 10.0, day, true, "Größe", 1LL << 40});
    t->AppendRecord({2, n, n, n, n, n, n, n});
    t->AppendRecord({3, "50% off", -0.25, 0.5, Variant::FromDateTime(0.5), false, "x", -7});
    t->AppendRecord({4, "", 0.0, 7.25, n, true, "", 0});
    return t;
  }();
  return *table;
}

// "1" or "0" for an answer, else the class and message of the error.
template <typename F>
std::string Outcome(F&& f) {
  try {
    return f() ? "1" : "0";
  } catch (const Exception& e) {
    return typeid(e).name() + (": " + e.Message());
  }
}

inline void CheckHeader(const std::vector<uint8_t>& d) {
  ZYL_FUZZ_CHECK(d.size() >= 10 && d.size() <= 0xFFFF);
  ZYL_FUZZ_CHECK(LoadU16(d.data()) == 2 && LoadU16(d.data() + 2) == d.size());
  ZYL_FUZZ_CHECK(LoadU16(d.data() + 4) == 0xFFFF && LoadU16(d.data() + 6) == 10);
  ZYL_FUZZ_CHECK(LoadU16(d.data() + 8) > 10 && LoadU16(d.data() + 8) <= d.size());
}

}  // namespace zylfuzz

// A text either parses into consistent filter data (the same bytes every time) or fails
// with a message naming a position; evaluation raises nothing but the system's exceptions;
// and the table stays usable after a filter that fails.
inline int FuzzFilter(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TzylMemTable& t = zylfuzz::FilterTable();
  std::unique_ptr<TzylExprParser> parser;
  std::string text;
  TFilterOptions options;
  if (data[0] & 0x80) {
    parser = std::make_unique<TzylExprParser>(&t, std::vector<uint8_t>(data + 1, data + size));
  } else {
    if (data[0] & 1) options.Include(foCaseInsensitive);
    if (data[0] & 2) options.Include(foNoPartialCompare);
    text = zylfuzz::TextOf(data, size, 1);
    try {
      parser = std::make_unique<TzylExprParser>(&t, text, options);
    } catch (const EDatabaseError& e) {
      ZYL_FUZZ_CHECK(e.Message().find(" at position ") != std::string::npos);
      return 0;
    }
    zylfuzz::CheckHeader(parser->FilterData());
    ZYL_FUZZ_CHECK(TzylExprParser(&t, text, options).FilterData() == parser->FilterData());
  }
  // The compiled form answers as the node walk does, errors included.
  for (intptr_t i = 0; i < t.CurIndex()->Count(); ++i) {
    PzylRecord rec = t.CurIndex()->Record(i);
    const std::string compiled =
        zylfuzz::Outcome([&] { return t.EvaluateFilterOnRecord(rec, parser.get()); });
    ZYL_FUZZ_CHECK(compiled == zylfuzz::Outcome([&] { return parser->EvaluateByWalk(rec); }));
    ZYL_FUZZ_CHECK(t.OverrideActiveRecordBuffer() == nullptr);
  }
  if (!text.empty()) {
    t.SetFilterOptions(options);
    t.SetFiltered(true);
    try {
      t.SetFilter(text);
      t.RecordCount();
    } catch (const Exception&) {
    }
    ZYL_FUZZ_CHECK(t.CheckIntegrity().empty());
    t.SetFilter("");
    ZYL_FUZZ_CHECK(t.RecordCount() == 4 && t.State() == dsBrowse);
  }
  return 0;
}
