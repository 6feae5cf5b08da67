// Extraction and row export: Extract turns the accepted records of the current index
// into lines of text, GetRows reads a block of field values into a two-dimensional
// array, and the variant objects that extracted lines may carry.
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "db/DBConsts.h"
#include "table/zylMemTable.h"

using namespace zyl;

namespace {

// Turns records into output for callers, either as lines of text or as a block of variants.
// Extract walks the current index by position, points field reads at one record after another,
// applies the filter and builds each line through a format string or by joining values with
// blanks. GetRows works through the cursor instead and leaves it moved. A line can carry a
// TzylVariantObject, which TzylVariantObjectList frees along with its entry.
constexpr const char* SzylUnsupportedExtractType = "Unsupported field type in Extract: ";

bool IsIntegerVariant(const Variant& v) {
  switch (v.VType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return true;
    default: return false;
  }
}

// The arguments of one formatted line; texts stay alive as long as the arguments.
class TExtractArgs {
 public:
  // Each text argument is a view into FTexts; growing that vector would move the strings and leave
  // earlier views dangling. The caller therefore passes the most texts it will add, and one field
  // adds at most one.
  explicit TExtractArgs(size_t n) { FTexts.reserve(n); }
  void AddText(std::string s) {
    FTexts.push_back(std::move(s));
    FArgs.emplace_back(std::string_view{FTexts.back()});
  }
  void Add(TVarRec a) { FArgs.push_back(a); }
  std::span<const TVarRec> Args() const { return FArgs; }

 private:
  std::vector<std::string> FTexts;
  std::vector<TVarRec> FArgs;
};

// Adds the argument of one field to a formatted line; false when the record is to be
// skipped (a null value with the ignore-null option).
bool AddExtractArg(TExtractArgs& args, TField* f, TzylifoOptions o, const TFormatSettings& fs) {
  bool isNull = f->IsNull();
  if (isNull && o.Contains(mtifoIgnoreNull)) return false;
  // A null that is not skipped still needs an argument, so that later placeholders keep their
  // position: text becomes empty, integers and Booleans 0, currency 0.0 and a plain float NaN.
  switch (f->DataType()) {
    case ftString:
    case ftMemo:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftFixedWideChar:
    case ftWideMemo: args.AddText(isNull ? std::string() : f->AsString()); break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftLargeint: args.Add(static_cast<long long>(isNull ? 0 : f->AsLargeInt())); break;
    // A Boolean goes in as 0 or 1, which "%d" writes.
    case ftBoolean: args.Add(static_cast<long long>(!isNull && f->AsBoolean() ? 1 : 0)); break;
    case ftFloat:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftExtended:
    case ftSingle:
      // With several options set, date wins over time and time over the combined form. Without
      // them even a date field goes in as its floating-point number.
      if (o.Contains(mtifoAsDate))
        args.AddText(isNull ? std::string() : DateToStr(f->AsDateTime(), fs));
      else if (o.Contains(mtifoAsTime))
        args.AddText(isNull ? std::string() : TimeToStr(f->AsDateTime(), fs));
      else if (o.Contains(mtifoAsDateTime))
        args.AddText(isNull ? std::string() : DateTimeToStr(f->AsDateTime(), fs));
      else
        args.Add(isNull ? std::numeric_limits<double>::quiet_NaN() : f->AsFloat());
      break;
    case ftCurrency: args.Add(isNull ? 0.0 : f->AsCurrency().ToDouble()); break;
    default:
      throw EMemTableError(SzylUnsupportedExtractType +
                           std::to_string(static_cast<int>(f->DataType())));
  }
  return true;
}

}  // namespace

// Frees the objects but keeps the lines. Setting each slot to null makes a second call harmless,
// since deleting null does nothing.
void FreeVariantObjects(TStrings& AList) {
  for (int i = 0; i < AList.Count(); ++i) {
    delete static_cast<TzylVariantObject*>(AList.Objects(i));
    AList.SetObjects(i, nullptr);
  }
}

void TzylVariantObjectList::Delete(int i) {
  delete static_cast<TzylVariantObject*>(Objects(i));
  TStringList::Delete(i);
}

void TzylVariantObjectList::Clear() {
  FreeVariantObjects(*this);
  TStringList::Clear();
}

// Returns the number of lines written. The list is emptied before the table and the fields are
// looked at, so a closed table or an empty field list leaves no old lines behind.
int TzylCustomMemTable::Extract(const std::string& AExtractFields, TStrings* AStringList,
                                const std::string& AFormat, bool AFirstFieldAsObject) {
  if (!AStringList) throw ERangeError(SzylInvalidArgument);
  TStringsUpdateGuard update(*AStringList);
  AStringList->Clear();
  if (!FIsOpen) return AStringList->Count();
  TzylFieldList list;
  list.Build(this, AExtractFields);
  if (list.Count() == 0) return AStringList->Count();

  TzylTableLock lock(FCommon);
  TzylOverrideRecordScope override(*this, nullptr);
  // With three fields and the first kept as an object, firstValue is 1 and valueCount 2: the
  // format string gets only the last two fields.
  const int firstValue = AFirstFieldAsObject ? 1 : 0;
  const size_t valueCount = static_cast<size_t>(std::max(0, list.Count() - firstValue));
  for (intptr_t p = 0; p < FCurIndex->Count(); ++p) {
    PzylRecord rec = FCurIndex->Record(p);
    SetOverrideActiveRecordBuffer(rec);
    // Calculated values are worked out before the filter and the line read them; the override set
    // above directs field access to this record meanwhile.
    if (CalcFieldsSize() > 0) {
      ClearCalcFields(reinterpret_cast<TRecordBuffer>(rec));
      GetCalcFields(reinterpret_cast<TRecordBuffer>(rec));
    }
    if (!FilterRecord(rec, false)) continue;
    std::string line;
    if (!AFormat.empty()) {
      TExtractArgs args(valueCount);
      bool keep = true;
      for (int i = firstValue; i < list.Count() && keep; ++i)
        keep = AddExtractArg(args, list.Fields(i), list.Options(i), FFormatSettings);
      // One null field with the ignore-null option drops the whole record, not just that value.
      if (!keep) continue;
      line = Format(AFormat, args.Args(), FFormatSettings);
    } else {
      for (int i = firstValue; i < list.Count(); ++i) {
        if (i > firstValue) line += ' ';
        line += list.Fields(i)->AsString();
      }
    }
    if (AFirstFieldAsObject) {
      auto object = std::make_unique<TzylVariantObject>(list.Fields(0)->Value());
      // Ownership is given up only after AddObject returns, so the object is freed if adding the
      // line raises.
      AStringList->AddObject(line, object.get());
      (void)object.release();  // the line holds it now
    } else {
      AStringList->Add(line);
    }
  }
  return AStringList->Count();
}

std::unique_ptr<TStringList> TzylCustomMemTable::Extract(const std::string& AExtractFields,
                                                         const std::string& AFormat,
                                                         bool AFirstFieldAsObject) {
  auto result = std::make_unique<TzylVariantObjectList>();
  Extract(AExtractFields, result.get(), AFormat, AFirstFieldAsObject);
  return result;
}

namespace {

// The fields GetRows reads: none given means all; numbers are positions in Fields.
std::vector<TField*> RowFields(TDataSet& ds, const Variant& AFields) {
  auto byNumber = [&ds](int64_t n) {
    if (n < 0 || n >= ds.Fields().Count()) DatabaseError(SFieldIndexError, &ds);
    return ds.Fields()[static_cast<int>(n)];
  };
  std::vector<TField*> out;
  if (AFields.IsEmpty()) {
    for (TField* f : ds.Fields()) out.push_back(f);
  } else if (AFields.IsArray()) {
    int lo = AFields.LowBound(1), hi = AFields.HighBound(1);
    // The first element decides for the whole array: if it is an integer, all are read as
    // zero-based positions, otherwise as names. An array without elements gives no fields.
    bool numbers = hi >= lo && IsIntegerVariant(AFields.Get(lo));
    for (int i = lo; i <= hi; ++i) {
      Variant item = AFields.Get(i);
      out.push_back(numbers ? byNumber(item.AsInt64()) : ds.FieldByName(item.AsString()));
    }
  } else if (IsIntegerVariant(AFields)) {
    out.push_back(byNumber(AFields.AsInt64()));
  } else {
    out.push_back(ds.FieldByName(AFields.AsString()));
  }
  return out;
}

}  // namespace

// Start may be empty to read from the current record, 1 for the first, 2 for the last, or a
// bookmark. Each row read advances the cursor, so a following call with an empty Start goes on
// from there.
Variant TzylCustomMemTable::GetRows(uint32_t Rows, const Variant& Start, const Variant& Fields) {
  CheckActive();
  if (!Start.IsEmpty()) {
    if (IsIntegerVariant(Start) && Start.AsInt64() == 1) {
      First();
    } else if (IsIntegerVariant(Start) && Start.AsInt64() == 2) {
      Last();
    } else {
      try {
        GotoBookmark(Start.AsBytes());
      } catch (const std::exception&) {
        // A bookmark that cannot be reached leaves the cursor where it is.
      }
    }
  }
  uint64_t rows = Rows;
  // The largest 32-bit value asks for every row from the current one on: at record 4 of 10 that is
  // 10 - 4 + 1 = 7.
  if (Rows == 0xFFFFFFFFu)
    rows = static_cast<uint64_t>(std::max<int64_t>(0, int64_t{RecordCount()} - RecNo() + 1));
  std::vector<TField*> fields = RowFields(*this, Fields);
  // Rows are gathered first, so a large Rows costs nothing beyond the records read.
  std::vector<std::vector<Variant>> read;
  if (!IsEmpty()) {
    while (read.size() < rows) {
      std::vector<Variant>& row = read.emplace_back();
      row.reserve(fields.size());
      for (TField* f : fields) row.push_back(f->IsNull() ? Null() : f->Value());
      Next();
      if (Eof()) break;
    }
  }
  int nf = static_cast<int>(fields.size()), nr = static_cast<int>(read.size());
  // Fields are the first dimension and rows the second: two fields and three rows give bounds 0..1
  // and 0..2. With no rows read, the upper row bound is -1.
  Variant result = VarArrayCreate2D(0, nf - 1, 0, nr - 1);
  for (int r = 0; r < nr; ++r)
    for (int f = 0; f < nf; ++f)
      result.Set(f, r, read[static_cast<size_t>(r)][static_cast<size_t>(f)]);
  return result;
}
