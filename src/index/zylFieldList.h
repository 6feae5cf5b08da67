// Field lists: ordered fields with per-field comparison options, built from
// field-list text such as "Name;Date:D;City:CN".
//
// Text grammar: entries separated by ";", blanks around an entry dropped; an entry is
// a field name, optionally ":" and an option text. The option text, upper-cased, is
// read by the first rule that gives options: an aggregate name (MAX, MIN, COUNT, SUM,
// STDDEV, AVG, USR1..3), an extraction head (DATE, TIME, DATETIME, N; a ":N" tail adds
// ignore-null), else option letters anywhere (C D N Q P L S K I W).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/DBCommon.h"
#include "rtl/TSet.h"

class TDataSet;
class TField;
class TStrings;
class TzylCommon;

enum TzylifoOption {
  mtifoDescending,
  mtifoCaseInsensitive,
  mtifoPartial,
  mtifoIgnoreNull,
  mtifoIgnoreLocale,
  mtifoAggregate,
  mtifoAggSum,
  mtifoAggMin,
  mtifoAggMax,
  mtifoAggCount,
  mtifoAggAvg,
  mtifoAggStdDev,
  mtifoAggUsr1,
  mtifoAggUsr2,
  mtifoAggUsr3,
  mtifoIgnoreNonSpace,
  mtifoIgnoreKanatype,
  mtifoIgnoreSymbols,
  mtifoIgnoreWidth,
  mtifoExtract,
  mtifoAsDate,
  mtifoAsTime,
  mtifoAsDateTime,
  mtifoNullFirst
};
using TzylifoOptions = TSet<TzylifoOption>;

// What a field list asks of a dataset that keeps its records in a store (the table): the
// store's layout, its option vocabulary, and to be told that a calculated field is indexed.
// A field list over any other dataset uses the default vocabulary and no offsets.
class TzylFieldListHost {
 public:
  virtual const TzylCommon* FieldListStore() const = 0;
  virtual TzylifoOptions FieldListAggregateOption(const std::string& AAggregateFunction) = 0;
  virtual TzylifoOptions FieldListExtractOption(const std::string& AExtractOption) = 0;
  virtual std::string FieldListAggregateName(const std::string& AFieldName,
                                             TzylifoOptions AOptions) = 0;
  virtual void FieldListIndexesCalculated() = 0;

 protected:
  ~TzylFieldListHost() = default;
};

class TzylFieldList {
 public:
  TzylFieldList();
  virtual ~TzylFieldList() = default;
  TzylFieldList(const TzylFieldList&) = delete;
  TzylFieldList& operator=(const TzylFieldList&) = delete;

  int Count() const { return FCount; }
  int PrimaryCount() const { return FPrimaryCount; }
  void SetPrimaryCount(int v) { FPrimaryCount = v; }

  // Empties the list (room for 20 entries again).
  virtual void Clear();
  // Appends an entry for AField of ADataSet's store; returns its position.
  int Add(TDataSet* ADataSet, TField* AField, TzylifoOptions AValue);
  // Fills the list from field-list text; unknown names raise "Field '%s' not found",
  // aggregate or unsupported fields "Can't index on field %s".
  void Build(TDataSet* ADataset, const std::string& AFieldNames, bool AAggregateFieldNaming,
             const TStrings* AMapping);
  void Build(TDataSet* ADataset, const std::string& AFieldNames, bool AAggregateFieldNaming,
             const std::string& AMapping);
  void Build(TDataSet* ADataset, const std::string& AFieldNames) {
    Build(ADataset, AFieldNames, false, std::string());
  }
  // Every data field of the dataset, without options.
  void Build(TDataSet* ADataset);

  int IndexOf(const TField* Item) const;
  TField* FindField(const std::string& AFieldName) const;
  void AssignTo(TzylFieldList& AFieldList) const;
  void MergeOptionsTo(TzylFieldList& AFieldList) const;
  void DefineAdditionalOrderFields(TDataSet* ADataSet, const TzylFieldList& AFieldList);
  void ClearOptions();
  void SetOptions(TDataSet* ADataSet, TzylifoOption AOptions, const std::string& AFieldNames);
  std::string GetAsString(bool AWithOptions) const;
  bool IsEqualTo(const TzylFieldList& AList, bool ASameCase, bool AOnlyPrimary) const;
  bool StartsWith(const TzylFieldList& AList, bool ASameCase, bool AOnlyPrimary) const;
  // Whether AList has the same entries (fields, positions, options) and primary count.
  bool SameEntries(const TzylFieldList& AList) const;

  // Entry accessors.
  TField* Fields(int i) const { return FFields[static_cast<size_t>(i)]; }
  int FieldNo(int i) const { return FFieldNo[static_cast<size_t>(i)]; }
  int FieldOfs(int i) const { return FFieldOfs[static_cast<size_t>(i)]; }
  TzylifoOptions Options(int i) const { return FOptions[static_cast<size_t>(i)]; }
  void SetOptionsAt(int i, TzylifoOptions v) { FOptions[static_cast<size_t>(i)] = v; }
  TLocateOptions LocateOptions() const { return FLocateOptions; }
  void SetLocateOptions(TLocateOptions v) { FLocateOptions = v; }
  // Allocated room of the entry arrays (grows by 20).
  int ArrayLength() const { return static_cast<int>(FFields.size()); }

 private:
  void EnsureRoom();
  // Add with the dataset's store view already looked up (none: no offsets).
  int AddEntry(const TzylFieldListHost* AHost, TField* AField, TzylifoOptions AValue);

  int FCount = 0;
  int FPrimaryCount = 0;
  std::vector<int> FFieldNo;
  std::vector<int> FFieldOfs;
  std::vector<TzylifoOptions> FOptions;
  TLocateOptions FLocateOptions;
  std::vector<TField*> FFields;
};

// Options of one option text (the three rules), through the dataset's vocabulary when
// it is a TzylFieldListHost.
TzylifoOptions ParseFieldOptions(TDataSet* ADataset, const std::string& AOptionText);
// The classic aggregate and extraction vocabulary (what the table's virtuals use).
TzylifoOptions DefaultAggregateFieldOption(const std::string& AAggregateFunction);
TzylifoOptions DefaultExtractFieldOption(const std::string& AExtractOption);
std::string DefaultAggregateFieldName(const std::string& AFieldName, TzylifoOptions AOptions);
// Checks the field text of an index definition: EMemTableError "Missing Name or FieldNames in
// IndexDef!" when it names no field, and a field-list error when an entry between separators
// is empty.
void CheckIndexFieldText(const std::string& AFieldNames);
