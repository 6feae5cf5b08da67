/*
 * Feeds each libFuzzer input to FuzzRoundTrip, which aborts unless both containers return the
 * bytes unchanged.
 */
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzRoundTrip(data, size);
}
