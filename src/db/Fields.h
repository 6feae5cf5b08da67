// Fields: typed views of one column of a dataset's current record.
//
// A field reads and writes its value through its dataset as a native byte buffer
// (TDataSet::GetFieldData / SetFieldData). Native buffers by type:
//   ftString, ftFixedChar   Size + 1 bytes, NUL-terminated UTF-8 text
//   ftGuid                  39 bytes: 38 characters "{...}" and NUL
//   ftOraInterval           21 bytes of text (Size 20 + NUL)
//   ftWideString, ftFixedWideChar  2 x Size + 4 bytes, NUL-terminated UTF-16
//   ftSmallint, ftWord, ftBoolean  2 bytes (Boolean: zero false, non-zero true)
//   ftInteger, ftAutoInc, ftShortint, ftByte  4 bytes, signed 32-bit
//   ftLongWord 4 bytes unsigned; ftLargeint 8 bytes signed
//   ftDate 4 bytes day number (day 1 = 0001-01-01); ftTime 4 bytes milliseconds of day
//   ftDateTime 8 bytes double: day number x 86 400 000 + milliseconds
//   ftFloat, ftCurrency, ftSingle  8 bytes double; ftExtended 10 bytes 80-bit float
//   ftBCD, ftFMTBcd 34 bytes TBcd; ftTimeStamp, ftOraTimeStamp 16 bytes TSQLTimeStamp
//   ftTimeStampOffset 20 bytes TSQLTimeStampOffset
//   ftBytes Size bytes; ftVarBytes 2-byte length then Size bytes
//   blob types, ftADT, ftArray  no buffer (blobs go through blob streams)
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "db/DBCommon.h"
#include "rtl/Component.h"
#include "rtl/Currency.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/Variant.h"

class TDataSet;
class TField;
class TObjectField;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent = std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

// An ordered, non-owning list of fields with name lookup (case-insensitive).
class TFields {
 public:
  explicit TFields(TDataSet* dataSet = nullptr) : FDataSet(dataSet) {}
  int Count() const { return static_cast<int>(FList.size()); }
  TField* operator[](int i) const { return FList.at(static_cast<size_t>(i)); }
  TField* Fields(int i) const { return (*this)[i]; }
  TField* FindField(const std::string& name) const;
  // Raises EDatabaseError "Field '%s' not found".
  TField* FieldByName(const std::string& name) const;
  // The field with that FieldNo, or none.
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* f) const;
  void Add(TField* f) {
    FList.push_back(f);
    NoteBindingChange();
  }
  void Insert(int i, TField* f) {
    FList.insert(FList.begin() + i, f);
    NoteBindingChange();
  }
  void Remove(TField* f);
  void Clear() {
    FList.clear();
    NoteBindingChange();
  }
  TDataSet* DataSet() const { return FDataSet; }
  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

  // A process-wide count of the changes that can make a field name find another field or
  // move a field's value in a record: a field list changed, a field renamed, a dataset's
  // fields bound or unbound. Whatever resolved fields by name may keep them while the
  // count stays the same.
  static uint64_t BindingEpoch() { return FBindingEpoch.load(std::memory_order_relaxed); }
  static void NoteBindingChange() { FBindingEpoch.fetch_add(1, std::memory_order_relaxed); }

 private:
  TDataSet* FDataSet;
  std::vector<TField*> FList;
  static inline std::atomic<uint64_t> FBindingEpoch{0};
};

class TField : public TComponent {
 public:
  explicit TField(TComponent* AOwner);
  ~TField() override;

  // ---- identity and structure
  TDataSet* DataSet() const { return FDataSet; }
  // Moves the field into another dataset's field list (the dataset must be closed).
  void SetDataSet(TDataSet* ds);
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& name);
  // "Parent.Child" for a child of an ADT field, "Arr[0]" for an array element.
  std::string FullName() const;
  int FieldNo() const { return FFieldNo; }
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind k);
  int Size() const { return FSize; }
  virtual void SetSize(int size);
  // Offset of the field's slot in the calculated area (calculated and lookup fields).
  int Offset() const { return FOffset; }
  // Bytes of the native value buffer.
  virtual int DataSize() const { return 0; }
  int Index() const;
  void SetIndex(int i);
  TObjectField* ParentField() const { return FParentField; }
  void SetParentField(TObjectField* parent);
  bool IsBlob() const { return ftBlobTypes.Contains(FDataType); }
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  void SetLookup(bool v) { SetFieldKind(v ? fkLookup : fkData); }

  // ---- attributes
  bool Required() const { return FRequired; }
  void SetRequired(bool v) { FRequired = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  const std::string& DisplayLabel() const {
    return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
  }
  void SetDisplayLabel(const std::string& v);
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int v);
  const std::string& EditMask() const { return FEditMask; }
  void SetEditMask(const std::string& v) { FEditMask = v; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  TProviderFlags ProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(TProviderFlags v) { FProviderFlags = v; }
  const std::string& DefaultExpression() const { return FDefaultExpression; }
  void SetDefaultExpression(const std::string& v) { FDefaultExpression = v; }
  TFieldLifeCycle LifeCycle() const { return FLifeCycle; }
  void SetLifeCycle(TFieldLifeCycle v) { FLifeCycle = v; }
  bool Transliterate() const { return FTransliterate; }
  void SetTransliterate(bool v) { FTransliterate = v; }
  const std::string& Origin() const { return FOrigin; }
  void SetOrigin(const std::string& v) { FOrigin = v; }

  // ---- lookup definition
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* ds);
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const std::string& v) { FKeyFields = v; }
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const std::string& v) { FLookupKeyFields = v; }
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const std::string& v) { FLookupResultField = v; }
  bool LookupCache() const { return FLookupCache; }
  void SetLookupCache(bool v);
  void RefreshLookupList();

  // ---- value access (through the dataset's current record for its state)
  bool IsNull() const;
  virtual void Clear();
  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& v);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t v);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t v);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double v);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency v);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool v);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime v);
  virtual std::vector<uint8_t> AsBytes() const;
  virtual void SetAsBytes(const std::vector<uint8_t>& v);
  // The value as a variant: null when the field is null.
  Variant Value() const;
  // Assigns a variant; null or empty clears the field.
  void SetValue(const Variant& v);
  // Assigns a value of any kind (used by key searches and fast appends).
  void AssignValue(const Variant& v) { SetValue(v); }
  // Text for editing and for display (OnGetText, EditFormat / DisplayFormat apply).
  std::string Text() const;
  void SetText(const std::string& v);
  std::string DisplayText() const;
  // The value in the old, new and current record versions of the dataset.
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& v);
  Variant CurValue() const;

  // ---- native buffer access
  // Copies the native value into buffer (DataSize bytes); false when null.
  bool GetData(std::span<uint8_t> buffer) const;
  // Writes a native value; an empty buffer writes null.
  void SetData(std::span<const uint8_t> buffer);
  // Runs OnValidate with the proposed native value visible through the field (inline:
  // nothing to do without a handler, the common case of every write).
  void Validate(std::span<const uint8_t> buffer) {
    if (FOnValidate) RunValidate(buffer);
  }
  // Raises OnChange.
  virtual void Change();
  void FocusControl();
  bool CanModify() const;

  // ---- events
  void SetOnChange(TFieldNotifyEvent e) { FOnChange = std::move(e); }
  void SetOnValidate(TFieldNotifyEvent e) { FOnValidate = std::move(e); }
  void SetOnGetText(TFieldGetTextEvent e) { FOnGetText = std::move(e); }
  void SetOnSetText(TFieldSetTextEvent e) { FOnSetText = std::move(e); }
  const TFieldNotifyEvent& OnChange() const { return FOnChange; }
  const TFieldNotifyEvent& OnValidate() const { return FOnValidate; }
  const TFieldGetTextEvent& OnGetText() const { return FOnGetText; }
  const TFieldSetTextEvent& OnSetText() const { return FOnSetText; }

  // Copies the properties (not the value) of another field: labels, widths, flags,
  // formats, kind and lookup definition.
  virtual void AssignProperties(const TField& source);

 protected:
  friend class TDataSet;
  friend class TObjectField;
  friend TField* CreateFieldOfType(TFieldType t, TComponent* AOwner);

  virtual Variant GetAsVariant() const;
  virtual void SetVarValue(const Variant& v);
  // Text of the value; DisplayText selects the display format over the edit format.
  virtual std::string GetText(bool DisplayText) const;
  virtual int DefaultDisplayWidth() const { return 10; }
  void SetDataType(TFieldType t) { FDataType = t; }
  // Reads the native buffer into a stack or heap buffer of DataSize bytes.
  bool ReadNative(std::vector<uint8_t>& buf) const;
  template <typename T>
  bool ReadScalar(T& v) const;
  template <typename T>
  void WriteScalar(T v);
  [[noreturn]] void AccessError(const char* typeName) const;
  [[noreturn]] void RangeError(double value, double min, double max) const;
  // v rounded half to even; RangeError when the result lies outside lo..hi.
  int64_t FloatToInt(double v, double lo, double hi) const;
  void CheckDataSet() const;
  void RunValidate(std::span<const uint8_t> buffer);
  // Sets the dataset of this field and of its children, if any.
  void SetDataSetOfTree(TDataSet* ds);
  // Forgets the lookup dataset when it is destroyed.
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TDataSet* FDataSet = nullptr;
  TObjectField* FParentField = nullptr;
  std::string FFieldName;
  TFieldType FDataType = ftUnknown;
  TFieldKind FFieldKind = fkData;
  int FFieldNo = 0;
  int FOffset = 0;
  int FSize = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  bool FTransliterate = true;
  bool FLookupCache = false;
  std::string FDisplayLabel;
  int FDisplayWidth = 0;
  std::string FEditMask;
  TAlignment FAlignment = taLeftJustify;
  TProviderFlags FProviderFlags{pfInUpdate, pfInWhere};
  std::string FDefaultExpression;
  TFieldLifeCycle FLifeCycle = lcPersistent;
  std::string FOrigin;
  TDataSet* FLookupDataSet = nullptr;
  std::string FKeyFields, FLookupKeyFields, FLookupResultField;
  std::vector<std::pair<Variant, Variant>> FLookupList;  // key -> result, when cached
  TFieldNotifyEvent FOnChange, FOnValidate;
  TFieldGetTextEvent FOnGetText;
  TFieldSetTextEvent FOnSetText;
  // While validating, reads see the proposed buffer instead of the record.
  const std::span<const uint8_t>* FValidating = nullptr;
};

template <typename T>
bool TField::ReadScalar(T& v) const {
  std::array<uint8_t, sizeof(T)> bytes{};
  if (!GetData(bytes)) return false;
  std::memcpy(&v, bytes.data(), sizeof(T));
  return true;
}

template <typename T>
void TField::WriteScalar(T v) {
  std::array<uint8_t, sizeof(T)> bytes{};
  std::memcpy(bytes.data(), &v, sizeof(T));
  SetData(bytes);
}

// Creates an unowned-by-dataset field object of the class that serves type t
// (owned by AOwner); raises EDatabaseError for types without a field class.
TField* CreateFieldOfType(TFieldType t, TComponent* AOwner);

// The field families.
#include "db/BinaryFields.h"
#include "db/DateTimeFields.h"
#include "db/NumericFields.h"
#include "db/ObjectFields.h"
#include "db/TextFields.h"
