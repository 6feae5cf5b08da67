// How the record store speaks to the tables that share it. The store knows no table: it
// lists listeners, hands each record change and store-wide event to them, and asks its
// owner the two questions that a layout and a var-length value need.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage/zylMemTypes.h"

class TDataSet;
class TField;
class TzylChangeJournal;
class TzylStoreListener;

// Store-wide events, each passed to every listed listener but the one that caused it.
enum TzylStoreEvent {
  mtseClose,           // close (the listeners are told last-attached first)
  mtseRefresh,         // another listener changed the records
  mtseEmptying,        // every record is about to be freed
  mtseRebuildIndexes,  // the records changed wholesale (a rollback, a commit of versions)
  mtseIndexesDirty,    // the records changed wholesale without the indexes being told
  mtseRebuildDirty,    // the indexes marked out of date are rebuilt now
  mtseClearIndexes     // every index lets go of its records (empty and out of date)
};

// One record change as the store hands it to its listeners.
struct TzylRecordChange {
  TzylIndexUpdateHow How;
  PzylRecord OldRecord;  // the record before the change (edit, delete), or none
  PzylRecord NewRecord;  // the record after it (insert, append, edit), or none
  intptr_t RecordPos;    // the changing listener's position of the record, or -1
  bool DontVersion;      // a delete that must not keep the record as a deleted version
  // The listener that made the change; none when the store itself made it (an undo).
  const TzylStoreListener* Caller;
};

class TzylStoreListener {
 public:
  // A record was appended, inserted, edited or deleted: the listener brings its views up
  // to date and records every step in AJournal, so that the store can undo all of them.
  virtual void StoreRecordChanged(const TzylRecordChange& AChange, TzylChangeJournal& AJournal) = 0;
  // A store-wide event (see TzylStoreEvent).
  virtual void StoreEvent(TzylStoreEvent AEvent) = 0;
  // Whether the listener is open on the store's records.
  virtual bool StoreListenerOpen() const = 0;
  // The store is being destroyed: the listener closes and lets go of it.
  virtual void StoreReleased() = 0;
  // Asked of the owner while laying out record AFieldIndex (a var-length field): it may
  // change bits 0 (var-length) and 1 (compressed) of AFlags.
  virtual void StoreSetupField(int AFieldIndex, uint8_t& AFlags) {}
  // Asked of the owner for the bytes to keep (ADecompress false) or hand out (true) for a
  // compressed var-length value; false leaves the store's default.
  virtual bool StoreTransformValue(TDataSet* ADataSet, TField* AField, bool ADecompress,
                                   std::span<const uint8_t> ABytes, std::vector<uint8_t>& AResult) {
    return false;
  }

 protected:
  ~TzylStoreListener() = default;
};
