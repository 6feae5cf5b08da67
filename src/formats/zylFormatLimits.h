// Bounds on what a stored definition may ask the table to become, so that a small hostile
// file cannot request a record of gigabytes, and the types a definition cannot hold.
#pragma once

#include <cstdint>

#include "db/DBCommon.h"

inline constexpr int kzylMaxLoadFields = 4096;
inline constexpr int kzylMaxLoadFieldSize = 1 << 20;
inline constexpr int64_t kzylMaxDeclaredBytes = 64LL << 20;
inline constexpr TFieldTypes kzylUnsupportedDefTypes{
    ftUnknown,   ftCursor,     ftReference, ftDataSet, ftVariant, ftInterface,
    ftIDispatch, ftConnection, ftParams,    ftStream,  ftObject};
