/*
 * Keeps a list of strings with attached object pointers and converts it to and from delimited and
 * line-based text. The base class builds searching, name/value editing and parsing on a few
 * virtual primitives; the vector-backed class supplies these and adds sorted order and change
 * events. Its edits check their arguments first, then run Changing, the modification and Changed,
 * so a rejected call fires no event. Bulk operations hold an update guard, which silences the
 * events of the single edits and leaves one pair for the whole bracket.
 */
#include "rtl/StringList.h"

#include <algorithm>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

// The unsigned cast keeps bytes from 0x80 up, such as UTF-8 sequences, from counting as blanks
// where char is signed.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

// ---- TStrings

void TStrings::IndexError(int i) {
  throw EStringListError(Format("List index out of bounds (%d)", {i}));
}

int TStrings::CompareStrings(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? CompareStr(a, b) : CompareText(a, b);
}

int TStrings::AddObject(const std::string& s, void* obj) {
  const int i = Count();
  InsertObject(i, s, obj);
  return i;
}

void TStrings::AddStrings(const TStrings& source) {
  TStringsUpdateGuard guard(*this);
  for (int i = 0; i < source.Count(); ++i) AddObject(source.Strings(i), source.Objects(i));
}

void TStrings::Assign(const TStrings& source) {
  // Clear would otherwise empty the source before it is copied.
  if (&source == this) return;
  TStringsUpdateGuard guard(*this);
  Clear();
  FNameValueSeparator = source.FNameValueSeparator;
  FDelimiter = source.FDelimiter;
  FQuoteChar = source.FQuoteChar;
  FStrictDelimiter = source.FStrictDelimiter;
  FLineBreak = source.FLineBreak;
  // Goes through the virtual AddObject, so a sorted target places the items by its own order and
  // duplicate rule.
  AddStrings(source);
}

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Strings(i), s) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string s = Strings(i);
    // The view borrows from s, which must stay alive through the comparison.
    const std::string_view view = s;
    // The first separator ends the name: "a=b=c" has the name "a" and the value "b=c". Items
    // without a separator never match.
    const size_t sep = view.find(FNameValueSeparator);
    if (sep != std::string::npos && CompareStrings(view.substr(0, sep), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const void* obj) const {
  for (int i = 0; i < Count(); ++i)
    if (Objects(i) == obj) return i;
  return -1;
}

std::string TStrings::Names(int i) const {
  const std::string s = Strings(i);
  const size_t sep = s.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(0, sep);
}

std::string TStrings::ValueFromIndex(int i) const {
  const std::string s = Strings(i);
  const size_t sep = s.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : s.substr(sep + 1);
}

std::string TStrings::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStrings::SetValues(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string item = std::string(name) + FNameValueSeparator + std::string(value);
  if (i >= 0)
    SetStrings(i, item);
  else
    Add(item);
}

// Writes text that ParseDelimited can split again under the same settings. With ',' and '"', not
// strict, the items a b and c"d become "a b","c""d".
std::string TStrings::Delimited(char delimiter, char quote, bool strict) const {
  // Empty output would parse back as no items at all, so a single empty item needs visible quotes.
  if (Count() == 1 && Strings(0).empty()) return std::string(2, quote);
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out += delimiter;
    const std::string s = Strings(i);
    const bool quoted = std::any_of(s.begin(), s.end(), [&](char c) {
      return c == delimiter || c == quote || (!strict && IsBlank(c));
    });
    if (!quoted) {
      out += s;
      continue;
    }
    out += quote;
    for (char c : s) {
      if (c == quote) out += quote;
      out += c;
    }
    out += quote;
  }
  return out;
}

// Each pass reads one item, then at most one delimiter. Not strict, a, "b ""c""" d gives three
// items: a, then b "c", then d, since a blank separates items as well as a comma does.
void TStrings::ParseDelimited(std::string_view text, char delimiter, char quote, bool strict) {
  TStringsUpdateGuard guard(*this);
  Clear();
  size_t p = 0;
  const size_t n = text.size();
  auto skipBlanks = [&] {
    if (!strict)
      while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (text[p] == quote) {
      // An unclosed quote runs to the end of the text.
      for (++p; p < n; ++p) {
        if (text[p] != quote) {
          item += text[p];
        } else if (p + 1 < n && text[p + 1] == quote) {
          item += quote;
          ++p;
        } else {
          ++p;
          break;
        }
      }
    } else {
      const size_t start = p;
      while (p < n && text[p] != delimiter && (strict || !IsBlank(text[p]))) ++p;
      item.assign(text.substr(start, p - start));
    }
    Add(item);
    skipBlanks();
    if (p < n && text[p] == delimiter) {
      ++p;
      skipBlanks();
      // The loop ends at p == n, so the empty item after a last delimiter has to be added here:
      // "a," gives "a" and "".
      if (p == n) Add(std::string());
    }
  }
}

std::string TStrings::DelimitedText() const {
  return Delimited(FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::SetDelimitedText(std::string_view text) {
  ParseDelimited(text, FDelimiter, FQuoteChar, FStrictDelimiter);
}

std::string TStrings::CommaText() const {
  return Delimited(',', '"', false);
}

void TStrings::SetCommaText(std::string_view text) {
  ParseDelimited(text, ',', '"', false);
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) out += Strings(i) + FLineBreak;
  return out;
}

void TStrings::SetText(std::string_view text) {
  TStringsUpdateGuard guard(*this);
  Clear();
  size_t p = 0;
  while (p < text.size()) {
    const size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    Add(std::string(text.substr(start, p - start)));
    // Steps over "\r\n" as one break, so "a\r\n\nb\n" gives "a", "" and "b".
    if (p < text.size())
      p += (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ? 2 : 1;
  }
}

void TStrings::BeginUpdate() {
  // Must come before the increment: Changing fires only while the count is still 0.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // An unmatched call is ignored, which keeps the count from going negative.
  if (FUpdateCount == 0) return;
  // The count drops to 0 first, so that Changed is able to fire.
  if (--FUpdateCount == 0) SetUpdateState(false);
}

// ---- TStringList

const TStringList::TItem& TStringList::Item(int i) const {
  if (i < 0 || i >= Count()) IndexError(i);
  return FItems[static_cast<size_t>(i)];
}

TStringList::TItem& TStringList::Item(int i) {
  if (i < 0 || i >= Count()) IndexError(i);
  return FItems[static_cast<size_t>(i)];
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && FOnChanging) FOnChanging(*this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && FOnChange) FOnChange(*this);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::SetStrings(int i, const std::string& s) {
  // New text in place could break the order that Find's binary search depends on.
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  TItem& item = Item(i);
  Changing();
  item.Text = s;
  Changed();
}

// Allowed in a sorted list too, because objects play no part in the order.
void TStringList::SetObjects(int i, void* obj) {
  TItem& item = Item(i);
  Changing();
  item.Object = obj;
  Changed();
}

void TStringList::InsertObject(int i, const std::string& s, void* obj) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  // i == Count() is valid and appends.
  if (i < 0 || i > Count()) IndexError(i);
  Changing();
  FItems.insert(FItems.begin() + i, TItem{s, obj});
  Changed();
}

void TStringList::Delete(int i) {
  Item(i);  // range check
  Changing();
  FItems.erase(FItems.begin() + i);
  Changed();
}

void TStringList::Clear() {
  if (FItems.empty()) return;
  Changing();
  FItems.clear();
  Changed();
}

// A sorted list inserts into FItems directly, since InsertObject refuses sorted lists. Find sets i
// even when s is absent, so it serves as the insertion point; under dupAccept the new item lands
// before its equals.
int TStringList::AddObject(const std::string& s, void* obj) {
  if (!FSorted) return TStrings::AddObject(s, obj);
  int i;
  if (Find(s, i)) {
    // The passed obj is dropped here; the existing item keeps its own.
    if (FDuplicates == dupIgnore) return i;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  Changing();
  FItems.insert(FItems.begin() + i, TItem{s, obj});
  Changed();
  return i;
}

int TStringList::IndexOf(std::string_view s) const {
  if (!FSorted) return TStrings::IndexOf(s);
  int i;
  return Find(s, i) ? i : -1;
}

// Needs items ordered by the current CompareStrings. In "a", "c", "c", searching "c" gives true
// with index 1, and "b" gives false with index 1.
bool TStringList::Find(std::string_view s, int& index) const {
  const auto it = std::lower_bound(FItems.begin(), FItems.end(), s,
                                   [this](const TItem& item, std::string_view key) {
                                     return CompareStrings(item.Text, key) < 0;
                                   });
  index = static_cast<int>(it - FItems.begin());
  return it != FItems.end() && CompareStrings(it->Text, s) == 0;
}

// Items that compare equal keep their relative order: ignoring case, "b", "A", "a" becomes "A",
// "a", "b". The events fire even when nothing moves.
void TStringList::Sort() {
  Changing();
  std::stable_sort(FItems.begin(), FItems.end(), [this](const TItem& a, const TItem& b) {
    return CompareStrings(a.Text, b.Text) < 0;
  });
  Changed();
}

// Sorts only on the switch from unsorted to sorted; duplicates already present stay, whatever
// FDuplicates says. Switching off leaves the items in their current order.
void TStringList::SetSorted(bool v) {
  if (v && !FSorted) Sort();
  FSorted = v;
}

void TStringList::SetCaseSensitive(bool v) {
  if (v == CaseSensitive()) return;
  TStrings::SetCaseSensitive(v);
  // The setting changes what CompareStrings returns, so a sorted list must be reordered under the
  // new rule before Find can be used again.
  if (FSorted) Sort();
}
