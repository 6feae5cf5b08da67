/*
 * Runs FuzzFieldList on each libFuzzer input, all inputs in a process sharing one table built on
 * first use.
 */
#include "fuzz/fieldlist_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzFieldList(data, size);
}
