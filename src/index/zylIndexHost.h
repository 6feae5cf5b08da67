// TzylIndexHost: what an index asks of the dataset whose records it orders. The table
// implements it and hands itself down; an index never sees the table. Every call is made
// under the store lock when the index holds it.
#pragma once

#include <cstdint>

#include "index/zylCompare.h"
#include "storage/zylMemTypes.h"

class TDataSet;
class TzylCommon;
class TzylIndex;

// Long index work that reports progress.
enum TzylIndexWork { mtiwSort, mtiwSearch };

class TzylIndexHost {
 public:
  // The store whose records the indexes hold.
  virtual TzylCommon* IndexStore() const = 0;
  // The dataset that field lists are built over and that hooks are called with.
  virtual TDataSet* IndexDataSet() = 0;
  // The record comparison of the store's records (with the compare hook, when assigned).
  virtual TzylRecordComparator IndexComparator() const = 0;
  // Whether the dataset is open (indexes are built only then).
  virtual bool IndexesOpen() const = 0;
  // Whether indexes follow record changes (otherwise they are marked out of date).
  virtual bool IndexesMaintained() const = 0;
  // The index the dataset's cursor walks, or none.
  virtual TzylIndex* CurrentIndex() const = 0;
  // Whether a dataset-wide index filter is assigned (IndexAcceptsRecord must be asked).
  virtual bool IndexFilterAssigned() const = 0;
  // Whether ARecord passes AIndex's filter function, the dataset-wide index filter and
  // AIndex's filter expression. Raises what they raise.
  virtual bool IndexAcceptsRecord(TzylIndex& AIndex, PzylRecord ARecord) = 0;
  // Whether searches that respect the dataset's own filter must pass records over, and
  // whether that filter accepts ARecord.
  virtual bool SearchFiltered() const = 0;
  virtual bool SearchAccepts(PzylRecord ARecord) = 0;
  // Whether index keys hold calculated fields, and their computation for ARecord.
  virtual bool IndexRecalcs() const = 0;
  virtual void IndexRecalc(PzylRecord ARecord) = 0;
  // Progress of long index work: a begin, percentages, an end (the end also after a throw).
  virtual void IndexWorkBegin(TzylIndexWork AWork) = 0;
  virtual void IndexWorkProgress(TzylIndexWork AWork, int APercent) = 0;
  virtual void IndexWorkEnd(TzylIndexWork AWork) = 0;
  // AIndex was rebuilt (its count may have shrunk below the dataset's cursor).
  virtual void IndexRebuilt(TzylIndex& AIndex) = 0;
  // AIndex is being destroyed: the dataset forgets every reference to it.
  virtual void IndexFreed(TzylIndex* AIndex) = 0;

 protected:
  ~TzylIndexHost() = default;
};
