// The table's option sets, event types and master link: what the table's interface names
// besides the table itself. Included by table/zylMemTable.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "db/DataSet.h"
#include "db/DataSource.h"
#include "rtl/Streams.h"
#include "rtl/TSet.h"
#include "table/zylStreamFormatIntf.h"

class TzylCustomMemTable;
class TzylMemTable;
class TzylExprParser;
class TzylCustomDeltaHandler;

enum TzylState {
  mtstBrowse,
  mtstLoad,
  mtstSave,
  mtstEmpty,
  mtstPack,
  mtstCheckPoint,
  mtstSearch,
  mtstUpdate,
  mtstSort
};
enum TzylProgressCode {
  mtpcLoad,
  mtpcSave,
  mtpcEmpty,
  mtpcPack,
  mtpcCheckPoint,
  mtpcSearch,
  mtpcCopy,
  mtpcUpdate,
  mtpcSort
};
using TzylProgressCodes = TSet<TzylProgressCode>;

// Options of the copy operations (a 16-bit set, bit n = member n).
enum TzylMemTableCopyTableOption {
  mtcpoStructure,
  mtcpoOnlyActiveFields,
  mtcpoProperties,
  mtcpoLookup,
  mtcpoCalculated,
  mtcpoAppend,
  mtcpoFieldIndex,
  mtcpoDontDisableIndexes,
  mtcpoIgnoreErrors,
  mtcpoLookupAsData,
  mtcpoCalculatedAsData,
  mtcpoStringAsWideString,
  mtcpoWideStringUTF8
};
using TzylMemTableCopyTableOptions = TSet<TzylMemTableCopyTableOption>;
// How UpdateToDataSet treats a destination record found (edit) or missing (append) by key.
enum TzylMemTableUpdateFlag { mtufEdit, mtufAppend, mtufDontClear };
using TzylMemTableUpdateFlags = TSet<TzylMemTableUpdateFlag>;
using TzylOnSetupFieldProperties = std::function<void(TDataSet* DataSet, TField* Field)>;

using TzylOnProgress =
    std::function<void(TDataSet* DataSet, int Percentage, TzylProgressCode Code)>;
using TzylOnSetupField = std::function<void(TDataSet* DataSet, TField* Field, uint8_t& FieldFlags)>;
// The handler may put other bytes into ResultBuffer and set Size to their length; when
// it leaves ResultBuffer empty, the first Size bytes of Buffer are used.
using TzylOnCompressField =
    std::function<void(TDataSet* DataSet, TField* Field, std::span<const uint8_t> Buffer, int& Size,
                       std::vector<uint8_t>& ResultBuffer)>;
using TzylOnDecompressField = TzylOnCompressField;
using TzylOnCompress =
    std::function<void(TDataSet* Dataset, TStream& UnCompressedStream, TStream& CompressedStream)>;
using TzylOnDeCompress =
    std::function<void(TDataSet* Dataset, TStream& CompressedStream, TStream& DeCompressedStream)>;
using TzylOnSave =
    std::function<void(TDataSet* DataSet, TzylMemTableStorageType StorageType, TStream* Stream)>;
using TzylOnLoad = TzylOnSave;
using TzylOnSaveLoadRecord = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TzylOnSaveLoadField = std::function<void(TDataSet* DataSet, int FieldNo, TField* Field)>;

// A user-defined aggregate: Count is the number of values seen before Value; the
// accumulator starts as not-a-number, so a handler starts over when Count is 0.
using TzylOnUserAggregate = std::function<void(TDataSet* DataSet, int UserFunction, int Count,
                                               double Value, double& Accumulator)>;

// The master link of a detail table: reports master field changes during an edit.
class TzylMasterDataLink : public TMasterDataLink {
 public:
  using TMasterDataLink::TMasterDataLink;

 protected:
  void RecordChanged(TField* field) override;
};
