/*
 * Builds the collation sort keys of short printable ASCII texts from tables instead of asking ICU
 * for each one. The constructor first checks the collator's settings and contractions, then learns
 * each character's weights and the bytes for runs of equal weights from sample keys, and finally
 * compares its own keys with ICU's. If a stage fails, FUsable stays false; Key does not test that
 * flag itself. Key joins the learned pieces level by level and returns false for a text that the
 * tables cannot serve.
 */
#include "storage/zylAsciiSortKeys.h"

#include <unicode/coll.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kLevelSeparator = 0x01;
// As a character's whole secondary level this byte is required for it to be served; as its
// tertiary weight it is stored as 0, which marks the character as part of a run.
constexpr uint8_t kCommonByte = 0x05;
constexpr char16_t kFirstPrintable = 0x20, kLastPrintable = 0x7E;

std::string CollatorKey(const icu::Collator& coll, std::u16string_view text) {
  std::string key(64, '\0');
  const auto length = static_cast<int32_t>(text.size());
  // getSortKey returns the full length needed, closing zero included, even when the buffer is too
  // small. A key of 90 bytes therefore takes a second call with 90; a result of 0 becomes an empty
  // key, which Levels turns into no levels.
  int32_t n = coll.getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()), 64);
  if (n > 64) {
    key.resize(static_cast<size_t>(n));
    n = coll.getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  key.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return key;
}

// A key's levels, without their separators and the closing zero; empty when the key does
// not end in a zero.
std::vector<std::string> Levels(const std::string& key) {
  std::vector<std::string> levels;
  if (key.empty() || key.back() != '\0') return levels;
  levels.emplace_back();
  // The bytes 2A 01 05 01 05 00 give three levels: 2A, 05 and 05. Empty levels are kept, so the
  // count shows how many levels the collator wrote.
  for (size_t i = 0; i + 1 < key.size(); ++i) {
    if (static_cast<uint8_t>(key[i]) == kLevelSeparator)
      levels.emplace_back();
    else
      levels.back().push_back(key[i]);
  }
  return levels;
}

// Settings under which a key has the shape described in the header: the number of levels
// it ends after, or 0.
int LevelsOf(const icu::Collator& coll) {
  // One status serves all the attribute calls and is tested once at the end, because an ICU call
  // given a failed status does nothing.
  UErrorCode status = U_ZERO_ERROR;
  auto off = [&](UColAttribute a, UColAttributeValue want) {
    return coll.getAttribute(a, status) == want;
  };
  if (!off(UCOL_CASE_LEVEL, UCOL_OFF) || !off(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE) ||
      !off(UCOL_NUMERIC_COLLATION, UCOL_OFF) || !off(UCOL_CASE_FIRST, UCOL_OFF) ||
      U_FAILURE(status))
    return 0;
  switch (coll.getStrength()) {
    case icu::Collator::PRIMARY: return 1;
    case icu::Collator::SECONDARY: return 2;
    case icu::Collator::TERTIARY: return 3;
    default: return 0;
  }
}

// True when no contraction or context of the tailoring is all ASCII: only those can match
// inside ASCII text.
bool NoAsciiContractions(const icu::Collator& coll) {
  if (!dynamic_cast<const icu::RuleBasedCollator*>(&coll)) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet contractions;
  ucol_getContractionsAndExpansions(coll.toUCollator(), contractions.toUSet(), nullptr, true,
                                    &status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeSetIterator it(contractions);
  while (it.next()) {
    // An entry that is a range of code points instead of a string is not expected here, so the
    // collator is refused.
    if (!it.isString()) return false;
    const icu::UnicodeString& s = it.getString();
    bool ascii = true;
    for (int32_t i = 0; i < s.length() && ascii; ++i) ascii = s.charAt(i) < 0x80;
    // With a contraction such as "ch", the key of the pair is not the two single keys joined, and
    // the tables could not express it.
    if (ascii) return false;
  }
  return true;
}

}  // namespace

TzylAsciiSortKeys::TzylAsciiSortKeys(const icu::Collator& ACollator) {
  FLevels = LevelsOf(ACollator);
  // The order matters: Learn compares against FLevels, and Verify calls Key, which reads the
  // tables that Learn fills.
  FUsable = FLevels > 0 && NoAsciiContractions(ACollator) && Learn(ACollator) && Verify(ACollator);
}

bool TzylAsciiSortKeys::Learn(const icu::Collator& coll) {
  int common = -1, high = -1;
  for (char16_t c = kFirstPrintable; c <= kLastPrintable; ++c) {
    std::vector<std::string> levels = Levels(CollatorKey(coll, std::u16string(1, c)));
    // A character that does not fit is skipped, not treated as a failure: its Served stays false
    // and Key refuses texts containing it.
    if (static_cast<int>(levels.size()) != FLevels) continue;
    const std::string& p = levels[0];
    if (p.empty() || p.size() > sizeof(TChar::Primary)) continue;
    if (FLevels >= 2 && levels[1] != std::string(1, static_cast<char>(kCommonByte))) continue;
    TChar& ch = FChars[c];
    if (FLevels >= 3) {
      if (levels[2].size() != 1) continue;
      auto t = static_cast<uint8_t>(levels[2][0]);
      // The runs below are learned only at the end of a text and before a higher weight, so a
      // weight under the common one cannot be served.
      if (t < kCommonByte) continue;
      ch.Tertiary = t == kCommonByte ? 0 : t;
    }
    ch.Served = true;
    ch.PrimaryLength = static_cast<uint8_t>(p.size());
    for (size_t i = 0; i < p.size(); ++i) ch.Primary[i] = static_cast<uint8_t>(p[i]);
    if (ch.Tertiary == 0 && common < 0) common = c;
    if (ch.Tertiary != 0 && high < 0) high = c;
  }
  if (common < 0) return false;
  // The runs are read from texts of one common character, and of those followed by one
  // with a higher tertiary weight.
  const TChar& cc = FChars[static_cast<size_t>(common)];
  std::u16string run;
  std::string primaries;
  for (size_t k = 1; k <= cMaxLength; ++k) {
    run.push_back(static_cast<char16_t>(common));
    primaries.append(reinterpret_cast<const char*>(cc.Primary), cc.PrimaryLength);
    std::vector<std::string> levels = Levels(CollatorKey(coll, run));
    // The primaries of a run must be the single ones repeated; a collator that shortens them is
    // refused.
    if (static_cast<int>(levels.size()) != FLevels || levels[0] != primaries) return false;
    // A run's bytes never outnumber its characters by much (Key's buffer relies on it).
    auto fits = [k](const std::string& s) { return s.size() <= k + 8; };
    if (FLevels >= 2 && !fits(levels[1])) return false;
    if (FLevels >= 3 && !fits(levels[2])) return false;
    if (FLevels >= 2) FSecondaryRun[k] = levels[1];
    if (FLevels < 3) continue;
    FTertiaryEndRun[k] = levels[2];
    if (high < 0) continue;
    // A run's bytes can depend on what follows it, so it is also read with a higher-weighted
    // character behind it. That character's own weight is the last byte and is cut off to leave
    // the run alone.
    std::vector<std::string> before = Levels(CollatorKey(coll, run + static_cast<char16_t>(high)));
    if (static_cast<int>(before.size()) != FLevels || before[2].empty() ||
        static_cast<uint8_t>(before[2].back()) != FChars[static_cast<size_t>(high)].Tertiary)
      return false;
    FTertiaryHighRun[k] = before[2].substr(0, before[2].size() - 1);
    if (!fits(FTertiaryHighRun[k])) return false;
  }
  return true;
}

bool TzylAsciiSortKeys::Verify(const icu::Collator& coll) const {
  std::vector<char16_t> served;
  for (char16_t c = kFirstPrintable; c <= kLastPrintable; ++c)
    if (FChars[c].Served) served.push_back(c);
  std::string mine;
  auto same = [&](const std::u16string& text) {
    // Narrowing loses nothing, since served characters lie between kFirstPrintable and
    // kLastPrintable.
    std::string narrow(text.begin(), text.end());
    return Key(narrow, mine) && mine == CollatorKey(coll, text);
  };
  // Every character alone and every pair: the joins of all primaries and weights.
  for (char16_t a : served) {
    if (!same(std::u16string(1, a))) return false;
    for (char16_t b : served)
      if (!same({a, b})) return false;
  }
  // Longer texts of every length, drawn from all characters or from a few (long runs of
  // equal weights), by a fixed sequence.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    // The start value is fixed, so a collator gets the same test texts on each run. The upper bits
    // are used because the low bits of such a generator repeat quickly.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33);
  };
  for (size_t length = 3; length <= cMaxLength; ++length) {
    for (int round = 0; round < 2; ++round) {
      // The second round draws from at most three neighbouring served characters. With 95 served,
      // from lies between 0 and 92, so the window stays inside the list.
      size_t alphabet = round == 0 ? served.size() : std::min<size_t>(served.size(), 3);
      size_t from = next() % (served.size() - alphabet + 1);
      std::u16string text;
      for (size_t i = 0; i < length; ++i) text.push_back(served[from + next() % alphabet]);
      if (!same(text)) return false;
    }
  }
  return true;
}

bool TzylAsciiSortKeys::Key(std::string_view text, std::string& key, size_t maxBytes) const {
  const size_t n = text.size();
  if (n == 0 || n > cMaxLength) return false;
  uint8_t buf[cMaxLength * (sizeof(TChar::Primary) + 2) + 64];
  uint8_t* out = buf;
  auto served = [this](char c) {
    auto b = static_cast<uint8_t>(c);
    return b < 0x80 && FChars[b].Served;
  };
  size_t i = 0;
  for (; i < n && static_cast<size_t>(out - buf) < maxBytes; ++i) {
    if (!served(text[i])) return false;
    const TChar& ch = FChars[static_cast<uint8_t>(text[i])];
    // The whole slot is copied, a fixed size, but out moves only by the bytes in use; the next
    // write covers the rest.
    std::memcpy(out, ch.Primary, sizeof ch.Primary);
    out += ch.PrimaryLength;
  }
  // Enough primaries for the bytes asked: the rest of the text only needs to be served.
  if (static_cast<size_t>(out - buf) >= maxBytes) {
    for (; i < n; ++i)
      if (!served(text[i])) return false;
    // The last primary may have run past maxBytes, so the key is cut to exactly that length.
    key.assign(reinterpret_cast<const char*>(buf), maxBytes);
    return true;
  }
  auto append = [&out](const std::string& s) {
    std::memcpy(out, s.data(), s.size());
    out += s.size();
  };
  if (FLevels >= 2) {
    *out++ = kLevelSeparator;
    // Served characters all have the common secondary weight, so this level depends only on the
    // length of the text.
    append(FSecondaryRun[n]);
  }
  if (FLevels >= 3) {
    *out++ = kLevelSeparator;
    size_t run = 0;
    // Common weights are counted and written as one run when a higher weight or the end comes. If
    // only B is higher, "aBcd" gives the high run of 1, B's weight, then the end run of 2.
    for (char c : text) {
      uint8_t t = FChars[static_cast<uint8_t>(c)].Tertiary;
      if (t == 0) {
        ++run;
        continue;
      }
      if (run) append(FTertiaryHighRun[run]);
      run = 0;
      *out++ = t;
    }
    if (run) append(FTertiaryEndRun[run]);
  }
  *out++ = 0;
  // The primaries may fit while the later levels do not, so the cut is needed here too.
  key.assign(reinterpret_cast<const char*>(buf),
             std::min(static_cast<size_t>(out - buf), maxBytes));
  return true;
}
