// The memory floor under the lookups and range counts: the data-structure steps alone,
// without the dataset protocol around them, so that an operation's time and its goal can
// be set against what memory alone costs at that number of records on this machine.
#pragma once

struct TMemoryFloor {
  double Search = 0;           // one key-prefix search over an index's heads
  double SearchAndRecord = 0;  // the search, the reference at its answer, the record copied
  double RangeEnds = 0;        // the searches for both ends of a range and its first record
};

// Best of three timed passes of AQueries random keys each, in ns per query, over ARows
// records of ARecordBytes referenced in random order, as an index over appended rows is.
TMemoryFloor MeasureMemoryFloor(int ARows, int ARecordBytes, int AQueries);

// Measures and prints the floor beside the lookups (3) and the range count (4).
void PrintMemoryFloor(int ARows, int ARecordBytes);
