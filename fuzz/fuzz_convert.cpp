/*
 * Forwards libFuzzer's bytes to FuzzConvert through an entry point whose C linkage keeps the name
 * libFuzzer links against.
 */
#include "fuzz/convert_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzConvert(data, size);
}
