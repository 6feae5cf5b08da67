// The index sort over precomputed keys.
//
// Comparing two records field by field (TzylRecordComparator) costs a dispatch per field
// and, for locale-aware text, a collator call. When every field of the index has a
// supported type and option set, each record is instead encoded once into a byte
// string whose memcmp order is the order IndexCompare gives (sort comparison: all
// fields, then the record-number tie-break). When no two keys are equal the sorted
// order is unique, and a radix sort finds it; otherwise the same quicksort runs on the
// keys: the comparison results are the same for every pair, so the same sequence of
// swaps happens and equal keys end exactly where the record comparison leaves them.
// Keys of at most 8 bytes (numeric fields) are kept as integers beside their record;
// longer ones live in an arena, with the bytes all keys share skipped.
//
// Key grammar (per record; segments in field order, then the tie):
//   key     := field* tie
//   field   := [marker] value?          marker only when some record is null there:
//                                       0x00 null first, 0x02 null last, 0x01 present
//   value   := int | float | text       absent after a null marker
//   int     := big-endian, sign bit flipped, 1/2/4/8 bytes
//   float   := IEEE-754 bits made unsigned-ordered (-0 as +0), 8 bytes big-endian
//   text    := sort bytes, none of them 0x00, then 0x00: the collator's sort key,
//              or the bytes (ASCII upper-cased when case-insensitive) for an
//              ordinal comparison
//   tie     := 4 bytes big-endian: the RecordID when RecordNo < 0, else 0xFFFFFFFF;
//              left out when no record has a RecordNo below 0 (it is the same for all)
// A descending field has its value bytes complemented (its null marker is not: null
// placement does not flip with the direction); the tie is complemented when the first
// field is descending. The grammar is prefix-free, so memcmp order is well defined
// and zero padding does not change it.
//
// Anything the encoding cannot reproduce falls back to the record comparison: the compare
// event, partial or ignore-null options, wide text, bytes and the remaining types,
// compressed values, unassigned key values (indicator bit 0), NaN, and records that
// are not stored.
#include "index/zylIndexSort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db/Fields.h"
#include "index/zylCompare.h"
#include "index/zylIndex.h"
#include "rtl/ScopeGuard.h"
#include "storage/zylAllocHook.h"
#include "storage/zylCollation.h"
#include "storage/zylCommon.h"
#include "storage/zylMemTypes.h"
#include "storage/zylRecordPool.h"

namespace {

// Below this many records the generic comparison is cheap enough.
constexpr intptr_t kMinKeyedSort = 16;

using zylsort::TFieldPlan;
using zylsort::TKeyKind;
using enum zylsort::TKeyKind;

TKeyKind KindOf(TFieldType t) {
  switch (t) {
    case ftSmallint: return kkI16;
    case ftWord: return kkU16;
    case ftInteger:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
    case ftDate:
    case ftTime: return kkI32;
    case ftLongWord: return kkU32;
    case ftLargeint: return kkI64;
    case ftBoolean: return kkBool;
    case ftFloat:
    case ftCurrency:
    case ftSingle:
    case ftDateTime: return kkF64;
    case ftString:
    case ftFixedChar: return kkText;
    default: return kkNone;
  }
}

// The first eight of AAvail key bytes at AFrom as a word, the first byte highest, zero
// padded: a head, as the heads and a search key's word hold it.
uint64_t HeadWord(const char* AFrom, size_t AAvail) {
  if (AAvail >= 8) return __builtin_bswap64(LoadU64(AFrom));
  uint64_t h = 0;
  for (size_t i = 0; i < AAvail; ++i) h |= uint64_t{static_cast<uint8_t>(AFrom[i])} << (56 - 8 * i);
  return h;
}

// Appends bytes to a key, complemented for a descending field: to a string, or, for
// keys of at most 8 bytes, to a word (its bytes left-aligned once the key is complete).
class TKeyWriter {
 public:
  explicit TKeyWriter(std::string& out) : FOut(&out) {}
  TKeyWriter() = default;
  void Byte(uint8_t b, bool flip) {
    b = flip ? static_cast<uint8_t>(~b) : b;
    if (FOut) {
      FOut->push_back(static_cast<char>(b));
    } else if (FBytes < 8) {
      FWord = (FWord << 8) | b;
      ++FBytes;
    }
  }
  void BigEndian(uint64_t v, int bytes, bool flip) {
    // A value that fits in the head word whole goes in at once: the heads of a sort of
    // fixed-width keys are all made this way.
    if (!FOut && FBytes + bytes <= 8) {
      const uint64_t mask = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
      v = (flip ? ~v : v) & mask;
      FWord = bytes == 8 ? v : (FWord << (8 * bytes)) | v;
      FBytes += bytes;
      return;
    }
    for (int i = bytes - 1; i >= 0; --i) Byte(static_cast<uint8_t>(v >> (8 * i)), flip);
  }
  void Bytes(std::string_view s, bool flip) {
    if (FOut && !flip) {
      FOut->append(s);
      return;
    }
    for (char c : s) Byte(static_cast<uint8_t>(c), flip);
  }
  // The word's bytes, the first in the highest byte, zero padded.
  uint64_t Head() const { return FBytes == 0 ? 0 : FWord << (8 * (8 - FBytes)); }
  // Bytes in the word (at most 8).
  int Count() const { return FBytes; }
  // Bytes written so far (to the string, or to the word).
  size_t Size() const { return FOut ? FOut->size() : static_cast<size_t>(FBytes); }

 private:
  std::string* FOut = nullptr;
  uint64_t FWord = 0;
  int FBytes = 0;
};

// The number of low bytes (0-8) by which items are already in order: the low bytes of
// each head are at most those of the next one's. Fewer bytes do not keep a pair in order
// that more bytes kept (0x01FF before 0x0200 holds on two bytes, not on the low one), so
// each count is checked over every pair; a count that fails mostly fails at once.
template <typename T>
int OrderedLowBytes(const TzylScratch<T>& items) {
  for (int ordered = 8; ordered > 0; --ordered) {
    const uint64_t mask = ordered == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * ordered)) - 1;
    bool holds = true;
    for (size_t k = 1; k < items.Size() && holds; ++k)
      holds = (items[k - 1].Head & mask) <= (items[k].Head & mask);
    if (holds) return ordered;
  }
  return 0;
}

// Orders items by Head with a stable LSD radix sort. Bytes equal in every head are
// skipped, and so are the low bytes the items are already ordered by (a row-order
// input and a record-number tie in the low bytes): a stable pass on the higher bytes
// keeps that order among equal higher bytes.
// The counts of every byte position are taken in one read of the items, before any
// pass moves them (a pass changes the order, not the counts).
template <typename T>
void RadixByHead(TzylScratch<T>& items) {
  size_t n = items.Size();
  uint64_t all = ~uint64_t{0}, any = 0;
  for (size_t k = 0; k < n; ++k) {
    all &= items[k].Head;
    any |= items[k].Head;
  }
  int passes[8], count = 0;
  for (int shift = 8 * OrderedLowBytes(items); shift < 64; shift += 8)
    if ((((all ^ any) >> shift) & 0xFF) != 0) passes[count++] = shift;
  if (count == 0) return;
  std::vector<std::array<size_t, 256>> starts(static_cast<size_t>(count));
  for (auto& s : starts) s.fill(0);
  for (size_t k = 0; k < n; ++k) {
    uint64_t h = items[k].Head;
    for (int p = 0; p < count; ++p) ++starts[p][(h >> passes[p]) & 0xFF];
  }
  TzylScratch<T> spare(n);
  for (int p = 0; p < count; ++p) {
    std::array<size_t, 256>& at = starts[p];
    size_t sum = 0;
    for (size_t& c : at) sum += std::exchange(c, sum);
    const int shift = passes[p];
    for (size_t k = 0; k < n; ++k) spare[at[(items[k].Head >> shift) & 0xFF]++] = items[k];
    items.Swap(spare);
  }
}

// Appends a present value of a fixed-width field (not text) to the writer, in an order-
// preserving form: integers biased to unsigned, floats by their sign-adjusted bits (both
// zeros alike), each byte inverted for a descending field; false for a kind it cannot encode.
bool EncodeFixedValue(const TFieldPlan& p, const uint8_t* v, TKeyWriter& w) {
  const bool d = p.Descending;
  switch (p.Kind) {
    case kkI16: w.BigEndian(static_cast<uint16_t>(LoadI16(v)) ^ 0x8000u, 2, d); return true;
    case kkU16: w.BigEndian(LoadU16(v), 2, d); return true;
    case kkI32: w.BigEndian(static_cast<uint32_t>(LoadI32(v)) ^ 0x80000000u, 4, d); return true;
    case kkU32: w.BigEndian(LoadU32(v), 4, d); return true;
    case kkI64:
      w.BigEndian(static_cast<uint64_t>(LoadI64(v)) ^ (uint64_t{1} << 63), 8, d);
      return true;
    case kkBool: w.Byte(LoadU16(v) != 0 ? 1 : 0, d); return true;
    case kkF64: {
      double x = LoadF64(v);
      uint64_t bits = LoadU64(v);
      if (x == 0) bits = 0;
      bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
      w.BigEndian(bits, 8, d);
      return true;
    }
    case kkText:
    case kkNone: return false;
  }
  return false;
}

class TKeyedSort {
 public:
  // The working buffers of one key's encoding, kept by a caller between keys so that a
  // search does not allocate them anew.
  struct TKeyBuffers {
    std::vector<TFieldPlan> Plan;
    std::string SortKey, Key;
  };

  // ABuffers: a caller's buffers to work in (none: the sort's own).
  explicit TKeyedSort(const TzylIndex& index, TKeyBuffers* ABuffers = nullptr)
      : FList(index.IndexFieldList()),
        FStore(*index.Host()->IndexStore()),
        FHooked(index.Host()->IndexComparator().HasHook()),
        FBuffers(ABuffers ? *ABuffers : FOwnBuffers),
        FPlan(FBuffers.Plan),
        FSortKey(FBuffers.SortKey),
        FKey(FBuffers.Key) {}
  // Sorts items[L..R] as the record comparison would; false (items untouched) when
  // some field or record needs the record comparison.
  bool Sort(void** items, intptr_t L, intptr_t R, TzylKeyPrefixes* APrefixes) {
    FPrefixes = APrefixes;
    if (FHooked || !Plan()) return false;
    size_t n = static_cast<size_t>(R - L + 1);
    void* const* recs = items + L;
    // Keys that fit in 8 bytes without null markers or a tie are read in the scan's pass
    // over the records: a million records do not stay in the cache for a second pass.
    const bool direct = FixedWidth() >= 0 && FixedWidth() <= 8;
    TzylScratch<TDirectItem> keyed(direct ? n : 0);
    if (!Scan(recs, n, direct ? &keyed : nullptr)) return false;
    if (FixedWidth() >= 0 && FixedWidth() <= 8) {
      // A null or a record number below 0 found on the way widened the keys: read again.
      bool widened = FTie || std::any_of(FPlan.begin(), FPlan.end(),
                                         [](const TFieldPlan& p) { return p.Marker; });
      if (widened) ReadDirect(recs, keyed);
      return SortDirect(items, L, keyed);
    }
    if (!Encode(recs, n)) return false;
    SortEncoded(items, L, n);
    return true;
  }

  // The heads of recs[0..n) in their order, as a sort would leave them.
  bool Heads(void* const* recs, size_t n, TzylKeyPrefixes& out) {
    if (FHooked || !Plan() || FPlan.empty() || n == 0 || !Scan(recs, n)) return false;
    if (FixedWidth() >= 0 && FixedWidth() <= 8) {
      out.Heads.Assign(n, [&](size_t k) { return DirectHead(recs[k]); });
      out.Common.clear();
    } else {
      if (!Encode(recs, n)) return false;
      out.Heads.Assign(n, [&](size_t k) { return HeadOf(k); });
      out.Common.assign(FArena.Data(), FCommon);
    }
    Describe(out);
    return true;
  }

  // The first field of a key record, encoded as the heads' records are.
  bool KeyWord(const TzylKeyPrefixes& p, PzylRecord key, bool ignoreNull, uint64_t& word,
               uint64_t& mask, bool& complete) {
    const TFieldPlan& lead = p.Lead;
    const uint8_t* slot = key->Data + lead.Ofs;
    if (zylIndicatorIsNull(slot[0])) {
      // Without a marker a null has no place among the heads' bytes.
      if (ignoreNull || lead.IgnoreNull || !lead.Marker) return false;
    } else {
      if (slot[0] & 0x01) return false;
      if (lead.Kind == kkF64 && std::isnan(LoadF64(slot + 1))) return false;
      if (lead.VarLength && !FStore.ResolveBlock(key, slot, 0)) return false;
    }
    FPlan.assign(1, lead);
    FLocale = p.Locale;
    FTie = false;
    FKey.clear();
    const std::string& common = p.Common;
    {
      // One byte past the word tells whether the key goes on after it.
      TRestoreOnExit<size_t> limit(FLimit, common.size() + 9);
      if (!EncodeRecord(key, FKey)) return false;
    }
    if (FKey.size() <= common.size() || FKey.compare(0, common.size(), common) != 0) return false;
    size_t known = std::min<size_t>(8, FKey.size() - common.size());
    // The field encodings are prefix-free: a head that matches all of them is that value.
    complete = FKey.size() - common.size() <= 8;
    word = HeadWord(FKey.data() + common.size(), known);
    mask = known == 8 ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * known));
    return true;
  }

 private:
  // A record and its whole key, left-aligned (keys of at most 8 bytes).
  struct TDirectItem {
    TDirectItem() {}  // left uninitialized: every item is written before it is read
    TDirectItem(uint64_t h, void* r) : Head(h), Rec(r) {}
    uint64_t Head;
    void* Rec;
  };
  // A key's bytes [FCommon, FCommon + 8), zero padded, and its number.
  struct TItem {
    TItem() {}  // as above
    TItem(uint64_t h, uint32_t i) : Head(h), Index(i) {}
    uint64_t Head;
    uint32_t Index;
  };

  bool Plan() {
    int32_t locale = FStore.LocaleID();
    for (int i = 0; i < FList.Count(); ++i) {
      TzylifoOptions o = FList.Options(i);
      if (o.Contains(mtifoPartial)) return false;
      TField* f = FList.Fields(i);
      int fieldNo = FList.FieldNo(i);
      uint8_t flags = fieldNo >= 1 ? FStore.FieldFlags(fieldNo - 1) : 0;
      TFieldPlan p;
      p.Kind = KindOf(f->DataType());
      p.Ofs = FList.FieldOfs(i);
      p.Bytes = f->Size();
      p.VarLength = (flags & zylFieldVarLength) != 0;
      if (p.Kind == kkNone || (flags & zylFieldCompressed) || (p.VarLength && p.Kind != kkText) ||
          p.Ofs < 0)
        return false;
      p.IgnoreNull = o.Contains(mtifoIgnoreNull);
      p.Descending = o.Contains(mtifoDescending);
      p.NullsLast = o.Contains(mtifoNullFirst) == p.Descending;
      p.Ordinal = o.Contains(mtifoIgnoreLocale);
      p.CaseInsensitive = o.Contains(mtifoCaseInsensitive);
      p.CollFlags = CollationFlags(o);
      FPlan.push_back(p);
    }
    FLocale = locale;
    FTieFlip = FList.Count() > 0 && FList.Options(0).Contains(mtifoDescending);
    return true;
  }

  // Which fields hold nulls and whether the tie varies; refuses what the encoding
  // cannot order. With direct, each record's key is read too, as the plan stood before
  // the scan.
  bool Scan(void* const* recs, size_t n, TzylScratch<TDirectItem>* direct = nullptr) {
    FTie = false;
    // The records are read ahead: a large store is not in the cache.
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < n; ++k) {
      if (k + kAhead < n) __builtin_prefetch(recs[k + kAhead]);
      auto* rec = static_cast<PzylRecord>(recs[k]);
      if (!rec || rec->RecordID < 0 || rec->RecordID >= 0xFFFFFFFF) return false;
      FTie = FTie || rec->RecordNo < 0;
      for (TFieldPlan& p : FPlan) {
        uint8_t ind = rec->Data[p.Ofs];
        if (zylIndicatorIsNull(ind)) {
          // A null key skips an ignore-null field one way round only.
          if (p.IgnoreNull) return false;
          p.Marker = true;
          continue;
        }
        if (ind & 0x01) return false;
        if (p.Kind == kkF64 && std::isnan(LoadF64(rec->Data + p.Ofs + 1))) return false;
      }
      if (direct) (*direct)[k] = TDirectItem(DirectHead(rec), rec);
    }
    return true;
  }

  // Bytes of every key, or -1 when keys vary in length (text).
  int FixedWidth() const {
    int width = FTie ? 4 : 0;
    for (const TFieldPlan& p : FPlan) {
      static constexpr int kWidths[] = {0, 2, 2, 4, 4, 8, 1, 8, -1};
      if (kWidths[p.Kind] < 0) return -1;
      width += kWidths[p.Kind] + (p.Marker ? 1 : 0);
    }
    return width;
  }

  // The text a record holds in a text field (as the record comparison reads it).
  std::string_view Text(PzylRecord rec, const TFieldPlan& p) const {
    const uint8_t* slot = rec->Data + p.Ofs;
    const uint8_t* val = slot + 1;
    size_t bytes = static_cast<size_t>(p.Bytes > 0 ? p.Bytes : 0);
    if (p.VarLength) {
      PzylVarLength block = FStore.ResolveBlock(rec, slot, 0);
      val = block ? TzylCommon::BlockData(block) : slot;
      bytes = block ? TzylCommon::BlockLength(block) : 0;
    }
    const auto* s = reinterpret_cast<const char*>(val);
    const void* z = std::memchr(s, 0, bytes);
    return std::string_view(s, z ? static_cast<size_t>(static_cast<const char*>(z) - s) : bytes);
  }

  bool EncodeText(PzylRecord rec, const TFieldPlan& p, TKeyWriter& w) {
    std::string_view text = Text(rec, p);
    if (p.Ordinal) {
      for (char c : text) {
        auto b = static_cast<uint8_t>(c);
        w.Byte(p.CaseInsensitive && b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b,
               p.Descending);
      }
      w.Byte(0, p.Descending);
      return true;
    }
    // A key word needs only the bytes up to FLimit: a sort key cut there has no zero.
    const size_t room = FLimit > w.Size() ? FLimit - w.Size() : 0;
    zylLocaleSortKeyUtf8(FLocale, p.CollFlags, text, FSortKey, room);
    const size_t zero = FSortKey.find('\0');
    // A sort key is its bytes and one closing zero; anything else cannot be encoded.
    if (zero == std::string::npos ? FSortKey.size() < room : zero != FSortKey.size() - 1)
      return false;
    w.Bytes(FSortKey, p.Descending);
    return true;
  }

  // Appends the record's key to key, or to the writer; false when it cannot be encoded.
  bool EncodeRecord(PzylRecord rec, std::string& key) {
    TKeyWriter w(key);
    return EncodeRecord(rec, w);
  }

  bool EncodeRecord(PzylRecord rec, TKeyWriter& w) {
    for (const TFieldPlan& p : FPlan) {
      const uint8_t* slot = rec->Data + p.Ofs;
      if (zylIndicatorIsNull(slot[0])) {
        w.Byte(p.NullsLast ? 0x02 : 0x00, false);
        continue;
      }
      if (p.Marker) w.Byte(0x01, false);
      if (p.Kind == kkText) {
        if (!EncodeText(rec, p, w)) return false;
      } else if (!EncodeFixedValue(p, slot + 1, w)) {
        return false;
      }
    }
    // Without a record number below 0 the tie is the same for every record.
    if (FTie)
      w.BigEndian(rec->RecordNo < 0 ? static_cast<uint32_t>(rec->RecordID) : 0xFFFFFFFFu, 4,
                  FTieFlip);
    return true;
  }

  // ---- keys of at most 8 bytes: sorted as integers

  uint64_t DirectHead(void* rec) {
    TKeyWriter w;
    EncodeRecord(static_cast<PzylRecord>(rec), w);
    return w.Head();
  }

  void ReadDirect(void* const* recs, TzylScratch<TDirectItem>& keyed) {
    for (size_t k = 0; k < keyed.Size(); ++k) keyed[k] = TDirectItem(DirectHead(recs[k]), recs[k]);
  }

  // Sorts items[L..] by keyed, the keys of those items in their order.
  bool SortDirect(void** items, intptr_t L, TzylScratch<TDirectItem>& keyed) {
    const size_t n = keyed.Size();
    auto original = [&] { ReadDirect(items + L, keyed); };
    RadixByHead(keyed);
    bool distinct = true;
    for (size_t k = 1; k < n && distinct; ++k) distinct = keyed[k - 1].Head != keyed[k].Head;
    if (!distinct) {
      // Equal keys end where the quicksort's sequence of swaps leaves them.
      original();
      auto cmp = [](const TDirectItem& a, const TDirectItem& b) {
        return a.Head < b.Head ? -1 : (a.Head > b.Head);
      };
      zylsort::Sort(keyed.Data(), 0, static_cast<intptr_t>(n) - 1, cmp);
    }
    for (size_t k = 0; k < n; ++k) items[static_cast<size_t>(L) + k] = keyed[k].Rec;
    if (FPrefixes) {
      FPrefixes->Heads.Assign(n, [&](size_t k) { return keyed[k].Head; });
      FPrefixes->Common.clear();
      Describe(*FPrefixes);
    }
    return true;
  }

  void Describe(TzylKeyPrefixes& out) const {
    out.Valid = !FPlan.empty();
    if (out.Valid) out.Lead = FPlan[0];
    out.Locale = FLocale;
    out.StaleSearches = 0;
  }

  // ---- keys of any length: an arena of keys, sorted by head and tail

  bool Encode(void* const* recs, size_t n) {
    FOffsets.Resize(n + 1);
    FArena.Resize(0);
    for (size_t k = 0; k < n; ++k) {
      size_t at = FArena.Size();
      FOffsets[k] = at;
      FKey.clear();
      if (!EncodeRecord(static_cast<PzylRecord>(recs[k]), FKey)) return false;
      // Room for the rest, estimated from the keys so far.
      if (k == 63) FArena.Resize(std::max(at / 64 * n * 9 / 8, at));
      FArena.Resize(at + FKey.size());
      std::memcpy(FArena.Data() + at, FKey.data(), FKey.size());
    }
    FOffsets[n] = FArena.Size();
    // Bytes every key shares need no comparing.
    FCommon = FOffsets[1] - FOffsets[0];
    for (size_t k = 1; k < n && FCommon > 0; ++k) {
      size_t len = std::min(FCommon, FOffsets[k + 1] - FOffsets[k]);
      size_t c = 0;
      while (c < len && FArena[FOffsets[k] + c] == FArena[c]) ++c;
      FCommon = c;
    }
    return true;
  }

  uint64_t HeadOf(size_t k) const {
    size_t from = FOffsets[k] + FCommon, end = FOffsets[k + 1];
    return HeadWord(FArena.Data() + from, end - from);
  }

  // The key bytes after the head.
  std::string_view Tail(uint32_t k) const {
    size_t from = FOffsets[k] + FCommon + 8, end = FOffsets[k + 1];
    return from < end ? std::string_view(FArena.Data() + from, end - from) : std::string_view();
  }

  int Compare(const TItem& a, const TItem& b) const {
    if (a.Head != b.Head) return a.Head < b.Head ? -1 : 1;
    int c = Tail(a.Index).compare(Tail(b.Index));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  // Radix sort on the heads, then each run of equal heads sorted by the tails; false
  // when two keys are equal.
  bool OrderDistinct(TzylScratch<TItem>& keyed) const {
    RadixByHead(keyed);
    auto less = [this](const TItem& a, const TItem& b) { return Tail(a.Index) < Tail(b.Index); };
    size_t n = keyed.Size();
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && keyed[j].Head == keyed[i].Head) ++j;
      if (j - i > 1) {
        std::sort(keyed.Data() + i, keyed.Data() + j, less);
        for (size_t k = i + 1; k < j; ++k)
          if (Tail(keyed[k - 1].Index) == Tail(keyed[k].Index)) return false;
      }
      i = j;
    }
    return true;
  }

  void SortEncoded(void** items, intptr_t L, size_t n) {
    TzylScratch<TItem> keyed(n);
    auto original = [&] {
      for (size_t k = 0; k < n; ++k) keyed[k] = TItem(HeadOf(k), static_cast<uint32_t>(k));
    };
    original();
    if (!OrderDistinct(keyed)) {
      // Equal keys end where the quicksort's sequence of swaps leaves them.
      original();
      auto cmp = [this](const TItem& a, const TItem& b) { return Compare(a, b); };
      zylsort::Sort(keyed.Data(), 0, static_cast<intptr_t>(n) - 1, cmp);
    }
    TzylScratch<void*> recs(n);
    std::copy_n(items + L, n, recs.Data());
    for (size_t k = 0; k < n; ++k) items[static_cast<size_t>(L) + k] = recs[keyed[k].Index];
    if (FPrefixes) {
      FPrefixes->Heads.Assign(n, [&](size_t k) { return keyed[k].Head; });
      FPrefixes->Common.assign(FArena.Data(), FCommon);
      Describe(*FPrefixes);
    }
  }

  const TzylFieldList& FList;
  const TzylCommon& FStore;
  bool FHooked;  // a compare hook decides the order: no keys
  TKeyBuffers FOwnBuffers;
  TKeyBuffers& FBuffers;  // the caller's or FOwnBuffers
  std::vector<TFieldPlan>& FPlan;
  int32_t FLocale = 0;
  bool FTieFlip = false;
  bool FTie = false;  // some record has a record number below 0
  TzylScratch<char> FArena;
  TzylScratch<size_t> FOffsets;
  size_t FCommon = 0;
  std::string& FSortKey;
  std::string& FKey;
  TzylKeyPrefixes* FPrefixes = nullptr;  // where a sort leaves its heads, or none
  size_t FLimit = SIZE_MAX;              // key bytes wanted (a key word's), or all
};

// Keys that cannot be made (an unknown locale, no memory) leave the items untouched:
// the record comparison then raises, or not, exactly as it would have.
bool SortByKeys(TzylIndex& index, void** items, intptr_t L, intptr_t R,
                TzylKeyPrefixes* APrefixes) {
  if (R - L + 1 < kMinKeyedSort || R - L >= 0xFFFFFFFF) return false;
  try {
    return TKeyedSort(index).Sort(items, L, R, APrefixes);
  } catch (...) {
    if (APrefixes) APrefixes->Reset();
    return false;
  }
}

}  // namespace

bool zylTakeKeyPrefixes(const TzylIndex& index, void* const* items, size_t n,
                        TzylKeyPrefixes& APrefixes) {
  APrefixes.Reset();
  try {
    if (n >= 0xFFFFFFFF || TKeyedSort(index).Heads(items, n, APrefixes)) return APrefixes.Valid;
  } catch (...) {
  }
  APrefixes.Reset();
  return false;
}

bool zylKeyPrefix(const TzylIndex& index, const TzylKeyPrefixes& APrefixes, PzylRecord AKey,
                  bool AIgnoreNull, uint64_t& AWord, uint64_t& AMask, bool& AComplete) {
  AComplete = false;
  // A present fixed-width lead without a null marker is its own head: its bytes are the
  // word, with no encoder to set up (the common integer and date search).
  const TFieldPlan& lead = APrefixes.Lead;
  const uint8_t* slot = AKey->Data + lead.Ofs;
  if (APrefixes.Common.empty() && !lead.Marker && lead.Kind != kkText && lead.Kind != kkNone &&
      !zylIndicatorIsNull(slot[0]) && !(slot[0] & 0x01) &&
      !(lead.Kind == kkF64 && std::isnan(LoadF64(slot + 1)))) {
    TKeyWriter w;
    EncodeFixedValue(lead, slot + 1, w);
    AWord = w.Head();
    AMask = w.Count() == 8 ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * w.Count()));
    AComplete = true;
    return true;
  }
  try {
    // Every search encodes its key: the buffers stay with the thread between searches.
    thread_local TKeyedSort::TKeyBuffers buffers;
    TKeyedSort sort(index, &buffers);
    return sort.KeyWord(APrefixes, AKey, AIgnoreNull, AWord, AMask, AComplete);
  } catch (...) {
    return false;
  }
}

void zylSortReferences(TzylIndex& index, void** items, intptr_t L, intptr_t R,
                       TzylKeyPrefixes* APrefixes) {
  zylAllocPoint();
  if (APrefixes) APrefixes->Reset();
  if (SortByKeys(index, items, L, R, APrefixes)) return;
  if (APrefixes) APrefixes->Reset();
  const TzylRecordComparator comparator = index.Host()->IndexComparator();
  auto cmp = [&index, &comparator](void* a, void* b) {
    return index.IndexCompare(comparator, nullptr, static_cast<PzylRecord>(a),
                              static_cast<PzylRecord>(b), false, true, false, false);
  };
  zylsort::Sort(items, L, R, cmp);
}
