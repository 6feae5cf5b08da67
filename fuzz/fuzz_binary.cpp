/*
 * Hands each libFuzzer input unchanged to FuzzBinaryLoad and returns its result.
 */
#include "fuzz/binary_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzBinaryLoad(data, size);
}
