// Field and index definitions: the persistent description of a dataset's columns
// and indexes, from which fields and indexes are made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/DBCommon.h"

class TDataSet;
class TField;
class TFieldDefs;
class TComponent;

class TFieldDef {
 public:
  TFieldDef(TFieldDefs* owner, const std::string& name, TFieldType dataType, int size,
            bool required, int fieldNo);
  TFieldDef(const TFieldDef&) = delete;
  TFieldDef& operator=(const TFieldDef&) = delete;
  ~TFieldDef();

  const std::string& Name() const { return FName; }
  void SetName(const std::string& v);
  // The definition's name; for a child "Parent.Child", for an array element "Arr[0]".
  const std::string& DisplayName() const { return FName; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType v);
  int Size() const { return FSize; }
  void SetSize(int v);
  int Precision() const { return FPrecision; }
  void SetPrecision(int v);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes v);
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool v);
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool v);
  // 1-based number in the flattened definition list (set when the list is built).
  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int v) { FFieldNo = v; }
  TFieldDef* ParentDef() const;
  bool HasChildDefs() const;
  // Child definitions of an ADT (its members) or an array (its element type).
  TFieldDefs& ChildDefs();
  const TFieldDefs* ChildDefsIfAny() const { return FChildDefs.get(); }
  TFieldDefs* Collection() const { return FOwner; }
  int Index() const;
  // Creates the field (and the children of an ADT or array) for the dataset; the
  // field is owned by AOwner.
  TField* CreateField(TComponent* AOwner, class TObjectField* ParentField = nullptr,
                      const std::string& FieldName = "", bool CreateChildren = true);
  void Assign(const TFieldDef& source);

 private:
  TFieldDefs* FOwner;
  std::string FName;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
  int FFieldNo;
  std::unique_ptr<TFieldDefs> FChildDefs;
};

class TFieldDefs {
 public:
  // dataSet: the dataset the definitions describe; parent: the definition that owns
  // these as children (none at the top level).
  explicit TFieldDefs(TDataSet* dataSet, TFieldDef* parent = nullptr);
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TFieldDef* Items(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  TFieldDef* operator[](int i) const { return Items(i); }
  TFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
  TFieldDef* AddFieldDef();
  void Delete(int i);
  void Clear();
  int IndexOf(const std::string& name) const;      // case-insensitive
  TFieldDef* Find(const std::string& name) const;  // raises "Field definition '%s' not found"
  // Copies definitions, children included.
  void Assign(const TFieldDefs& source);
  // Asks the dataset to fill the definitions (InitFieldDefs) when they are not up to date.
  void Update();
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool v) { FUpdated = v; }
  TDataSet* DataSet() const { return FDataSet; }
  TFieldDef* ParentDef() const { return FParentDef; }
  bool HiddenFields() const { return FHiddenFields; }
  void SetHiddenFields(bool v) { FHiddenFields = v; }
  // Marks the top-level list changed (definitions added, removed or edited).
  void Changed();
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  TDataSet* FDataSet;
  TFieldDef* FParentDef;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
  bool FHiddenFields = false;
};

// The flattened list of every definition, children included, depth first with an
// array's element definitions repeated Size times: entry i has FieldNo i + 1.
class TFieldDefList {
 public:
  struct Entry {
    std::string FullName;
    TFieldDef* Def;
  };
  void Rebuild(const TFieldDefs& defs);
  void Clear() { FEntries.clear(); }
  int Count() const { return static_cast<int>(FEntries.size()); }
  const Entry& operator[](int i) const { return FEntries.at(static_cast<size_t>(i)); }
  TFieldDef* FieldDefs(int i) const { return (*this)[i].Def; }
  // Index of the entry with that full name (case-insensitive), or -1.
  int IndexOf(const std::string& fullName) const;

 private:
  void Walk(const TFieldDefs& defs, const std::string& prefix);
  std::vector<Entry> FEntries;
};

class TIndexDefs;

class TIndexDef {
 public:
  TIndexDef(TIndexDefs* owner, const std::string& name, const std::string& fields,
            TIndexOptions options);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  // "<Primary>" for an unnamed primary index, else the name.
  std::string DisplayName() const;
  const std::string& Fields() const { return FFields; }
  void SetFields(const std::string& v) { FFields = v; }
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions v) { FOptions = v; }
  const std::string& Expression() const { return FExpression; }
  void SetExpression(const std::string& v) { FExpression = v; }
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const std::string& v) { FCaseInsFields = v; }
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(const std::string& v) { FDescFields = v; }
  const std::string& Source() const { return FSource; }
  void SetSource(const std::string& v) { FSource = v; }
  int GroupingLevel() const { return FGroupingLevel; }
  void SetGroupingLevel(int v) { FGroupingLevel = v; }
  void Assign(const TIndexDef& source);

 private:
  TIndexDefs* FOwner;
  std::string FName, FFields, FExpression, FCaseInsFields, FDescFields, FSource;
  TIndexOptions FOptions;
  int FGroupingLevel = 0;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* dataSet = nullptr) : FDataSet(dataSet) {}
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TIndexDef* Items(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  TIndexDef* operator[](int i) const { return Items(i); }
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  TIndexDef* AddIndexDef();
  void Delete(int i);
  void Clear();
  int IndexOf(const std::string& name) const;                      // case-insensitive
  TIndexDef* Find(const std::string& name) const;                  // raises "Index '%s' not found"
  TIndexDef* FindIndexForFields(const std::string& fields) const;  // or none
  void Assign(const TIndexDefs& source);
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool v) { FUpdated = v; }
  TDataSet* DataSet() const { return FDataSet; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TIndexDef>> FItems;
  bool FUpdated = false;
};
