// The index sort: a median-of-three quicksort that leaves runs of up to five
// entries to one final insertion sort. Equal keys end in the order this exact
// sequence of comparisons and swaps gives them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <string>

#include "index/zylKeyHeads.h"
#include "storage/zylMemTypes.h"

class TzylIndex;

namespace zylsort {

enum TKeyKind { kkNone, kkI16, kkU16, kkI32, kkU32, kkI64, kkBool, kkF64, kkText };

// How one field of an index is encoded into its sort key.
struct TFieldPlan {
  TKeyKind Kind = kkNone;
  int Ofs = 0;
  int Bytes = 0;  // text: the field's Size, the most bytes a value is read to
  bool VarLength = false;
  bool Descending = false;
  bool NullsLast = false;
  bool IgnoreNull = false;
  bool Marker = false;  // some record is null in this field
  bool Ordinal = false;
  bool CaseInsensitive = false;
  unsigned CollFlags = 0;
};

}  // namespace zylsort

// Key prefixes kept beside an index's references: for each position, 8 bytes of the
// record's sort key (below) after the bytes every key shares, big-endian in a word, so
// that comparing two words orders two records the way the record comparison does as far
// as the words differ. Valid only while the references keep the stamp they were taken at
// (an index that inserts or removes a reference together with its head moves it on).
struct TzylKeyPrefixes {
  TzylKeyHeads Heads;        // one per reference, in index order
  std::string Common;        // the key bytes every reference's key starts with
  zylsort::TFieldPlan Lead;  // how the first field is encoded
  uint64_t Stamp = 0;        // the references' stamp the heads describe
  int32_t Locale = 0;        // the collation locale text keys were made with
  bool Valid = false;
  uint64_t SeenStamp = 0;      // the references' stamp the last search met
  unsigned StaleSearches = 0;  // searches that met the heads out of date since then
  void Reset() {
    Heads.Clear();
    Common.clear();
    Valid = false;
    StaleSearches = 0;
  }
};

// Sorts items[L..R] (record references) as the index orders them. With APrefixes, a sort
// by keys also leaves the sorted items' key prefixes there (Valid set; Stamp left to the
// caller); otherwise APrefixes is reset.
void zylSortReferences(TzylIndex& index, void** items, intptr_t L, intptr_t R,
                       TzylKeyPrefixes* APrefixes = nullptr);
// Takes the key prefixes of items[0..n) in their order; false (APrefixes reset) when some
// field or record cannot be encoded.
bool zylTakeKeyPrefixes(const TzylIndex& index, void* const* items, size_t n,
                        TzylKeyPrefixes& APrefixes);
// The first field of a key record as a prefix word and the mask of its bytes that are
// known, comparable with APrefixes' heads; false when the key cannot be put so (a null
// the heads do not mark or the search skips (AIgnoreNull), an unassigned value, a value
// the encoding refuses, a key that leaves the shared bytes). AComplete: the word holds the
// field's whole encoding, so that a head matching it under the mask holds an equal value.
bool zylKeyPrefix(const TzylIndex& index, const TzylKeyPrefixes& APrefixes, PzylRecord AKey,
                  bool AIgnoreNull, uint64_t& AWord, uint64_t& AMask, bool& AComplete);

namespace zylsort {

// Sorts v[L..R]; Cmp(a, b) returns negative, zero or positive.
template <typename T, typename Cmp>
void QuickSort(T* v, intptr_t L, intptr_t R, Cmp& cmp) {
  // The two halves are independent, so the larger one is handled by the loop
  // (bounded stack) without changing the result.
  while (R - L > 4) {
    intptr_t M = (L + R) / 2;
    if (cmp(v[L], v[M]) > 0) std::swap(v[L], v[M]);
    if (cmp(v[L], v[R]) > 0) std::swap(v[L], v[R]);
    if (cmp(v[M], v[R]) > 0) std::swap(v[M], v[R]);
    std::swap(v[M], v[R - 1]);
    T pivot = v[R - 1];
    intptr_t i = L, j = R - 1;
    for (;;) {
      ++i;
      --j;
      while (i <= j && cmp(v[i], pivot) < 0) ++i;
      while (j >= i && cmp(v[j], pivot) > 0) --j;
      if (j <= i) break;
      std::swap(v[i], v[j]);
    }
    std::swap(v[i], v[R - 1]);
    if (j - L < R - (i + 1)) {
      QuickSort(v, L, j, cmp);
      L = i + 1;
    } else {
      QuickSort(v, i + 1, R, cmp);
      R = j;
    }
  }
}

template <typename T, typename Cmp>
void InsertionSort(T* v, intptr_t L, intptr_t R, Cmp& cmp) {
  for (intptr_t k = L + 1; k <= R; ++k) {
    T x = std::move(v[k]);
    intptr_t j = k;
    while (j > L && cmp(v[j - 1], x) > 0) {
      v[j] = std::move(v[j - 1]);
      --j;
    }
    v[j] = std::move(x);
  }
}

template <typename T, typename Cmp>
void Sort(T* v, intptr_t L, intptr_t R, Cmp& cmp) {
  QuickSort(v, L, R, cmp);
  InsertionSort(v, L, R, cmp);
}

}  // namespace zylsort
