// Scope guards: a variable set for a scope and given its former value back on every
// exit, errors included.
#pragma once

#include <utility>

template <typename T>
class TRestoreOnExit {
 public:
  // Keeps the current value to give back.
  explicit TRestoreOnExit(T& ref) : FRef(ref), FSaved(ref) {}
  // Keeps the current value and sets a new one for the scope.
  TRestoreOnExit(T& ref, T value) : FRef(ref), FSaved(ref) { FRef = std::move(value); }
  ~TRestoreOnExit() { FRef = std::move(FSaved); }
  TRestoreOnExit(const TRestoreOnExit&) = delete;
  TRestoreOnExit& operator=(const TRestoreOnExit&) = delete;

 private:
  T& FRef;
  T FSaved;
};
