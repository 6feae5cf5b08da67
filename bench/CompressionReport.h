// The compression report: the LZH codec against gzip -1 and gzip -6 on the same
// bytes, in the same run.
#pragma once

#include "BenchData.h"

// Prints ratio and compression / decompression throughput of each codec on two
// inputs: the records of a 100 000-record generated table in a simple binary form,
// and 10 MB of generated English-like text.
void PrintCompressionReport(int ARuns);
