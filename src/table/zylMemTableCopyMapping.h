// Internal helpers of the copy operations.
#pragma once

#include <memory>
#include <string>

#include "rtl/StringList.h"

// The string list of a mapping given as ";"-separated text (strict delimiting, names matched
// without regard to case); none for an empty text.
std::unique_ptr<TStringList> zylMappingFromText(const std::string& Text);
