// CSV saving and loading of the main rows: ours through TzylCSVStreamFormat and files,
// SQLite's side formatting the rows of a SELECT as the same CSV and parsing the file
// back with a prepared INSERT in one transaction.
#pragma once

#include <vector>

#include "BenchData.h"
#include "BenchHarness.h"

// Adds the lines "9a" (save) and "9b" (load) to ALines.
void RunCsvBench(const TBenchData& AData, int ARuns, std::vector<TBenchLine>& ALines);
