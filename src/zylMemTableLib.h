// zylMemTable: typed, indexed in-memory tables with a record-buffer dataset interface.
// Including this header gives every public declaration of the library.
#pragma once

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/TSet.h"
#include "compression/lzh.h"
#include "compression/zylCompress.h"
