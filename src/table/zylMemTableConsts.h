// The table's exception classes and message texts.
#pragma once

#include "db/DBCommon.h"

class EMemTableError : public EDatabaseError {
 public:
  explicit EMemTableError(std::string msg) : EDatabaseError(std::move(msg)) {}
};
ZYL_DECLARE_EXCEPTION(EMemTableFatalError, EMemTableError);
ZYL_DECLARE_EXCEPTION(EMemTableInvalidRecord, EMemTableFatalError);
ZYL_DECLARE_EXCEPTION(EMemTableDupKey, EMemTableError);
ZYL_DECLARE_EXCEPTION(EMemTableFilterError, EMemTableError);
ZYL_DECLARE_EXCEPTION(EMemTableLocaleError, EMemTableError);
ZYL_DECLARE_EXCEPTION(EMemTableInvalidLocale, EMemTableLocaleError);

inline constexpr const char* SzylAtLeastOneField = "There must be at least one field";
inline constexpr const char* SzylFieldDefPrefix = "Fielddef ";
inline constexpr const char* SzylDatatypeNotSupported = " Datatype %d not supported.";
inline constexpr const char* SzylBookmarkCounterOutOfRange =
    "Bookmark counter is out of range. Please close and reopen table.";
inline constexpr const char* SzylTableMustBeClosed = "Table must be closed for this operation.";
inline constexpr const char* SzylChildrenAttached = "Children are attached to this table.";
inline constexpr const char* SzylTableIsAttached = "Table is attached to another table.";
inline constexpr const char* SzylInvalidArgument = "Invalid argument.";
inline constexpr const char* SzylOutOfRange = "Out of range (%d)";
inline constexpr const char* SzylInvalidRecord = "Invalid record ";
inline constexpr const char* SzylPopulateFieldPrefix = "PopulateField: ";
inline constexpr const char* SzylInvalidDimCount =
    "Values variant array has invalid dimension count";
inline constexpr const char* SzylMoreFieldsThanValues = "More fields than values";
inline constexpr const char* SzylMoreValuesThanFields = "More values than fields";
inline constexpr const char* SzylNoCurrentRecord = "No current record.";
inline constexpr const char* SzylBookmarkNotFound = "Bookmark %d not found.";
inline constexpr const char* SzylRecordNotFound = "Record not found";
inline constexpr const char* SzylCantIndexOnField = "Can't index on field %s";
inline constexpr const char* SzylIndexCreatePrefix = "TzylIndex.Create: ";
inline constexpr const char* SzylDuplicateIndexValue = "Duplicate index value. Operation aborted.";
inline constexpr const char* SzylInvalidLocale = "Invalid locale.";
inline constexpr const char* SzylMissingIndexDefName = "Missing Name or FieldNames in IndexDef!";
inline constexpr const char* SzylEmptyIndexFieldName =
    "Index field list '%s' has an empty field name.";
inline constexpr const char* SzylTransactionNeedsVersioning =
    "Transactioning requires multiversion versioning.";
inline constexpr const char* SzylCannotCheckpointAttached = "Cannot checkpoint attached table.";
inline constexpr const char* SzylCantAttachToSelf = "Cant attach memorytable to it self.";
// Copying between two tables of one store would copy into the records it reads from.
inline constexpr const char* SzylCopySameStore = "Cannot copy between tables that share one store.";
inline constexpr const char* SzylCantAttachToAttachment =
    "Cant attach to another table which itself is an attachment.";

// Reserved names of the table's working indexes.
inline constexpr const char* zylRowOrderIndexName = "__MT__ROWORDER_";
inline constexpr const char* zylDefaultIndexName = "__MT__DEFAULT_";
inline constexpr const char* zylDefSortIndexName = "__MT__DEFSORT_";
inline constexpr const char* zylAutoIndexPrefix = "__MT__AUTO_";
inline constexpr const char* zylRangeIndexName = "__MT__RANGE_";
inline constexpr const char* zylDetailIndexName = "__MT__DETAIL_";
inline constexpr const char* zylGroupIndexName = "__MT__GROUP_";
