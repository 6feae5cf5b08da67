// Reading any shown row for a view (a grid's model) without moving the cursor.
#include <utility>

#include "table/zylMemTable.h"

void TzylCustomMemTable::FreeViewBuffer() {
  if (FViewBuffer) FCommon->_InternalFreeRecord(std::exchange(FViewBuffer, nullptr), true, false);
  FViewRow = FViewPos = -1;
}

PzylRecord TzylCustomMemTable::ViewRecord(intptr_t Row) {
  if (!FIsOpen || !FCurIndex || Row < 0) return nullptr;
  TzylStoreLock lock(FCommon);
  intptr_t count = FCurIndex->Count();
  intptr_t pos = -1;
  if (!FIsFiltered) {
    pos = Row < count ? Row : -1;
  } else {
    // Rows of a filtered view are found by walking from the last row asked, so a view
    // reading neighbouring rows walks only the records between them.
    intptr_t row = -1, at = -1;
    if (FViewRow >= 0 && FViewRow <= Row && FViewPos < count) row = FViewRow, at = FViewPos;
    if (row == Row) {
      pos = at;
    } else {
      for (intptr_t i = at + 1; i < count; ++i)
        if (FilterRecord(FCurIndex->Record(i), false) && ++row == Row) {
          pos = i;
          break;
        }
    }
  }
  if (pos < 0) return nullptr;
  FViewRow = Row;
  FViewPos = pos;
  if (!FViewBuffer) FViewBuffer = FCommon->_InternalAllocRecord();
  FetchRecord(FCurIndex->Record(pos), FViewBuffer, pos);
  {
    TzylOverrideRecordScope none(*this, nullptr);
    GetCalcFields(reinterpret_cast<TRecordBuffer>(FViewBuffer));
  }
  return FViewBuffer;
}

intptr_t TzylCustomMemTable::CursorRow() {
  intptr_t pos = GetRecNo() - 1;
  if (pos < 0 || !FIsFiltered) return pos;
  if (FViewPos == pos) return FViewRow;
  TzylStoreLock lock(FCommon);
  intptr_t row = -1;
  for (intptr_t i = 0; i <= pos && i < FCurIndex->Count(); ++i)
    if (FilterRecord(FCurIndex->Record(i), false)) ++row;
  FViewRow = row;
  FViewPos = pos;
  return row;
}

bool TzylCustomMemTable::GotoRow(intptr_t Row) {
  CheckBrowseMode();
  if (!ViewRecord(Row)) return false;
  intptr_t pos = FViewPos;
  DoBeforeScroll();
  FRecNo = pos;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}
