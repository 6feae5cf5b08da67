// TVectorDataSet: a complete dataset over a std::vector of records, for tests of the
// dataset framework and of code that works with any dataset of it.
//
// Record bytes (stored records and record buffers share one layout):
//   0-7    record id, int64 (0 in a buffer made for a new record); a bookmark is these 8 bytes
//   8      bookmark flag (TBookmarkFlag)
//   9-15   unused
//   16..   one slot per flattened field definition, in FieldNo order: an indicator byte
//          (0 null, 1 present) then the field's native buffer (DataSize bytes of its field
//          class; blob, ADT and array fields have the indicator only)
//   then   the calculated area: CalcFieldsSize bytes; a calculated or lookup field's slot
//          (indicator and native buffer) starts at the field's Offset within it
// Blob bytes live beside the bytes, one vector per flattened definition.
//
// The cursor is an index into the record vector: -1 before the first record, the record
// count after the last. With Filtered set, OnFilterRecord decides which records the cursor
// may stop on; FindFirst/FindNext/FindPrior/FindLast apply it whether Filtered or not.
// Records survive Close and Open while the record layout stays the same.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "rtl/Format.h"
#include "rtl/TextEncoding.h"

class TVectorDataSet;

// One record: its bytes and the contents of its blob fields.
struct TVectorRecord {
  std::vector<uint8_t> Bytes;
  std::vector<std::vector<uint8_t>> Blobs;
};

// A blob stream on one field of the record the dataset's state names. It reads the
// field's bytes at creation and writes them back when destroyed, if it was written.
class TVectorBlobStream : public TMemoryStream {
 public:
  TVectorBlobStream(TVectorDataSet& ds, TField* field, TBlobStreamMode mode);
  ~TVectorBlobStream() override;
  int64_t Write(const void* buffer, int64_t count) override {
    FModified = true;
    return TMemoryStream::Write(buffer, count);
  }
  void SetSize(int64_t size) override {
    FModified = true;
    TMemoryStream::SetSize(size);
  }

 private:
  TVectorDataSet& FDataSet;
  TField* FField;
  TVectorRecord* FRecord = nullptr;
  bool FModified = false;
};

class TVectorDataSet : public TDataSet {
 public:
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kFlagOffset = 8;

  explicit TVectorDataSet(TComponent* AOwner = nullptr) : TDataSet(AOwner) {}
  ~TVectorDataSet() override {
    Destroying();
    Close();
  }

  // The stored records, in cursor order.
  int StoredCount() const { return static_cast<int>(FRecords.size()); }
  void SetReadOnly(bool v) { FReadOnly = v; }
  // Number of record buffers currently allocated (window, scratch and spare buffers).
  int AllocatedBuffers() const { return static_cast<int>(FBufferMap.size()); }

  bool BookmarkValid(const TBookmark& bookmark) override { return IndexOfBookmark(bookmark) >= 0; }

  int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override {
    if (b1.empty() && b2.empty()) return 0;
    int i1 = IndexOfBookmark(b1), i2 = IndexOfBookmark(b2);
    if (i1 < 0 || i2 < 0) return 2;
    return (i1 > i2) - (i1 < i2);
  }

  bool Locate(const std::string& keyFields, const Variant& keyValues,
              TLocateOptions options) override {
    CheckBrowseMode();
    DoBeforeScroll();
    int i = LocateIndex(keyFields, keyValues, options);
    SetFound(i >= 0);
    if (i < 0) return false;
    FCursor = i;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }

  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override {
    CheckBrowseMode();
    int i = LocateIndex(keyFields, keyValues, {});
    SetFound(i >= 0);
    if (i < 0) return zyl::Null();
    // The record is read like a calculation buffer, so its calculated fields count too.
    CopyRecord(*FRecords[static_cast<size_t>(i)], Rec(CalcBuffer()));
    GetCalcFields(CalcBuffer());
    TTempStateGuard g(*this, dsCalcFields);
    return GetFieldValue(resultFields);
  }

  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    return std::make_unique<TVectorBlobStream>(*this, field, mode);
  }

  bool GetFieldData(TField* field, std::span<uint8_t> buffer) override {
    TVectorRecord* rec = ActiveRec();
    size_t off = SlotOffset(field);
    if (!rec || off == kNoSlot) return false;
    bool present = rec->Bytes[off] != 0;
    if (present && !buffer.empty() && !field->IsBlob()) {
      size_t n = std::min(buffer.size(), SlotSize(field));
      std::memcpy(buffer.data(), &rec->Bytes[off + 1], n);
    }
    return present;
  }

  void SetFieldData(TField* field, std::span<const uint8_t> buffer) override {
    TDataSetState s = State();
    if (!TDataSetStates{dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
                        dsInternalCalc}
             .Contains(s))
      DatabaseError(SNotEditing, this);
    TVectorRecord* rec = ActiveRec();
    size_t off = SlotOffset(field);
    if (!rec || off == kNoSlot) return;
    if (field->ReadOnly() && s != dsSetKey && s != dsCalcFields)
      DatabaseError(zyl::Format(SFieldReadOnly, {field->DisplayName()}), this);
    if (s != dsSetKey && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc))
      field->Validate(buffer);
    rec->Bytes[off] = buffer.empty() ? 0 : 1;
    if (!buffer.empty() && !field->IsBlob())
      std::memcpy(&rec->Bytes[off + 1], buffer.data(), std::min(buffer.size(), SlotSize(field)));
    if (!TDataSetStates{dsCalcFields, dsInternalCalc, dsFilter, dsNewValue}.Contains(s))
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }

 protected:
  friend class TVectorBlobStream;

  TRecordBuffer AllocRecordBuffer() override {
    auto rec = std::make_unique<TVectorRecord>();
    rec->Bytes.assign(std::max(FRecordSize, kHeaderSize), 0);
    rec->Blobs.resize(FOffsets.size());
    TRecordBuffer b = rec->Bytes.data();
    FBufferMap.emplace(b, std::move(rec));
    return b;
  }

  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    FBufferMap.erase(buffer);
    buffer = nullptr;
  }

  void InternalInitFieldDefs() override {
    if (FieldDefs().Count() == 0 && FieldCount() > 0) InitFieldDefsFromFields();
  }

  void InternalOpen() override {
    InternalInitFieldDefs();
    if (FieldDefs().Count() == 0) DatabaseError(SNoFieldDefs, this);
    SetDefaultFields(FieldCount() == 0);
    if (DefaultFields()) CreateFields();
    try {
      BindFields(true);
      LayOut();
    } catch (...) {
      // A failed open leaves no fields behind that the next open would take as persistent.
      if (DefaultFields()) DestroyFields();
      throw;
    }
    SetBookmarkSize(8);
    FCursor = -1;
    FIsOpen = true;
  }

  void InternalClose() override {
    FIsOpen = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
  }

  bool IsCursorOpen() override { return FIsOpen; }

  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    int count = StoredCount();
    switch (mode) {
      case gmNext: {
        int i = FCursor + 1;
        while (i < count && !Accepts(i, false)) ++i;
        if (i >= count) return grEOF;
        FCursor = i;
        break;
      }
      case gmPrior: {
        int i = std::min(FCursor, count) - 1;
        while (i >= 0 && !Accepts(i, false)) --i;
        if (i < 0) return grBOF;
        FCursor = i;
        break;
      }
      case gmCurrent:
        if (FCursor < 0 || FCursor >= count || !Accepts(FCursor, false)) return grError;
        break;
    }
    TVectorRecord& target = Rec(buffer);
    CopyRecord(*FRecords[static_cast<size_t>(FCursor)], target);
    target.Bytes[kFlagOffset] = bfCurrent;
    GetCalcFields(buffer);
    return grOK;
  }

  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = StoredCount(); }

  void InternalSetToRecord(TRecordBuffer buffer) override {
    int i = IndexOfId(IdOf(buffer));
    if (i >= 0) FCursor = i;
  }

  int GetRecordCount() override {
    CheckActive();
    int n = 0;
    for (int i = 0; i < StoredCount(); ++i) n += Accepts(i, false) ? 1 : 0;
    return n;
  }

  int GetRecNo() override {
    if (!Active() || State() == dsInsert || IsEmpty()) return -1;
    int i = IndexOfId(IdOf(ActiveBuffer()));
    return i < 0 ? -1 : i + 1;
  }

  void SetRecNoValue(int value) override {
    CheckBrowseMode();
    if (value < 1 || value > StoredCount() || value == GetRecNo()) return;
    DoBeforeScroll();
    FCursor = value - 1;
    Resync({rmCenter});
    DoAfterScroll();
  }

  bool FindRecord(bool restart, bool goForward) override {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    UpdateCursorPos();
    CursorPosChanged();
    int count = StoredCount();
    int i;
    if (goForward) {
      i = restart ? 0 : FCursor + 1;
      while (i < count && !Accepts(i, true)) ++i;
      if (i >= count) return false;
    } else {
      i = (restart ? count : std::min(FCursor, count)) - 1;
      while (i >= 0 && !Accepts(i, true)) --i;
      if (i < 0) return false;
    }
    FCursor = i;
    Resync({rmExact, rmCenter});
    SetFound(true);
    DoAfterScroll();
    return true;
  }

  void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) override {
    bookmark.assign(buffer, buffer + 8);
  }
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override {
    std::memset(buffer, 0, 8);
    std::memcpy(buffer, bookmark.data(), std::min<size_t>(bookmark.size(), 8));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[kFlagOffset]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    buffer[kFlagOffset] = flag;
  }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int i = IndexOfBookmark(bookmark);
    if (i < 0) DatabaseError(SBookmarkNotFound, this);
    FCursor = i;
  }

  void ClearCalcFields(TRecordBuffer buffer) override {
    std::fill(buffer + FCalcStart, buffer + FRecordSize, uint8_t{0});
  }

  void InternalInitRecord(TRecordBuffer buffer) override {
    TVectorRecord& rec = Rec(buffer);
    std::fill(rec.Bytes.begin(), rec.Bytes.end(), uint8_t{0});
    for (auto& blob : rec.Blobs) blob.clear();
  }

  void InternalAddRecord(TRecordBuffer buffer, bool append) override {
    int at = append ? StoredCount() : std::clamp(FCursor, 0, StoredCount());
    StoreNew(Rec(buffer), at);
  }

  void InternalPost() override {
    TVectorRecord& buf = Rec(ActiveBuffer());
    if (State() == dsInsert) {
      bool append = GetBookmarkFlag(ActiveBuffer()) == bfEOF;
      InternalAddRecord(ActiveBuffer(), append);
      return;
    }
    int i = IndexOfId(IdOf(ActiveBuffer()));
    if (i < 0) DatabaseError(SRecordNotFound, this);
    CopyRecord(buf, *FRecords[static_cast<size_t>(i)]);
    FCursor = i;
  }

  void InternalDelete() override {
    if (FCursor < 0 || FCursor >= StoredCount()) DatabaseError(SRecordNotFound, this);
    FRecords.erase(FRecords.begin() + FCursor);
  }

  bool GetCanModify() override { return !FReadOnly; }

 private:
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);

  TVectorRecord& Rec(TRecordBuffer buffer) { return *FBufferMap.at(buffer); }

  static int64_t IdOf(const uint8_t* bytes) {
    int64_t id;
    std::memcpy(&id, bytes, sizeof id);
    return id;
  }

  int IndexOfId(int64_t id) const {
    if (id == 0) return -1;
    for (size_t i = 0; i < FRecords.size(); ++i)
      if (IdOf(FRecords[i]->Bytes.data()) == id) return static_cast<int>(i);
    return -1;
  }

  int IndexOfBookmark(const TBookmark& bookmark) const {
    return bookmark.size() == 8 ? IndexOfId(IdOf(bookmark.data())) : -1;
  }

  // Native buffer size of a definition: what its field class reads and writes.
  static size_t NativeSize(const TFieldDef& def) {
    std::unique_ptr<TField> f(CreateFieldOfType(def.DataType(), nullptr));
    if (!f->IsBlob() && def.DataType() != ftADT && def.DataType() != ftArray)
      f->SetSize(def.Size());
    return static_cast<size_t>(f->DataSize());
  }

  void LayOut() {
    FOffsets.clear();
    FSizes.clear();
    size_t pos = kHeaderSize;
    for (int i = 0; i < FieldDefList().Count(); ++i) {
      size_t n = NativeSize(*FieldDefList().FieldDefs(i));
      FOffsets.push_back(pos);
      FSizes.push_back(n);
      pos += 1 + n;
    }
    FCalcStart = pos;
    FRecordSize = pos + static_cast<size_t>(CalcFieldsSize());
    if (!FRecords.empty() &&
        (FRecords[0]->Bytes.size() != FRecordSize || FRecords[0]->Blobs.size() != FOffsets.size()))
      FRecords.clear();
  }

  size_t SlotOffset(const TField* field) const {
    if (field->FieldNo() > 0 && static_cast<size_t>(field->FieldNo()) <= FOffsets.size())
      return FOffsets[static_cast<size_t>(field->FieldNo() - 1)];
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup)
      return FCalcStart + static_cast<size_t>(field->Offset());
    return kNoSlot;
  }

  size_t SlotSize(const TField* field) const {
    if (field->FieldNo() > 0) return FSizes[static_cast<size_t>(field->FieldNo() - 1)];
    return static_cast<size_t>(field->DataSize());
  }

  // The record that field access goes to in the current state.
  TVectorRecord* ActiveRec() {
    switch (State()) {
      case dsBrowse:
      case dsBlockRead: return IsEmpty() ? nullptr : &Rec(ActiveBuffer());
      case dsEdit:
      case dsInsert:
      case dsNewValue:
      case dsCurValue: return &Rec(ActiveBuffer());
      case dsCalcFields:
      case dsInternalCalc: return CalcBuffer() ? &Rec(CalcBuffer()) : nullptr;
      case dsFilter: return FFilterRecord;
      case dsOldValue: {
        if (IsEmpty()) return nullptr;
        int i = IndexOfId(IdOf(ActiveBuffer()));
        return i >= 0 ? FRecords[static_cast<size_t>(i)].get() : &Rec(ActiveBuffer());
      }
      default: return nullptr;
    }
  }

  // The data area and blobs of a record, without the calculated area.
  void CopyRecord(const TVectorRecord& from, TVectorRecord& to) const {
    std::copy(from.Bytes.begin(), from.Bytes.begin() + static_cast<ptrdiff_t>(FCalcStart),
              to.Bytes.begin());
    to.Blobs = from.Blobs;
  }

  void StoreNew(const TVectorRecord& from, int at) {
    auto rec = std::make_unique<TVectorRecord>();
    rec->Bytes.assign(FRecordSize, 0);
    CopyRecord(from, *rec);
    int64_t id = ++FLastId;
    std::memcpy(rec->Bytes.data(), &id, sizeof id);
    rec->Bytes[kFlagOffset] = bfCurrent;
    FRecords.insert(FRecords.begin() + at, std::move(rec));
    FCursor = at;
  }

  // Field reads go to one stored record (state dsFilter) while the scope lasts.
  class TRecordScope {
   public:
    TRecordScope(TVectorDataSet& ds, int i)
        : FDataSet(ds), FSaved(ds.FFilterRecord), FState(ds, dsFilter) {
      ds.FFilterRecord = ds.FRecords[static_cast<size_t>(i)].get();
    }
    ~TRecordScope() { FDataSet.FFilterRecord = FSaved; }
    TRecordScope(const TRecordScope&) = delete;
    TRecordScope& operator=(const TRecordScope&) = delete;

   private:
    TVectorDataSet& FDataSet;
    TVectorRecord* FSaved;
    TTempStateGuard FState;
  };

  // Whether record i may be shown: OnFilterRecord decides while Filtered (or when forced).
  bool Accepts(int i, bool force) {
    if ((!Filtered() && !force) || !OnFilterRecord()) return true;
    TRecordScope scope(*this, i);
    bool accept = true;
    OnFilterRecord()(this, accept);
    return accept;
  }

  static bool TextMatches(std::string value, std::string key, TLocateOptions options) {
    if (options.Contains(loCaseInsensitive)) {
      value = zyl::AnsiUpperCase(value);
      key = zyl::AnsiUpperCase(key);
    }
    if (options.Contains(loPartialKey)) return value.compare(0, key.size(), key) == 0;
    return value == key;
  }

  // Index of the first shown record whose key fields equal the key values, or -1.
  int LocateIndex(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    for (int i = 0; i < StoredCount(); ++i) {
      if (!Accepts(i, false)) continue;
      TRecordScope scope(*this, i);
      bool match = true;
      for (size_t k = 0; k < fields.size() && match; ++k) {
        Variant key = fields.size() == 1 && !zyl::VarIsArray(keyValues)
                          ? keyValues
                          : keyValues[static_cast<int>(k)];
        TField* f = fields[k];
        if (zyl::VarIsNull(key) || zyl::VarIsEmpty(key))
          match = f->IsNull();
        else if (f->IsNull())
          match = false;
        else if (dynamic_cast<TStringField*>(f) && !options.Empty())
          match = TextMatches(f->AsString(), zyl::VarToStr(key), options);
        else
          match = zyl::VarCompareValue(f->Value(), key) == vrEqual;
      }
      if (match) return i;
    }
    return -1;
  }

  std::vector<std::unique_ptr<TVectorRecord>> FRecords;
  std::unordered_map<const uint8_t*, std::unique_ptr<TVectorRecord>> FBufferMap;
  std::vector<size_t> FOffsets, FSizes;
  size_t FCalcStart = kHeaderSize, FRecordSize = kHeaderSize;
  int FCursor = -1;
  int64_t FLastId = 0;
  bool FIsOpen = false, FReadOnly = false;
  TVectorRecord* FFilterRecord = nullptr;
};

inline TVectorBlobStream::TVectorBlobStream(TVectorDataSet& ds, TField* field, TBlobStreamMode mode)
    : FDataSet(ds), FField(field) {
  if (mode != bmRead) {
    if (field->ReadOnly()) DatabaseError(zyl::Format(SFieldReadOnly, {field->DisplayName()}), &ds);
    if (ds.State() != dsEdit && ds.State() != dsInsert) DatabaseError(SNotEditing, &ds);
  }
  FRecord = ds.ActiveRec();
  if (!FRecord || field->FieldNo() < 1) {
    FRecord = nullptr;
    return;
  }
  if (mode == bmWrite) {
    FModified = true;
    return;
  }
  const std::vector<uint8_t>& bytes = FRecord->Blobs[static_cast<size_t>(field->FieldNo() - 1)];
  TMemoryStream::Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  Seek(0, soBeginning);
}

inline TVectorBlobStream::~TVectorBlobStream() {
  if (!FModified || !FRecord) return;
  try {
    size_t i = static_cast<size_t>(FField->FieldNo() - 1);
    FRecord->Blobs[i] = FData;
    FRecord->Bytes[FDataSet.FOffsets[i]] = FData.empty() ? 0 : 1;
    if (auto* blob = dynamic_cast<TBlobField*>(FField)) blob->SetModified(true);
    FDataSet.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (...) {
    // A destructor must not throw; the written bytes are in the record already.
  }
}
