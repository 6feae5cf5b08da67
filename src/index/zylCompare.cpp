/*
 * Compares a key record with a stored record field by field and returns a negative, zero or
 * positive number. The record comparison settles nulls itself, finds each value in line or out of
 * line, and hands it to a hook if one is set, else to the per-type field comparison. Text goes on
 * to an ordinal or a locale compare, other types to numeric or byte compares. A flag passed by
 * reference beside the result tells whether a field was matched in full or only by a prefix, and
 * an ordered comparison stops at a prefix match.
 */
#include "index/zylCompare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "db/Fields.h"
#include "rtl/Extended.h"
#include "rtl/FMTBcd.h"
#include "rtl/SqlTimSt.h"
#include "storage/zylCollation.h"
#include "storage/zylCommon.h"
#include "storage/zylMove.h"
#include "storage/zylRecordCodec.h"

using namespace zyl;

namespace {

// Compares instead of subtracting, since a difference of two 32-bit or 64-bit integers can
// overflow and turn the sign.
template <typename T>
int Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Floating comparison in which an unordered pair counts as less.
int CmpFloat(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  return -1;
}

// Bytes at or above 0x80 pass unchanged, so the ordinal compare ignores case for the letters a to
// z only.
uint8_t AsciiUpper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

// The text ends at the first zero byte or, without one, at the full field width. The view points
// into the record, which must outlive it.
std::string_view CText(const uint8_t* p, int bytes) {
  const auto* s = reinterpret_cast<const char*>(p);
  size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 0;
  const void* z = std::memchr(s, 0, n);
  return std::string_view(s, z ? static_cast<size_t>(static_cast<const char*>(z) - s) : n);
}

// Stops at the first zero unit; an odd last byte is ignored. Units are loaded one by one into a
// copy, so the slot needs no alignment.
std::u16string WText(const uint8_t* p, int bytes) {
  std::u16string s;
  size_t units = bytes > 0 ? static_cast<size_t>(bytes) / 2 : 0;
  s.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char16_t c = static_cast<char16_t>(LoadU16(p + 2 * i));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// The shorter text reads as if padded with zeros, so a prefix sorts first: "ab" against "abc"
// gives 0 - 99 at the third byte.
int OrdinalCompare(std::string_view a, std::string_view b, bool caseInsensitive) {
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i <= n; ++i) {
    uint8_t x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
    uint8_t y = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
    if (caseInsensitive) {
      x = AsciiUpper(x);
      y = AsciiUpper(y);
    }
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    if (x == 0) return 0;
  }
  return 0;
}

// With mtifoPartial, a longer record text is cut to the key's length: key "Sm" against "Smith"
// compares "Sm" with "Sm" and clears FullCompare. A key longer than the record is not cut and so
// does not match as a prefix. Sizes are in bytes or UTF-16 units, depending on S.
template <typename S>
void PartialCut(const S& key, S& rec, TzylifoOptions opts, bool& FullCompare) {
  FullCompare = !opts.Contains(mtifoPartial);
  if (!opts.Contains(mtifoPartial)) return;
  FullCompare = key.size() == rec.size();
  if (key.size() != rec.size()) rec = rec.substr(0, std::min(key.size(), rec.size()));
}

int CompareSingleByteText(const uint8_t* key, const uint8_t* rec, int keyBytes, int recBytes,
                          int32_t localeID, TzylifoOptions opts, bool& FullCompare) {
  std::string_view k = CText(key, keyBytes), r = CText(rec, recBytes);
  PartialCut(k, r, opts, FullCompare);
  if (opts.Contains(mtifoIgnoreLocale))
    return OrdinalCompare(k, r, opts.Contains(mtifoCaseInsensitive));
  return zylCompareLocaleUtf8(localeID, CollationFlags(opts), k, r);
}

int CompareWideText(const uint8_t* key, const uint8_t* rec, int keyBytes, int recBytes,
                    int32_t localeID, TzylifoOptions opts, bool& FullCompare) {
  std::u16string k = WText(key, keyBytes), r = WText(rec, recBytes);
  PartialCut(k, r, opts, FullCompare);
  // Unlike the single-byte text, wide text has no ordinal path: ignoring the locale only replaces
  // the field's locale with a fixed one, and the collation flags still apply.
  int32_t locale = opts.Contains(mtifoIgnoreLocale) ? 1024 : localeID;
  return zylCompareLocaleUtf16(locale, CollationFlags(opts), k, r);
}

int CompareBytes(const uint8_t* key, const uint8_t* rec, int keyBytes, int recBytes,
                 bool FullCompare) {
  if (!FullCompare) keyBytes = recBytes = std::min(keyBytes, recBytes);
  int L = std::max(0, std::min(keyBytes, recBytes));
  int i = 0;
  // Whole groups of four are ordered as little-endian numbers, not byte by byte: 01 00 00 00
  // against 00 01 00 00 compares 1 with 256 and gives -1. Only the tail of up to three bytes is
  // ordered by byte value.
  for (; i + 4 <= L; i += 4) {
    uint32_t a = LoadU32(key + i), b = LoadU32(rec + i);
    if (a != b) return a < b ? -1 : 1;
  }
  for (; i < L; ++i)
    if (key[i] != rec[i]) return static_cast<int>(key[i]) - static_cast<int>(rec[i]);
  // With equal common bytes the longer value is greater; when FullCompare is false both lengths
  // were made equal above, so this gives 0.
  return keyBytes - recBytes;
}

// The six 16-bit parts run from year down to second, so the first difference decides. The 32-bit
// part after them is subtracted with wraparound and read as signed, which keeps the order while
// the two are less than 2^31 apart.
int CompareTimeStamps(const uint8_t* a, const uint8_t* b) {
  for (int off = 0; off < 12; off += 2) {
    int d = static_cast<int>(LoadU16(a + off)) - static_cast<int>(LoadU16(b + off));
    if (d != 0) return d;
  }
  auto d = static_cast<int32_t>(LoadU32(a + 12) - LoadU32(b + 12));
  return Cmp<int32_t>(d, 0);
}

double TimeStampOffsetValue(const uint8_t* p) {
  int year = LoadU16(p), month = LoadU16(p + 2), day = LoadU16(p + 4);
  int hour = LoadU16(p + 6), minute = LoadU16(p + 8), second = LoadU16(p + 10);
  int msec = static_cast<int>(LoadU32(p + 12) & 0xFFFF);
  int16_t tzHour = LoadI16(p + 16), tzMinute = LoadI16(p + 18);
  TDateTime d = 0, t = 0;
  // A date that cannot be encoded counts as day 0; the time part is still added.
  if (!TryEncodeDate(year, month, day, d)) d = 0;
  t = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
  // In a TDateTime the fraction counts forward within the day even when the day is negative: day
  // -1 at 06:00 is -1.25, so the time is subtracted there.
  double v = d + (d < 0 ? -t : t);
  double zone = (std::abs(tzHour) * 60.0 + tzMinute) / MinsPerDay;
  return tzHour < 0 ? v - zone : v + zone;
}

}  // namespace

// Carries over only the options that collation understands. Partial, locale and descending are
// dealt with by the comparing functions themselves.
unsigned CollationFlags(TzylifoOptions opts) {
  unsigned f = 0;
  if (opts.Contains(mtifoCaseInsensitive)) f |= zylCollIgnoreCase;
  if (opts.Contains(mtifoIgnoreNonSpace)) f |= zylCollIgnoreNonSpace;
  if (opts.Contains(mtifoIgnoreSymbols)) f |= zylCollIgnoreSymbols;
  if (opts.Contains(mtifoIgnoreKanatype)) f |= zylCollIgnoreKanaType;
  if (opts.Contains(mtifoIgnoreWidth)) f |= zylCollIgnoreWidth;
  return f;
}

int CompareFields(const uint8_t* key, const uint8_t* rec, TFieldType type, int size, int keyBytes,
                  int recBytes, int32_t localeID, TzylifoOptions opts, bool& FullCompare) {
  int r = 0;
  switch (type) {
    case ftString:
    case ftMemo:
    case ftFixedChar:
    case ftGuid:
    case ftOraInterval:
      r = CompareSingleByteText(key, rec, keyBytes, recBytes, localeID, opts, FullCompare);
      break;
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo:
      r = CompareWideText(key, rec, keyBytes, recBytes, localeID, opts, FullCompare);
      break;
    case ftSmallint: r = Cmp(LoadI16(key), LoadI16(rec)), FullCompare = true; break;
    case ftWord: r = Cmp(LoadU16(key), LoadU16(rec)), FullCompare = true; break;
    // These types, the byte-sized ones included, are all read from the slot as 32-bit signed
    // numbers.
    case ftInteger:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
    case ftDate:
    case ftTime: r = Cmp(LoadI32(key), LoadI32(rec)), FullCompare = true; break;
    case ftLongWord: r = Cmp(LoadU32(key), LoadU32(rec)), FullCompare = true; break;
    case ftLargeint: r = Cmp(LoadI64(key), LoadI64(rec)), FullCompare = true; break;
    // Any nonzero value is true, so 1 and 0xFFFF are equal, and false sorts before true.
    case ftBoolean: r = Cmp(LoadU16(key) != 0, LoadU16(rec) != 0), FullCompare = true; break;
    case ftFloat:
    case ftCurrency:
    case ftSingle:
    case ftDateTime: r = CmpFloat(LoadF64(key), LoadF64(rec)), FullCompare = true; break;
    case ftExtended:
      // Both sides are rounded to double first, so values that differ only beyond its precision
      // are equal.
      r = CmpFloat(ExtendedToDouble(key), ExtendedToDouble(rec)), FullCompare = true;
      break;
    case ftBCD:
    case ftFMTBcd: {
      TBcd a, b;
      std::memcpy(&a, key, sizeof a);
      std::memcpy(&b, rec, sizeof b);
      Currency ca, cb;
      // Compared as scaled integers, which avoids floating-point rounding. If either side does not
      // convert, the pair counts as equal.
      r = (BCDToCurr(a, ca) && BCDToCurr(b, cb)) ? Cmp(ca.Scaled(), cb.Scaled()) : 0;
      FullCompare = true;
      break;
    }
    case ftTimeStamp:
    case ftOraTimeStamp: r = CompareTimeStamps(key, rec), FullCompare = true; break;
    case ftTimeStampOffset:
      r = CmpFloat(TimeStampOffsetValue(key), TimeStampOffsetValue(rec)), FullCompare = true;
      break;
    case ftBytes:
    case ftBlob: r = CompareBytes(key, rec, keyBytes, recBytes, FullCompare); break;
    default: r = 0; break;
  }
  return opts.Contains(mtifoDescending) ? -r : r;
}

// ---- the record comparison

namespace {
// Column of the null table for a key with a value and a null record.
int NullResult(TzylifoOptions opts) {
  // Applies the descending option itself, because the result does not pass through the negation in
  // CompareFields. Without either option the value comes before the null (-1); mtifoNullFirst
  // alone gives 1; both together give -1 again.
  bool nullFirst = opts.Contains(mtifoNullFirst), desc = opts.Contains(mtifoDescending);
  return nullFirst == desc ? -1 : 1;
}
}  // namespace

int TzylRecordComparator::Compare(const TzylFieldList& AFieldList, int AMaxFields,
                                  PzylRecord AKeyRecord, PzylRecord ARecord, bool APartial,
                                  bool ANullsDiffer, TzylCompareMode AMode) const {
  if (!AKeyRecord || !ARecord) return 0;
  int n = AFieldList.Count();
  // Zero, a negative number or one beyond the list means all fields.
  if (AMaxFields > 0 && AMaxFields < n) n = AMaxFields;
  int result = 0;
  bool full = true;
  const TzylCommon& store = *FStore;
  const int32_t localeID = store.CollationLocale();
  for (int i = 0; i < n; ++i) {
    TzylifoOptions opts = AFieldList.Options(i);
    // The two bound modes test the sign of each field, so they need it in ascending sense.
    if (AMode != cmOrdered) opts.Exclude(mtifoDescending);
    if (APartial) opts.Include(mtifoPartial);
    int ofs = AFieldList.FieldOfs(i);
    const uint8_t* kslot = AKeyRecord->Data + ofs;
    const uint8_t* rslot = ARecord->Data + ofs;
    // The first byte of a slot is the null indicator; the in-line value starts one byte later.
    bool knull = zylIndicatorIsNull(kslot[0]), rnull = zylIndicatorIsNull(rslot[0]);
    if (knull && opts.Contains(mtifoIgnoreNull)) continue;
    if (kslot[0] & 0x01) continue;  // an unassigned key field
    if (!knull && !rnull) {
      TField* field = AFieldList.Fields(i);
      int fieldNo = AFieldList.FieldNo(i);
      // FieldNo counts from 1 and FieldFlags from 0. A field without a number is taken as in line.
      bool varLength = fieldNo >= 1 && (store.FieldFlags(fieldNo - 1) & zylFieldVarLength);
      if (!varLength && !FHook) {
        // The common case: two values kept in line, compared in place.
        result = CompareFields(kslot + 1, rslot + 1, field->DataType(), field->Size(),
                               field->Size(), field->Size(), localeID, opts, full);
      } else {
        const uint8_t* kval = kslot + 1;
        const uint8_t* rval = rslot + 1;
        int kbytes = field->Size(), rbytes = field->Size();
        // Declared outside the branch because kval and rval may point into them until the compare
        // is done.
        std::vector<uint8_t> kdec, rdec;
        if (varLength) {
          // An absent block reads as no bytes at the slot itself, as the compare hooks expect.
          auto k = TzylRecordCodec::OutOfLineBytes(store, AKeyRecord, kslot, field, nullptr, kdec);
          auto r = TzylRecordCodec::OutOfLineBytes(store, ARecord, rslot, field, nullptr, rdec);
          kval = k.empty() ? kslot : k.data(), kbytes = static_cast<int>(k.size());
          rval = r.empty() ? rslot : r.data(), rbytes = static_cast<int>(r.size());
        }
        if (FHook) {
          // Cleared so that an earlier field's result does not remain if the hook sets none. The
          // hook gets opts and must apply the descending option itself, as nothing negates its
          // result.
          result = 0;
          (*FHook)(FDataSet, field, kval, rval, field->DataType(), field->Size(), kbytes, rbytes,
                   opts, full, result);
        } else {
          result = CompareFields(kval, rval, field->DataType(), field->Size(), kbytes, rbytes,
                                 localeID, opts, full);
        }
      }
    } else if (!knull) {
      result = NullResult(opts);
    } else if (!rnull) {
      result = -NullResult(opts);
    } else {
      // When nulls differ, swapping the two records gives the same sign, so this tells them apart
      // but does not order them.
      result = ANullsDiffer ? NullResult(opts) : 0;
    }
    switch (AMode) {
      case cmOrdered:
        // A prefix match ends the comparison with 0, and later fields are not looked at.
        if (result != 0 || !full) return result;
        break;
      case cmKeyNotBelow:
        // Each field is tested on its own. Key (5, 3) against record (4, 7) is above in the first
        // field, yet the second gives -1, where cmOrdered would have returned 1 at once.
        if (result < 0) return result;
        break;
      case cmKeyNotAbove:
        if (result > 0) return result;
        break;
    }
  }
  // In ordered mode this is 0; in the bound modes it is the result of the last field compared.
  return result;
}
