// The binary format's saving and its value encodings by field type (grammar in
// zylMemBinaryStreamFormat.h).
#include "formats/zylMemBinaryStreamFormat.h"

#include <algorithm>
#include <charconv>

#include "db/Fields.h"
#include "formats/zylTaggedValues.h"
#include "storage/zylMove.h"
#include "storage/zylRecordCodec.h"

namespace {
constexpr TFieldTypes kIntegerTypes{ftSmallint, ftInteger, ftWord, ftAutoInc};
constexpr TFieldTypes kCurrencyTypes{ftCurrency, ftBCD, ftFMTBcd};
constexpr TFieldTypes kDateTimeTypes{ftDate, ftTime, ftDateTime};
constexpr TFieldTypes kByteTypes{ftBytes,    ftVarBytes,    ftBlob,    ftGraphic, ftParadoxOle,
                                 ftDBaseOle, ftTypedBinary, ftOraBlob, ftByte};
}  // namespace

// The order of the tests matters, since a type can meet more than one of them, and the version
// thresholds decide how older streams held it. A ftBlob at version 499 is Text but at 590 is
// Bytes; a ftTimeStamp turns from Text into TimeStamp at 590. Saving passes kStreamVersion, so it
// gets the newest encoding of each type.
TzylBinaryValue zylBinaryValueOf(TFieldType Type, int StreamVersion) {
  if (kIntegerTypes.Contains(Type)) return TzylBinaryValue::Integer;
  if (Type == ftBoolean) return TzylBinaryValue::Boolean;
  if (Type == ftFloat) return TzylBinaryValue::Float;
  // Has to come before the currency test: ftFMTBcd is also in kCurrencyTypes, so a version 300
  // stream would otherwise be taken to hold it as a float.
  if (Type == ftFMTBcd && StreamVersion < 400) return TzylBinaryValue::Text;
  if (kCurrencyTypes.Contains(Type)) return TzylBinaryValue::Currency;
  if (kDateTimeTypes.Contains(Type)) return TzylBinaryValue::DateTime;
  if (Type == ftLargeint) return TzylBinaryValue::LargeInt;
  if (kByteTypes.Contains(Type))
    return StreamVersion < 500 ? TzylBinaryValue::Text : TzylBinaryValue::Bytes;
  if (Type == ftWideString) return TzylBinaryValue::WideString;
  if (Type == ftSingle || Type == ftExtended) return TzylBinaryValue::FloatText;
  if (Type == ftTimeStamp)
    return StreamVersion < 590 ? TzylBinaryValue::Text : TzylBinaryValue::TimeStamp;
  if (Type == ftTimeStampOffset)
    return StreamVersion < 590 ? TzylBinaryValue::Text : TzylBinaryValue::TimeStampOffset;
  return TzylBinaryValue::Text;
}

TzylCustomBinaryStreamFormat::TzylCustomBinaryStreamFormat(TComponent* AOwner)
    : TzylCustomStreamFormat(AOwner) {}

// Defaulted here and not in the header, because the header only forward-declares the writer and
// reader types, and unique_ptr needs the complete type to delete its object.
TzylCustomBinaryStreamFormat::~TzylCustomBinaryStreamFormat() = default;

// ---- save

void TzylCustomBinaryStreamFormat::PrepareSave(TzylCustomMemTable& Table) {
  TzylCustomStreamFormat::PrepareSave(Table);
  Writer = std::make_unique<TzylTaggedWriter>(WorkStream(), FBufferSize);
  Writer->WriteRaw("TPF0", 4);
  Writer->WriteInteger(kStreamVersion);
}

// A failing flush must not skip the cleanup, so its exception is held until the writer is gone,
// the record override is cleared and the base class has finished, and is then thrown again. Writer
// is null here if the preparation stopped before creating it.
void TzylCustomBinaryStreamFormat::FinishSave(TzylCustomMemTable& Table) {
  std::exception_ptr error;
  if (Writer) {
    try {
      Writer->FlushBuffer();
    } catch (...) {
      error = std::current_exception();
    }
    // The writer was built on the work stream, so it is dropped before the base class finishes the
    // save.
    Writer.reset();
  }
  Table.SetOverrideActiveRecordBuffer(nullptr);
  TzylCustomStreamFormat::FinishSave(Table);
  if (error) std::rethrow_exception(error);
}

void TzylCustomBinaryStreamFormat::WriteDefinition(TzylCustomMemTable& Table) {
  WriteFieldDefs(Table);
  WriteIndexDefs(Table);
}

void TzylCustomBinaryStreamFormat::WriteFieldDefs(TzylCustomMemTable& Table) {
  // The list is opened and closed even when definitions are not saved: an empty list keeps the
  // place of this section, so what follows stays in its grammar position.
  Writer->WriteListBegin();
  if (FsfDef.Contains(sfSaveDef)) {
    for (int i = 0; i < Table.Fields().Count(); ++i) {
      // SaveFields has one entry per table field, by field index; a negative entry leaves the
      // field out. The definitions, the type header and the versions all apply this same test,
      // which keeps their columns in step.
      if (SaveFields[static_cast<size_t>(i)] < 0) continue;
      const TField* f = Table.Fields()[i];
      Writer->WriteString(f->FieldName());
      Writer->WriteString(FieldTypeName(f->DataType()));
      Writer->WriteInteger(f->Size());
      Writer->WriteString(f->DisplayName());
      Writer->WriteString(f->EditMask());
      Writer->WriteInteger(f->DisplayWidth());
      Writer->WriteBoolean(f->Required());
      Writer->WriteBoolean(f->ReadOnly());
      // Without sfSaveFieldKind the constant "Data" is still written, so that a definition has ten
      // values either way and the default expression stays the last.
      Writer->WriteString(FsfFieldKind.Contains(sfSaveFieldKind) ? FieldKindName(f->FieldKind())
                                                                 : "Data");
      Writer->WriteString(f->DefaultExpression());
    }
  }
  Writer->WriteListEnd();
}

void TzylCustomBinaryStreamFormat::WriteIndexDefs(TzylCustomMemTable& Table) {
  Writer->WriteListBegin();
  if (FsfIndexDef.Contains(sfSaveIndexDef)) {
    for (int i = 0; i < Table.IndexDefs().Count(); ++i) {
      const TIndexDef* idx = Table.IndexDefs().Items(i);
      const TIndexOptions o = idx->Options();
      Writer->WriteString(idx->Name());
      Writer->WriteString(idx->Fields());
      Writer->WriteString(idx->DisplayName());
      // The options carry no names in the stream, just their position: descending,
      // case-insensitive, non-maintained, unique.
      Writer->WriteBoolean(o.Contains(ixDescending));
      Writer->WriteBoolean(o.Contains(ixCaseInsensitive));
      Writer->WriteBoolean(o.Contains(ixNonMaintained));
      Writer->WriteBoolean(o.Contains(ixUnique));
    }
  }
  Writer->WriteListEnd();
}

void TzylCustomBinaryStreamFormat::WriteRecords(TzylCustomMemTable& Table) {
  if (FsfDataTypeHeader.Contains(sfSaveDataTypeHeader)) {
    Writer->WriteListBegin();
    int count = 0;
    // Each comparison adds 0 or 1, so SaveFields of {0, -1, 2} gives 2, the number of type
    // ordinals that follow.
    for (int s : SaveFields) count += s >= 0;
    Writer->WriteInteger(count);
    for (int i = 0; i < Table.Fields().Count(); ++i)
      if (SaveFields[static_cast<size_t>(i)] >= 0)
        Writer->WriteInteger(static_cast<int>(Table.Fields()[i]->DataType()));
    Writer->WriteListEnd();
  }
  // Must run before the first WriteVersion, which indexes FSavedSlots by field without checking
  // its size.
  PlanSavedSlots(Table);
  Writer->WriteListBegin();
  const bool saveData = FsfData.Contains(sfSaveData);
  const bool deltas = FsfDeltas.Contains(sfSaveDeltas);
  const bool dontFilter = FsfDontFilterDeltas.Contains(sfSaveDontFilterDeltas);
  auto writeRecord = [&](PzylRecord rec) {
    // With sfSaveData off, just the changed records are written.
    if (!saveData && rec->UpdateStatus == usUnmodified) return false;
    // A record both inserted and deleted since its oldest version nets to nothing. The chain
    // deleted, modified, inserted is left out; deleted, unmodified is written, because the row
    // existed before. sfSaveDontFilterDeltas keeps both.
    if (!dontFilter && rec->UpdateStatus == usDeleted) {
      PzylRecord oldest = rec;
      while (oldest->PrevRecordVersion) oldest = oldest->PrevRecordVersion;
      if (oldest->UpdateStatus == usInserted) return false;
    }
    Writer->WriteListBegin();
    WriteVersion(Table, rec, true);
    if (deltas) {
      for (PzylRecord v = rec->PrevRecordVersion; v; v = v->PrevRecordVersion) {
        // Fields read through their getters take their value from the table's active record, so
        // the table is pointed at the older version while that version is written.
        TzylOverrideRecordScope older(Table, v);
        WriteVersion(Table, v, false);
      }
    }
    Writer->WriteListEnd();
    return true;
  };
  // The walk counts every record it hands over; a record left out here is taken back.
  auto write = [&] {
    if (!writeRecord(Table.OverrideActiveRecordBuffer())) Table.SetSaveCount(Table.SaveCount() - 1);
  };
  if (FsfUsingIndex.Contains(sfSaveUsingIndex)) {
    WalkSaveRecords(Table, write);
  } else {
    TzylCommon* store = Table.Common();
    WalkSaveRecords(
        Table, store->RecordCount(), [store](intptr_t i) { return store->RecordAt(i); }, write);
  }
  Writer->WriteListEnd();
}

void TzylCustomBinaryStreamFormat::WriteVersion(TzylCustomMemTable& Table, PzylRecord Version,
                                                bool Current) {
  // The status comes first and once per version; the fields then follow as a null mark and, if not
  // null, a value. The three routes below must produce the same encoding for a type, as nothing in
  // the stream tells which one was taken.
  Writer->WriteInteger(static_cast<int>(Version->UpdateStatus));
  for (int i = 0; i < Table.Fields().Count(); ++i) {
    if (SaveFields[static_cast<size_t>(i)] < 0) continue;
    TField* f = Table.Fields()[i];
    const TzylSavedSlot slot = FSavedSlots[static_cast<size_t>(i)];
    // The cheapest route copies from the planned slot; a version without a data area, or a field
    // without a slot, tries the codec next and the field's getters last.
    if (slot.Offset >= 0 && Version->Data) {
      WriteSlot(f->DataType(), Version->Data + slot.Offset, static_cast<size_t>(slot.Payload));
    } else if (!WriteStoredValue(Table, Version, f)) {
      const bool null = f->IsNull();
      Writer->WriteBoolean(null);
      if (!null) WriteValue(f);
    }
    // The event fires for the current version only, so older versions written as deltas do not
    // repeat it for the same record.
    if (Current && Table.OnSaveField()) Table.OnSaveField()(&Table, i, f);
  }
}

namespace {
// The types whose stored payload is written as it stands.
bool StraightSaveType(TFieldType Type) {
  // A type added here also needs a fitting case in WritePayload, whose default reads four bytes as
  // a signed integer, right for ftInteger and ftAutoInc.
  switch (Type) {
    case ftInteger:
    case ftAutoInc:
    case ftSmallint:
    case ftWord:
    case ftLargeint:
    case ftFloat:
    case ftString:
    case ftFixedChar: return true;
    default: return false;
  }
}

bool StraightSaveField(TField* Field) {
  return Field->FieldKind() == fkData && Field->FieldNo() >= 1 &&
         StraightSaveType(Field->DataType()) && TzylRecordCodec::HasStandardClass(Field);
}
}  // namespace

void TzylCustomBinaryStreamFormat::PlanSavedSlots(TzylCustomMemTable& Table) {
  const TzylCommon& store = *Table.Common();
  // Resets every entry to offset -1, so no slot planned for an earlier save survives into this
  // one.
  FSavedSlots.assign(static_cast<size_t>(Table.Fields().Count()), TzylSavedSlot{});
  for (int i = 0; i < Table.Fields().Count(); ++i) {
    TField* f = Table.Fields()[i];
    // A variable-length field gets no slot and is left to WriteStoredValue, which reads it through
    // the codec.
    if (!StraightSaveField(f) || store.IsVarLength(f)) continue;
    const int offset = store.GetFieldDataOffset(f);
    const int payload = TzylRecordCodec::PayloadSize(f->DataType(), f->Size());
    if (offset >= 0 && payload > 0) FSavedSlots[static_cast<size_t>(i)] = {offset, payload};
  }
}

// Writes the null mark and the value of a plain field read straight from the version's bytes
// through the record codec, as the field's getters would give it; false, with nothing
// written, for a field whose getters must give the value (another class, kind or type).
bool TzylCustomBinaryStreamFormat::WriteStoredValue(TzylCustomMemTable& Table, PzylRecord Version,
                                                    TField* Field) {
  if (!StraightSaveField(Field)) return false;
  const TFieldType type = Field->DataType();
  const size_t size = static_cast<size_t>(TzylRecordCodec::PayloadSize(type, Field->Size()));
  constexpr size_t kStackBytes = 512;
  uint8_t stack[kStackBytes];
  std::vector<uint8_t> heap;
  std::span<uint8_t> bytes(stack, std::min(size, kStackBytes));
  // Payloads up to 512 bytes use the stack buffer; one of 600 moves the span to a heap buffer of
  // 600.
  if (size > kStackBytes) {
    heap.resize(size);
    bytes = heap;
  }
  // Bytes the codec leaves untouched must be zero, because WritePayload ends a string at the first
  // zero byte.
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  const bool present = TzylRecordCodec(*Table.Common()).Read(Version, Field, bytes, &Table);
  Writer->WriteBoolean(!present);
  if (present) WritePayload(type, bytes.data(), bytes.size());
  return true;
}

void TzylCustomBinaryStreamFormat::WriteSlot(TFieldType Type, const uint8_t* Slot, size_t Payload) {
  // A slot is one null indicator byte followed by the payload, hence the Slot + 1 below.
  const bool null = zylIndicatorIsNull(Slot[0]);
  Writer->WriteBoolean(null);
  if (!null) WritePayload(Type, Slot + 1, Payload);
}

// The value of a plain field from its stored payload, as the field's getters give it.
void TzylCustomBinaryStreamFormat::WritePayload(TFieldType Type, const uint8_t* P, size_t Size) {
  switch (Type) {
    case ftSmallint: return Writer->WriteInteger(LoadI16(P));
    case ftWord: return Writer->WriteInteger(LoadU16(P));
    // Written as a float, not as an integer, to match what WriteValue does for LargeInt.
    case ftLargeint: return Writer->WriteFloat(zylExtendedFromInt64(LoadI64(P)));
    case ftFloat: return Writer->WriteFloat(LoadF64(P));
    case ftString:
    case ftFixedChar: {
      // Text ends at the first zero byte or, when it fills the payload, at Size: "abc" followed by
      // a zero in a payload of 11 is written as three characters.
      const auto* end = std::find(P, P + Size, uint8_t{0});
      return Writer->WriteString(std::string_view(reinterpret_cast<const char*>(P), end - P));
    }
    default: return Writer->WriteInteger(LoadI32(P));
  }
}

// The caller has already written the null mark and calls this for non-null fields only.
void TzylCustomBinaryStreamFormat::WriteValue(TField* Field) {
  switch (zylBinaryValueOf(Field->DataType(), kStreamVersion)) {
    case TzylBinaryValue::Integer: return Writer->WriteInteger(Field->AsInteger());
    case TzylBinaryValue::Boolean: return Writer->WriteBoolean(Field->AsBoolean());
    case TzylBinaryValue::Float: return Writer->WriteFloat(Field->AsFloat());
    case TzylBinaryValue::Currency:
      return Writer->WriteFloat(zylExtendedFromCurrency(Field->AsCurrency().Scaled()));
    case TzylBinaryValue::DateTime: return Writer->WriteFloat(Field->AsDateTime());
    case TzylBinaryValue::LargeInt:
      return Writer->WriteFloat(zylExtendedFromInt64(Field->AsLargeInt()));
    case TzylBinaryValue::Bytes: {
      std::vector<uint8_t> bytes;
      // ftByte is fetched as raw data of DataSize bytes, while the other byte types come through
      // AsBytes.
      if (Field->DataType() == ftByte) {
        bytes.resize(static_cast<size_t>(Field->DataSize()));
        Field->GetData(bytes);
      } else {
        bytes = Field->AsBytes();
      }
      // Raw bytes carry no tag or end mark, so the count has to precede them.
      Writer->WriteInteger(static_cast<int64_t>(bytes.size()));
      return Writer->WriteRaw(bytes.data(), bytes.size());
    }
    case TzylBinaryValue::TimeStamp:
    case TzylBinaryValue::TimeStampOffset: {
      // The type alone fixes the length, 16 or 20 bytes, so no count is written. The buffer grows
      // to DataSize if that is larger, to give GetData room, but just the first n bytes go out.
      const size_t n = Field->DataType() == ftTimeStamp ? 16 : 20;
      std::vector<uint8_t> bytes(std::max<size_t>(n, static_cast<size_t>(Field->DataSize())), 0);
      Field->GetData(bytes);
      return Writer->WriteRaw(bytes.data(), n);
    }
    case TzylBinaryValue::FloatText: {
      char text[64];
      // Without a precision to_chars gives the shortest text that reads back to the same value,
      // such as 0.1. It adds no terminating zero, so the string is built from the end pointer.
      auto end = std::to_chars(text, text + sizeof text, Field->AsFloat()).ptr;
      return Writer->WriteString(std::string(text, end));
    }
    case TzylBinaryValue::WideString:
    case TzylBinaryValue::Text: return Writer->WriteString(Field->AsString());
  }
}
