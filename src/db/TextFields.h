// Text fields: fixed and wide strings, GUIDs and intervals.
// Included by db/Fields.h, which defines their base class TField.
#pragma once

#include "db/Fields.h"

// ---- text

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* AOwner);
  int DataSize() const override { return FSize + 1; }
  bool FixedChar() const { return FDataType == ftFixedChar; }
  void SetFixedChar(bool v) { SetDataType(v ? ftFixedChar : ftString); }
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t v) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t v) override;
  double AsFloat() const override;
  void SetAsFloat(double v) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool v) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime v) override;
  std::vector<uint8_t> AsBytes() const override;
  void SetAsBytes(const std::vector<uint8_t>& v) override;
  // The text into Value, which keeps its room: a walk reading every record's text into one
  // string allocates no more once it holds the longest. False (Value empty) when null.
  bool GetValue(std::string& Value) const { return ReadText(Value); }

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  int DefaultDisplayWidth() const override { return FSize; }
  // The text up to its terminator in one read; false (and empty) when null.
  virtual bool ReadText(std::string& out) const;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* AOwner);
  int DataSize() const override { return 2 * FSize + 4; }
  bool FixedChar() const { return FDataType == ftFixedWideChar; }
  void SetFixedChar(bool v) { SetDataType(v ? ftFixedWideChar : ftWideString); }
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  std::u16string AsWideString() const;
  void SetAsWideString(const std::u16string& v);

 protected:
  bool ReadText(std::string& out) const override;
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* AOwner);
  void SetSize(int size) override;  // always 38
};

class TIntervalField : public TStringField {
 public:
  explicit TIntervalField(TComponent* AOwner);
};
