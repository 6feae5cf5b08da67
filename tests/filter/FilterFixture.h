// A small fixed table for the filter tests, and helpers to read what a filter accepts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filter/zylExprParser.h"
#include "table/zylMemTable.h"

using Ids = std::vector<int>;

// ID integer, Name string 20, Qty integer, Amount float, Price currency, Born date,
// Stamp date-time, Flag Boolean, WName wide string 20 (null: Variant()).
//
//  ID Name       Qty   Amount  Price  Born        Stamp                Flag   WName
//  1  Smith      5     1.5     10     1980-01-15  1980-01-15 10:30:00  true   Smith
//  2  smith      2     2.5     20.5   1990-06-30  1990-06-30 23:59:59  false  smith
//  3  Sm*        7     -3      0      null        null                 null   Sm*
//  4  Jones      null  4.25    7.25   2000-02-29  null                 true   Jones
//  5  SMITH      10    null    null   1975-12-31  null                 false  SMITH
//  6  null       0     0       1      1980-01-15  null                 true   null
//  7  50% off    5     1e6     99.99  2024-07-04  null                 false  50% off
//  8  " Brown "  3     0.5     3      1999-12-31  null                 null   Größe
inline std::unique_ptr<TzylMemTable> MakeFilterTable() {
  auto t = std::make_unique<TzylMemTable>();
  t->FieldDefs().Add("ID", ftInteger);
  t->FieldDefs().Add("Name", ftString, 20);
  t->FieldDefs().Add("Qty", ftInteger);
  t->FieldDefs().Add("Amount", ftFloat);
  t->FieldDefs().Add("Price", ftCurrency);
  t->FieldDefs().Add("Born", ftDate);
  t->FieldDefs().Add("Stamp", ftDateTime);
  t->FieldDefs().Add("Flag", ftBoolean);
  t->FieldDefs().Add("WName", ftWideString, 20);
  t->Open();
  const Variant n;
  auto d = [](int y, int m, int day) { return Variant::FromDateTime(zyl::EncodeDate(y, m, day)); };
  const Variant stamp1 =
      Variant::FromDateTime(zyl::EncodeDate(1980, 1, 15) + zyl::EncodeTime(10, 30, 0, 0));
  const Variant stamp2 =
      Variant::FromDateTime(zyl::EncodeDate(1990, 6, 30) + zyl::EncodeTime(23, 59, 59, 0));
  t->AppendRecord({1, "Smith", 5, 1.5, 10.0, d(1980, 1, 15), stamp1, true, "Smith"});
  t->AppendRecord({2, "smith", 2, 2.5, 20.5, d(1990, 6, 30), stamp2, false, "smith"});
  t->AppendRecord({3, "Sm*", 7, -3.0, 0.0, n, n, n, "Sm*"});
  t->AppendRecord({4, "Jones", n, 4.25, 7.25, d(2000, 2, 29), n, true, "Jones"});
  t->AppendRecord({5, "SMITH", 10, n, n, d(1975, 12, 31), n, false, "SMITH"});
  t->AppendRecord({6, n, 0, 0.0, 1.0, d(1980, 1, 15), n, true, n});
  t->AppendRecord({7, "50% off", 5, 1e6, 99.99, d(2024, 7, 4), n, false, "50% off"});
  t->AppendRecord({8, " Brown ", 3, 0.5, 3.0, d(1999, 12, 31), n, n, "Größe"});
  t->First();
  return t;
}

inline int CurrentId(TDataSet& t) {
  return t.FieldByName("ID")->AsInteger();
}

// The IDs the cursor shows, first to last.
inline Ids Shown(TDataSet& t) {
  Ids ids;
  for (t.First(); !t.Eof(); t.Next()) ids.push_back(CurrentId(t));
  return ids;
}

// The IDs a filter text accepts, applied as the table's filter.
inline Ids Accepted(TzylMemTable& t, const std::string& filter, TFilterOptions options = {}) {
  t.SetFiltered(false);
  t.SetFilterOptions(options);
  t.SetFilter(filter);
  t.SetFiltered(true);
  Ids ids = Shown(t);
  t.SetFiltered(false);
  return ids;
}

// Runs f and expects an exception of type E whose message is exactly msg.
template <typename E, typename F>
void ExpectError(F&& f, const std::string& msg) {
  try {
    f();
    ADD_FAILURE() << "no exception; expected: " << msg;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), msg);
  }
}
