// TzylChangeJournal: the steps of one record change across every listener's views (list
// insertions and deletions, flags, record positions), kept so that a failure in a later
// step (a filter function, a filtered index's expression or a compare hook throwing) can put
// everything back as it was. Steps are undone newest first.
// A change takes a few steps per index, so the first kInline steps are kept in the journal
// itself: a post allocates nothing for its journal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/zylList.h"
#include "storage/zylMemTypes.h"

class TzylChangeJournal {
 public:
  TzylChangeJournal() = default;
  TzylChangeJournal(const TzylChangeJournal&) = delete;
  TzylChangeJournal& operator=(const TzylChangeJournal&) = delete;

  // Records two flags (their addresses stay valid until the journal is done with).
  void SavedFlags(bool* AFirst, bool* ASecond) {
    Push({jkFlags, nullptr, 0, nullptr, AFirst, ASecond, *AFirst, *ASecond});
  }
  void Inserted(TzylList* AList, intptr_t APos) {
    Push({jkInserted, AList, APos, nullptr, nullptr, nullptr, false, false});
  }
  void Deleted(TzylList* AList, intptr_t APos, void* AItem) {
    Push({jkDeleted, AList, APos, AItem, nullptr, nullptr, false, false});
  }
  // Records a record's RecordNo before it changes.
  void SavedRecordNo(PzylRecord ARecord) {
    Push({jkRecordNo, nullptr, ARecord->RecordNo, ARecord, nullptr, nullptr, false, false});
  }
  // Undoes every recorded step, newest first, and forgets them.
  void Undo();

 private:
  enum TKind : uint8_t { jkFlags, jkInserted, jkDeleted, jkRecordNo };
  struct TEntry {
    TKind Kind;
    TzylList* List;
    intptr_t Pos;  // a list position, or the saved RecordNo
    void* Item;    // the deleted item, or the record whose RecordNo was saved
    bool *First, *Second;
    bool FirstValue, SecondValue;
  };
  static constexpr size_t kInline = 16;

  void Push(const TEntry& AEntry) {
    if (FCount < kInline)
      FInline[FCount] = AEntry;
    else
      FMore.push_back(AEntry);
    ++FCount;
  }
  // Takes the newest step off the journal; FCount > 0.
  TEntry Pop() {
    --FCount;
    if (FCount < kInline) return FInline[FCount];
    TEntry e = FMore.back();
    FMore.pop_back();
    return e;
  }

  std::array<TEntry, kInline> FInline;  // steps 0 .. kInline-1
  std::vector<TEntry> FMore;            // steps kInline .. FCount-1
  size_t FCount = 0;
};
