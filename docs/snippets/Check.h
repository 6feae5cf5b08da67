// The guide's snippets state what they expect with Check: a failed check ends the
// program with a message, so the tests that run the snippets fail when the guide and
// the library disagree.
#pragma once

#include <cstdlib>
#include <iostream>
#include <string>

inline void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "check failed: " << what << "\n";
    std::exit(1);
  }
}
