// Structured fields: ADT and array fields whose children are fields of their own.
// Included by db/Fields.h, which defines their base class TField.
#pragma once

#include "db/Fields.h"

// ---- structured fields: children are fields of their own

class TObjectField : public TField {
 public:
  explicit TObjectField(TComponent* AOwner);
  ~TObjectField() override;
  // Child fields (owned by the same owner as this field).
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  std::string AsString() const override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  TFields FFields;
};

class TADTField : public TObjectField {
 public:
  explicit TADTField(TComponent* AOwner);
};

class TArrayField : public TObjectField {
 public:
  explicit TArrayField(TComponent* AOwner);
};
