// Structured fields (ADT, array) and the factory of field objects by type.
#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "db/Fields.h"
#include "rtl/Format.h"

using namespace zyl;

// Gives structured fields their behaviour as containers of child fields, and builds a field object
// for a given type. Reading a structured field as a variant collects the children's values by
// position, and writing one hands array elements back to the children in the same order. The ADT
// and array classes differ here only in the data type they set. The factory picks a class by type,
// then stamps the requested type on the new object.
TObjectField::TObjectField(TComponent* AOwner) : TField(AOwner), FFields(nullptr) {}

// Children made with the same owner go with the field; others are let go.
TObjectField::~TObjectField() {
  // Remove below changes FFields during the loop, so the loop walks a copy of the list.
  std::vector<TField*> children(FFields.begin(), FFields.end());
  for (TField* child : children) {
    // Two null owners compare equal as well, so an ownerless field deletes its ownerless children.
    if (child->Owner() == Owner()) {
      delete child;
    } else {
      FFields.Remove(child);
      // This child outlives its parent, so a pointer left here would dangle.
      child->FParentField = nullptr;
      child->SetDataSetOfTree(nullptr);
    }
  }
}

TADTField::TADTField(TComponent* AOwner) : TObjectField(AOwner) {
  SetDataType(ftADT);
}
TArrayField::TArrayField(TComponent* AOwner) : TObjectField(AOwner) {
  SetDataType(ftArray);
}

// Gives only the type's name in parentheses; the children's values are read through GetAsVariant.
std::string TObjectField::AsString() const {
  return std::string("(") + FieldTypeName(FDataType) + ")";
}

// The values of the children, in order, as a variant array.
Variant TObjectField::GetAsVariant() const {
  std::vector<Variant> values;
  for (TField* child : FFields) values.push_back(child->Value());
  return VarArrayOf(values);
}

void TObjectField::SetVarValue(const Variant& v) {
  if (!VarIsArray(v)) AccessError("Variant");
  int lo = VarArrayLowBound(v, 1), hi = VarArrayHighBound(v, 1);
  // Elements pair with children by position, whatever the array's low bound, and the shorter side
  // ends the loop. With bounds 1..2 and three children, children 0 and 1 take v[1] and v[2]; at i
  // = 2, 1 + 2 exceeds 2, so the third child keeps its value.
  for (int i = 0; i < FFields.Count() && lo + i <= hi; ++i) FFields[i]->SetValue(v[lo + i]);
}

// The size stays as the constructor left it, for example 20 for a string field and 38 for a GUID
// field.
TField* CreateFieldOfType(TFieldType t, TComponent* AOwner) {
  // Holds the field until release, so it is freed if SetDataType throws.
  std::unique_ptr<TField> f;
  switch (t) {
    case ftString:
    // The TStringField constructor sets ftString; for this type the SetDataType call after the
    // switch turns it into ftFixedChar, which FixedChar() tests.
    case ftFixedChar: f = std::make_unique<TStringField>(AOwner); break;
    case ftWideString:
    case ftFixedWideChar: f = std::make_unique<TWideStringField>(AOwner); break;
    case ftGuid: f = std::make_unique<TGuidField>(AOwner); break;
    case ftOraInterval: f = std::make_unique<TIntervalField>(AOwner); break;
    case ftSmallint: f = std::make_unique<TSmallintField>(AOwner); break;
    case ftInteger: f = std::make_unique<TIntegerField>(AOwner); break;
    case ftWord: f = std::make_unique<TWordField>(AOwner); break;
    case ftShortint: f = std::make_unique<TShortintField>(AOwner); break;
    case ftByte: f = std::make_unique<TByteField>(AOwner); break;
    case ftAutoInc: f = std::make_unique<TAutoIncField>(AOwner); break;
    case ftLongWord: f = std::make_unique<TLongWordField>(AOwner); break;
    case ftLargeint: f = std::make_unique<TLargeintField>(AOwner); break;
    case ftBoolean: f = std::make_unique<TBooleanField>(AOwner); break;
    case ftFloat: f = std::make_unique<TFloatField>(AOwner); break;
    case ftCurrency: f = std::make_unique<TCurrencyField>(AOwner); break;
    case ftSingle: f = std::make_unique<TSingleField>(AOwner); break;
    case ftExtended: f = std::make_unique<TExtendedField>(AOwner); break;
    case ftBCD: f = std::make_unique<TBCDField>(AOwner); break;
    case ftFMTBcd: f = std::make_unique<TFMTBCDField>(AOwner); break;
    case ftDate: f = std::make_unique<TDateField>(AOwner); break;
    case ftTime: f = std::make_unique<TTimeField>(AOwner); break;
    case ftDateTime: f = std::make_unique<TDateTimeField>(AOwner); break;
    case ftTimeStamp:
    case ftOraTimeStamp: f = std::make_unique<TSQLTimeStampField>(AOwner); break;
    case ftTimeStampOffset: f = std::make_unique<TSQLTimeStampOffsetField>(AOwner); break;
    case ftBytes: f = std::make_unique<TBytesField>(AOwner); break;
    case ftVarBytes: f = std::make_unique<TVarBytesField>(AOwner); break;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: f = std::make_unique<TMemoField>(AOwner); break;
    case ftWideMemo: f = std::make_unique<TWideMemoField>(AOwner); break;
    case ftGraphic: f = std::make_unique<TGraphicField>(AOwner); break;
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob: f = std::make_unique<TBlobField>(AOwner); break;
    case ftADT: f = std::make_unique<TADTField>(AOwner); break;
    case ftArray: f = std::make_unique<TArrayField>(AOwner); break;
    // f is still null here, so this call must not return: the code after the switch dereferences
    // f.
    default: DatabaseError(Format(SFieldTypeNotSupported, {FieldTypeName(t)}));
  }
  // One class serves several stored types; the field keeps the type it stands for.
  f->SetDataType(t);
  return f.release();
}
