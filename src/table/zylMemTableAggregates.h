// The running state of the aggregate entries of a field list, shared by GroupBy and
// Aggregate: reset per group, fed one stored record at a time, read out as values or
// written into a destination row.
//
// Invariants of an entry:
//  1. Count is the number of non-null values seen since the last Reset.
//  2. HasNumber is false until the first numeric value of sum, average, minimum, maximum,
//     standard deviation or a user function; while false the entry's result is null.
//  3. In text mode the minimum or maximum lives in Text (valid when Count > 0) and the
//     numeric state is unused.
//  4. For the standard deviation, Mean is the running mean and Acc the sum of squared
//     deviations from it (Welford's update), so large values with a small spread keep
//     their precision.
#pragma once

#include <string>
#include <vector>

#include "index/zylFieldList.h"
#include "rtl/Variant.h"
#include "storage/zylMemTypes.h"
#include "storage/zylRecordSlots.h"

class TField;
class TzylCustomMemTable;

class TzylAggregates {
 public:
  // The running values of one entry (of one group).
  struct TState {
    double Acc = 0;
    double Mean = 0;
    int64_t Count = 0;
    bool HasNumber = false;
    std::string Text;
  };

  // AList's entries are read from records of ASource; user functions go to AReceiver's
  // OnUserAggregate (with ASource as the dataset).
  TzylAggregates(TzylCustomMemTable& ASource, const TzylFieldList& AList,
                 TzylCustomMemTable& AReceiver);

  int Count() const { return static_cast<int>(FEntries.size()); }
  // Whether an entry is a user function (its result depends on the order of the values).
  bool HasUserFunctions() const;

  // The operations on one group's states (Count() of them); without AStates, on the
  // object's own group.
  void Reset(TState* AStates);
  // Adds the record's non-null values. ASource's field reads must point at ARecord (the
  // active-record override) for the entries that are read through their fields.
  void Accumulate(PzylRecord ARecord, TState* AStates);
  // The result of entry i for Aggregate: null for a plain entry.
  Variant Value(int i, const TState* AStates) const;
  // Writes every aggregate entry into the field of ADest at the same position.
  void WriteTo(const TzylFieldList& ADest, const TState* AStates) const;
  void Reset() { Reset(FOwn.data()); }
  void Accumulate(PzylRecord ARecord) { Accumulate(ARecord, FOwn.data()); }
  Variant Value(int i) const { return Value(i, FOwn.data()); }
  void WriteTo(const TzylFieldList& ADest) const { WriteTo(ADest, FOwn.data()); }

 private:
  enum TKind { akPlain, akSum, akAvg, akMin, akMax, akCount, akStdDev, akUser };
  struct TEntry {
    TField* Field = nullptr;
    TKind Kind = akPlain;
    // Whether the value is read straight from the record's bytes through Slot (plain
    // integer and float fields), else through the field.
    bool Direct = false;
    TzylSlot Slot{};
    int UserFunction = 0;
    bool TextMode = false;
  };

  bool ReadNumber(const TEntry& e, PzylRecord ARecord, bool& IsNull, double& Value) const;
  void AddNumber(const TEntry& e, TState& s, double v);
  static void AddText(const TEntry& e, TState& s);
  static double StdDev(const TState& s);

  TzylCustomMemTable& FSource;
  TzylCustomMemTable& FReceiver;
  std::vector<TEntry> FEntries;
  std::vector<TState> FOwn;
};
