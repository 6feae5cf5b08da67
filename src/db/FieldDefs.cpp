/*
 * Keeps the editable descriptions of a dataset's columns and indexes and makes live fields from
 * the column descriptions. A definition list owns its definitions, and a definition may own a
 * child list, so the columns form a tree. Edits made through the setters or the list methods climb
 * that tree and mark the top list out of date, which makes the next Update ask the dataset to fill
 * it again. CreateField walks the same tree to build fields, while TFieldDefList flattens it into
 * numbered full names. Index definitions form a flat list with its own up-to-date flag.
 */
#include "db/FieldDefs.h"

#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "db/Fields.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {
// clang-format off
const char* const kFieldTypeNames[] = {
    "Unknown",  "String",   "SmallInt", "Integer",     "Word",          "Boolean",   "Float",
    "Currency", "BCD",      "Date",     "Time",        "DateTime",      "Bytes",     "VarBytes",
    "AutoInc",  "Blob",     "Memo",     "Graphic",     "FmtMemo",       "ParadoxOle", "dBaseOle",
    "TypedBinary", "Cursor", "FixedChar", "WideString", "LargeInt",     "ADT",       "Array",
    "Reference", "DataSet", "OraBlob",  "OraClob",     "Variant",       "Interface", "IDispatch",
    "Guid",     "TimeStamp", "FMTBcd",  "FixedWideChar", "WideMemo",    "OraTimeStamp",
    "OraInterval", "LongWord", "ShortInt", "Byte",     "Extended",      "Connection", "Params",
    "Stream",   "TimeStampOffset", "Object", "Single"};
// clang-format on
static_assert(sizeof(kFieldTypeNames) / sizeof(kFieldTypeNames[0]) == ftSingle + 1);
// Indexed by TFieldKind, so the names must stay in the order of the enum from fkData to
// fkAggregate.
const char* const kFieldKindNames[] = {"Data", "Calculated", "Lookup", "InternalCalc", "Aggregate"};
}  // namespace

// The table is indexed by the enum value, and the static_assert above guards only the number of
// names, not their order. A value outside the enum's range gives "Unknown" instead of reading past
// the table.
const char* FieldTypeName(TFieldType t) {
  return t >= ftUnknown && t <= ftSingle ? kFieldTypeNames[t] : "Unknown";
}

const char* FieldKindName(TFieldKind k) {
  return k >= fkData && k <= fkAggregate ? kFieldKindNames[k] : "Data";
}

// ---- TFieldDef

TFieldDef::TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType dataType, int size,
                     bool required, int fieldNo)
    : FOwner(owner), FName(name), FDataType(dataType), FSize(size), FFieldNo(fieldNo) {
  if (required) FAttributes.Include(faRequired);
}

// Defined here because the header only forward-declares TFieldDefs at that point, and destroying
// the unique_ptr to the child list needs the complete type.
TFieldDef::~TFieldDef() = default;

// Like the setters below, reports to the owning list even when the value stays the same. The
// report clears the Updated flag of the top-level list.
void TFieldDef::SetName(const std::string& v) {
  FName = v;
  FOwner->Changed();
}
void TFieldDef::SetDataType(TFieldType v) {
  FDataType = v;
  FOwner->Changed();
}
void TFieldDef::SetSize(int v) {
  FSize = v;
  FOwner->Changed();
}
void TFieldDef::SetPrecision(int v) {
  FPrecision = v;
  FOwner->Changed();
}
void TFieldDef::SetAttributes(TFieldAttributes v) {
  FAttributes = v;
  FOwner->Changed();
}
void TFieldDef::SetRequired(bool v) {
  if (v)
    FAttributes.Include(faRequired);
  else
    FAttributes.Exclude(faRequired);
  FOwner->Changed();
}
void TFieldDef::SetInternalCalcField(bool v) {
  FInternalCalcField = v;
  FOwner->Changed();
}

TFieldDef* TFieldDef::ParentDef() const {
  return FOwner->ParentDef();
}

bool TFieldDef::HasChildDefs() const {
  return FChildDefs && FChildDefs->Count() > 0;
}

// Creates the child list on first use, so a mere test should go through HasChildDefs or
// ChildDefsIfAny. The new list shares the owner's dataset, which makes Add check that dataset for
// children too, and takes this definition as parent so that Changed can climb.
TFieldDefs& TFieldDef::ChildDefs() {
  if (!FChildDefs) FChildDefs = std::make_unique<TFieldDefs>(FOwner->DataSet(), this);
  return *FChildDefs;
}

// Compares addresses rather than names, so unnamed definitions are told apart. Gives -1 for a
// definition its owner does not hold.
int TFieldDef::Index() const {
  for (int i = 0; i < FOwner->Count(); ++i)
    if (FOwner->Items(i) == this) return i;
  return -1;
}

// The owner and the field number stay those of this definition. The members are written directly,
// without the setters, and TFieldDefs::Assign reports the change once after copying its whole
// list.
void TFieldDef::Assign(const TFieldDef& source) {
  FName = source.FName;
  FDataType = source.FDataType;
  FSize = source.FSize;
  FPrecision = source.FPrecision;
  FAttributes = source.FAttributes;
  FInternalCalcField = source.FInternalCalcField;
  // Children are copied deeply into this definition's own list. A source without a child list
  // empties an existing one here, so no old children survive.
  if (source.FChildDefs)
    ChildDefs().Assign(*source.FChildDefs);
  else if (FChildDefs)
    FChildDefs->Clear();
}

TField* TFieldDef::CreateField(TComponent* AOwner, TObjectField* ParentField,
                               const std::string& FieldName, bool CreateChildren) {
  // The order below matters: size, name and kind are set while the field has no dataset yet,
  // because SetSize and SetFieldKind check an attached dataset and SetDataSet looks for duplicates
  // of the name already given.
  TField* f = CreateFieldOfType(FDataType, AOwner);
  try {
    if (!f->IsBlob() && FDataType != ftADT) f->SetSize(FSize);
    f->SetFieldName(FieldName.empty() ? FName : FieldName);
    f->SetRequired(Required());
    f->SetReadOnly(FAttributes.Contains(faReadonly));
    if (FInternalCalcField) f->SetFieldKind(fkInternalCalc);
    if (auto* bcd = dynamic_cast<TBCDField*>(f)) bcd->SetPrecision(FPrecision);
    if (auto* fl = dynamic_cast<TFloatField*>(f); fl && FPrecision > 0)
      fl->SetPrecision(FPrecision);
    // A child takes its dataset from the parent field, so only a top-level field is attached to
    // the dataset directly.
    if (ParentField)
      f->SetParentField(ParentField);
    else
      f->SetDataSet(FOwner->DataSet());
    if (CreateChildren && FChildDefs) {
      auto* obj = static_cast<TObjectField*>(f);
      if (FDataType == ftArray && FChildDefs->Count() > 0) {
        // An array has a single element definition, used once per element: "Arr" with size 3 gives
        // fields "Arr[0]", "Arr[1]" and "Arr[2]". TField::FullName relies on this naming.
        TFieldDef* element = FChildDefs->Items(0);
        for (int i = 0; i < FSize; ++i)
          element->CreateField(AOwner, obj, f->FieldName() + "[" + std::to_string(i) + "]", true);
      } else {
        for (int i = 0; i < FChildDefs->Count(); ++i)
          FChildDefs->Items(i)->CreateField(AOwner, obj);
      }
    }
  } catch (...) {
    // The field's destructor takes it off the list it had joined, so a failed creation leaves no
    // dangling entry there.
    delete f;
    throw;
  }
  return f;
}

// ---- TFieldDefs

TFieldDefs::TFieldDefs(TDataSet* dataSet, TFieldDef* parent)
    : FDataSet(dataSet), FParentDef(parent) {}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
  if (name.empty()) DatabaseError(SFieldNameMissing);
  // An open dataset's layout is fixed; a definition added now would never take effect.
  if (FDataSet) FDataSet->CheckInactive();
  if (IndexOf(name) >= 0) DatabaseError(Format(SDuplicateFieldName, {name}));
  // The number is only provisional, the position within this list; TFieldDefList::Walk later
  // assigns the flattened one. The returned pointer stays valid while the list grows, since the
  // vector holds pointers, but the list remains the owner.
  FItems.push_back(std::make_unique<TFieldDef>(this, name, dataType, size, required, Count() + 1));
  Changed();
  return FItems.back().get();
}

// Adds a blank definition to be filled through its setters, so the name checks of Add do not apply
// here.
TFieldDef* TFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TFieldDef>(this, "", ftUnknown, 0, false, Count() + 1));
  Changed();
  return FItems.back().get();
}

// The index must lie in 0 to Count() - 1, as erase does not check it. Pointers to the removed
// definition become invalid.
void TFieldDefs::Delete(int i) {
  FItems.erase(FItems.begin() + i);
  Changed();
}

void TFieldDefs::Clear() {
  FItems.clear();
  Changed();
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseError(Format(SFieldDefNotFound, {name}));
  return Items(i);
}

void TFieldDefs::Assign(const TFieldDefs& source) {
  // Clearing the list first would destroy the source of a self-assignment.
  if (&source == this) return;
  FItems.clear();
  for (const auto& d : source.FItems) {
    FItems.push_back(std::make_unique<TFieldDef>(this, "", ftUnknown, 0, false, Count() + 1));
    FItems.back()->Assign(*d);
  }
  Changed();
}

void TFieldDefs::Update() {
  if (!FUpdated && FDataSet) {
    FDataSet->InitFieldDefs();
    // Set only after the fill, because adding or clearing definitions resets the flag through
    // Changed. If InitFieldDefs raises, the flag stays false and the next Update tries again.
    FUpdated = true;
  }
}

// Climbs from child list to parent list until it reaches the top, the only list whose flag is
// reset.
void TFieldDefs::Changed() {
  if (FParentDef)
    FParentDef->Collection()->Changed();
  else
    FUpdated = false;
}

// ---- TFieldDefList

void TFieldDefList::Rebuild(const TFieldDefs& defs) {
  FEntries.clear();
  Walk(defs, "");
}

// Depth first, a parent before its children. With "Id", an array "Arr" of size 2 and "Name", the
// entries are Id, Arr, Arr[0], Arr[1], Name, so Name gets number 5. SetFieldNo does not call
// Changed, so numbering leaves the definitions up to date.
void TFieldDefList::Walk(const TFieldDefs& defs, const std::string& prefix) {
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef* def = defs[i];
    std::string name = prefix.empty() ? def->Name() : prefix + "." + def->Name();
    def->SetFieldNo(Count() + 1);
    FEntries.push_back({name, def});
    const TFieldDefs* children = def->ChildDefsIfAny();
    if (!children || children->Count() == 0) continue;
    if (def->DataType() == ftArray) {
      // An array repeats its element definition Size times: "Arr[0]", "Arr[1]", ...
      TFieldDef* element = children->Items(0);
      for (int k = 0; k < def->Size(); ++k) {
        std::string elementName = name + "[" + std::to_string(k) + "]";
        FEntries.push_back({elementName, element});
        // The element's own children are walked once per repetition, under that element's name,
        // such as "Arr[1].City".
        if (const TFieldDefs* sub = element->ChildDefsIfAny()) Walk(*sub, elementName);
      }
    } else {
      Walk(*children, name);
    }
  }
}

int TFieldDefList::IndexOf(const std::string& fullName) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FEntries[static_cast<size_t>(i)].FullName, fullName)) return i;
  return -1;
}

// ---- TIndexDef(s)

TIndexDef::TIndexDef(TIndexDefs* owner, const std::string& name, const std::string& fields,
                     TIndexOptions options)
    : FOwner(owner), FName(name), FFields(fields), FOptions(options) {}

std::string TIndexDef::DisplayName() const {
  if (FName.empty() && FOptions.Contains(ixPrimary)) return "<Primary>";
  return FName;
}

void TIndexDef::Assign(const TIndexDef& source) {
  FName = source.FName;
  FFields = source.FFields;
  FExpression = source.FExpression;
  FCaseInsFields = source.FCaseInsFields;
  FDescFields = source.FDescFields;
  FSource = source.FSource;
  FOptions = source.FOptions;
  FGroupingLevel = source.FGroupingLevel;
}

// Empty names are exempt from the duplicate check, which AddIndexDef depends on to add several
// blank definitions.
TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  // A second index of a taken name could never be reached by that name.
  if (!name.empty() && IndexOf(name) >= 0)
    DatabaseError(Format(SDuplicateIndexName, {name}), FDataSet);
  FItems.push_back(std::make_unique<TIndexDef>(this, name, fields, options));
  FUpdated = false;
  return FItems.back().get();
}

TIndexDef* TIndexDefs::AddIndexDef() {
  return Add("", "", {});
}

void TIndexDefs::Delete(int i) {
  FItems.erase(FItems.begin() + i);
  FUpdated = false;
}

void TIndexDefs::Clear() {
  FItems.clear();
  FUpdated = false;
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(FItems[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseError(Format(SIndexNotFound, {name}));
  return Items(i);
}

// Compares the whole field list as one text, ignoring case: "A;B" matches "a;b" but neither "B;A"
// nor "A". The first match wins.
TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) const {
  for (const auto& d : FItems)
    if (SameText(d->Fields(), fields)) return d.get();
  return nullptr;
}

void TIndexDefs::Assign(const TIndexDefs& source) {
  // As with field definitions, clearing first would destroy the source of a self-assignment.
  if (&source == this) return;
  FItems.clear();
  for (const auto& d : source.FItems) {
    FItems.push_back(std::make_unique<TIndexDef>(this, "", "", TIndexOptions{}));
    FItems.back()->Assign(*d);
  }
  FUpdated = false;
}
