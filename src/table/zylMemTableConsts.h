// The table's message texts, with the exception classes and texts of the layers below.
#pragma once

#include "filter/zylFilterErrors.h"
#include "index/zylIndexErrors.h"
#include "storage/zylStoreErrors.h"

inline constexpr const char* SzylTableIsAttached = "Table is attached to another table.";
inline constexpr const char* SzylPopulateFieldPrefix = "PopulateField: ";
inline constexpr const char* SzylInvalidDimCount =
    "Values variant array has invalid dimension count";
inline constexpr const char* SzylMoreFieldsThanValues = "More fields than values";
inline constexpr const char* SzylMoreValuesThanFields = "More values than fields";
inline constexpr const char* SzylNoCurrentRecord = "No current record.";
inline constexpr const char* SzylBookmarkNotFound = "Bookmark %d not found.";
inline constexpr const char* SzylRecordNotFound = "Record not found";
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
inline constexpr const char* zylRangeIndexName = "__MT__RANGE_";
inline constexpr const char* zylDetailIndexName = "__MT__DETAIL_";
inline constexpr const char* zylGroupIndexName = "__MT__GROUP_";
