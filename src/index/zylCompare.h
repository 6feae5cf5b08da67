// The per-type value comparison under per-field options (the core of every
// record comparison).
#pragma once

#include <cstdint>

#include "db/DBCommon.h"
#include "index/zylFieldList.h"

// Compares a key value with a record value of one field: negative, zero or positive
// (only the sign counts). keyBytes/recBytes are the byte counts of the two values.
// FullCompare is cleared by a partial text match and read by the byte rule.
int CompareFields(const uint8_t* key, const uint8_t* rec, TFieldType type, int size, int keyBytes,
                  int recBytes, int32_t localeID, TzylifoOptions opts, bool& FullCompare);

// Collator flags of a set of field options.
unsigned CollationFlags(TzylifoOptions opts);
