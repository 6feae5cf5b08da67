// Taking over another dataset's structure: CreateTableAs, CreateFieldAs and the copy of
// field display properties. The record copies live in zylMemTableCopyRecords.cpp.
#include "table/zylMemTable.h"
#include "table/zylMemTableCopyMapping.h"

// Rebuilds this table's structure from another dataset and carries field properties across.
// CreateTableAs copies the field definitions, drops those the table can't hold, adds lookup and
// calculated fields through CreateFieldAs and, on request, ends with CopyFieldsProperties.
// Structure mappings read source=destination, so "A=X" makes the source's A into X here. The text
// forms of these methods parse the mapping with this function, which sets the delimiter rules
// before the text that they split. An empty text gives null, which means no mapping, and the
// caller owns the list.
std::unique_ptr<TStringList> zylMappingFromText(const std::string& Text) {
  if (Text.empty()) return nullptr;
  auto list = std::make_unique<TStringList>();
  list->SetDelimiter(';');
  list->SetStrictDelimiter(true);
  list->SetCaseSensitive(false);
  list->SetDelimitedText(Text);
  return list;
}

namespace {
// Adds a copy of Def (children included) to Defs under the name NewName.
void CopyFieldDef(const TFieldDef& Def, TFieldDefs& Defs, const std::string& NewName) {
  TFieldDef* copy = Defs.AddFieldDef();
  copy->Assign(Def);
  // Set after Assign, so the new name stands whatever Assign copied.
  copy->SetName(NewName);
}

// The text of field names translated through AMapping into fields of ADataSet.
std::string TranslateNames(TDataSet* ADataSet, const std::string& Names, const TStrings* AMapping) {
  if (Names.empty() || !AMapping) return Names;
  TzylFieldList list;
  list.Build(ADataSet, Names, false, AMapping);
  return list.GetAsString(true);
}
}  // namespace

// Gives null for a missing field or an unsupported type, so callers must test the result. With
// AForceAsData the kind and the lookup settings are not taken over, which leaves an ordinary field
// that stores its values.
TField* TzylCustomMemTable::CreateFieldAs(TField* Field, bool AForceAsData,
                                          const TStrings* AMapping) {
  if (!Field || !IsSupportedFieldType(Field->DataType())) return nullptr;
  // Owned by this table so that destroying the table's fields frees it.
  std::unique_ptr<TField> f(CreateFieldOfType(Field->DataType(), this));
  f->SetSize(Field->Size());
  // A field the mapping doesn't mention yields an empty text and keeps its own name.
  std::string name = AMapping ? AMapping->Values(Field->FieldName()) : std::string();
  f->SetFieldName(name.empty() ? Field->FieldName() : name);
  if (!AForceAsData) {
    f->SetFieldKind(Field->FieldKind());
    // Key fields belong to this table and follow the renaming; the lookup result and lookup key
    // fields belong to the lookup dataset and keep their names.
    f->SetKeyFields(TranslateNames(this, Field->KeyFields(), AMapping));
    f->SetLookupDataSet(Field->LookupDataSet());
    f->SetLookupResultField(Field->LookupResultField());
    f->SetLookupKeyFields(Field->LookupKeyFields());
  }
  if (auto* bcd = dynamic_cast<TBCDField*>(Field))
    if (auto* dest = dynamic_cast<TBCDField*>(f.get())) dest->SetPrecision(bcd->Precision());
  f->SetDataSet(this);
  // Up to this point a failure frees the new field; from here the table owns it.
  return f.release();
}

void TzylCustomMemTable::CreateTableAs(TDataSet* Source, TzylMemTableCopyTableOptions CopyOptions,
                                       const std::string& Mapping) {
  std::unique_ptr<TStringList> map = zylMappingFromText(Mapping);
  CreateTableAs(Source, CopyOptions, map.get());
}

void TzylCustomMemTable::CreateTableAs(TDataSet* Source, TzylMemTableCopyTableOptions CopyOptions,
                                       const TStrings* Mapping) {
  // Closing comes before the null test, so a null Source still closes the table but leaves its
  // structure as it was.
  CloseAttachedTables();
  Close();
  if (!Source) return;
  // A closed source may not have its definitions yet, and everything below is built from them.
  if (!Source->Active()) Source->FieldDefs().Update();
  FieldsChanged();
  FieldDefs().Clear();
  DestroyFields();
  TFieldDefs& src = Source->FieldDefs();
  // A mapping also selects: only the fields it names are taken, in its order. "A=X;B=" gives the
  // single field X, as the item without a destination name is skipped. Each source name has to
  // exist among the source's definitions.
  if (Mapping) {
    for (int i = 0; i < Mapping->Count(); ++i) {
      std::string from = Mapping->Names(i), to = Mapping->ValueFromIndex(i);
      if (from.empty() || to.empty()) continue;
      CopyFieldDef(*src.Find(from), FieldDefs(), to);
    }
  } else {
    for (int i = 0; i < src.Count(); ++i) CopyFieldDef(*src[i], FieldDefs(), src[i]->Name());
  }
  // Runs backwards because a deletion shifts the definitions after it.
  for (int i = FieldDefs().Count() - 1; i >= 0; --i) {
    TFieldDef* def = FieldDefs()[i];
    if (!IsSupportedFieldType(def->DataType()) || def->InternalCalcField() ||
        (CopyOptions.Contains(mtcpoOnlyActiveFields) && !Source->FindField(def->Name()))) {
      FieldDefs().Delete(i);
      continue;
    }
    if (CopyOptions.Contains(mtcpoStringAsWideString) &&
        (def->DataType() == ftString || def->DataType() == ftFixedChar))
      def->SetDataType(ftWideString);
  }
  // Comes after the filtering above, so that fields are created only for the definitions that
  // remain.
  if (!Source->DefaultFields()) {
    CreateFields();
    for (TField* f : Fields()) f->SetLifeCycle(lcAutomatic);
  }
  // Lookup and calculated fields are taken from the source's field objects, each kind only under
  // its own option. The AsData options merely change how such a field is created:
  // mtcpoLookupAsData without mtcpoLookup adds nothing.
  for (int i = 0; i < Source->FieldCount(); ++i) {
    TField* sf = Source->Fields()[i];
    bool lookup = sf->FieldKind() == fkLookup && CopyOptions.Contains(mtcpoLookup);
    bool calc = sf->FieldKind() == fkCalculated && CopyOptions.Contains(mtcpoCalculated);
    if (!lookup && !calc) continue;
    bool asData = lookup ? CopyOptions.Contains(mtcpoLookupAsData)
                         : CopyOptions.Contains(mtcpoCalculatedAsData);
    TField* nf = CreateFieldAs(sf, asData, Mapping);
    if (nf && CopyOptions.Contains(mtcpoFieldIndex)) nf->SetIndex(sf->Index());
  }
  // Waits until the fields above have been added, since properties are copied only to fields that
  // already exist.
  if (CopyOptions.Contains(mtcpoProperties)) CopyFieldsProperties(Source, this, Mapping);
  ResetAutoInc();
}

void TzylCustomMemTable::CopyFieldProperties(TField* Source, TField* Destination) {
  if (!Source || !Destination || Source == Destination) return;
  Destination->SetEditMask(Source->EditMask());
  Destination->SetDisplayWidth(Source->DisplayWidth());
  Destination->SetDisplayLabel(Source->DisplayLabel());
  Destination->SetRequired(Source->Required());
  Destination->SetReadOnly(Source->ReadOnly());
  Destination->SetVisible(Source->Visible());
  Destination->SetDefaultExpression(Source->DefaultExpression());
  Destination->SetAlignment(Source->Alignment());
  Destination->SetProviderFlags(Source->ProviderFlags());
  // Lookup settings change how a field gets its value, so they are copied only while the
  // destination's dataset is closed or absent.
  if (!Destination->DataSet() || !Destination->DataSet()->Active()) {
    Destination->SetLookup(Source->Lookup());
    Destination->SetLookupCache(Source->LookupCache());
    Destination->SetLookupDataSet(Source->LookupDataSet());
    Destination->SetLookupKeyFields(Source->LookupKeyFields());
    Destination->SetLookupResultField(Source->LookupResultField());
    Destination->SetKeyFields(Source->KeyFields());
  }
  // Each group applies only where the destination is of the same class as well.
  if (auto* s = dynamic_cast<TNumericField*>(Source))
    if (auto* d = dynamic_cast<TNumericField*>(Destination)) {
      d->SetDisplayFormat(s->DisplayFormat());
      d->SetEditFormat(s->EditFormat());
    }
  if (auto* s = dynamic_cast<TIntegerField*>(Source))
    if (auto* d = dynamic_cast<TIntegerField*>(Destination)) {
      d->SetMaxValue(s->MaxValue());
      d->SetMinValue(s->MinValue());
    }
  if (auto* s = dynamic_cast<TDateTimeField*>(Source))
    if (auto* d = dynamic_cast<TDateTimeField*>(Destination))
      d->SetDisplayFormat(s->DisplayFormat());
  if (auto* s = dynamic_cast<TBooleanField*>(Source))
    if (auto* d = dynamic_cast<TBooleanField*>(Destination))
      d->SetDisplayValues(s->DisplayValues());
  // Transliterate is set through the base field class, so only the source's class is tested here.
  if (dynamic_cast<TStringField*>(Source) || dynamic_cast<TBlobField*>(Source))
    Destination->SetTransliterate(Source->Transliterate());
  if (auto* s = dynamic_cast<TFloatField*>(Source))
    if (auto* d = dynamic_cast<TFloatField*>(Destination)) {
      d->SetMaxValue(s->MaxValue());
      d->SetMinValue(s->MinValue());
      d->SetPrecision(s->Precision());
      d->SetCurrency(s->Currency());
    }
  if (auto* s = dynamic_cast<TBCDField*>(Source))
    if (auto* d = dynamic_cast<TBCDField*>(Destination)) d->SetCurrency(s->Currency());
  // The blob type is left alone while the destination's dataset is open.
  if (auto* s = dynamic_cast<TBlobField*>(Source))
    if (auto* d = dynamic_cast<TBlobField*>(Destination);
        d && !(d->DataSet() && d->DataSet()->Active()))
      d->SetBlobType(s->BlobType());
  // Called last, so the handler sees the copied properties and can override them.
  if (FOnSetupFieldProperties) FOnSetupFieldProperties(this, Destination);
}

void TzylCustomMemTable::CopyFieldsProperties(TDataSet* Source, TDataSet* Destination,
                                              const std::string& AMapping) {
  std::unique_ptr<TStringList> map = zylMappingFromText(AMapping);
  CopyFieldsProperties(Source, Destination, map.get());
}

void TzylCustomMemTable::CopyFieldsProperties(TDataSet* Source, TDataSet* Destination,
                                              const TStrings* /*AMapping*/) {
  // The loop below walks the destination's fields: one without a namesake in the source keeps its
  // properties, and extra source fields are ignored.
  if (!Source || !Destination || Source == Destination) return;
  // Fields pair by name as they stand; a renamed field keeps its own properties.
  for (TField* d : Destination->Fields())
    if (TField* s = Source->FindField(d->FieldName())) CopyFieldProperties(s, d);
}
