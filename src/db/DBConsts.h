// Message texts of the dataset framework.
#pragma once

// Defines the fixed error texts as inline constexpr pointers, so all sources that include the
// header share one definition of each. Some texts are complete; others hold %s placeholders, which
// must be filled before the text goes to DatabaseError, because that raises exactly the message it
// is given. Arguments go in by position, so rewording a text must keep the number and order of its
// placeholders.
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SNotEditing = "Dataset is not in edit mode.";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SFieldReadOnly = "Field %s is read only";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
// Takes the field name, then the expected type, then the actual one.
inline constexpr const char* SFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
// Takes four arguments, with the rejected value ahead of the field name, then the lower and upper
// limits.
inline constexpr const char* SFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
// The value comes first and the field name second, as in the float, boolean and date texts below.
inline constexpr const char* SInvalidIntegerValue =
    "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SInvalidDateTimeValue =
    "'%s' is not a valid date and time for field '%s'";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SSelfReferencing =
    "Selfreferencing master/detail relations not allowed.";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SBookmarkNotFound = "Bookmark not found";
inline constexpr const char* SNoFieldDefs = "No fields defined";
inline constexpr const char* SFieldDefNotFound = "Field definition '%s' not found";
inline constexpr const char* SIndexNotFound = "Index '%s' not found";
inline constexpr const char* SDuplicateIndexName = "Duplicate index name '%s'";
inline constexpr const char* SNotABlobField = "Field '%s' is not a blob field";
// Names only the field; SFieldRangeError also reports the value and the limits.
inline constexpr const char* SFieldOutOfRange = "Value of field '%s' is out of range";
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* SOperationAborted = "Operation aborted";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* SLookupInfoError = "Lookup information for field '%s' is incomplete";
// Has the same text as SNoDataSet, so the two cannot be told apart by their message; a change to
// one does not reach the other.
inline constexpr const char* SDataSetMissing = "Field '%s' has no dataset";
inline constexpr const char* SFieldValueError = "Invalid value for field '%s'";
// The argument is a type name, not a field name.
inline constexpr const char* SFieldTypeNotSupported = "Field type %s is not supported";
