// The per-type value comparison under per-field options (the core of every
// record comparison).
#pragma once

#include <cstdint>
#include <functional>

#include "db/DBCommon.h"
#include "index/zylFieldList.h"
#include "storage/zylMemTypes.h"

class TzylCommon;

// A per-field compare hook: sets Result (sign only) for the two values of AFld, and may
// clear FullCompare after a partial match.
using TzylOnCompareFields =
    std::function<void(TDataSet* DataSet, TField* AFld, const void* KeyField, const void* AField,
                       TFieldType FieldType, int FieldSize, int KeyFieldBytes, int FieldBytes,
                       TzylifoOptions Options, bool& FullCompare, int& Result)>;

// Compares a key value with a record value of one field: negative, zero or positive
// (only the sign counts). keyBytes/recBytes are the byte counts of the two values.
// FullCompare is cleared by a partial text match and read by the byte rule.
int CompareFields(const uint8_t* key, const uint8_t* rec, TFieldType type, int size, int keyBytes,
                  int recBytes, int32_t localeID, TzylifoOptions opts, bool& FullCompare);

// Collator flags of a set of field options.
unsigned CollationFlags(TzylifoOptions opts);

// The comparison of two records of a store over a field list (the one comparison): the
// store's layout and locale, and the compare hook when one is assigned.
class TzylRecordComparator {
 public:
  // AHook (may be none) is called with ADataSet; both must outlive the comparator.
  TzylRecordComparator(const TzylCommon& AStore, const TzylOnCompareFields* AHook,
                       TDataSet* ADataSet)
      : FStore(&AStore), FHook(AHook && *AHook ? AHook : nullptr), FDataSet(ADataSet) {}

  // Compares a key record with a record over the first AMaxFields fields of the list (all
  // when 0): negative, zero or positive. Raises EMemTableInvalidRecord for a var-length
  // value of a record that is not stored and holds no block, and what the hook raises.
  int Compare(const TzylFieldList& AFieldList, int AMaxFields, PzylRecord AKeyRecord,
              PzylRecord ARecord, bool APartial, bool ANullsDiffer, TzylCompareMode AMode) const;
  const TzylCommon& Store() const { return *FStore; }
  bool HasHook() const { return FHook != nullptr; }

 private:
  const TzylCommon* FStore;
  const TzylOnCompareFields* FHook;
  TDataSet* FDataSet;
};
