// TzylRecordCodec: every per-type read and write of a field's bytes in a record, and the
// resolution of out-of-line values, in one place.
//
// Byte grammar of a field slot (the whole data area is described in zylMemTypes.h):
//   inline slot       indicator byte, payload of PayloadSize(type, Size) bytes holding
//                     the field's native value (integers and floats little-endian)
//   out-of-line slot  indicator byte, 8-byte reference to a block or none
//   block             4-byte little-endian length n, then n bytes (after the owner's
//                     compression when the field's flags carry bit 1)
// A present out-of-line slot without a block in a record buffer means: the value is the
// block of the stored record at the buffer's RecordID.
//
// The codec holds no state of its own: it reads the store's layout and asks the store's
// owner to compress and decompress. It takes no lock; callers hold the store lock or own
// the record privately.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "db/Fields.h"
#include "storage/zylCommon.h"

class Variant;

// A field's straight writes resolved once for a bulk load: the class, kind, handler,
// range and slot checks that WriteInt, WriteFloat, WriteText and WriteNull make per value.
// Valid while the layout and the field's handlers and bounds stay as they were.
struct TzylStraightPlan {
  enum TKind : uint8_t { None, Int, Float, Text };
  TField* Field = nullptr;
  TKind Kind = None;     // the typed write the field takes (None: only nulls, if Direct;
                         // a kind implies Direct)
  bool Direct = false;   // the field may take straight writes at all
  bool InLine = false;   // the slot holds the payload (no block)
  bool Bounded = false;  // Float: the field's MinValue/MaxValue apply
  bool Marked = false;   // the field's store-wide modified mark is set
  int Offset = -1;       // the slot's offset in the data area
  int Width = 0;         // Int: payload bytes; Text: the field's size in bytes
  int64_t Lo = 0, Hi = 0;
  double FloatLo = 0, FloatHi = 0;
};

class TzylRecordCodec {
 public:
  explicit TzylRecordCodec(TzylCommon& AStore) : FStore(AStore) {}

  // The payload bytes of an in-line value of that type and size (0: not held in line);
  // inline, since every field read asks it.
  static constexpr int PayloadSize(TFieldType AType, int ASize) {
    switch (AType) {
      case ftString:
      case ftFixedChar: return ASize + 1;
      case ftWideString:
      case ftFixedWideChar: return 2 * ASize + 4;
      case ftBytes: return ASize;
      case ftVarBytes: return ASize + 2;
      case ftSmallint:
      case ftWord:
      case ftBoolean: return 2;
      case ftInteger:
      case ftAutoInc:
      case ftShortint:
      case ftByte:
      case ftLongWord:
      case ftDate:
      case ftTime: return 4;
      case ftFloat:
      case ftCurrency:
      case ftSingle:
      case ftDateTime:
      case ftLargeint: return 8;
      case ftExtended: return 10;
      case ftBCD:
      case ftFMTBcd: return 34;
      case ftTimeStamp:
      case ftOraTimeStamp: return 16;
      case ftTimeStampOffset: return 20;
      case ftOraInterval: return 21;
      case ftGuid: return 39;
      default: return 0;
    }
  }

  // The field's slot (its indicator byte) in the record, or none.
  uint8_t* Slot(PzylRecord ARecord, const TField* AField) const {
    return AField ? FStore.FieldSlot(ARecord, AField->FieldNo(), AField->Offset()) : nullptr;
  }
  // Whether the field's value lives in a block (data fields only).
  bool IsVarLength(const TField* AField) const {
    return FStore.IsVarLengthField(AField->FieldNo());
  }

  // Reads the field's native value into ABuffer (an empty buffer asks presence only);
  // false for null or no slot. Out-of-line values are decompressed for ADataSet. Raises
  // EMemTableInvalidRecord for a present out-of-line value of a record that is not stored
  // and holds no block, read into a non-empty buffer. Blob contents are not read.
  bool Read(PzylRecord ARecord, TField* AField, std::span<uint8_t> ABuffer,
            TDataSet* ADataSet) const {
    // Data fields held in line, the common case, are read here without a call.
    if (const uint8_t* slot = FStore.InLineSlot(ARecord, AField->FieldNo() - 1)) {
      if (zylIndicatorIsNull(slot[0])) return false;
      if (!ABuffer.empty())
        zylCopyValue(slot + 1, ABuffer.data(),
                     std::min(static_cast<size_t>(PayloadSize(AField->DataType(), AField->Size())),
                              ABuffer.size()));
      return true;
    }
    return ReadOther(ARecord, AField, ABuffer, ADataSet);
  }

  // Read for every field but a data field held in line.
  bool ReadOther(PzylRecord ARecord, TField* AField, std::span<uint8_t> ABuffer,
                 TDataSet* ADataSet) const;

  // The bytes of a present out-of-line value at ASlot of the record, decompressed into
  // ADecompressed (for ADataSet) when the field is compressed; empty when no block holds it.
  // Raises EMemTableInvalidRecord for a record that is not stored and holds no block.
  static std::span<const uint8_t> OutOfLineBytes(const TzylCommon& AStore, PzylRecord ARecord,
                                                 const uint8_t* ASlot, TField* AField,
                                                 TDataSet* ADataSet,
                                                 std::vector<uint8_t>& ADecompressed);

  // Writes the field's native value (empty: null, marked modified) into its slot: an
  // out-of-line value gets a new block (compressed for ADataSet when the field says so), an
  // in-line one its payload; sets the field's store-wide modified mark.
  void Write(uint8_t* ASlot, TField* AField, std::span<const uint8_t> ABuffer, TDataSet* ADataSet);
  void Write(PzylRecord ARecord, TField* AField, std::span<const uint8_t> ABuffer,
             TDataSet* ADataSet) {
    if (uint8_t* slot = Slot(ARecord, AField)) Write(slot, AField, ABuffer, ADataSet);
  }

  // Writes a variant converted to the field's type; null and empty values set the
  // indicator (0x10, 0x11) and clear the value. False, with nothing written, for a type
  // that has no conversion.
  bool WriteVariant(PzylRecord ARecord, TField* AField, const Variant& AValue, TDataSet* ADataSet);

  // Typed straight writes for bulk loads: store exactly the bytes the field's own setter
  // would store (SetAsLargeInt, SetAsFloat, SetAsString, Clear) and mark the value written.
  // They return false, writing nothing, wherever the field must take the value itself: an
  // OnValidate handler, a field that is not a plain data field, a type they do not carry,
  // or a value outside the field's range (so its own error is raised). No read-only check
  // and no change notification: callers write where neither applies.
  bool WriteInt(PzylRecord ARecord, TField* AField, int64_t AValue, TDataSet* ADataSet);
  bool WriteFloat(PzylRecord ARecord, TField* AField, double AValue, TDataSet* ADataSet);
  bool WriteText(PzylRecord ARecord, TField* AField, std::string_view AText, TDataSet* ADataSet);
  bool WriteNull(PzylRecord ARecord, TField* AField, TDataSet* ADataSet);
  // A native value as the field's SetData stores it (empty: null).
  bool WriteNative(PzylRecord ARecord, TField* AField, std::span<const uint8_t> ABuffer,
                   TDataSet* ADataSet);

  // The straight writes a bulk load may make into the field.
  TzylStraightPlan PlanStraight(TField* AField) const;
  // The writes of a plan: the same bytes and results as the writes above for its field.
  bool WriteInt(PzylRecord ARecord, TzylStraightPlan& APlan, int64_t AValue, TDataSet* ADataSet);
  bool WriteFloat(PzylRecord ARecord, TzylStraightPlan& APlan, double AValue, TDataSet* ADataSet);
  bool WriteText(PzylRecord ARecord, TzylStraightPlan& APlan, std::string_view AText,
                 TDataSet* ADataSet);
  bool WriteNull(PzylRecord ARecord, TzylStraightPlan& APlan, TDataSet* ADataSet);
  // Sets the planned field's store-wide modified mark once per plan (a caller that stores a
  // planned in-line payload itself, with the indicator the writes above set).
  void MarkWritten(TzylStraightPlan& APlan) {
    if (!APlan.Marked) MarkModified(APlan.Field), APlan.Marked = true;
  }

  // Whether the field is of the standard class for its type (integers, floats, currency,
  // plain text); a subclass may change what its setters store, so only these are read and
  // written straight.
  static bool HasStandardClass(const TField* AField);

  // Makes the slot null with the given indicator: releases its block or zeroes its payload.
  void Clear(uint8_t* ASlot, const TField* AField, uint8_t AIndicator);

 private:
  void MarkModified(const TField* AField) {
    if (AField->FieldNo() >= 1) FStore.MarkFieldModified(AField->FieldNo() - 1);
  }
  // The block of a present out-of-line value (see OutOfLineBytes for the error).
  static PzylVarLength RequireBlock(const TzylCommon& AStore, PzylRecord ARecord,
                                    const uint8_t* ASlot, const TField* AField);
  // Stores a planned field's payload (empty: null, marked modified) as Write does.
  bool Put(PzylRecord ARecord, TzylStraightPlan& APlan, std::span<const uint8_t> APayload,
           TDataSet* ADataSet);
  // The slot of a field that may take a straight write, or none.
  uint8_t* DirectSlot(PzylRecord ARecord, const TField* AField) const;
  void StoreBlock(uint8_t* ASlot, TField* AField, std::span<const uint8_t> ABytes,
                  TDataSet* ADataSet);

  TzylCommon& FStore;
};
