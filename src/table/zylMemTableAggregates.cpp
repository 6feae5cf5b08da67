// Aggregate state: reading a record's values, the running update per aggregate kind and
// the results (see the header for the invariants).
#include "table/zylMemTableAggregates.h"

#include <cmath>
#include <limits>

#include "db/Fields.h"
#include "rtl/Currency.h"
#include "storage/zylMove.h"
#include "table/zylMemTable.h"

using namespace zyl;

namespace {

// Keeps one running state per field-list entry and turns it into a result on demand. The
// constructor resolves each entry once into a kind and a way of reading; Accumulate then reads a
// record's value and passes it to AddText or AddNumber, and Value or WriteTo derives the result
// without changing the state. Entry, state and destination field share one position, so the three
// lists must keep the same order. A caller may pass its own state array, one per group, and has to
// run Reset on it first, because a user entry starts from NaN and not from the struct's default of
// 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Text fields take their minimum and maximum as text, compared code unit by code unit.
bool IsTextType(TFieldType t) {
  switch (t) {
    case ftString:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftWideString:
    case ftOraClob:
    case ftGuid:
    case ftFixedWideChar:
    case ftWideMemo:
    case ftOraInterval: return true;
    default: return false;
  }
}

// Counts up to 2147483647 come back as an int and larger ones as a long long, so the variant's
// type depends on the size.
Variant CountValue(int64_t n) {
  if (n <= std::numeric_limits<int32_t>::max()) return Variant(static_cast<int>(n));
  return Variant(static_cast<long long>(n));
}

}  // namespace

TzylAggregates::TzylAggregates(TzylCustomMemTable& ASource, const TzylFieldList& AList,
                               TzylCustomMemTable& AReceiver)
    : FSource(ASource), FReceiver(AReceiver) {
  TzylCommon* store = ASource.Common();
  FEntries.resize(static_cast<size_t>(AList.Count()));
  for (int i = 0; i < AList.Count(); ++i) {
    TEntry& e = FEntries[static_cast<size_t>(i)];
    TzylifoOptions o = AList.Options(i);
    e.Field = AList.Fields(i);
    if (o.Contains(mtifoAggregate)) {
      // The first option tested wins: an entry flagged both count and sum is a count.
      if (o.Contains(mtifoAggCount))
        e.Kind = akCount;
      else if (o.Contains(mtifoAggSum))
        e.Kind = akSum;
      else if (o.Contains(mtifoAggAvg))
        e.Kind = akAvg;
      else if (o.Contains(mtifoAggMin))
        e.Kind = akMin;
      else if (o.Contains(mtifoAggMax))
        e.Kind = akMax;
      else if (o.Contains(mtifoAggStdDev))
        e.Kind = akStdDev;
      else if (o.Contains(mtifoAggUsr1) || o.Contains(mtifoAggUsr2) || o.Contains(mtifoAggUsr3)) {
        e.Kind = akUser;
        e.UserFunction = o.Contains(mtifoAggUsr1) ? 1 : o.Contains(mtifoAggUsr2) ? 2 : 3;
      } else {
        e.Kind = akUser;  // an aggregate of no known kind: no function, a null result
      }
    }
    e.TextMode = (e.Kind == akMin || e.Kind == akMax) && IsTextType(e.Field->DataType());
    // The integer kinds and floats (the first kinds) are read straight.
    e.Direct = PlainSlot(*store, *e.Field, e.Slot) && e.Slot.Kind <= skFloat64;
  }
  // The table's own group needs its full size before Reset, which writes one state per entry.
  FOwn.resize(FEntries.size());
  Reset();
}

bool TzylAggregates::HasUserFunctions() const {
  for (const TEntry& e : FEntries)
    if (e.Kind == akUser && e.UserFunction > 0) return true;
  return false;
}

void TzylAggregates::Reset(TState* AStates) {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    TState& s = AStates[i];
    // NaN marks a user result that was never set, so an entry whose handler never runs reads as
    // null.
    s.Acc = FEntries[i].Kind == akUser ? kNaN : 0;
    s.Mean = 0;
    s.Count = 0;
    s.HasNumber = false;
    s.Text.clear();
  }
}

bool TzylAggregates::ReadNumber(const TEntry& e, PzylRecord ARecord, bool& IsNull,
                                double& Value) const {
  // False means the caller has to read through the field; IsNull and Value are then untouched.
  if (!e.Direct) return false;
  bool isInt = false;
  int64_t i = 0;
  IsNull = !ReadSlotNumber(e.Slot, ARecord->Data, isInt, i, Value);
  if (!IsNull && isInt) Value = static_cast<double>(i);
  return true;
}

void TzylAggregates::Accumulate(PzylRecord ARecord, TState* AStates) {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry& e = FEntries[i];
    TState& s = AStates[i];
    bool isNull = false;
    double v = 0;
    if (!ReadNumber(e, ARecord, isNull, v)) {
      isNull = e.Field->IsNull();
      // A count or plain entry needs only the null test, so its field is never converted to a
      // number.
      if (!isNull && e.Kind != akPlain && e.Kind != akCount && !e.TextMode) v = e.Field->AsFloat();
    }
    if (isNull) continue;
    if (e.TextMode)
      AddText(e, s);
    else if (e.Kind != akPlain && e.Kind != akCount)
      AddNumber(e, s, v);
    // Raised after the update: AddText and AddNumber still see the number of earlier values, 0 for
    // the first one.
    ++s.Count;
  }
}

void TzylAggregates::AddText(const TEntry& e, TState& s) {
  std::string text = e.Field->AsString();
  // The first value always counts, so an empty text can be a minimum too.
  if (s.Count == 0 || (e.Kind == akMin ? text < s.Text : text > s.Text)) s.Text = std::move(text);
}

void TzylAggregates::AddNumber(const TEntry& e, TState& s, double v) {
  switch (e.Kind) {
    case akSum:
    case akAvg:
      // A NaN value stays in the sum from here on, and the result is then null.
      s.Acc = s.HasNumber ? s.Acc + v : v;
      s.HasNumber = true;
      break;
    case akMin:
    case akMax:
      // A not-a-number value has no place in an order: it neither wins nor resets.
      if (std::isnan(v)) break;
      if (!s.HasNumber || (e.Kind == akMin ? v < s.Acc : v > s.Acc)) s.Acc = v;
      s.HasNumber = true;
      break;
    case akStdDev: {
      if (!s.HasNumber) {
        s.Acc = 0;
        s.Mean = v;
        s.HasNumber = true;
        break;
      }
      // Count does not yet include v, hence the + 1. For 2, 4, 6 the mean goes 2, 3, 4 and Acc
      // goes 0, 2, 8, so StdDev gives sqrt(8 / 2) = 2.
      double k = static_cast<double>(s.Count + 1);
      double old = s.Mean;
      s.Mean = old + (v - old) / k;
      // One factor uses the old mean and the other the new one; updating Mean later would break
      // the sum.
      s.Acc += (v - old) * (v - s.Mean);
      break;
    }
    case akUser:
      if (const TzylOnUserAggregate& handler = FReceiver.OnUserAggregate();
          handler && e.UserFunction > 0)
        handler(&FSource, e.UserFunction, static_cast<int>(s.Count), v, s.Acc);
      // Judged anew after each value, so a handler that leaves NaN in Acc makes the result null
      // again.
      s.HasNumber = !std::isnan(s.Acc);
      break;
    default: break;
  }
}

double TzylAggregates::StdDev(const TState& s) {
  // Divides by Count - 1, the sample form, so a single value has to be caught and gives 0.
  return s.Count > 1 ? std::sqrt(s.Acc / static_cast<double>(s.Count - 1)) : 0.0;
}

Variant TzylAggregates::Value(int i, const TState* AStates) const {
  const TEntry& e = FEntries.at(static_cast<size_t>(i));
  const TState& s = AStates[i];
  // Plain, count and text entries are settled first because they never set HasNumber. A count of
  // nothing is therefore 0, while the other kinds give null.
  if (e.Kind == akPlain) return Null();
  if (e.Kind == akCount) return CountValue(s.Count);
  if (e.TextMode) return s.Count > 0 ? Variant(s.Text) : Null();
  if (!s.HasNumber || std::isnan(s.Acc)) return Null();
  switch (e.Kind) {
    case akAvg: return s.Acc / static_cast<double>(s.Count);
    // A lone value gives a Currency zero here, whereas WriteTo stores a float 0.
    case akStdDev: return s.Count > 1 ? Variant(StdDev(s)) : Variant(Currency::FromScaled(0));
    default: return s.Acc;
  }
}

// Follows the same null rules as Value, with Clear in place of a null variant. ADest needs a field
// at every aggregate position; plain positions are left for the caller to fill.
void TzylAggregates::WriteTo(const TzylFieldList& ADest, const TState* AStates) const {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry& e = FEntries[i];
    const TState& s = AStates[i];
    if (e.Kind == akPlain) continue;
    TField* f = ADest.Fields(static_cast<int>(i));
    if (e.Kind == akCount)
      f->SetAsInteger(static_cast<int32_t>(s.Count));
    else if (e.TextMode && s.Count > 0)
      f->SetAsString(s.Text);
    else if (e.TextMode || !s.HasNumber || std::isnan(s.Acc))
      f->Clear();
    else if (e.Kind == akAvg)
      f->SetAsFloat(s.Acc / static_cast<double>(s.Count));
    else if (e.Kind == akStdDev)
      f->SetAsFloat(StdDev(s));
    else
      f->SetAsFloat(s.Acc);
  }
}
