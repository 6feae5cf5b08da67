// The integrity check as a test assertion: EXPECT_TRUE(IsIntact(table)) fails with every
// broken invariant the table's CheckIntegrity reports (its store and every open table on it).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "table/zylMemTable.h"

inline ::testing::AssertionResult IsIntact(TzylCustomMemTable& table) {
  const std::vector<std::string> broken = table.CheckIntegrity();
  if (broken.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  for (const std::string& line : broken) failure << "\n  " << line;
  return failure;
}
