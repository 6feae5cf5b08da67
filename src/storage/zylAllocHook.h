// Allocation-failure injection for the test build. The record pool, the block cache, the
// chunked lists and the index sort call zylAllocPoint() where they allocate; armed with
// zylAllocFailAt(n), the nth such call on the calling thread raises std::bad_alloc, once, as
// if the memory had run out there. Tests walk n upwards over a scenario to fail each
// allocation in turn.
//
// Compiled in only when ZYL_ALLOC_HOOK is defined (the build with tests defines it for every
// unit, so all see one definition); otherwise zylAllocPoint() is empty and the arming
// functions do not exist. No public header includes this one.
#pragma once

#include <cstdint>
#include <new>

#ifdef ZYL_ALLOC_HOOK

namespace zylAllocHookState {
// Allocation points still to pass before the failing one; 0 when disarmed.
inline thread_local int64_t tCountdown = 0;
// Allocation points passed since the last arming.
inline thread_local int64_t tPassed = 0;
}  // namespace zylAllocHookState

// Raises std::bad_alloc when this is the armed allocation point.
inline void zylAllocPoint() {
  using namespace zylAllocHookState;
  ++tPassed;
  if (tCountdown > 0 && --tCountdown == 0) throw std::bad_alloc();
}

// Arms the hook: the nth allocation point from now on this thread fails (n >= 1); 0 disarms.
inline void zylAllocFailAt(int64_t n) {
  zylAllocHookState::tCountdown = n > 0 ? n : 0;
  zylAllocHookState::tPassed = 0;
}

// Whether the armed failure is still to come (false once it was raised, or when disarmed).
inline bool zylAllocArmed() {
  return zylAllocHookState::tCountdown > 0;
}

// Allocation points passed since the last arming.
inline int64_t zylAllocPointsPassed() {
  return zylAllocHookState::tPassed;
}

#else

inline void zylAllocPoint() {}

#endif
