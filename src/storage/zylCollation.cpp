#include "storage/zylCollation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/sortkey.h>
#include <unicode/stringpiece.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "storage/zylAsciiSortKeys.h"
#include "storage/zylStoreErrors.h"

namespace {

[[noreturn]] void InvalidLocale() {
  throw EMemTableInvalidLocale(SzylInvalidLocale);
}

std::string DefaultLocaleName() {
  std::string name = uloc_getDefault();
  // The POSIX locale's collation is plain code-point order; a user's default
  // locale is a language, so it stands for American English here.
  if (name.empty() || name == "c" || name == "C" || name.rfind("en_US_POSIX", 0) == 0)
    return "en_US";
  return name;
}

icu::Collator* MakeCollator(int32_t localeID, unsigned flags) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale(zylLocaleName(localeID).c_str());
  std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !coll) InvalidLocale();
  icu::Collator::ECollationStrength strength = icu::Collator::TERTIARY;
  if (flags & zylCollIgnoreNonSpace)
    strength = icu::Collator::PRIMARY;
  else if (flags & (zylCollIgnoreCase | zylCollIgnoreKanaType | zylCollIgnoreWidth))
    strength = icu::Collator::SECONDARY;
  coll->setStrength(strength);
  if (strength != icu::Collator::TERTIARY && !(flags & zylCollIgnoreCase))
    coll->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
  if (flags & zylCollIgnoreSymbols)
    coll->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, status);
  if (U_FAILURE(status)) InvalidLocale();
  return coll.release();
}

// The collators and tables a thread asked for last, by locale and flags, most recent
// first: a thread that alternates between a few of them (a table with several text
// indexes) finds each without taking the process-wide lock.
template <typename T>
struct TRecentPerCollator {
  struct TEntry {
    int32_t Locale = 0;
    unsigned Flags = ~0u;
    const T* Item = nullptr;
    uint32_t Asked = 0;  // requests met while Item was still none
  };
  std::array<TEntry, 4> Entries;
  // The entry of (locale, flags), moved to the front; a new one takes the oldest's place.
  TEntry& Find(int32_t locale, unsigned flags) {
    size_t i = 0;
    while (i < Entries.size() && (Entries[i].Locale != locale || Entries[i].Flags != flags)) ++i;
    if (i == Entries.size()) {
      i = Entries.size() - 1;
      Entries[i] = {locale, flags, nullptr, 0};
    }
    std::rotate(Entries.begin(), Entries.begin() + static_cast<ptrdiff_t>(i),
                Entries.begin() + static_cast<ptrdiff_t>(i) + 1);
    return Entries[0];
  }
};

// The process-wide item of (locale, flags), made by make() (a std::unique_ptr<T>) on first
// use and kept for the life of the process.
template <typename T, typename F>
const T* SharedPerCollator(int32_t localeID, unsigned flags, F&& make) {
  static std::mutex mutex;
  static std::map<std::pair<int32_t, unsigned>, std::unique_ptr<T>> cache;
  std::lock_guard<std::mutex> guard(mutex);
  auto& slot = cache[{localeID, flags}];
  if (!slot) slot = make();
  return slot.get();
}

const icu::Collator* GetCollator(int32_t localeID, unsigned flags) {
  thread_local TRecentPerCollator<icu::Collator> recent;
  auto& entry = recent.Find(localeID, flags);
  if (!entry.Item)
    entry.Item = SharedPerCollator<icu::Collator>(localeID, flags, [&] {
      return std::unique_ptr<icu::Collator>(MakeCollator(localeID, flags));
    });
  return entry.Item;
}

// The ASCII key tables of a collator, once this thread has asked it for enough keys, kept
// as long as the collator; none before.
const TzylAsciiSortKeys* GetAsciiKeys(int32_t localeID, unsigned flags, const icu::Collator& coll) {
  thread_local TRecentPerCollator<TzylAsciiSortKeys> recent;
  auto& entry = recent.Find(localeID, flags);
  if (!entry.Item && ++entry.Asked >= zylKeysBeforeAsciiTables)
    entry.Item = SharedPerCollator<TzylAsciiSortKeys>(
        localeID, flags, [&] { return std::make_unique<TzylAsciiSortKeys>(coll); });
  return entry.Item;
}

int Sign(UCollationResult r) {
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// Calls AWellFormed(start, end) for each run of well-formed text and AIllFormed(start, end)
// for each ill-formed sequence, in text order.
template <typename W, typename I>
void WalkUtf8(std::string_view s, W&& AWellFormed, I&& AIllFormed) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t run = 0;
  for (int32_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= 0) continue;
    if (start > run) AWellFormed(run, start);
    AIllFormed(start, i);
    run = i;
  }
  if (n > run) AWellFormed(run, n);
}

// The collators read every ill-formed sequence as U+FFFD, so texts differing only there would
// compare equal. Such texts are ordered further by their ill-formed code units, in text
// order: a total order, equal only when those units are equal too.
std::string IllFormedUnits(std::string_view s) {
  return zylIllFormedUtf8Units(s);
}

std::u16string IllFormedUnits(std::u16string_view s) {
  std::u16string out;
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    int32_t start = i;
    UChar32 c;
    U16_NEXT(s.data(), i, n, c);
    if (U_IS_SURROGATE(c)) out.push_back(s[static_cast<size_t>(start)]);
  }
  return out;
}

int TieBreak(std::string_view a, std::string_view b) {
  if (zylIsWellFormedUtf8(a) && zylIsWellFormedUtf8(b)) return 0;
  int r = IllFormedUnits(a).compare(IllFormedUnits(b));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int TieBreak(std::u16string_view a, std::u16string_view b) {
  int r = IllFormedUnits(a).compare(IllFormedUnits(b));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

bool zylIsWellFormedUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string zylIllFormedUtf8Units(std::string_view s) {
  if (zylIsWellFormedUtf8(s)) return {};
  std::string out;
  WalkUtf8(
      s, [](int32_t, int32_t) {},
      [&](int32_t a, int32_t b) {
        out.append(s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
      });
  return out;
}

std::string zylEscapeIllFormedUtf8(std::string_view s) {
  std::string out;
  WalkUtf8(
      s,
      [&](int32_t a, int32_t b) {
        out.append(s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
      },
      [&](int32_t a, int32_t b) {
        for (int32_t i = a; i < b; ++i) {
          UChar32 c = zylIllFormedEscapeBase + static_cast<uint8_t>(s[static_cast<size_t>(i)]);
          char buf[4];
          int32_t len = 0;
          U8_APPEND_UNSAFE(buf, len, c);
          out.append(buf, static_cast<size_t>(len));
        }
      });
  return out;
}

std::string zylLocaleName(int32_t localeID) {
  if (localeID == 1024 || localeID == 2048 || localeID == 0) return DefaultLocaleName();
  if (localeID == 0x7F) return "";  // the invariant locale
  char buf[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uloc_getLocaleForLCID(static_cast<uint32_t>(localeID), buf, sizeof buf, &status);
  if (U_FAILURE(status) || n <= 0) InvalidLocale();
  return std::string(buf, static_cast<size_t>(n));
}

int zylCompareLocaleUtf8(int32_t localeID, unsigned flags, std::string_view a, std::string_view b) {
  const icu::Collator* coll = GetCollator(localeID, flags);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r =
      coll->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) InvalidLocale();
  return r != UCOL_EQUAL ? Sign(r) : TieBreak(a, b);
}

int zylCompareLocaleUtf16(int32_t localeID, unsigned flags, std::u16string_view a,
                          std::u16string_view b) {
  const icu::Collator* coll = GetCollator(localeID, flags);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = coll->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                     static_cast<int32_t>(b.size()), status);
  if (U_FAILURE(status)) InvalidLocale();
  return r != UCOL_EQUAL ? Sign(r) : TieBreak(a, b);
}

namespace {

// The collator's sort key of UTF-16 text into key (grown as needed).
void SortKeyUtf16(const icu::Collator& coll, const char16_t* text, int32_t length,
                  std::string& key) {
  if (key.size() < 64) key.resize(64);
  auto* dest = reinterpret_cast<uint8_t*>(key.data());
  int32_t n = coll.getSortKey(text, length, dest, static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(n));
    n = coll.getSortKey(text, length, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  key.resize(n > 0 ? static_cast<size_t>(n) : 0);
}

// ASCII text as UTF-16 in buf, which is kept between calls; false when the text holds a
// byte above 0x7F.
bool WidenAscii(std::string_view text, std::u16string& buf) {
  buf.resize(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t any = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    any |= p[i];
    buf[i] = p[i];
  }
  return any < 0x80;
}

}  // namespace

void zylLocaleSortKeyUtf8(int32_t localeID, unsigned flags, std::string_view text, std::string& key,
                          size_t maxBytes) {
  const icu::Collator* coll = GetCollator(localeID, flags);
  // Most texts are ASCII: their keys are laid out from tables where the collator allows,
  // else they are widened into a buffer kept with the thread; they hold no ill-formed units.
  const TzylAsciiSortKeys* ascii = GetAsciiKeys(localeID, flags, *coll);
  if (ascii && ascii->Usable() && ascii->Key(text, key, maxBytes)) return;
  thread_local std::u16string wide;
  if (text.size() <= 256 && WidenAscii(text, wide)) {
    SortKeyUtf16(*coll, wide.data(), static_cast<int32_t>(wide.size()), key);
    return;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  SortKeyUtf16(*coll, u.getBuffer(), u.length(), key);
  // The ill-formed units follow the key's terminating zero, which no key byte before it
  // equals: keys then order as the comparison above does.
  std::string illFormed = IllFormedUnits(text);
  if (illFormed.empty()) return;
  if (key.empty() || key.back() != '\0') key.push_back('\0');
  key += illFormed;
}
