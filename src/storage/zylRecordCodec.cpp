// The record codec (byte grammar in zylRecordCodec.h).
#include "storage/zylRecordCodec.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "db/Fields.h"
#include "rtl/Extended.h"
#include "rtl/FMTBcd.h"
#include "rtl/SqlTimSt.h"
#include "rtl/TextEncoding.h"
#include "rtl/Variant.h"

using namespace zyl;

namespace {
// A variant as a date-time: numbers and dates as they are, anything else parsed as
// text under the process's settings.
TDateTime VariantDateTime(const Variant& v) {
  // Any variant kind not listed here, numeric ones included, goes through its text form, so the
  // result then depends on FormatSettings.
  switch (v.VType()) {
    case varInteger:
    case varSingle:
    case varDouble:
    case varDate: return v.AsDouble();
    default: return StrToDateTime(v.AsString(), FormatSettings);
  }
}

// Converts a present variant to the type's payload (zeroed, PayloadSize bytes); returns the
// length an out-of-line value keeps, or -1 for a type without a conversion.
ptrdiff_t EncodeVariant(const TField* AField, const Variant& AValue, std::span<uint8_t> AOut) {
  // AOut must arrive zeroed: a short text writes just its own bytes, and the rest of the payload
  // is stored as it was handed in.
  const TFieldType type = AField->DataType();
  const size_t size = AOut.size();
  uint8_t* out = AOut.data();
  size_t length = size;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftOraInterval: {
      // Size counts bytes here, without the terminator, and a negative Size counts as 0.
      std::string text =
          Utf8CutBytes(AValue.AsString(), static_cast<size_t>(std::max(AField->Size(), 0)));
      // With Size 5 the payload is 6 bytes: "abc" copies 3, sets out[3] to 0 and returns 4. A text
      // that fills the whole payload loses its last byte to the terminator, so what is stored ends
      // in a zero.
      length = std::min(text.size() + 1, size);
      std::memcpy(out, text.data(), std::min(text.size(), size));
      if (length > 0) out[length - 1] = 0;
      break;
    }
    case ftSmallint:
    // The cast keeps the low 16 bits and makes no range check; a word of 40000 is stored as
    // 0x9C40.
    case ftWord: StoreI16(out, static_cast<int16_t>(AValue.AsInteger())); break;
    case ftInteger:
    case ftAutoInc:
    case ftShortint:
    // One-byte types also take four bytes, as PayloadSize reports for them.
    case ftByte: StoreI32(out, AValue.AsInteger()); break;
    case ftBoolean: StoreI16(out, AValue.AsBoolean() ? 1 : 0); break;
    case ftFloat:
    case ftCurrency:
    case ftSingle: StoreF64(out, AValue.AsDouble()); break;
    case ftBCD:
    case ftFMTBcd: {
      TBcd bcd{};
      // The value passes through currency, so no more than four decimals reach the BCD.
      CurrToBCD(AValue.AsCurrency(), bcd, 32, 4);
      std::memcpy(out, &bcd, std::min(sizeof bcd, size));
      break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      // A time stamp splits into a day number and the milliseconds within that day. Date and time
      // fields each keep one half; a date-time keeps total milliseconds as a double, so Date 2
      // with Time 1000 gives 2 * 86400000 + 1000 = 172801000.
      TTimeStamp ts = DateTimeToTimeStamp(VariantDateTime(AValue));
      if (type == ftDate)
        StoreI32(out, ts.Date);
      else if (type == ftTime)
        StoreI32(out, ts.Time);
      else
        StoreF64(out, static_cast<double>(ts.Date) * MSecsPerDay + ts.Time);
      break;
    }
    case ftWideString:
    case ftFixedWideChar: {
      // Size counts UTF-16 units here, not bytes.
      std::u16string text = Wtf8ToUtf16(AValue.AsString());
      if (text.size() > static_cast<size_t>(std::max(AField->Size(), 0)))
        text.resize(static_cast<size_t>(AField->Size()));
      // Four zero bytes follow the text: with Size 5 the payload is 14 bytes, and "ab" returns 2 *
      // 2 + 4 = 8. The loop's bound keeps each two-byte store inside the payload.
      length = std::min(text.size() * 2 + 4, size);
      for (size_t i = 0; i < text.size() && 2 * i + 1 < size; ++i) StoreU16(out + 2 * i, text[i]);
      break;
    }
    case ftLargeint: StoreI64(out, AValue.AsInt64()); break;
    // Read as 64 bits because values above 2147483647 do not fit a signed 32-bit integer.
    case ftLongWord: StoreU32(out, static_cast<uint32_t>(AValue.AsInt64())); break;
    case ftTimeStamp: {
      TSQLTimeStamp ts = DateTimeToSQLTimeStamp(VariantDateTime(AValue));
      std::memcpy(out, &ts, std::min(sizeof ts, size));
      break;
    }
    case ftOraTimeStamp:
    case ftTimeStampOffset: {
      TSQLTimeStampOffset ts = DateTimeToSQLTimeStampOffset(VariantDateTime(AValue));
      std::memcpy(out, &ts, std::min(sizeof ts, size));
      break;
    }
    case ftExtended: DoubleToExtended(AValue.AsDouble(), out); break;
    // Byte fields and blobs end up here; AOut is left as it was and the caller must not store it.
    default: return -1;
  }
  return static_cast<ptrdiff_t>(length);
}
}  // namespace

bool TzylRecordCodec::ReadOther(PzylRecord ARecord, TField* AField, std::span<uint8_t> ABuffer,
                                TDataSet* ADataSet) const {
  // Calculated and lookup fields arrive here as well as out-of-line ones; the former hold their
  // payload in the slot and take the first branch below.
  const uint8_t* slot = Slot(ARecord, AField);
  if (!slot || zylIndicatorIsNull(slot[0])) return false;
  if (!IsVarLength(AField)) {
    if (!ABuffer.empty()) {
      size_t n = std::min(static_cast<size_t>(PayloadSize(AField->DataType(), AField->Size())),
                          ABuffer.size());
      std::memcpy(ABuffer.data(), slot + 1, n);
    }
    return true;
  }
  // A presence query is answered from the indicator alone, before the block is resolved, so it
  // cannot raise the missing-block error.
  if (ABuffer.empty()) return true;
  if (AField->IsBlob()) {
    // The returned block is dropped; the call is made for the exception it raises when an unstored
    // record has no block.
    RequireBlock(FStore, ARecord, slot, AField);  // blob contents are read by the blob stream
    return true;
  }
  // Must outlive the span below, which points into this vector when the field is compressed.
  std::vector<uint8_t> decompressed;
  const std::span<const uint8_t> bytes =
      OutOfLineBytes(FStore, ARecord, slot, AField, ADataSet, decompressed);
  // With no bytes the buffer stays untouched and the value still counts as present; a buffer
  // longer than the value keeps its tail.
  if (!bytes.empty())
    std::memcpy(ABuffer.data(), bytes.data(), std::min(bytes.size(), ABuffer.size()));
  return true;
}

PzylVarLength TzylRecordCodec::RequireBlock(const TzylCommon& AStore, PzylRecord ARecord,
                                            const uint8_t* ASlot, const TField* AField) {
  // FieldNo counts from 1, the store's field index from 0. A stored record (RecordID 0 or more)
  // without a block yields null, which callers must handle; an unstored one has nowhere else to
  // find the value, so it raises.
  PzylVarLength block = AStore.ResolveBlock(ARecord, ASlot, AField->FieldNo() - 1);
  if (!block && ARecord->RecordID < 0) throw EMemTableInvalidRecord(SzylInvalidRecord);
  return block;
}

std::span<const uint8_t> TzylRecordCodec::OutOfLineBytes(const TzylCommon& AStore,
                                                         PzylRecord ARecord, const uint8_t* ASlot,
                                                         TField* AField, TDataSet* ADataSet,
                                                         std::vector<uint8_t>& ADecompressed) {
  // The result is a view into either the block or ADecompressed, so it is good only until that
  // block is freed or that vector changes.
  PzylVarLength block = RequireBlock(AStore, ARecord, ASlot, AField);
  if (!block) return {};
  std::span<const uint8_t> bytes(TzylCommon::BlockData(block), TzylCommon::BlockLength(block));
  if (!AStore.IsCompressed(AField)) return bytes;
  ADecompressed = AStore.DecompressValue(ADataSet, AField, bytes);
  return ADecompressed;
}

void TzylRecordCodec::StoreBlock(uint8_t* ASlot, TField* AField, std::span<const uint8_t> ABytes,
                                 TDataSet* ADataSet) {
  // The old block goes first, so ABytes must not point into it. The reference is cleared at once
  // because compressing or allocating may throw, and the slot would otherwise still refer to a
  // freed block.
  if (PzylVarLength old = TzylCommon::GetBlock(ASlot)) {
    TzylCommon::FreeBlock(old);
    TzylCommon::SetBlock(ASlot, nullptr);
  }
  if (FStore.IsCompressed(AField))
    TzylCommon::SetBlock(ASlot,
                         TzylCommon::AllocBlock(FStore.CompressValue(ADataSet, AField, ABytes)));
  else
    TzylCommon::SetBlock(ASlot, TzylCommon::AllocBlock(ABytes));
}

void TzylRecordCodec::Write(uint8_t* ASlot, TField* AField, std::span<const uint8_t> ABuffer,
                            TDataSet* ADataSet) {
  // A buffer longer than the payload is cut to it. A shorter one overwrites just its own length in
  // an in-line slot, leaving the bytes after it, so callers pass the full payload when the tail
  // matters.
  const size_t size = static_cast<size_t>(PayloadSize(AField->DataType(), AField->Size()));
  // An in-line null changes the indicator alone and the old payload bytes stay behind it; readers
  // must test the indicator before the payload.
  ASlot[0] = ABuffer.empty() ? zylIndicatorNullModified : zylIndicatorWritten;
  if (IsVarLength(AField)) {
    if (ABuffer.empty()) {
      if (PzylVarLength old = TzylCommon::GetBlock(ASlot)) TzylCommon::FreeBlock(old);
      TzylCommon::SetBlock(ASlot, nullptr);
    } else {
      StoreBlock(ASlot, AField, ABuffer.first(std::min(size, ABuffer.size())), ADataSet);
    }
  } else if (!ABuffer.empty()) {
    zylCopyValue(ABuffer.data(), ASlot + 1, std::min(size, ABuffer.size()));
  }
  MarkModified(AField);
}

void TzylRecordCodec::Clear(uint8_t* ASlot, const TField* AField, uint8_t AIndicator) {
  ASlot[0] = AIndicator;
  if (IsVarLength(AField)) {
    if (PzylVarLength old = TzylCommon::GetBlock(ASlot)) TzylCommon::FreeBlock(old);
    TzylCommon::SetBlock(ASlot, nullptr);
  } else {
    // Unlike a null made by Write, the payload is wiped, so a slot marked 0x11, which reads as
    // present, gives zeroes and not the former value.
    std::memset(ASlot + 1, 0, static_cast<size_t>(PayloadSize(AField->DataType(), AField->Size())));
  }
}

bool TzylRecordCodec::WriteVariant(PzylRecord ARecord, TField* AField, const Variant& AValue,
                                   TDataSet* ADataSet) {
  uint8_t* slot = Slot(ARecord, AField);
  // A field without a slot has nothing to store and counts as done; false is kept for types
  // without a conversion.
  if (!slot) return true;
  if (VarIsNull(AValue) || VarIsEmpty(AValue)) {
    // The two kinds of missing value stay distinct: Null gives 0x10, which reads as null, while
    // Empty gives 0x11, which zylIndicatorIsNull does not treat as null.
    Clear(slot, AField, VarIsEmpty(AValue) ? zylIndicatorUnassigned : zylIndicatorNullModified);
    return true;
  }
  const size_t size = static_cast<size_t>(PayloadSize(AField->DataType(), AField->Size()));
  constexpr size_t kStackBytes = 256;
  uint8_t stack[kStackBytes] = {};
  std::vector<uint8_t> heap;
  std::span<uint8_t> bytes(stack, size);
  // A text field of Size 255 needs 256 bytes and stays on the stack; Size 256 needs 257 and moves
  // to the heap. Both buffers are zeroed, as EncodeVariant requires.
  if (size > kStackBytes) {
    heap.assign(size, 0);
    bytes = heap;
  }
  // Conversion runs in scratch memory before the slot is touched, so a type without a conversion,
  // or a conversion that throws, leaves the old value whole.
  const ptrdiff_t length = EncodeVariant(AField, AValue, bytes);
  if (length < 0) return false;
  slot[0] = zylIndicatorWritten;
  // A block keeps the used length, an in-line slot the whole payload with its zero tail. "abc" in
  // an out-of-line text field of Size 20 makes a 4-byte value; in an in-line one of Size 10 all 11
  // bytes are written, wiping any longer former text.
  if (IsVarLength(AField))
    StoreBlock(slot, AField, bytes.first(static_cast<size_t>(length)), ADataSet);
  else
    std::memcpy(slot + 1, bytes.data(), size);
  MarkModified(AField);
  return true;
}

// ---- typed straight writes

namespace {
// The field as its standard class T, or none for any other class (a subclass may change
// what its setters store).
template <class T>
const T* ExactField(const TField* AField) {
  // typeid compares the object's dynamic type, so a derived class fails here where dynamic_cast
  // would accept it. AField must not be null.
  return typeid(*AField) == typeid(T) ? static_cast<const T*>(AField) : nullptr;
}

// The field as an integer field of the standard class for its type, or none.
const TIntegerField* ExactIntegerField(const TField* AField) {
  // Data type and class must both match; a field that reports one type but is of another class
  // gets none.
  switch (AField->DataType()) {
    case ftInteger: return ExactField<TIntegerField>(AField);
    case ftAutoInc: return ExactField<TAutoIncField>(AField);
    case ftShortint: return ExactField<TShortintField>(AField);
    case ftByte: return ExactField<TByteField>(AField);
    case ftSmallint: return ExactField<TSmallintField>(AField);
    case ftWord: return ExactField<TWordField>(AField);
    case ftLongWord: return ExactField<TLongWordField>(AField);
    case ftLargeint: return ExactField<TLargeintField>(AField);
    default: return nullptr;
  }
}
}  // namespace

bool TzylRecordCodec::HasStandardClass(const TField* AField) {
  switch (AField->DataType()) {
    case ftFloat: return ExactField<TFloatField>(AField);
    case ftCurrency: return ExactField<TCurrencyField>(AField);
    case ftString:
    case ftFixedChar: return ExactField<TStringField>(AField);
    // Types outside the integer family yield a null pointer here, hence false.
    default: return ExactIntegerField(AField);
  }
}

uint8_t* TzylRecordCodec::DirectSlot(PzylRecord ARecord, const TField* AField) const {
  // These conditions must stay in step with those in PlanStraight, or a per-value native write and
  // a planned write would accept different fields.
  if (AField->FieldKind() != fkData || AField->FieldNo() < 1 || AField->OnValidate())
    return nullptr;
  return FStore.GetFieldPointer(ARecord, AField);
}

// The per-value writes plan the field for the one value: one set of checks serves both.
bool TzylRecordCodec::WriteInt(PzylRecord ARecord, TField* AField, int64_t AValue,
                               TDataSet* ADataSet) {
  // The plan lives for one call and starts unmarked, so the layout lookup and the store-wide mark
  // are repeated each time; keeping one plan across records saves both.
  TzylStraightPlan plan = PlanStraight(AField);
  return WriteInt(ARecord, plan, AValue, ADataSet);
}

bool TzylRecordCodec::WriteFloat(PzylRecord ARecord, TField* AField, double AValue,
                                 TDataSet* ADataSet) {
  TzylStraightPlan plan = PlanStraight(AField);
  return WriteFloat(ARecord, plan, AValue, ADataSet);
}

bool TzylRecordCodec::WriteText(PzylRecord ARecord, TField* AField, std::string_view AText,
                                TDataSet* ADataSet) {
  TzylStraightPlan plan = PlanStraight(AField);
  return WriteText(ARecord, plan, AText, ADataSet);
}

bool TzylRecordCodec::WriteNull(PzylRecord ARecord, TField* AField, TDataSet* ADataSet) {
  // An empty span means null. This path needs no typed kind, so fields that WriteInt, WriteFloat
  // and WriteText refuse can still be set to null.
  return WriteNative(ARecord, AField, {}, ADataSet);
}

bool TzylRecordCodec::WriteNative(PzylRecord ARecord, TField* AField,
                                  std::span<const uint8_t> ABuffer, TDataSet* ADataSet) {
  // The bytes are not checked against the field's type: the caller must pass them in the native
  // layout that PayloadSize measures.
  uint8_t* slot = DirectSlot(ARecord, AField);
  if (!slot) return false;
  Write(slot, AField, ABuffer, ADataSet);
  return true;
}

// ---- straight writes through a per-load plan

TzylStraightPlan TzylRecordCodec::PlanStraight(TField* AField) const {
  TzylStraightPlan plan;
  plan.Field = AField;
  // An early return leaves Direct false and Kind None, which makes every write through the plan
  // return false.
  if (AField->FieldKind() != fkData || AField->FieldNo() < 1 || AField->OnValidate()) return plan;
  plan.Offset = FStore.GetFieldDataOffset(AField);
  if (plan.Offset < 0) return plan;
  plan.Direct = true;
  plan.InLine = !IsVarLength(AField);
  const TFieldType type = AField->DataType();
  if (const TIntegerField* field = ExactIntegerField(AField)) {
    plan.Kind = TzylStraightPlan::Int;
    // Payload bytes: 4 also for the one-byte types, as their fields store them.
    switch (type) {
      case ftInteger:
      case ftAutoInc: plan.Lo = INT32_MIN, plan.Hi = INT32_MAX, plan.Width = 4; break;
      case ftShortint: plan.Lo = -128, plan.Hi = 127, plan.Width = 4; break;
      case ftByte: plan.Lo = 0, plan.Hi = UINT8_MAX, plan.Width = 4; break;
      case ftSmallint: plan.Lo = INT16_MIN, plan.Hi = INT16_MAX, plan.Width = 2; break;
      case ftWord: plan.Lo = 0, plan.Hi = UINT16_MAX, plan.Width = 2; break;
      case ftLongWord: plan.Lo = 0, plan.Hi = UINT32_MAX, plan.Width = 4; break;
      default: plan.Lo = INT64_MIN, plan.Hi = INT64_MAX, plan.Width = 8; break;
    }
    // Both bounds at zero mean none are set. Once either is non-zero the pair replaces the type's
    // range: -5 and 0 allow -5 to 0, while 5 and 0 allow nothing, so each value is left to the
    // field itself.
    if (field->MinValue() != 0 || field->MaxValue() != 0)
      plan.Lo = field->MinValue(), plan.Hi = field->MaxValue();
    return plan;
  }
  const TFloatField* floatField = type == ftFloat      ? ExactField<TFloatField>(AField)
                                  : type == ftCurrency ? ExactField<TCurrencyField>(AField)
                                                       : nullptr;
  if (floatField) {
    plan.Kind = TzylStraightPlan::Float;
    // Floats have no type range to fall back on, so a flag tells whether the two bounds count.
    plan.Bounded = floatField->MinValue() != 0 || floatField->MaxValue() != 0;
    plan.FloatLo = floatField->MinValue(), plan.FloatHi = floatField->MaxValue();
    return plan;
  }
  if ((type == ftString || type == ftFixedChar) && ExactField<TStringField>(AField)) {
    plan.Kind = TzylStraightPlan::Text;
    // The width leaves out the terminator; WriteText adds one byte for it.
    plan.Width = std::max(AField->Size(), 0);
  }
  // Reached with Direct set but no kind, as for a date field: such a plan carries nulls only.
  return plan;
}

bool TzylRecordCodec::Put(PzylRecord ARecord, TzylStraightPlan& APlan,
                          std::span<const uint8_t> APayload, TDataSet* ADataSet) {
  // Offset is used unchecked, so callers must first see a typed Kind or Direct.
  uint8_t* slot = ARecord->Data + APlan.Offset;
  if (!APlan.InLine) {
    // Write releases the former block before storing the new one; a plain copy into the slot would
    // overwrite the reference and leak it.
    Write(slot, APlan.Field, APayload, ADataSet);
    return true;
  }
  // In line: what Write stores, without its per-value layout lookups.
  slot[0] = APayload.empty() ? zylIndicatorNullModified : zylIndicatorWritten;
  // Nothing is cut here: the payload must not exceed PayloadSize, or it would run into the next
  // field's slot.
  if (!APayload.empty()) std::memcpy(slot + 1, APayload.data(), APayload.size());
  MarkWritten(APlan);
  return true;
}

bool TzylRecordCodec::WriteInt(PzylRecord ARecord, TzylStraightPlan& APlan, int64_t AValue,
                               TDataSet* ADataSet) {
  // A refused value, such as 200 for a shortint whose upper limit is 127, leaves the record
  // unchanged so that the caller can pass it to the field's own setter.
  if (APlan.Kind != TzylStraightPlan::Int || AValue < APlan.Lo || AValue > APlan.Hi) return false;
  uint8_t bytes[8];
  // Casting to unsigned keeps the two's-complement bits: -1 at width 2 is stored as FF FF.
  if (APlan.Width == 2)
    StoreU16(bytes, static_cast<uint16_t>(AValue));
  else if (APlan.Width == 4)
    StoreU32(bytes, static_cast<uint32_t>(AValue));
  else
    StoreI64(bytes, AValue);
  return Put(ARecord, APlan, std::span<const uint8_t>(bytes, static_cast<size_t>(APlan.Width)),
             ADataSet);
}

bool TzylRecordCodec::WriteFloat(PzylRecord ARecord, TzylStraightPlan& APlan, double AValue,
                                 TDataSet* ADataSet) {
  if (APlan.Kind != TzylStraightPlan::Float) return false;
  // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
  // refused by a bounded field; an unbounded one stores it.
  if (APlan.Bounded && !(AValue >= APlan.FloatLo && AValue <= APlan.FloatHi)) return false;
  uint8_t bytes[8];
  StoreF64(bytes, AValue);
  return Put(ARecord, APlan, bytes, ADataSet);
}

bool TzylRecordCodec::WriteText(PzylRecord ARecord, TzylStraightPlan& APlan, std::string_view AText,
                                TDataSet* ADataSet) {
  if (APlan.Kind != TzylStraightPlan::Text) return false;
  const size_t limit = static_cast<size_t>(APlan.Width);
  std::string cut;
  if (AText.size() > limit) {
    // AText becomes a view of cut, which is therefore declared outside this block and lives until
    // the copy below.
    cut = Utf8CutBytes(AText, limit);
    AText = cut;
  }
  // The payload is the text and its terminator, zero-padded to the field's size.
  const size_t size = limit + 1;
  constexpr size_t kStackBytes = 512;
  uint8_t stack[kStackBytes];
  std::vector<uint8_t> heap;
  // The stack buffer starts uninitialized; the copy and the fill below together set each of the
  // size bytes.
  uint8_t* out = stack;
  if (size > kStackBytes) {
    heap.resize(size);
    out = heap.data();
  }
  // With limit 5, "abc" gives 3 text bytes and 3 zeroes. An out-of-line field stores this padding
  // too: at Size 20 the value is 21 bytes long, where WriteVariant would keep 4.
  std::memcpy(out, AText.data(), AText.size());
  std::memset(out + AText.size(), 0, size - AText.size());
  return Put(ARecord, APlan, std::span<const uint8_t>(out, size), ADataSet);
}

bool TzylRecordCodec::WriteNull(PzylRecord ARecord, TzylStraightPlan& APlan, TDataSet* ADataSet) {
  // Tests Direct and not Kind, since null needs no typed conversion.
  return APlan.Direct && Put(ARecord, APlan, {}, ADataSet);
}
