// Locale collation lives with the store (both the index and the filter compare text by it).
#pragma once

#include "storage/zylCollation.h"
