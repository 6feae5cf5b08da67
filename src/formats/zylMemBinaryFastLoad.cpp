// The binary format's in-place record decoding: a load whose columns are all plain integers,
// floats and short texts written straight into their record slots reads each record's values
// from the reader's buffer in one pass, with no per-value calls. A record it does not cover
// whole (another tag, a value out of the field's range, a text to cut or to repair, older
// versions, bytes not yet buffered) is left unread for ReadVersion, which reads it from its
// first byte and raises the errors of a damaged stream.
#include "db/Fields.h"
#include "formats/zylMemBinaryStreamFormat.h"
#include "formats/zylTaggedValues.h"
#include "storage/zylMove.h"
#include "storage/zylRecordCodec.h"

namespace {
// Bytes kept buffered ahead of each record, so that records seldom straddle the buffer's end.
constexpr size_t kFastWindow = 4096;

// The double an extended float stands for, when the extended float holds a normal double
// exactly (a float written by this format always does); false for any other value.
bool ExactDouble(const uint8_t* Bytes, double& Value) {
  const uint64_t m = LoadU64(Bytes);
  const uint16_t se = LoadU16(Bytes + 8);
  const int e = (se & 0x7FFF) - 16383;
  if (!(m >> 63) || (m & 0x7FF) != 0 || e < -1022 || e > 1023) return false;
  const uint64_t bits = (static_cast<uint64_t>(se >> 15) << 63) |
                        (static_cast<uint64_t>(e + 1023) << 52) |
                        ((m >> 11) & ((uint64_t{1} << 52) - 1));
  std::memcpy(&Value, &bits, 8);
  return true;
}

// Copies a short text: in words, the last one overlapping (an inlined copy of a variable
// count otherwise becomes a string instruction that costs more than the copy itself).
void CopyText(uint8_t* Dest, const uint8_t* Source, size_t Count) {
  if (Count >= 8) {
    for (size_t i = 0; i + 8 < Count; i += 8) StoreU64(Dest + i, LoadU64(Source + i));
    StoreU64(Dest + Count - 8, LoadU64(Source + Count - 8));
  } else if (Count >= 4) {
    StoreU32(Dest, LoadU32(Source));
    StoreU32(Dest + Count - 4, LoadU32(Source + Count - 4));
  } else {
    for (size_t i = 0; i < Count; ++i) Dest[i] = Source[i];
  }
}
}  // namespace

void TzylCustomBinaryStreamFormat::PlanFastColumns() {
  FFast.clear();
  // Null flags, statuses and record lists are in every stream from 249 on.
  if (FileVersion < 249 || FPlans.empty()) return;
  const bool measure = FsfDisplayWidth.Contains(sfLoadDetermineWidth);
  std::vector<TzylFastColumn> fast;
  for (size_t col = 0; col < FPlans.size(); ++col) {
    TzylStraightPlan& plan = FPlans[col];
    if (col >= LoadFields.size() || LoadFields[col] < 0 || !plan.Field || !plan.InLine) return;
    const TFieldType type = plan.Field->DataType();
    const TzylBinaryValue value = zylBinaryValueOf(type, FileVersion);
    const bool fits =
        (value == TzylBinaryValue::Integer && plan.Kind == TzylStraightPlan::Int) ||
        (value == TzylBinaryValue::Float && plan.Kind == TzylStraightPlan::Float) ||
        (value == TzylBinaryValue::Text && plan.Kind == TzylStraightPlan::Text && !measure);
    if (!fits) return;
    fast.push_back({value, type == ftAutoInc, &plan});
  }
  FFast = std::move(fast);
}

// Decodes one record (its list, status, values and end, no older versions) from the bytes
// buffered, into Record (just allocated: its data area is zero); false, with nothing consumed, when
// it does not cover the record. The record's slots may then hold some of its values: the caller
// clears it before reading again.
bool TzylCustomBinaryStreamFormat::ReadFastRecord(TzylCommon& Store, PzylRecord Record) {
  Reader->Prefetch(kFastWindow);
  const uint8_t* const start = Reader->BufferedData();
  const uint8_t* const end = start + Reader->Buffered();
  const uint8_t* p = start;
  if (end - p < 3 || p[0] != vaList || p[1] != vaInt8) return false;
  const int status = static_cast<int8_t>(p[2]);
  if (status < usUnmodified || status > usDeleted) return false;
  p += 3;
  TzylRecordCodec codec(Store);
  for (TzylFastColumn& column : FFast) {
    TzylStraightPlan& plan = *column.Plan;
    uint8_t* slot = Record->Data + plan.Offset;
    if (p == end) return false;
    const uint8_t flag = *p++;
    if (flag == vaTrue) {
      slot[0] = zylIndicatorNullModified;
      codec.MarkWritten(plan);
      continue;
    }
    if (flag != vaFalse || p == end) return false;
    const uint8_t tag = *p++;
    switch (column.Value) {
      case TzylBinaryValue::Integer: {
        // 1, 2 or 4 bytes by the tag, read as four and sign-extended from their width:
        // sizes vary from value to value, and a branch per size is mispredicted often.
        const unsigned width = tag - vaInt8;
        if (width > 2 || end - p < 4) return false;
        const unsigned shift = 32 - (8u << width);
        const int32_t v = static_cast<int32_t>(LoadU32(p) << shift) >> shift;
        p += size_t{1} << width;
        if (v < plan.Lo || v > plan.Hi) return false;
        if (plan.Width == 2)
          StoreU16(slot + 1, static_cast<uint16_t>(v));
        else if (plan.Width == 4)
          StoreU32(slot + 1, static_cast<uint32_t>(v));
        else
          StoreI64(slot + 1, v);
        if (column.AutoInc && v > Store.AutoIncMax()) Store.SetAutoIncMax(v);
        break;
      }
      case TzylBinaryValue::Float: {
        double v;
        if (tag != vaExtended || end - p < 10 || !ExactDouble(p, v)) return false;
        if (plan.Bounded && !(v >= plan.FloatLo && v <= plan.FloatHi)) return false;
        p += 10;
        StoreF64(slot + 1, v);
        break;
      }
      default: {  // text: ASCII within the field's size; the empty text comes as UTF-16
        size_t n;
        if (tag == vaString && p != end)
          n = *p++;
        else if (tag == vaWString && end - p >= 4 && LoadU32(p) == 0)
          n = 0, p += 4;
        else
          return false;
        if (n > static_cast<size_t>(plan.Width) || static_cast<size_t>(end - p) < n ||
            !zylIsAscii(p, n))
          return false;
        CopyText(slot + 1, p, n);  // the rest of the payload is zero in a fresh record
        p += n;
        break;
      }
    }
    slot[0] = zylIndicatorWritten;
    codec.MarkWritten(plan);
  }
  if (p == end || *p != vaNull) return false;
  Record->UpdateStatus = static_cast<TUpdateStatus>(status);
  Reader->Consume(static_cast<size_t>(p + 1 - start));
  return true;
}
