// Grouping by hashing, the fast road of GroupBy: when every group field is an integer
// kept in line, the groups are gathered in one pass over the current index in its order
// (memory order for the row order), then put in the order the group index would give
// them. Equal group values are equal bytes for these types, so the groups, the values
// copied from them and their order are those of the walk over a group index; only the
// order in which a group's values are added up differs. User functions, whose results
// may depend on that order, keep the walk.
#pragma once

#include "index/zylFieldList.h"
#include "table/zylMemTableAggregates.h"

class TzylCustomMemTable;

// Fills ADest (open, empty) with the groups of AGroup and the entries of ASourceList
// written to ADestList's fields; AOrder orders the groups over its first AGroup.Count()
// fields. Returns false, having written nothing, when the fields do not qualify or the
// groups are too many to keep (the caller then walks a group index).
bool GroupByHashing(TzylCustomMemTable& ASource, TzylCustomMemTable& ADest,
                    const TzylFieldList& AGroup, const TzylFieldList& AOrder,
                    const TzylFieldList& ASourceList, const TzylFieldList& ADestList,
                    TzylAggregates& AState);
