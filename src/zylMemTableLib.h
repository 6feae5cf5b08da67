// zylMemTable: typed, indexed in-memory tables with a record-buffer dataset interface.
// Including this header gives every public declaration of the library.
#pragma once

#include "rtl/Component.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Masks.h"
#include "rtl/Random.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"
#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"
#include "rtl/TSet.h"
#include "rtl/TextEncoding.h"
#include "rtl/Variant.h"
#include "compression/lzh.h"
#include "compression/zylCompress.h"
