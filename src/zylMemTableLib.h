// zylMemTable: typed, indexed in-memory tables with a record-buffer dataset interface.
// Including this header gives every public declaration of the library.
#pragma once

// Runtime layer
#include "rtl/Component.h"
#include "rtl/Currency.h"
#include "rtl/Exceptions.h"
#include "rtl/Extended.h"
#include "rtl/FMTBcd.h"
#include "rtl/Format.h"
#include "rtl/Masks.h"
#include "rtl/Random.h"
#include "rtl/SqlTimSt.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"
#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"
#include "rtl/TSet.h"
#include "rtl/TextEncoding.h"
#include "rtl/Variant.h"

// Compression
#include "compression/lzh.h"
#include "compression/zylCompress.h"

// Dataset framework
#include "db/DBCommon.h"
#include "db/DBConsts.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "db/FieldDefs.h"
#include "db/Fields.h"

// Table engine
#include "filter/zylExprParser.h"
#include "formats/zylCustomStreamFormat.h"
#include "formats/zylMemBinaryStreamFormat.h"
#include "formats/zylMemCSVStreamFormat.h"
#include "formats/zylTaggedValues.h"
#include "index/zylFieldList.h"
#include "index/zylIndex.h"
#include "storage/zylCommon.h"
#include "storage/zylList.h"
#include "storage/zylMemTypes.h"
#include "storage/zylMove.h"
#include "table/zylDeltaHandler.h"
#include "table/zylMemTable.h"
#include "table/zylMemTableConsts.h"
#include "table/zylStreamFormatIntf.h"
