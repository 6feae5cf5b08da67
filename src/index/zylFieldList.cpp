/*
 * Turns field-list text into parallel arrays of field, field number, data offset and options, and
 * offers the tests and merges that indexes run on such lists. Text is cut into entries, each
 * option text is resolved by one shared routine, and AddEntry appends the result. A dataset that
 * implements TzylFieldListHost supplies offsets and its own option vocabulary; for other datasets
 * the default functions here answer and offsets stay 0. The primary count marks how many leading
 * entries came from the list's own text, so it must be set before additional order fields are
 * appended.
 */
#include "index/zylFieldList.h"

#include <algorithm>

#include "db/DataSet.h"
#include "index/zylIndexErrors.h"
#include "rtl/Format.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"
#include "storage/zylCommon.h"

using namespace zyl;

namespace {
// Serves both as the starting room and as the growth step, so array lengths run 20, 40, 60.
constexpr int kGrowStep = 20;

struct OptionLetter {
  char letter;
  TzylifoOption option;
};
// Letters in the order GetAsString writes them.
constexpr OptionLetter kLetters[] = {{'N', mtifoIgnoreNull},     {'C', mtifoCaseInsensitive},
                                     {'D', mtifoDescending},     {'Q', mtifoNullFirst},
                                     {'P', mtifoPartial},        {'L', mtifoIgnoreLocale},
                                     {'S', mtifoIgnoreNonSpace}, {'K', mtifoIgnoreKanatype},
                                     {'I', mtifoIgnoreSymbols},  {'W', mtifoIgnoreWidth}};

// Pairs a text with an option for three tables: bare names for parsing, "_" suffixes for field
// names and ":" forms for writing.
struct AggregateName {
  const char* name;
  TzylifoOption option;
};
constexpr AggregateName kAggregates[] = {
    {"MAX", mtifoAggMax},   {"MIN", mtifoAggMin},       {"COUNT", mtifoAggCount},
    {"SUM", mtifoAggSum},   {"STDDEV", mtifoAggStdDev}, {"AVG", mtifoAggAvg},
    {"USR1", mtifoAggUsr1}, {"USR2", mtifoAggUsr2},     {"USR3", mtifoAggUsr3}};

// Aggregate suffixes in the order field names take them.
constexpr AggregateName kNameSuffixes[] = {
    {"_SUM", mtifoAggSum},     {"_MIN", mtifoAggMin},   {"_MAX", mtifoAggMax},
    {"_COUNT", mtifoAggCount}, {"_AVG", mtifoAggAvg},   {"_STDDEV", mtifoAggStdDev},
    {"_USR1", mtifoAggUsr1},   {"_USR2", mtifoAggUsr2}, {"_USR3", mtifoAggUsr3}};

TzylFieldListHost* AsFieldListHost(TDataSet* ds) {
  return dynamic_cast<TzylFieldListHost*>(ds);
}

// The entries of field-list text, cut at ";" and trimmed; empty entries dropped.
std::vector<std::string> SplitEntries(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The bound includes text.size() so that the last entry is handled like the others: for "A;" pos
  // reaches 2, substr(2) is still valid and gives an empty entry, and pos = 3 then ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    std::string entry = Trim(text.substr(pos, end - pos));
    if (!entry.empty()) out.push_back(entry);
    pos = end + 1;
  }
  return out;
}
}  // namespace

// Stricter than Build, which drops empty entries: "A;;B" and "A;" both throw the empty-entry error
// here, while text with no name at all, such as " ; ", throws the missing-name error first.
void CheckIndexFieldText(const std::string& AFieldNames) {
  if (SplitEntries(AFieldNames).empty()) throw EMemTableError(SzylMissingIndexDefName);
  size_t pos = 0;
  for (;;) {
    size_t end = AFieldNames.find(';', pos);
    std::string entry = Trim(AFieldNames.substr(pos, end == std::string::npos ? end : end - pos));
    if (entry.empty()) throw EMemTableError(Format(SzylEmptyIndexFieldName, {AFieldNames}));
    if (end == std::string::npos) return;
    pos = end + 1;
  }
}

// The match is exact and case-sensitive, so callers pass upper-cased text. An empty result tells
// OptionsOf to try the next rule.
TzylifoOptions DefaultAggregateFieldOption(const std::string& AAggregateFunction) {
  for (const auto& a : kAggregates)
    if (AAggregateFunction == a.name) return TzylifoOptions{mtifoAggregate, a.option};
  return {};
}

// Splits at the first colon: "DATE:N" has head "DATE" and tail "N", giving mtifoExtract,
// mtifoAsDate and mtifoIgnoreNull. A lone "N" is taken as a head and so carries mtifoExtract too,
// whereas "CN" matches nothing here and is left to the option letters.
TzylifoOptions DefaultExtractFieldOption(const std::string& AExtractOption) {
  size_t colon = AExtractOption.find(':');
  std::string head = AExtractOption.substr(0, colon);
  std::string tail = colon == std::string::npos ? std::string() : AExtractOption.substr(colon + 1);
  TzylifoOptions r;
  if (head == "DATE")
    r = {mtifoExtract, mtifoAsDate};
  else if (head == "TIME")
    r = {mtifoExtract, mtifoAsTime};
  else if (head == "DATETIME")
    r = {mtifoExtract, mtifoAsDateTime};
  else if (head == "N")
    r = {mtifoExtract, mtifoIgnoreNull};
  if (tail == "N") r.Include(mtifoIgnoreNull);
  return r;
}

// The first suffix in table order whose option is set wins. Options without an aggregate,
// extraction ones included, leave the name unchanged.
std::string DefaultAggregateFieldName(const std::string& AFieldName, TzylifoOptions AOptions) {
  for (const auto& s : kNameSuffixes)
    if (AOptions.Contains(s.option)) return AFieldName + s.name;
  return AFieldName;
}

// Options of one option text by the first of the three rules that gives any.
static TzylifoOptions OptionsOf(TDataSet* ds, const std::string& upper, bool& aggregateOrExtract) {
  TzylFieldListHost* table = AsFieldListHost(ds);
  aggregateOrExtract = true;
  TzylifoOptions r =
      table ? table->FieldListAggregateOption(upper) : DefaultAggregateFieldOption(upper);
  if (!r.Empty()) return r;
  r = table ? table->FieldListExtractOption(upper) : DefaultExtractFieldOption(upper);
  if (!r.Empty()) return r;
  // Cleared before the letters are read, so Build never renames a field because of plain
  // comparison options.
  aggregateOrExtract = false;
  // Each letter is looked for anywhere in the text, and characters outside the table are ignored:
  // "CN" gives case-insensitive and ignore-null, and "DESC" gives the options of D, S and C.
  for (const auto& l : kLetters)
    if (upper.find(l.letter) != std::string::npos) r.Include(l.option);
  return r;
}

TzylifoOptions ParseFieldOptions(TDataSet* ADataset, const std::string& AOptionText) {
  bool unused;
  return OptionsOf(ADataset, UpperCase(AOptionText), unused);
}

// ---- TzylFieldList

TzylFieldList::TzylFieldList() {
  Clear();
}

// Writes defaults over the whole room, not just the used entries, because AssignTo relies on
// entries past the count holding defaults. FLocateOptions is kept.
void TzylFieldList::Clear() {
  FCount = 0;
  FPrimaryCount = 0;
  FFieldNo.assign(kGrowStep, 0);
  FFieldOfs.assign(kGrowStep, 0);
  FOptions.assign(kGrowStep, TzylifoOptions{});
  FFields.assign(kGrowStep, nullptr);
}

// The four arrays are resized together, as one index addresses all of them.
void TzylFieldList::EnsureRoom() {
  if (FCount < static_cast<int>(FFields.size())) return;
  size_t n = static_cast<size_t>(FCount) + kGrowStep;
  FFieldNo.resize(n, 0);
  FFieldOfs.resize(n, 0);
  FOptions.resize(n, TzylifoOptions{});
  FFields.resize(n, nullptr);
}

int TzylFieldList::Add(TDataSet* ADataSet, TField* AField, TzylifoOptions AValue) {
  return AddEntry(AsFieldListHost(ADataSet), AField, AValue);
}

// The offset is read from the store once and kept, so a list must be built again if the store's
// layout changes. Field pointers are held without ownership, and FPrimaryCount is left to the
// caller.
int TzylFieldList::AddEntry(const TzylFieldListHost* AHost, TField* AField, TzylifoOptions AValue) {
  EnsureRoom();
  size_t i = static_cast<size_t>(FCount);
  FFields[i] = AField;
  FFieldNo[i] = AField->FieldNo();
  FFieldOfs[i] = AHost ? AHost->FieldListStore()->GetFieldDataOffset(AField) : 0;
  FOptions[i] = AValue;
  return FCount++;
}

// Clears first and fills entry by entry, so a throw midway leaves a partial list with a primary
// count of 0. A caller that must keep its old list builds into a new one and swaps.
void TzylFieldList::Build(TDataSet* ADataset, const std::string& AFieldNames,
                          bool AAggregateFieldNaming, const TStrings* AMapping) {
  Clear();
  TzylFieldListHost* table = AsFieldListHost(ADataset);
  for (const std::string& entry : SplitEntries(AFieldNames)) {
    size_t colon = entry.find(':');
    std::string name = entry.substr(0, colon);
    TzylifoOptions opts;
    bool aggregateOrExtract = false;
    if (colon != std::string::npos)
      opts = OptionsOf(ADataset, UpperCase(entry.substr(colon + 1)), aggregateOrExtract);
    // With the default vocabulary "Price:SUM" looks up the field "Price_SUM", while the entry
    // keeps its aggregate options.
    if (aggregateOrExtract && AAggregateFieldNaming)
      name =
          table ? table->FieldListAggregateName(name, opts) : DefaultAggregateFieldName(name, opts);
    // The mapping is applied after the suffix, so its names must be the suffixed ones. An entry
    // with no mapped value is skipped without an error.
    if (AMapping) {
      int idx = AMapping->IndexOfName(name);
      name = idx >= 0 ? AMapping->ValueFromIndex(idx) : std::string();
      if (name.empty()) continue;
    }
    TField* field = ADataset->FieldByName(name);
    if (field->FieldKind() == fkAggregate || !IsSupportedFieldType(field->DataType()))
      throw EDatabaseError(Format(SzylCantIndexOnField, {field->DisplayName()}));
    AddEntry(table, field, opts);
    if (field->FieldKind() == fkCalculated && table) table->FieldListIndexesCalculated();
  }
  // Every entry built from text is primary; entries appended later fall beyond this count.
  FPrimaryCount = FCount;
}

void TzylFieldList::Build(TDataSet* ADataset, const std::string& AFieldNames,
                          bool AAggregateFieldNaming, const std::string& AMapping) {
  // Empty text means no mapping at all. Text such as ";" is not empty but holds no items, so every
  // field would be skipped.
  if (AMapping.empty()) {
    Build(ADataset, AFieldNames, AAggregateFieldNaming, static_cast<const TStrings*>(nullptr));
    return;
  }
  TStringList mapping;
  mapping.SetCaseSensitive(false);
  for (const std::string& item : SplitEntries(AMapping)) mapping.Add(item);
  Build(ADataset, AFieldNames, AAggregateFieldNaming, &mapping);
}

void TzylFieldList::Build(TDataSet* ADataset) {
  Clear();
  const TzylFieldListHost* host = AsFieldListHost(ADataset);
  for (TField* f : ADataset->Fields())
    if (f->FieldKind() == fkData) AddEntry(host, f, {});
  FPrimaryCount = FCount;
}

// Compares pointers, so a field of the same name in another dataset is not found.
int TzylFieldList::IndexOf(const TField* Item) const {
  for (int i = 0; i < FCount; ++i)
    if (FFields[static_cast<size_t>(i)] == Item) return i;
  return -1;
}

TField* TzylFieldList::FindField(const std::string& AFieldName) const {
  for (int i = 0; i < FCount; ++i)
    if (FFields[static_cast<size_t>(i)]->FieldName() == AFieldName)
      return FFields[static_cast<size_t>(i)];
  return nullptr;
}

namespace {
// Entries at and past a list's count hold their defaults (Clear and growth write them,
// only Add fills one), so a list copied over one of the same capacity copies the entries
// below either count and no more: a search refreshes its key list from its index every
// time.
template <typename T>
void CopyEntries(std::vector<T>& ATarget, const std::vector<T>& ASource, size_t AUsed) {
  if (ATarget.size() != ASource.size()) {
    ATarget = ASource;
    return;
  }
  for (size_t i = 0; i < AUsed; ++i) ATarget[i] = ASource[i];
}
}  // namespace

void TzylFieldList::AssignTo(TzylFieldList& AFieldList) const {
  // The larger count is needed to wipe leftovers: copying 2 entries over 5 copies five, and
  // entries 2 to 4 receive the source's defaults.
  const auto used = static_cast<size_t>(std::max(FCount, AFieldList.FCount));
  AFieldList.FCount = FCount;
  AFieldList.FPrimaryCount = FPrimaryCount;
  CopyEntries(AFieldList.FFieldNo, FFieldNo, used);
  CopyEntries(AFieldList.FFieldOfs, FFieldOfs, used);
  CopyEntries(AFieldList.FOptions, FOptions, used);
  CopyEntries(AFieldList.FFields, FFields, used);
  AFieldList.FLocateOptions = FLocateOptions;
}

// Pairs entries by position without checking that the fields match, and only adds options, never
// removes them.
void TzylFieldList::MergeOptionsTo(TzylFieldList& AFieldList) const {
  int n = std::min(FCount, AFieldList.FCount);
  for (int i = 0; i < n; ++i)
    AFieldList.FOptions[static_cast<size_t>(i)] += FOptions[static_cast<size_t>(i)];
}

// Appends the fields not yet listed without raising FPrimaryCount, so they count only in
// comparisons over the full list. "A;B" extended by "B;C" becomes A, B, C with a primary count of
// 2, and B keeps its own options.
void TzylFieldList::DefineAdditionalOrderFields(TDataSet* ADataSet,
                                                const TzylFieldList& AFieldList) {
  const TzylFieldListHost* host = AsFieldListHost(ADataSet);
  for (int i = 0; i < AFieldList.FCount; ++i) {
    TField* f = AFieldList.FFields[static_cast<size_t>(i)];
    if (IndexOf(f) < 0) AddEntry(host, f, AFieldList.FOptions[static_cast<size_t>(i)]);
  }
}

void TzylFieldList::ClearOptions() {
  for (int i = 0; i < FCount; ++i) FOptions[static_cast<size_t>(i)] = {};
}

// Sets the option on exactly the named fields and removes it from the others. Option texts inside
// AFieldNames have no effect, and an unknown name throws before any option changes.
void TzylFieldList::SetOptions(TDataSet* ADataSet, TzylifoOption AOptions,
                               const std::string& AFieldNames) {
  TzylFieldList temp;
  temp.Build(ADataSet, AFieldNames);
  for (int i = 0; i < FCount; ++i) {
    auto& o = FOptions[static_cast<size_t>(i)];
    if (temp.IndexOf(FFields[static_cast<size_t>(i)]) >= 0)
      o.Include(AOptions);
    else
      o.Exclude(AOptions);
  }
}

std::string TzylFieldList::GetAsString(bool AWithOptions) const {
  static const AggregateName kWriteOrder[] = {
      {":MAX", mtifoAggMax},   {":MIN", mtifoAggMin},       {":COUNT", mtifoAggCount},
      {":SUM", mtifoAggSum},   {":STDDEV", mtifoAggStdDev}, {":AVG", mtifoAggAvg},
      {":USR1", mtifoAggUsr1}, {":USR2", mtifoAggUsr2},     {":USR3", mtifoAggUsr3}};
  std::string out;
  for (int i = 0; i < FCount; ++i) {
    if (i > 0) out += ';';
    out += FFields[static_cast<size_t>(i)]->FieldName();
    if (!AWithOptions) continue;
    TzylifoOptions o = FOptions[static_cast<size_t>(i)];
    if (o.Contains(mtifoAggregate)) {
      // One aggregate name is written per entry, and comparison options beside it are left out of
      // the text.
      for (const auto& a : kWriteOrder)
        if (o.Contains(a.option)) {
          out += a.name;
          break;
        }
    } else if (o.Contains(mtifoExtract)) {
      out += ':';
      if (o.Contains(mtifoAsDate))
        out += "DATE";
      else if (o.Contains(mtifoAsTime))
        out += "TIME";
      else if (o.Contains(mtifoAsDateTime))
        out += "DATETIME";
      if (o.Contains(mtifoIgnoreNull)) out += ":N";
    } else {
      // Letters come out in table order, so "City:CN" is written back as "City:NC".
      std::string letters;
      for (const auto& l : kLetters)
        if (o.Contains(l.option)) letters += l.letter;
      if (!letters.empty()) out += ':' + letters;
    }
  }
  return out;
}

// A prefix test, not a symmetric one: this list may be longer than AList, and an empty AList
// matches. Of the options only case-insensitivity is compared, and only when ASameCase is set.
bool TzylFieldList::IsEqualTo(const TzylFieldList& AList, bool ASameCase, bool AOnlyPrimary) const {
  int n = AOnlyPrimary ? AList.FPrimaryCount : AList.FCount;
  if (FCount < n) return false;
  for (int i = 0; i < n; ++i) {
    size_t k = static_cast<size_t>(i);
    if (FFields[k] != AList.FFields[k]) return false;
    if (ASameCase && FOptions[k].Contains(mtifoCaseInsensitive) !=
                         AList.FOptions[k].Contains(mtifoCaseInsensitive))
      return false;
  }
  return true;
}

bool TzylFieldList::StartsWith(const TzylFieldList& AList, bool ASameCase,
                               bool AOnlyPrimary) const {
  int n = AOnlyPrimary ? AList.FPrimaryCount : AList.FCount;
  // IsEqualTo would accept an empty list as a prefix, so that case is refused here.
  if (n == 0) return false;
  return IsEqualTo(AList, ASameCase, AOnlyPrimary);
}

bool TzylFieldList::SameEntries(const TzylFieldList& AList) const {
  // Only the first FCount entries are compared, since the arrays may differ in room. The count
  // test must stay first in the condition below, as it ensures the other list has that many
  // entries.
  auto same = [n = static_cast<size_t>(FCount)](const auto& a, const auto& b) {
    return std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(n), b.begin());
  };
  return FCount == AList.FCount && FPrimaryCount == AList.FPrimaryCount &&
         same(FFields, AList.FFields) && same(FFieldNo, AList.FFieldNo) &&
         same(FFieldOfs, AList.FFieldOfs) && same(FOptions, AList.FOptions);
}
