// The filter evaluator's exception class and message texts.
#pragma once

#include "storage/zylStoreErrors.h"

// Declares the exception the filter code raises, derived from the store's EMemTableError so a
// handler for that also catches it, with its message patterns.
ZYL_DECLARE_EXCEPTION(EMemTableFilterError, EMemTableError);

// Each placeholder fixes its argument: %d needs an integer, %s a text.
inline constexpr const char* SzylFilterClassOutOfRange = "iClass Out of range (%d)";
inline constexpr const char* SzylFilterOperatorNotSupported = "Operator not supported (%d).";
inline constexpr const char* SzylFilterUnknownOperator = "Unknown operator (%d)";
inline constexpr const char* SzylFilterUnknownFieldType = "Unknown fieldtype (%d)";
inline constexpr const char* SzylFilterInvalidFunction = "Invalid function name %s";
inline constexpr const char* SzylFilterInvalidParameter =
    "Invalid or missing parameter for function %s";
inline constexpr const char* SzylFilterDataDamaged = "Invalid filter data at offset %d";
