#include <gtest/gtest.h>
#include <unicode/coll.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storage/zylAsciiSortKeys.h"
#include "storage/zylCollation.h"

namespace {

std::string CollatorKey(const icu::Collator& coll, const std::string& text) {
  std::u16string wide(text.begin(), text.end());
  std::vector<uint8_t> key(4096);
  int32_t n = coll.getSortKey(wide.data(), static_cast<int32_t>(wide.size()), key.data(),
                              static_cast<int32_t>(key.size()));
  return std::string(reinterpret_cast<const char*>(key.data()), static_cast<size_t>(n));
}

struct TCollatorCase {
  const char* Locale;
  icu::Collator::ECollationStrength Strength;
  bool CaseLevel;
  bool Usable;  // whether the tables serve this collator
};

std::unique_ptr<icu::Collator> Make(const TCollatorCase& c) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(c.Locale, status));
  EXPECT_TRUE(U_SUCCESS(status));
  coll->setStrength(c.Strength);
  if (c.CaseLevel) coll->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
  return coll;
}

// Every key the tables give is the collator's own key: every text of one and two
// characters (controls and DEL included, which must go to the collator), all of three
// printable characters where stated, and long texts of all characters or a few.
TEST(AsciiSortKeys, KeysAreTheCollatorsKeys) {
  using enum icu::Collator::ECollationStrength;
  const TCollatorCase cases[] = {
      {"en_US", TERTIARY, false, true},
      {"en_US", SECONDARY, false, true},
      {"en_US", PRIMARY, false, true},
      {"", TERTIARY, false, true},
      {"de_DE", TERTIARY, false, true},
      {"fr_CA", SECONDARY, false, true},
      {"sv_SE", TERTIARY, false, true},
      {"tr_TR", TERTIARY, false, true},
      {"ja_JP", TERTIARY, false, true},
      {"lt_LT", PRIMARY, false, true},
      {"en_US", SECONDARY, true, false},  // a case level
      {"cs_CZ", TERTIARY, false, false},  // "ch" is a letter of its own
      {"da_DK", TERTIARY, false, false},
      {"hu_HU", SECONDARY, false, false},
      {"es__TRADITIONAL", TERTIARY, false, false},
  };
  for (const TCollatorCase& c : cases) {
    SCOPED_TRACE(std::string(c.Locale) + " strength " + std::to_string(c.Strength));
    std::unique_ptr<icu::Collator> coll = Make(c);
    TzylAsciiSortKeys keys(*coll);
    ASSERT_EQ(keys.Usable(), c.Usable);
    if (!keys.Usable()) continue;
    int mismatches = 0;
    std::string mine;
    auto check = [&](const std::string& text) {
      if (keys.Key(text, mine) && mine != CollatorKey(*coll, text) && ++mismatches <= 5)
        ADD_FAILURE() << "text " << ::testing::PrintToString(text);
    };
    const bool triples = c.Locale == std::string("en_US") && c.Strength != PRIMARY;
    for (int a = 1; a < 128; ++a) {
      check(std::string(1, static_cast<char>(a)));
      for (int b = 1; b < 128; ++b) {
        check({static_cast<char>(a), static_cast<char>(b)});
        if (triples)
          for (int d = 0x20; d < 0x7F; ++d)
            check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(d)});
      }
    }
    std::mt19937 rnd(7);
    for (int i = 0; i < 3000; ++i) {
      size_t length = 1 + rnd() % (TzylAsciiSortKeys::cMaxLength + 40);
      int alphabet = i % 3 == 0 ? 3 : 95;
      int from = 0x20 + static_cast<int>(rnd() % static_cast<unsigned>(96 - alphabet));
      std::string text;
      for (size_t k = 0; k < length; ++k)
        text.push_back(static_cast<char>(from + static_cast<int>(rnd() % alphabet)));
      check(text);
      // A key cut after some bytes is the whole key's start (all of it when shorter).
      std::string whole, cut;
      if (keys.Key(text, whole)) {
        const size_t at = rnd() % (whole.size() + 2);
        ASSERT_TRUE(keys.Key(text, cut, at));
        EXPECT_EQ(cut, whole.substr(0, at)) << ::testing::PrintToString(text) << " cut at " << at;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// What the tables do not serve goes to the collator: empty and over-long texts, controls,
// bytes above 0x7F.
TEST(AsciiSortKeys, OtherTextsAreRefused) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance("en_US", status));
  TzylAsciiSortKeys keys(*coll);
  ASSERT_TRUE(keys.Usable());
  std::string key;
  const std::string refused[] = {"", std::string(TzylAsciiSortKeys::cMaxLength + 1, 'a'), "a\tb",
                                 "caf\xC3\xA9", "\x7F"};
  for (const std::string& text : refused) EXPECT_FALSE(keys.Key(text, key)) << text;
  EXPECT_TRUE(keys.Key(std::string(TzylAsciiSortKeys::cMaxLength, 'a'), key));
}

// Through the locale functions, keys order texts as the comparison does, for each set of
// flags (those the tables serve and those they do not), before and after the thread has
// asked for enough keys to have the tables made.
TEST(AsciiSortKeys, LocaleKeysOrderAsTheComparison) {
  const std::string texts[] = {"",     "a",     "A",        "ab",         "aB",        "a b",
                               "a-b",  "ab-",   "String:1", "string:1",   "String:12", "Zeta",
                               "zeta", "co-op", "coop",     "CO OP",      "x\x7F",     "10",
                               "9",    "_",     "~~",       "caf\xC3\xA9"};
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (unsigned flags : {0u, unsigned{zylCollIgnoreCase}, unsigned{zylCollIgnoreNonSpace},
                         unsigned{zylCollIgnoreSymbols}})
    for (bool warm : {false, true}) {
      if (warm)
        for (uint32_t i = 0; i < zylKeysBeforeAsciiTables; ++i) {
          std::string k;
          zylLocaleSortKeyUtf8(1033, flags, "warm", k);
        }
      for (const std::string& x : texts)
        for (const std::string& y : texts) {
          SCOPED_TRACE(std::to_string(flags) + ": " + ::testing::PrintToString(x) + " vs " +
                       ::testing::PrintToString(y));
          std::string kx, ky;
          zylLocaleSortKeyUtf8(1033, flags, x, kx);
          zylLocaleSortKeyUtf8(1033, flags, y, ky);
          EXPECT_EQ(sign(kx.compare(ky)), zylCompareLocaleUtf8(1033, flags, x, y));
        }
    }
}

}  // namespace
