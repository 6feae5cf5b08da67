// Bounds on what a stored definition may ask the table to become, so that a small hostile
// file cannot request a record of gigabytes, and the types a definition cannot hold.
#pragma once

#include <cstdint>
#include <limits>

#include "db/DBCommon.h"

inline constexpr int kzylMaxLoadFields = 4096;
inline constexpr int kzylMaxLoadFieldSize = 1 << 20;
inline constexpr int64_t kzylMaxDeclaredBytes = 64LL << 20;
inline constexpr TFieldTypes kzylUnsupportedDefTypes{
    ftUnknown,   ftCursor,     ftReference, ftDataSet, ftVariant, ftInterface,
    ftIDispatch, ftConnection, ftParams,    ftStream,  ftObject};

// A load makes at most kzylLoadBytesPerStreamByte bytes of records (every record version
// counted whole) per byte of its stream, and never less than kzylMinLoadBudget in all: a
// record of a few bytes in the file may stand for a wide record in memory, but a short
// hostile file cannot declare megabyte records and fill memory line by line.
inline constexpr int64_t kzylLoadBytesPerStreamByte = 4096;
inline constexpr int64_t kzylMinLoadBudget = 256LL << 20;

class TzylLoadBudget {
 public:
  explicit TzylLoadBudget(int64_t StreamBytes = 0)
      : FLeft(StreamBytes > kzylMinLoadBudget / kzylLoadBytesPerStreamByte
                  ? (StreamBytes > std::numeric_limits<int64_t>::max() / kzylLoadBytesPerStreamByte
                         ? std::numeric_limits<int64_t>::max()
                         : StreamBytes * kzylLoadBytesPerStreamByte)
                  : kzylMinLoadBudget),
        FStreamBytes(StreamBytes) {}

  // Counts a record of RecordBytes about to be made; raises EMemTableError, before anything
  // is allocated, when the load would pass its budget.
  void Charge(int64_t RecordBytes);

 private:
  int64_t FLeft;
  int64_t FStreamBytes;
};
