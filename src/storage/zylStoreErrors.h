// The engine's exception classes that the store and the layers above it raise, and the
// store's message texts.
#pragma once

#include "db/DBCommon.h"

// Base of the store's own exceptions: a handler for it also catches the fatal and locale errors
// declared below, so handlers for those must come first.
class EMemTableError : public EDatabaseError {
 public:
  explicit EMemTableError(std::string msg) : EDatabaseError(std::move(msg)) {}
};
ZYL_DECLARE_EXCEPTION(EMemTableFatalError, EMemTableError);
// Derived from the fatal error, so code that handles fatal errors handles an invalid record too.
ZYL_DECLARE_EXCEPTION(EMemTableInvalidRecord, EMemTableFatalError);
ZYL_DECLARE_EXCEPTION(EMemTableLocaleError, EMemTableError);
ZYL_DECLARE_EXCEPTION(EMemTableInvalidLocale, EMemTableLocaleError);

inline constexpr const char* SzylAtLeastOneField = "There must be at least one field";
inline constexpr const char* SzylFieldDefPrefix = "Fielddef ";
// The leading space lets this follow other text directly. It must be formatted with one integer.
inline constexpr const char* SzylDatatypeNotSupported = " Datatype %d not supported.";
inline constexpr const char* SzylBookmarkCounterOutOfRange =
    "Bookmark counter is out of range. Please close and reopen table.";
inline constexpr const char* SzylTableMustBeClosed = "Table must be closed for this operation.";
inline constexpr const char* SzylChildrenAttached = "Children are attached to this table.";
inline constexpr const char* SzylInvalidArgument = "Invalid argument.";
inline constexpr const char* SzylOutOfRange = "Out of range (%d)";
// Ends in a space so that details can be appended.
inline constexpr const char* SzylInvalidRecord = "Invalid record ";
inline constexpr const char* SzylInvalidLocale = "Invalid locale.";
