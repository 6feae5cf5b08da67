// The index sort: a median-of-three quicksort that leaves runs of up to five
// entries to one final insertion sort. Equal keys end in the order this exact
// sequence of comparisons and swaps gives them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class TzylIndex;

// Sorts items[L..R] (record references) as the index orders them.
void zylSortReferences(TzylIndex& index, void** items, intptr_t L, intptr_t R);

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
