// The store's record layout: field sizes and offsets, the checks of the field types.
#include "storage/zylCommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db/FieldDefs.h"
#include "db/Fields.h"
#include "rtl/Format.h"
#include "rtl/Random.h"
#include "storage/zylRecordCodec.h"
#include "storage/zylRecordPool.h"

using namespace zyl;

// ---- layout

int TzylCommon::GetFieldSize(TFieldType FieldType, int Size) const {
  // The codec alone decides the payload size; LayoutWalk adds the indicator byte on top of it.
  return TzylRecordCodec::PayloadSize(FieldType, Size);
}

// Blob types always leave the fixed part of the record. Text and byte types leave it only when
// Size exceeds zylInlineTextLimit and the mode is not mtpfFast, so in that mode even a long string
// is stored inline at its full payload size.
bool TzylCommon::GetFieldIsVarLength(TFieldType FieldType, int Size) const {
  if (ftBlobTypes.Contains(FieldType)) return true;
  switch (FieldType) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString: return Size > zylInlineTextLimit && FPerformance != mtpfFast;
    default: return false;
  }
}

// Grows both arrays together so that one index serves offset and flags. The 20 spare entries save
// a resize per field: index 0 on empty arrays gives 20 entries, index 20 then gives 40. The arrays
// are therefore usually longer than the field count.
void TzylCommon::_EnsureFieldArrays(int i) {
  if (i < static_cast<int>(FFieldOfs.size())) return;
  FFieldOfs.resize(static_cast<size_t>(i) + 20, 0);
  FFieldFlags.resize(static_cast<size_t>(i) + 20, 0);
}

// Because n is passed by reference, each repetition gets entries of its own: an array of Size 3
// with one child definition takes three entries after the array's own.
void TzylCommon::VisitChildren(const TFieldDef& def, int& n, bool second) {
  const TFieldDefs* children = def.ChildDefsIfAny();
  if (!children || children->Count() == 0) return;
  int times = def.DataType() == ftArray ? def.Size() : 1;
  // An array repeats its element definition (with its own children) Size times.
  for (int k = 0; k < times; ++k) LayoutWalk(*children, n, second);
}

bool IsSupportedFieldType(TFieldType t) {
  switch (t) {
    case ftUnknown:
    case ftCursor:
    case ftReference:
    case ftDataSet:
    case ftVariant:
    case ftInterface:
    case ftIDispatch:
    case ftConnection:
    case ftParams:
    case ftStream:
    case ftObject: return false;
    // The range test rejects values that lie outside the enumeration.
    default: return t >= ftUnknown && t <= ftSingle;
  }
}

namespace {
void CheckSupported(const TFieldDef& def) {
  if (!IsSupportedFieldType(def.DataType()))
    throw EMemTableError(SzylFieldDefPrefix + def.Name() + " (" + def.DisplayName() + ")" +
                         Format(SzylDatatypeNotSupported, {static_cast<int>(def.DataType())}));
}
}  // namespace

// Looks at each child definition once, without repeating array elements, and touches no layout
// state.
void TzylCommon::CheckFieldTypes(const TFieldDefs& defs) const {
  for (int i = 0; i < defs.Count(); ++i) {
    CheckSupported(*defs[i]);
    if (const TFieldDefs* children = defs[i]->ChildDefsIfAny()) CheckFieldTypes(*children);
  }
}

// Runs twice over the same definitions, and both passes must advance n identically, since n is
// what ties a field to its flags. The first pass picks the storage kind and places the inline
// fields; the second places the var-length slots, whose start depends on the total of the first.
void TzylCommon::LayoutWalk(const TFieldDefs& defs, int& n, bool second) {
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = *defs[i];
    if (!second) {
      _EnsureFieldArrays(n);
      CheckSupported(def);
      if (GetFieldIsVarLength(def.DataType(), def.Size())) {
        FFieldFlags[n] |= zylFieldVarLength;
        if (FOwner) {
          uint8_t flags = FFieldFlags[n];
          FOwner->StoreSetupField(n, flags);
          // Only the two low bits of the owner's answer are taken over. An owner that clears bit 0
          // turns the field into an inline one, which the next test then sees.
          FFieldFlags[n] = static_cast<uint8_t>((FFieldFlags[n] & ~0x03) | (flags & 0x03));
        }
      }
      if (FFieldFlags[n] & zylFieldVarLength) {
        // A placeholder until the second pass assigns the slot.
        FFieldOfs[n] = -1;
        ++n;
        continue;
      }
      FFieldOfs[n] = FFixedRecordSize;
      // Each inline field takes one byte more than its payload: payloads of 4 and 8 give offsets 0
      // and 5 and a total of 14.
      FFixedRecordSize += 1 + GetFieldSize(def.DataType(), def.Size());
      ++n;
    } else {
      if (FFieldFlags[n] & zylFieldVarLength) {
        // This runs after the owner was asked, so mtpfSmall compresses a var-length field even if
        // the owner left bit 1 clear.
        if (FPerformance == mtpfSmall) FFieldFlags[n] |= zylFieldCompressed;
        FFieldOfs[n] = FStartVarLength + zylVarLengthSlotSize * FVarLengthCount;
        ++FVarLengthCount;
        FVarLengthFields.push_back(n);
      }
      ++n;
    }
    VisitChildren(def, n, second);
  }
}

void TzylCommon::LayoutRecord(const TFieldDefs& defs, int AFieldCount, int ACalcSize) {
  if (defs.Count() == 0) throw EMemTableError(SzylAtLeastOneField);
  // A failed layout leaves the previous one in place.
  auto savedOfs = FFieldOfs;
  auto savedFlags = FFieldFlags;
  int savedFixed = FFixedRecordSize;
  try {
    FBookmarkArraySize = FAttachMaxCount * zylBookmarkSlotSize;
    FFixedRecordSize = 0;
    // Every layout starts from the storage rules, not from an earlier layout's bits.
    for (uint8_t& f : FFieldFlags) f = 0;
    int n = 0;
    LayoutWalk(defs, n, false);
    FFieldCount = AFieldCount;
    // The regions follow each other: inline fields, calculated fields, bookmarks, var-length
    // slots. With 14 inline bytes, 6 calculated and 16 for bookmarks, they start at 0, 14, 20 and
    // 36.
    FStartCalculated = FFixedRecordSize;
    FCalcRecordSize = ACalcSize;
    FStartBookmarks = FStartCalculated + FCalcRecordSize;
    FStartVarLength = FStartBookmarks + FBookmarkArraySize;
    FVarLengthCount = 0;
    FVarLengthFields.clear();
    n = 0;
    LayoutWalk(defs, n, true);
  } catch (...) {
    FFieldOfs = std::move(savedOfs);
    FFieldFlags = std::move(savedFlags);
    FFixedRecordSize = savedFixed;
    throw;
  }
  FVarLengthRecordSize = zylVarLengthSlotSize * FVarLengthCount;
  // From here on the size covers everything before the var-length slots, calculated fields and
  // bookmarks included; the record copy relies on that meaning.
  FFixedRecordSize = FStartVarLength;
  FDataRecordSize = FFixedRecordSize + FVarLengthRecordSize;
  FTotalRecordSize = FDataRecordSize + zylRecordHeaderSize;
  FIsDataModified = false;
  ClearModifiedFlags();
  // A pool is kept while its blocks fit with at most 64 bytes to spare: a total of 200 accepts
  // block sizes 200 to 264. A pool that still has live records is retired instead of destroyed,
  // because those records lie in its memory.
  if (!FPool || FPool->BlockSize() < static_cast<size_t>(FTotalRecordSize) ||
      FPool->BlockSize() > static_cast<size_t>(FTotalRecordSize) + 64) {
    if (!FPool || FPool->Live() == 0)
      FPool = std::make_unique<TzylRecordPool>(FTotalRecordSize);
    else
      FRetiredPools.push_back(
          std::exchange(FPool, std::make_unique<TzylRecordPool>(FTotalRecordSize)));
  }
}

uint8_t* TzylCommon::GetFieldPointer(PzylRecord ARecord, const TField* Field) const {
  return Field ? FieldSlot(ARecord, Field->FieldNo(), Field->Offset()) : nullptr;
}

// Field numbers from 1 up index the array one lower, so number 3 reads entry 2. Lower numbers
// address the calculated region: Offset 4 with a region start of 14 gives 18.
int TzylCommon::GetFieldDataOffset(const TField* Field) const {
  int fieldNo = Field->FieldNo();
  if (fieldNo >= 1)
    return fieldNo <= static_cast<int>(FFieldOfs.size()) ? FFieldOfs[fieldNo - 1] : -1;
  return FStartCalculated + Field->Offset();
}

bool TzylCommon::IsVarLength(const TField* Field) const {
  return IsVarLengthField(Field->FieldNo());
}

bool TzylCommon::IsCompressed(const TField* Field) const {
  return Field->FieldNo() >= 1 && (FieldFlags(Field->FieldNo() - 1) & zylFieldCompressed);
}
