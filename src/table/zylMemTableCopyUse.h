// How a copy of the memory table uses another dataset, for datasets that can do less work when
// they know it: a source that the copy only reads forward, once, and a destination that it only
// appends to. A copy tells only a dataset that it opened itself and closes when it is done, so
// what such a dataset leaves out for the copy's duration is never seen by its caller.
#pragma once

#include <utility>

#include "db/DataSet.h"

enum class TzylCopyUse { ReadForward, AppendOnly };

// The side of a dataset that a copy tells of its use.
class TzylCopyUseAware {
 public:
  virtual ~TzylCopyUseAware() = default;
  // Starts a use: the dataset may drop rows that only other uses would reach again (rows
  // behind its cursor, rows appended).
  virtual void BeginCopyUse(TzylCopyUse Use) = 0;
  // Ends it: the dataset is consistent again (it may read its rows anew from the start) and
  // what it wrote is stored; raises when that fails.
  virtual void EndCopyUse() = 0;
};

// Tells a dataset of a copy's use for the life of the scope; nothing for other datasets.
class TzylCopyUseScope {
 public:
  TzylCopyUseScope(TDataSet* DataSet, TzylCopyUse Use)
      : FAware(dynamic_cast<TzylCopyUseAware*>(DataSet)) {
    if (FAware) FAware->BeginCopyUse(Use);
  }
  // Ends the use when the copy failed; a failure here must not hide the copy's own.
  ~TzylCopyUseScope() {
    try {
      End();
    } catch (...) {
    }
  }
  // Ends the use of a copy that succeeded; raises what ending it raises.
  void End() {
    if (TzylCopyUseAware* aware = std::exchange(FAware, nullptr)) aware->EndCopyUse();
  }
  TzylCopyUseScope(const TzylCopyUseScope&) = delete;
  TzylCopyUseScope& operator=(const TzylCopyUseScope&) = delete;

 private:
  TzylCopyUseAware* FAware;
};
