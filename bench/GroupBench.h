// Operation group 8: grouping, distinct and aggregates on the main table, ours beside
// SQLite's GROUP BY, SELECT DISTINCT and aggregate SELECT on the same rows.
#pragma once

#include <vector>

#include "BenchHarness.h"

class TZylSide;
class TSqliteSide;

// Runs each operation ARuns times on both engines and appends the table lines; stops
// the run (throws) when the two engines' answers differ.
void RunGroupBench(TZylSide& AOurs, TSqliteSide& ASql, int64_t ARows, int ARuns,
                   std::vector<TBenchLine>& ALines);
