// Fixtures shared by the dataset framework tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/VectorDataSet.h"

// Locale-independent number and date texts for the life of a test.
class TInvariantFormat {
 public:
  TInvariantFormat() : FSaved(zyl::FormatSettings) {
    zyl::FormatSettings = TFormatSettings::Invariant();
  }
  ~TInvariantFormat() { zyl::FormatSettings = FSaved; }
  TInvariantFormat(const TInvariantFormat&) = delete;
  TInvariantFormat& operator=(const TInvariantFormat&) = delete;

 private:
  TFormatSettings FSaved;
};

// An open dataset of n records: ID 1..n (required) and Name "R<ID>".
inline void FillNumbered(TVectorDataSet& ds, int n) {
  ds.FieldDefs().Add("ID", ftInteger, 0, true);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.Open();
  for (int i = 1; i <= n; ++i) ds.AppendRecord({i, "R" + std::to_string(i)});
  ds.First();
}

inline int CurrentId(TDataSet& ds) {
  return ds.FieldByName("ID")->AsInteger();
}

// The IDs from the current record to the end.
inline std::vector<int> IdsFromHere(TDataSet& ds) {
  std::vector<int> ids;
  for (; !ds.Eof(); ds.Next()) ids.push_back(CurrentId(ds));
  return ids;
}

inline std::vector<int> AllIds(TDataSet& ds) {
  ds.First();
  return IdsFromHere(ds);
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
