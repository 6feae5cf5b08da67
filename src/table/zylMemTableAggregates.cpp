// Aggregate state: reading a record's values, the running update per aggregate kind and
// the results (see the header for the invariants).
#include "table/zylMemTableAggregates.h"

#include <cmath>
#include <limits>

#include "db/Fields.h"
#include "rtl/Currency.h"
#include "storage/zylMove.h"
#include "table/zylMemTable.h"

namespace {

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
    e.Ofs = AList.FieldOfs(i);
    if (o.Contains(mtifoAggregate)) {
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
    if (e.Field->FieldNo() < 1 || store->IsVarLength(e.Field)) continue;
    switch (e.Field->DataType()) {
      case ftSmallint: e.Read = rdI16; break;
      case ftWord: e.Read = rdU16; break;
      case ftInteger:
      case ftAutoInc: e.Read = rdI32; break;
      case ftLongWord: e.Read = rdU32; break;
      case ftLargeint: e.Read = rdI64; break;
      case ftFloat: e.Read = rdF64; break;
      default: break;
    }
  }
  Reset();
}

void TzylAggregates::Reset() {
  for (TEntry& e : FEntries) {
    e.Acc = e.Kind == akUser ? kNaN : 0;
    e.Mean = 0;
    e.Count = 0;
    e.HasNumber = false;
    e.Text.clear();
  }
}

bool TzylAggregates::ReadNumber(const TEntry& e, PzylRecord ARecord, bool& IsNull,
                                double& Value) const {
  if (e.Read == rdField) return false;
  const uint8_t* slot = ARecord->Data + e.Ofs;
  IsNull = zylIndicatorIsNull(slot[0]);
  if (IsNull) return true;
  const uint8_t* p = slot + 1;
  switch (e.Read) {
    case rdI16: Value = LoadI16(p); break;
    case rdU16: Value = LoadU16(p); break;
    case rdI32: Value = LoadI32(p); break;
    case rdU32: Value = LoadU32(p); break;
    case rdI64: Value = static_cast<double>(LoadI64(p)); break;
    default: Value = LoadF64(p); break;
  }
  return true;
}

void TzylAggregates::Accumulate(PzylRecord ARecord) {
  for (TEntry& e : FEntries) {
    bool isNull = false;
    double v = 0;
    if (!ReadNumber(e, ARecord, isNull, v)) {
      isNull = e.Field->IsNull();
      if (!isNull && e.Kind != akPlain && e.Kind != akCount && !e.TextMode) v = e.Field->AsFloat();
    }
    if (isNull) continue;
    if (e.TextMode)
      AddText(e);
    else if (e.Kind != akPlain && e.Kind != akCount)
      AddNumber(e, v);
    ++e.Count;
  }
}

void TzylAggregates::AddText(TEntry& e) {
  std::string s = e.Field->AsString();
  // The first value always counts, so an empty text can be a minimum too.
  if (e.Count == 0 || (e.Kind == akMin ? s < e.Text : s > e.Text)) e.Text = std::move(s);
}

void TzylAggregates::AddNumber(TEntry& e, double v) {
  switch (e.Kind) {
    case akSum:
    case akAvg:
      e.Acc = e.HasNumber ? e.Acc + v : v;
      e.HasNumber = true;
      break;
    case akMin:
    case akMax:
      // A not-a-number value has no place in an order: it neither wins nor resets.
      if (std::isnan(v)) break;
      if (!e.HasNumber || (e.Kind == akMin ? v < e.Acc : v > e.Acc)) e.Acc = v;
      e.HasNumber = true;
      break;
    case akStdDev: {
      if (!e.HasNumber) {
        e.Acc = 0;
        e.Mean = v;
        e.HasNumber = true;
        break;
      }
      double k = static_cast<double>(e.Count + 1);
      double old = e.Mean;
      e.Mean = old + (v - old) / k;
      e.Acc += (v - old) * (v - e.Mean);
      break;
    }
    case akUser:
      if (const TzylOnUserAggregate& handler = FReceiver.OnUserAggregate();
          handler && e.UserFunction > 0)
        handler(&FSource, e.UserFunction, static_cast<int>(e.Count), v, e.Acc);
      e.HasNumber = !std::isnan(e.Acc);
      break;
    default: break;
  }
}

double TzylAggregates::StdDev(const TEntry& e) const {
  return e.Count > 1 ? std::sqrt(e.Acc / static_cast<double>(e.Count - 1)) : 0.0;
}

Variant TzylAggregates::Value(int i) const {
  const TEntry& e = FEntries.at(static_cast<size_t>(i));
  if (e.Kind == akPlain) return Null();
  if (e.Kind == akCount) return CountValue(e.Count);
  if (e.TextMode) return e.Count > 0 ? Variant(e.Text) : Null();
  if (!e.HasNumber || std::isnan(e.Acc)) return Null();
  switch (e.Kind) {
    case akAvg: return e.Acc / static_cast<double>(e.Count);
    case akStdDev: return e.Count > 1 ? Variant(StdDev(e)) : Variant(Currency::FromScaled(0));
    default: return e.Acc;
  }
}

void TzylAggregates::WriteTo(const TzylFieldList& ADest) const {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry& e = FEntries[i];
    if (e.Kind == akPlain) continue;
    TField* f = ADest.Fields(static_cast<int>(i));
    if (e.Kind == akCount)
      f->SetAsInteger(static_cast<int32_t>(e.Count));
    else if (e.TextMode && e.Count > 0)
      f->SetAsString(e.Text);
    else if (e.TextMode || !e.HasNumber || std::isnan(e.Acc))
      f->Clear();
    else if (e.Kind == akAvg)
      f->SetAsFloat(e.Acc / static_cast<double>(e.Count));
    else if (e.Kind == akStdDev)
      f->SetAsFloat(StdDev(e));
    else
      f->SetAsFloat(e.Acc);
  }
}
