// TFields and the TField base: identity, attributes, events, the native-buffer road to
// the dataset and the value API that the typed field classes fill in.
#include "db/Fields.h"

#include <algorithm>
#include <cmath>

#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "rtl/Format.h"
#include "rtl/ScopeGuard.h"

using namespace zyl;

namespace {

// Accepts a null dataset, so the setters below can pass FDataSet without testing it.
void LayoutChanged(TDataSet* ds) {
  if (ds && ds->Active()) ds->DataEvent(deLayoutChange, 0);
}

}  // namespace

// ---- TFields

TField* TFields::FindField(const std::string& name) const {
  // Two passes, so a full-name match anywhere in the list beats a plain-name match earlier in it.
  // The names differ for children: in the list of an object field "Addr", a child answers to both
  // "Addr.City" and "City".
  for (TField* f : FList)
    if (SameText(f->FullName(), name)) return f;
  for (TField* f : FList)
    if (SameText(f->FieldName(), name)) return f;
  return nullptr;
}

// Unlike FindField, raises for an unknown name, so the result needs no null test.
TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseError(Format(SFieldNotFound, {name}), FDataSet);
  return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* f : FList)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* f) const {
  auto it = std::find(FList.begin(), FList.end(), f);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

// Only drops the pointer; the field itself is not deleted. A field that is not in the list is no
// error.
void TFields::Remove(TField* f) {
  std::erase(FList, f);
  NoteBindingChange();
}

// ---- identity and structure

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField() {
  // Leaves the lists that name it without the checks of an ordinary move: a field may
  // be deleted while its dataset is open or being destroyed.
  TDataSet* ds = FDataSet;
  // A child is listed by its parent field and a top-level field by the dataset, so exactly one
  // list has to let go of it. UpdateFieldList follows the removal so that it no longer meets this
  // field there.
  if (FParentField)
    FParentField->Fields().Remove(this);
  else if (ds)
    ds->FFields.Remove(this);
  if (ds) ds->UpdateFieldList();
}

// Keeps the rule that a child has the same dataset as its parent, at every depth. It only sets the
// pointers; the callers handle list membership.
void TField::SetDataSetOfTree(TDataSet* ds) {
  FDataSet = ds;
  if (auto* obj = dynamic_cast<TObjectField*>(this))
    for (TField* child : obj->Fields()) child->SetDataSetOfTree(ds);
}

void TField::SetDataSet(TDataSet* ds) {
  // A child already has its parent's dataset, so passing that same dataset is not a no-op for it:
  // it moves the field out of the parent to the top level.
  if (ds == FDataSet && !FParentField) return;
  // The checks come before the first change, so a refused move leaves the field where it was.
  if (FDataSet) FDataSet->CheckInactive();
  if (ds) {
    ds->CheckInactive();
    if (!FFieldName.empty()) {
      TField* same = ds->Fields().FindField(FFieldName);
      if (same && same != this) DatabaseError(Format(SDuplicateFieldName, {FFieldName}), ds);
    }
  }
  // The parent link goes before AddField is called, because FullName would otherwise still carry
  // the parent's name.
  if (FParentField) {
    FParentField->Fields().Remove(this);
    FParentField = nullptr;
  }
  if (FDataSet) FDataSet->RemoveField(this);
  SetDataSetOfTree(ds);
  if (ds) ds->AddField(this);
}

void TField::SetParentField(TObjectField* parent) {
  if (parent == FParentField) return;
  // Kept aside because SetDataSetOfTree overwrites FDataSet, and the dataset being left must still
  // update its field list at the end.
  TDataSet* old = FDataSet;
  if (FParentField)
    FParentField->Fields().Remove(this);
  else if (old)
    old->FFields.Remove(this);
  FParentField = parent;
  // The dataset follows the parent. A null parent therefore leaves the field with no dataset at
  // all; SetDataSet is the way back to the top level.
  TDataSet* ds = parent ? parent->DataSet() : nullptr;
  SetDataSetOfTree(ds);
  if (parent) parent->Fields().Add(this);
  if (old) old->UpdateFieldList();
  // A move within one dataset has already updated it through old, so it is not done twice.
  if (ds && ds != old) ds->UpdateFieldList();
}

void TField::SetFieldName(const std::string& name) {
  // Only top-level names are checked here, since children are told apart by their parents' names.
  // Changing just the case, "id" to "ID", passes because the search finds this field itself.
  if (FDataSet && !FParentField && !name.empty()) {
    TField* same = FDataSet->Fields().FindField(name);
    if (same && same != this) DatabaseError(Format(SDuplicateFieldName, {name}), FDataSet);
  }
  FFieldName = name;
  TFields::NoteBindingChange();
}

// Builds the name recursively from the outermost parent. A child "City" of "Addr" gives
// "Addr.City"; element "Arr[0]" of an array "Arr" inside "Cust" gives "Cust.Arr" plus "[0]", so
// "Cust.Arr[0]". An element not named after its array gets the dotted form.
std::string TField::FullName() const {
  if (!FParentField) return FFieldName;
  // Array elements are named "Arr[0]" after their array, so only the index part is added.
  const std::string& parentName = FParentField->FieldName();
  if (FParentField->DataType() == ftArray && FFieldName.starts_with(parentName))
    return FParentField->FullName() + FFieldName.substr(parentName.size());
  return FParentField->FullName() + "." + FFieldName;
}

// The kind, like the size below, may change freely while the field has no dataset; once attached,
// the dataset must be inactive.
void TField::SetFieldKind(TFieldKind k) {
  if (FDataSet) FDataSet->CheckInactive();
  FFieldKind = k;
}

void TField::SetSize(int size) {
  if (FDataSet) FDataSet->CheckInactive();
  FSize = size;
}

// The position is counted among siblings for a child and among the dataset's top-level fields
// otherwise; -1 means the field has no dataset.
int TField::Index() const {
  if (FParentField) return FParentField->Fields().IndexOf(this);
  return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

void TField::SetIndex(int i) {
  if (!FDataSet || FParentField) return;
  TFields& list = FDataSet->Fields();
  // Out-of-range positions go to the nearest end: in a list of 4, position 9 becomes 3.
  i = std::clamp(i, 0, list.Count() - 1);
  if (list.IndexOf(this) == i) return;
  // The target is the position after the move. Taking A out of A B C D and inserting at 2 gives B
  // C A D, with A at index 2.
  list.Remove(this);
  list.Insert(i, this);
  FDataSet->UpdateFieldList();
  LayoutChanged(FDataSet);
}

// ---- attributes

void TField::SetReadOnly(bool v) {
  FReadOnly = v;
}

void TField::SetVisible(bool v) {
  if (FVisible == v) return;
  FVisible = v;
  LayoutChanged(FDataSet);
}

void TField::SetDisplayLabel(const std::string& v) {
  // A label equal to the field name is stored as empty, meaning no label of its own. The
  // comparison is case-sensitive, so "ID" on a field "Id" is kept.
  FDisplayLabel = v == FFieldName ? std::string() : v;
  LayoutChanged(FDataSet);
}

// Zero or a negative width stands for the default, so SetDisplayWidth(0) undoes an earlier
// setting.
int TField::DisplayWidth() const {
  return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth();
}

void TField::SetDisplayWidth(int v) {
  FDisplayWidth = v;
  LayoutChanged(FDataSet);
}

void TField::SetAlignment(TAlignment v) {
  FAlignment = v;
  LayoutChanged(FDataSet);
}

// Copies the attributes straight into the members, so no layout event is sent. Name, size, dataset
// and event handlers stay as they are.
void TField::AssignProperties(const TField& source) {
  FDisplayLabel = source.FDisplayLabel;
  FDisplayWidth = source.FDisplayWidth;
  FVisible = source.FVisible;
  FReadOnly = source.FReadOnly;
  FRequired = source.FRequired;
  FAlignment = source.FAlignment;
  FEditMask = source.FEditMask;
  FProviderFlags = source.FProviderFlags;
  FDefaultExpression = source.FDefaultExpression;
  FOrigin = source.FOrigin;
  FTransliterate = source.FTransliterate;
  // SetFieldKind checks that the dataset is inactive, so it is called only for a real change;
  // fields of equal kind can be copied while the dataset is open.
  if (FFieldKind != source.FFieldKind) SetFieldKind(source.FFieldKind);
  FKeyFields = source.FKeyFields;
  FLookupKeyFields = source.FLookupKeyFields;
  FLookupResultField = source.FLookupResultField;
  FLookupCache = source.FLookupCache;
  // Passing this field's own dataset would make SetLookupDataSet raise a circular link error, so
  // in that case the present lookup dataset stays.
  if (source.FLookupDataSet != FDataSet) SetLookupDataSet(source.FLookupDataSet);
}

// ---- lookup definition

void TField::SetLookupDataSet(TDataSet* ds) {
  if (ds == FLookupDataSet) return;
  // A field looking up its own dataset would compute its value from itself.
  if (ds && ds == FDataSet) DatabaseError(SCircularDataLink, FDataSet);
  if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = ds;
  // Registers for the notice that reaches Notification when the lookup dataset is destroyed. The
  // cached pairs belong to the old dataset and are dropped; RefreshLookupList has to be called to
  // fill them again.
  if (ds) FreeNotification(ds);
  FLookupList.clear();
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FLookupDataSet && AComponent == FLookupDataSet) {
    // The pointer is cleared directly, because SetLookupDataSet would call RemoveFreeNotification
    // on a component that is already going away.
    FLookupDataSet = nullptr;
    FLookupList.clear();
  }
}

// Switching the cache off empties the list too, since RefreshLookupList clears it before testing
// the flag.
void TField::SetLookupCache(bool v) {
  FLookupCache = v;
  RefreshLookupList();
}

// Clears first, so an early return leaves an empty list and never pairs from an earlier scan.
// Otherwise it stores one key and result pair per row, in the dataset's order, duplicates
// included.
void TField::RefreshLookupList() {
  FLookupList.clear();
  TDataSet* ds = FLookupDataSet;
  if (!FLookupCache || !ds || !ds->Active() || FLookupKeyFields.empty() ||
      FLookupResultField.empty())
    return;
  TControlsDisabler disabled(*ds);
  // The scan moves the lookup dataset's own cursor, so its position is remembered here and
  // restored after the loop if the bookmark is still valid.
  TBookmark here = ds->GetBookmark();
  for (ds->First(); !ds->Eof(); ds->Next())
    FLookupList.emplace_back(ds->GetFieldValue(FLookupKeyFields),
                             ds->GetFieldValue(FLookupResultField));
  if (ds->BookmarkValid(here)) ds->GotoBookmark(here);
}

// ---- native buffers

void TField::CheckDataSet() const {
  if (!FDataSet) DatabaseError(Format(SNoDataSet, {DisplayName()}));
}

// Returns false for null. While RunValidate is active, reads give the value under test instead of
// the stored one, so an OnValidate handler can use the ordinary accessors. At most the smaller of
// the two sizes is copied: 4 bytes under test in an 8-byte buffer leave the last 4 untouched.
bool TField::GetData(std::span<uint8_t> buffer) const {
  if (FValidating) {
    if (FValidating->empty()) return false;
    std::copy_n(FValidating->begin(), std::min(buffer.size(), FValidating->size()), buffer.begin());
    return true;
  }
  if (!FDataSet) [[unlikely]]
    CheckDataSet();
  return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(std::span<const uint8_t> buffer) {
  CheckDataSet();
  FDataSet->SetFieldData(this, buffer);
}

// The buffer is zeroed first, so bytes that GetData leaves unwritten read as zero. A false result
// means null, not an error.
bool TField::ReadNative(std::vector<uint8_t>& buf) const {
  buf.assign(static_cast<size_t>(DataSize()), 0);
  return GetData(buf);
}

// FValidating points at this call's own parameter, so it must not outlive the call; the guard
// resets it even when the handler raises to reject the value. The handler is called without a
// test, so callers must make sure one is set.
void TField::RunValidate(std::span<const uint8_t> buffer) {
  TRestoreOnExit<const std::span<const uint8_t>*> validating(FValidating, &buffer);
  FOnValidate(this);
}

void TField::Change() {
  if (FOnChange) FOnChange(this);
}

void TField::FocusControl() {
  // The field travels as the event's integer argument, so a receiver has to cast it back to
  // TField*.
  if (FDataSet && FDataSet->Active())
    FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

// In the dsSetKey state only index fields accept values, and the read-only flag is not consulted.
// Fields without a positive number are never modifiable.
bool TField::CanModify() const {
  if (FFieldNo <= 0 || !FDataSet) return false;
  if (FDataSet->State() == dsSetKey) return FDataSet->GetIsIndexField(const_cast<TField*>(this));
  return !FReadOnly && FDataSet->CanModify();
}

// ---- errors

void TField::AccessError(const char* typeName) const {
  DatabaseError(Format(SFieldAccessError, {DisplayName(), typeName}), FDataSet);
}

void TField::RangeError(double value, double min, double max) const {
  DatabaseError(Format(SFieldRangeError,
                       {FloatToStr(value), DisplayName(), FloatToStr(min), FloatToStr(max)}),
                FDataSet);
}

// Rounds before testing the range: with hi at 127, 127.4 passes as 127 but 127.5 becomes 128 and
// raises. In the default rounding mode halves go to the even neighbour, so 2.5 gives 2. NaN fails
// every comparison, and the negated test sends it to RangeError, which reports the unrounded
// value.
int64_t TField::FloatToInt(double v, double lo, double hi) const {
  double r = std::nearbyint(v);
  // 2^63 itself does not fit an int64, though it is the double nearest INT64_MAX.
  if (!(r >= lo && r <= hi && r < 9223372036854775808.0)) RangeError(v, lo, hi);
  return static_cast<int64_t>(r);
}

// ---- value API: the base raises; typed fields override what they can convert

bool TField::IsNull() const {
  if (FValidating) return FValidating->empty();
  // An empty buffer asks only whether there is a value, without copying it.
  return !GetData({});
}

// An empty span means null on the way in, the same sign GetData recognises during validation.
void TField::Clear() {
  SetData({});
}

// AccessError raises and does not come back, which is why the getters from here on have no return
// statement.
std::string TField::AsString() const {
  AccessError("String");
}
void TField::SetAsString(const std::string&) {
  AccessError("String");
}
int32_t TField::AsInteger() const {
  AccessError("Integer");
}
void TField::SetAsInteger(int32_t) {
  AccessError("Integer");
}
int64_t TField::AsLargeInt() const {
  AccessError("LargeInt");
}
void TField::SetAsLargeInt(int64_t) {
  AccessError("LargeInt");
}
double TField::AsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloat(double) {
  AccessError("Float");
}
bool TField::AsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBoolean(bool) {
  AccessError("Boolean");
}
TDateTime TField::AsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTime(TDateTime) {
  AccessError("DateTime");
}
std::vector<uint8_t> TField::AsBytes() const {
  AccessError("Bytes");
}
void TField::SetAsBytes(const std::vector<uint8_t>&) {
  AccessError("Bytes");
}
Variant TField::GetAsVariant() const {
  AccessError("Variant");
}
void TField::SetVarValue(const Variant&) {
  AccessError("Variant");
}

// Currency goes through the float value unless a field keeps exact decimals.
Currency TField::AsCurrency() const {
  double v = AsFloat();
  constexpr double kMax = 922337203685477.5807;
  // Tested before the conversion, and in negated form so that NaN raises too.
  if (!(v >= -kMax && v <= kMax)) RangeError(v, -kMax, kMax);
  return Currency::FromDouble(v);
}
void TField::SetAsCurrency(Currency v) {
  SetAsFloat(v.ToDouble());
}

Variant TField::Value() const {
  return GetAsVariant();
}

// Null and empty variants end here as Clear, so SetVarValue overrides are not handed them from
// this path.
void TField::SetValue(const Variant& v) {
  if (VarIsNull(v) || VarIsEmpty(v))
    Clear();
  else
    SetVarValue(v);
}

std::string TField::GetText(bool DisplayText) const {
  return AsString();
}

// With a handler set, its output replaces the text entirely; it starts empty, and a handler that
// assigns nothing yields an empty string. Inside the handler use AsString, as reading Text would
// call the handler again. DisplayText works the same way with the flag true.
std::string TField::Text() const {
  if (!FOnGetText) return GetText(false);
  std::string text;
  FOnGetText(const_cast<TField*>(this), text, false);
  return text;
}

std::string TField::DisplayText() const {
  if (!FOnGetText) return GetText(true);
  std::string text;
  FOnGetText(const_cast<TField*>(this), text, true);
  return text;
}

// A handler takes over completely: it must store the value itself, as SetAsString is then not
// called.
void TField::SetText(const std::string& v) {
  if (FOnSetText)
    FOnSetText(this, v);
  else
    SetAsString(v);
}

// ---- other record versions, through temporary dataset states

Variant TField::OldValue() const {
  CheckDataSet();
  TTempStateGuard g(*FDataSet, dsOldValue);
  return Value();
}

Variant TField::NewValue() const {
  CheckDataSet();
  TTempStateGuard g(*FDataSet, dsNewValue);
  return Value();
}

// Goes through SetValue under the temporary state, so a null variant clears the field here as
// well.
void TField::SetNewValue(const Variant& v) {
  CheckDataSet();
  TTempStateGuard g(*FDataSet, dsNewValue);
  SetValue(v);
}

Variant TField::CurValue() const {
  CheckDataSet();
  TTempStateGuard g(*FDataSet, dsCurValue);
  return Value();
}
