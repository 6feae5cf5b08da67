/*
 * Decides which fields can be read straight from a record's bytes, and converts stored dates and
 * times to date-time values. PlainSlot rejects fields by kind, parent and storage, matches the
 * rest against a table of exact classes, and then fills in the slot's offset and width. Readers
 * use the slot only after it returns true.
 */
#include "storage/zylRecordSlots.h"

#include <algorithm>
#include <typeinfo>

#include "db/Fields.h"
#include "rtl/SysUtils.h"
#include "storage/zylCommon.h"

namespace zyl {

namespace {

// The slot kind of a field class whose value is exactly its native payload, with the
// payload's width (text: 0, the field's size decides); false for the other classes.
bool PlainKind(const TField& AField, TzylSlotKind& AKind, int& AWidth) {
  struct TEntry {
    const std::type_info& Class;
    TFieldType Type;
    TzylSlotKind Kind;
    int Width;
  };
  static const TEntry kEntries[] = {
      {typeid(TIntegerField), ftInteger, skInt32, 4},
      {typeid(TAutoIncField), ftAutoInc, skInt32, 4},
      {typeid(TShortintField), ftShortint, skInt32, 4},
      {typeid(TByteField), ftByte, skInt32, 4},
      {typeid(TSmallintField), ftSmallint, skInt16, 2},
      {typeid(TWordField), ftWord, skUInt16, 2},
      {typeid(TLongWordField), ftLongWord, skUInt32, 4},
      {typeid(TLargeintField), ftLargeint, skInt64, 8},
      {typeid(TFloatField), ftFloat, skFloat64, 8},
      {typeid(TBooleanField), ftBoolean, skBool16, 2},
      {typeid(TDateField), ftDate, skDate, 4},
      {typeid(TTimeField), ftTime, skTime, 4},
      {typeid(TDateTimeField), ftDateTime, skDateTime, 8},
      {typeid(TStringField), ftString, skText, 0},
  };
  // typeid gives the object's actual class, so a subclass of a listed class finds no entry.
  const std::type_info& cls = typeid(AField);
  for (const TEntry& e : kEntries)
    if (cls == e.Class && AField.DataType() == e.Type) {
      AKind = e.Kind;
      AWidth = e.Width;
      return true;
    }
  return false;
}

}  // namespace

bool PlainSlot(const TzylCommon& AStore, const TField& AField, TzylSlot& ASlot) {
  if (AField.FieldKind() != fkData || AField.FieldNo() < 1 || AField.ParentField()) return false;
  int width;
  // ASlot.Kind may already be set when a later check returns false, so the slot means nothing
  // without a true result.
  if (AStore.IsVarLength(&AField) || !PlainKind(AField, ASlot.Kind, width)) return false;
  const int ofs = AStore.GetFieldDataOffset(&AField);
  const int bytes = AStore.GetFieldSize(AField.DataType(), AField.Size());
  // A slot narrower than the payload would make the readers run into the bytes after it.
  if (ofs < 0 || bytes < width) return false;
  ASlot.Ofs = ofs;
  // The field reads no more than its own buffer holds.
  ASlot.Bytes = ASlot.Kind == skText ? std::min(bytes, AField.DataSize()) : width;
  return true;
}

double SlotDateTime(TzylSlotKind AKind, const uint8_t* APayload) {
  switch (AKind) {
    // A time stamp needs both parts: a date gets zero milliseconds, and a time gets DateDelta as
    // its day.
    case skDate: return TimeStampToDateTime(TTimeStamp{0, LoadI32(APayload)});
    case skTime: return TimeStampToDateTime(TTimeStamp{LoadI32(APayload), DateDelta});
    default: return MSecsToDateTime(LoadF64(APayload));  // date-time
  }
}

}  // namespace zyl
