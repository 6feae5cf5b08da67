// Enumerations, set types and value types shared by the dataset framework.
// Enumerations are unscoped with fixed ordinals: stored files and the filter data
// rely on the ordinals of TFieldType.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/TSet.h"

// The members are listed densely, in ordinal order.
// clang-format off
enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString,
  ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob, ftVariant,
  ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,
  ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection,
  ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};
static_assert(ftSingle == 51);
using TFieldTypes = TSet<TFieldType>;

// Names of the field types in ordinal order ("Unknown", "String", ...).
const char* FieldTypeName(TFieldType t);

inline constexpr TFieldTypes ftBlobTypes{ftBlob,     ftMemo,        ftGraphic, ftFmtMemo,
                                         ftParadoxOle, ftDBaseOle,  ftTypedBinary, ftOraBlob,
                                         ftOraClob,  ftWideMemo};

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
using TFieldKinds = TSet<TFieldKind>;
const char* FieldKindName(TFieldKind k);

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};
using TDataSetStates = TSet<TDataSetState>;

enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl, deParentScroll, deConnectChange, deReconcileError, deDisabledStateChange
};

// clang-format on

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TResyncModeFlag { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeFlag>;

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;

enum TIndexOption {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained
};
using TIndexOptions = TSet<TIndexOption>;

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum TUpdateStatus : uint8_t { usUnmodified, usModified, usInserted, usDeleted };
using TUpdateStatusSet = TSet<TUpdateStatus>;

enum TDataAction { daFail, daAbort, daRetry };

enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;

enum TProviderFlag { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = TSet<TProviderFlag>;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

enum TFieldLifeCycle { lcAutomatic, lcPersistent };

class TField;
// The field a data event's info carries (field change, record change, focus).
inline TField* EventField(intptr_t info) {
  return reinterpret_cast<TField*>(info);  // NOLINT(performance-no-int-to-ptr)
}

// A bookmark: the bytes a dataset gives to find a record again.
using TBookmark = std::vector<uint8_t>;
// A record buffer: one block whose layout belongs to the dataset.
using TRecordBuffer = uint8_t*;

// ---- errors

class TComponent;

class EDatabaseError : public Exception {
 public:
  explicit EDatabaseError(std::string msg) : Exception(std::move(msg)) {}
};
// The silent exception: ends an operation without an error message to the user.
ZYL_DECLARE_EXCEPTION(EAbort, Exception);

// Raises EDatabaseError with exactly msg: the framework's messages are fixed texts.
// component names the object concerned (for the caller's reading; not added to msg).
[[noreturn]] void DatabaseError(const std::string& msg, const TComponent* component = nullptr);
[[noreturn]] void Abort();
