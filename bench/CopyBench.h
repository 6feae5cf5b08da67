// Copying through the generic dataset interface, side by side with SQLite's plain C API:
// LoadFromDataSet from a SQLite dataset into a memory table and SaveToDataSet from a memory
// table into an empty SQLite table, against a SELECT stepped into prepared INSERTs in one
// transaction.
#pragma once

#include <vector>

#include "BenchData.h"
#include "BenchHarness.h"

// Adds the lines "ca" (load from SQLite) and "cb" (save into SQLite) to ALines.
void RunCopyBench(const TBenchData& AData, int ARuns, std::vector<TBenchLine>& ALines);
