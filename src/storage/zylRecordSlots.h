// The record codec's in-place readers: a plain field's value read straight from its slot,
// without its field object and without a variant. Filters, grouping and aggregates find a
// field's slot here once and read every record through it.
//
// Slot bytes (see zylRecordCodec.h): indicator byte (0 or 0x10: null, zylIndicatorIsNull),
// then the payload, little-endian: int16 / uint16 / int32 / uint32 / int64, an IEEE double,
// a Boolean as int16 (nonzero: true), a date as int32 day number, a time as int32
// milliseconds of the day, a date-time as a double of milliseconds, 8-bit text up to a
// terminator.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "storage/zylMemTypes.h"
#include "storage/zylMove.h"

class TField;
class TzylCommon;

// How a plain field's value is read from its payload.
enum TzylSlotKind : uint8_t {
  skInt16,
  skUInt16,
  skInt32,  // also the one-byte integer types, which their fields keep as int32
  skUInt32,
  skInt64,
  skFloat64,
  skBool16,
  skDate,      // int32 day number
  skTime,      // int32 milliseconds of the day
  skDateTime,  // double milliseconds
  skText       // 8-bit text up to its terminator, at most Bytes bytes
};

// A plain field's slot in the data area of a record.
struct TzylSlot {
  TzylSlotKind Kind;
  int32_t Ofs;    // of the indicator byte
  int32_t Bytes;  // payload bytes the field reads
};

namespace zyl {

// The slot of a field whose value is exactly its in-line payload: a data field of the
// standard class for its type (a subclass may read its bytes otherwise), held in line,
// not a child of another field. False for every other field, which its object reads.
bool PlainSlot(const TzylCommon& AStore, const TField& AField, TzylSlot& ASlot);

// Whether the kind's payload is an integer (PayloadInteger reads it): every kind but the
// doubles and text.
inline bool IsIntegerSlot(TzylSlotKind AKind) {
  return AKind != skFloat64 && AKind != skDateTime && AKind != skText;
}

// The integer of an integer payload (see IsIntegerSlot).
inline int64_t PayloadInteger(TzylSlotKind AKind, const uint8_t* APayload) {
  switch (AKind) {
    case skInt16:
    case skBool16: return LoadI16(APayload);
    case skUInt16: return LoadU16(APayload);
    case skUInt32: return LoadU32(APayload);
    case skInt64: return LoadI64(APayload);
    default: return LoadI32(APayload);  // int32, date, time
  }
}

// The field's payload in the record's data, or none for a null value.
inline const uint8_t* SlotPayload(const TzylSlot& ASlot, const uint8_t* AData) {
  const uint8_t* slot = AData + ASlot.Ofs;
  return zylIndicatorIsNull(slot[0]) ? nullptr : slot + 1;
}

// The date-time value of a date, time or date-time payload.
double SlotDateTime(TzylSlotKind AKind, const uint8_t* APayload);

// A numeric slot's value: an integer (AIsInt) or a double; dates, times and date-times as
// date-time values. False for a null value.
inline bool ReadSlotNumber(const TzylSlot& ASlot, const uint8_t* AData, bool& AIsInt, int64_t& AInt,
                           double& ADouble) {
  const uint8_t* p = SlotPayload(ASlot, AData);
  if (!p) return false;
  AIsInt = IsIntegerSlot(ASlot.Kind) && ASlot.Kind != skDate && ASlot.Kind != skTime;
  if (AIsInt)
    AInt = PayloadInteger(ASlot.Kind, p);
  else
    ADouble = ASlot.Kind == skFloat64 ? LoadF64(p) : SlotDateTime(ASlot.Kind, p);
  return true;
}

// A text slot's value (a view into the record). False for a null value.
inline bool ReadSlotText(const TzylSlot& ASlot, const uint8_t* AData, std::string_view& AText) {
  const uint8_t* p = SlotPayload(ASlot, AData);
  if (!p) return false;
  const char* begin = reinterpret_cast<const char*>(p);
  const void* end = std::memchr(begin, 0, static_cast<size_t>(ASlot.Bytes));
  AText = std::string_view(begin, end ? static_cast<size_t>(static_cast<const char*>(end) - begin)
                                      : static_cast<size_t>(ASlot.Bytes));
  return true;
}

// A Boolean slot's value. False for a null value.
inline bool ReadSlotBoolean(const TzylSlot& ASlot, const uint8_t* AData, bool& AValue) {
  const uint8_t* p = SlotPayload(ASlot, AData);
  if (!p) return false;
  AValue = LoadI16(p) != 0;
  return true;
}

}  // namespace zyl
