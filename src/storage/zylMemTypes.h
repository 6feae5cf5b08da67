// The record header and the byte grammar of a record's data area.
//
// A record is one block: the TzylRecord header, then its data area of
// FDataRecordSize bytes laid out by the store:
//   fixed area      per inline field: indicator byte, payload (size by type)
//   calculated area FCalcRecordSize bytes: per calculated/lookup field at its
//                   offset: indicator byte, payload
//   bookmark area   AttachMaxCount slots of 24 bytes:
//                   [0..7] stored-record reference, [8] bookmark flag,
//                   [9..15] unused, [16..23] UniqueRecordID (little-endian)
//   var-length area per out-of-line field: indicator byte, 8-byte block reference
// Regions and slots follow each other with no padding; multi-byte values are read
// and written through zylMove.h. A var-length block is a 4-byte little-endian
// length followed by that many bytes.
//
// Indicator byte: 0 or 0x10 null; 0x12 written; 0x11 present but unassigned (a key
// field given as an empty value); any other value present. Bit 0x10 is the field's
// modified mark in that record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/DBCommon.h"

struct TzylRecord;
using PzylRecord = TzylRecord*;
using PzylVarLength = uint8_t*;

struct TzylRecord {
  intptr_t RecordNo;        // position in the index that last placed or fetched it; -1
  intptr_t RecordID;        // position in the store's record list; -1 when not stored
  intptr_t UniqueRecordID;  // serial number given by the store; -1 when not given
  uint8_t Flag;             // bit 0: belongs to the store; bit 1: kept by a checkpoint
  TUpdateStatus UpdateStatus;
  int32_t TransactionLevel;      // level at which the record was last written; -1 fresh
  intptr_t Tag;                  // free value for the application
  PzylRecord PrevRecordVersion;  // next older version, or none
  uint8_t* Data;                 // first byte after the header, in the same block
};
// Bytes of the header before a record's data, in the same block.
inline constexpr int zylRecordHeaderSize = static_cast<int>(sizeof(TzylRecord));

inline constexpr uint8_t zylRecordFlagStored = 0x01;
inline constexpr uint8_t zylRecordFlagCheckPoint = 0x02;

inline constexpr uint8_t zylIndicatorNull = 0x00;
inline constexpr uint8_t zylIndicatorNullModified = 0x10;
inline constexpr uint8_t zylIndicatorUnassigned = 0x11;
inline constexpr uint8_t zylIndicatorWritten = 0x12;
inline constexpr uint8_t zylIndicatorModifiedBit = 0x10;

inline bool zylIndicatorIsNull(uint8_t ind) {
  return ind == 0 || ind == 0x10;
}

// FFieldFlags bits.
inline constexpr uint8_t zylFieldVarLength = 0x01;
inline constexpr uint8_t zylFieldCompressed = 0x02;
inline constexpr uint8_t zylFieldModified = 0x10;

// How a record change reaches the indexes.
enum TzylIndexUpdateHow { mtiuhInsert, mtiuhEdit, mtiuhDelete, mtiuhAppend };
// How a record comparison treats the key fields.
enum TzylCompareMode { cmOrdered, cmKeyNotBelow, cmKeyNotAbove };

// Slot geometry of the 64-bit layout.
inline constexpr int zylRefSize = static_cast<int>(sizeof(void*));
inline constexpr int zylBookmarkSlotSize = 24;
inline constexpr int zylBookmarkFlagOffset = 8;
inline constexpr int zylBookmarkUniqueIDOffset = 16;
inline constexpr int zylVarLengthSlotSize = 1 + zylRefSize;
// A bookmark: record reference, store data id, UniqueRecordID (8 bytes each).
inline constexpr int zylBookmarkSize = 24;
// Values of a text or byte field longer than this go out of line (unless mtpfFast).
inline constexpr int zylInlineTextLimit = 12;
