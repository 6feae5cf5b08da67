// The index layer's exception class and message texts.
#pragma once

#include "storage/zylStoreErrors.h"

ZYL_DECLARE_EXCEPTION(EMemTableDupKey, EMemTableError);

inline constexpr const char* SzylCantIndexOnField = "Can't index on field %s";
inline constexpr const char* SzylIndexCreatePrefix = "TzylIndex.Create: ";
inline constexpr const char* SzylDuplicateIndexValue = "Duplicate index value. Operation aborted.";
inline constexpr const char* SzylMissingIndexDefName = "Missing Name or FieldNames in IndexDef!";
inline constexpr const char* SzylEmptyIndexFieldName =
    "Index field list '%s' has an empty field name.";

// The name prefix of the indexes a search adds on its own.
inline constexpr const char* zylAutoIndexPrefix = "__MT__AUTO_";
