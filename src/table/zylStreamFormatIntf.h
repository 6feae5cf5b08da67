// What the table needs of a stream format: the option sets, the storage types of the
// load and save events, and the six steps of a save and a load that the table's drivers
// call in a fixed order. The formats (TzylCustomStreamFormat and its descendants) live in
// the layer above the table and implement the steps; the table only holds references.
#pragma once

#include "rtl/Component.h"
#include "rtl/Streams.h"
#include "rtl/TSet.h"

class TzylCustomMemTable;

enum TzylMemTableStorageType {
  mtstDataSet,
  mtstStream,
  mtstBinaryStream,
  mtstFile,
  mtstBinaryFile
};

enum TzylStreamFlagData { sfSaveData, sfLoadData };
enum TzylStreamFlagCalculated { sfSaveCalculated, sfLoadCalculated };
enum TzylStreamFlagLookup { sfSaveLookup, sfLoadLookup };
enum TzylStreamFlagNonVisible { sfSaveNonVisible, sfLoadNonVisible };
enum TzylStreamFlagBlobs { sfSaveBlobs, sfLoadBlobs };
enum TzylStreamFlagDef { sfSaveDef, sfLoadDef, sfAutoLayoutDef, sfLoadByFieldNo, sfUseWideString };
enum TzylStreamFlagIndexDef { sfSaveIndexDef, sfLoadIndexDef };
enum TzylStreamFlagFiltered { sfSaveFiltered };
enum TzylStreamFlagIgnoreRange { sfSaveIgnoreRange };
enum TzylStreamFlagIgnoreMasterDetail { sfSaveIgnoreMasterDetail };
enum TzylStreamFlagDeltas { sfSaveDeltas, sfLoadDeltas };
enum TzylStreamFlagDontFilterDeltas { sfSaveDontFilterDeltas };
enum TzylStreamFlagAppend { sfSaveAppend, sfSaveInsert };
enum TzylStreamFlagFieldKind { sfSaveFieldKind, sfLoadFieldKind };
enum TzylStreamFlagFromStart { sfLoadFromStart };
enum TzylStreamFlagDisplayWidth { sfLoadDetermineWidth };

using TzylStreamFlagsData = TSet<TzylStreamFlagData>;
using TzylStreamFlagsCalculated = TSet<TzylStreamFlagCalculated>;
using TzylStreamFlagsLookup = TSet<TzylStreamFlagLookup>;
using TzylStreamFlagsNonVisible = TSet<TzylStreamFlagNonVisible>;
using TzylStreamFlagsBlobs = TSet<TzylStreamFlagBlobs>;
using TzylStreamFlagsDef = TSet<TzylStreamFlagDef>;
using TzylStreamFlagsIndexDef = TSet<TzylStreamFlagIndexDef>;
using TzylStreamFlagsFiltered = TSet<TzylStreamFlagFiltered>;
using TzylStreamFlagsIgnoreRange = TSet<TzylStreamFlagIgnoreRange>;
using TzylStreamFlagsIgnoreMasterDetail = TSet<TzylStreamFlagIgnoreMasterDetail>;
using TzylStreamFlagsDeltas = TSet<TzylStreamFlagDeltas>;
using TzylStreamFlagsDontFilterDeltas = TSet<TzylStreamFlagDontFilterDeltas>;
using TzylStreamFlagsAppend = TSet<TzylStreamFlagAppend>;
using TzylStreamFlagsFieldKind = TSet<TzylStreamFlagFieldKind>;
using TzylStreamFlagsFromStart = TSet<TzylStreamFlagFromStart>;
using TzylStreamFlagsDisplayWidth = TSet<TzylStreamFlagDisplayWidth>;

// The table's view of a stream format. A save runs BeginRun, PrepareSave, RunSave and
// FinishSave (FinishSave also after RunSave failed), then EndRun in every case; a load
// the same with PrepareLoad, RunLoad and FinishLoad (FinishLoad also after PrepareLoad or
// RunLoad failed).
class TzylStreamFormatIntf : public TComponent {
 public:
  using TComponent::TComponent;

  // Names the caller's stream for one save or load; EndRun forgets it.
  virtual void BeginRun(TStream& Stream) = 0;
  virtual void EndRun() = 0;
  virtual void PrepareSave(TzylCustomMemTable& Table) = 0;
  virtual void RunSave(TzylCustomMemTable& Table) = 0;
  virtual void FinishSave(TzylCustomMemTable& Table) = 0;
  virtual void PrepareLoad(TzylCustomMemTable& Table) = 0;
  virtual void RunLoad(TzylCustomMemTable& Table) = 0;
  virtual void FinishLoad(TzylCustomMemTable& Table) = 0;
  // The append options, which decide how the table opens a file for a save.
  virtual TzylStreamFlagsAppend AppendFlags() const = 0;
};
