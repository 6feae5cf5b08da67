// Byte and blob fields: fixed and var-length bytes, memos and graphics.
// Included by db/Fields.h, which defines their base class TField.
#pragma once

#include "db/Fields.h"

// ---- bytes

class TBinaryField : public TField {
 public:
  explicit TBinaryField(TComponent* AOwner);
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  std::vector<uint8_t> AsBytes() const override;
  void SetAsBytes(const std::vector<uint8_t>& v) override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  std::string GetText(bool DisplayText) const override;
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(TComponent* AOwner);
  int DataSize() const override { return FSize; }
};

class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(TComponent* AOwner);
  int DataSize() const override { return FSize + 2; }
  std::vector<uint8_t> AsBytes() const override;
  void SetAsBytes(const std::vector<uint8_t>& v) override;
};

// ---- blobs: contents go through the dataset's blob streams

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* AOwner);
  TFieldType BlobType() const { return FDataType; }
  void SetBlobType(TFieldType t) { SetDataType(t); }
  // Set by a blob stream that committed new contents.
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }
  int64_t BlobSize() const;
  void LoadFromStream(TStream& s);
  void SaveToStream(TStream& s) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
  std::vector<uint8_t> AsBytes() const override;
  void SetAsBytes(const std::vector<uint8_t>& v) override;
  void Clear() override;

 protected:
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& v) override;
  std::string GetText(bool DisplayText) const override;
  bool FModified = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* AOwner);

 protected:
  std::string GetText(bool DisplayText) const override;
};

// Blob bytes are UTF-16; AsString converts to and from UTF-8.
class TWideMemoField : public TMemoField {
 public:
  explicit TWideMemoField(TComponent* AOwner);
  std::string AsString() const override;
  void SetAsString(const std::string& v) override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* AOwner);
};
