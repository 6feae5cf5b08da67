#include "index/zylIndexSort.h"

#include "index/zylIndex.h"
#include "storage/zylMemTypes.h"

void zylSortReferences(TzylIndex& index, std::vector<void*>& items, intptr_t L, intptr_t R) {
  auto cmp = [&index](void* a, void* b) {
    return index.IndexCompare(nullptr, static_cast<PzylRecord>(a), static_cast<PzylRecord>(b), false, true,
                              false, false);
  };
  zylsort::Sort(items, L, R, cmp);
}
