// Binary saving and loading of the main rows: ours through TzylBinaryStreamFormat and
// files, SQLite's side writing the same rows to an on-disk database (one transaction,
// journal_mode=OFF, synchronous=OFF) and reading them back with a SELECT. Reports the
// file sizes of both and of our file in the LZH container.
#pragma once

#include <vector>

#include "BenchData.h"
#include "BenchHarness.h"

// Adds the lines "ba" (save) and "bb" (load) to ALines.
void RunBinaryBench(const TBenchData& AData, int ARuns, std::vector<TBenchLine>& ALines);
