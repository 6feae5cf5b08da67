/*
 * Derives the format settings from the locale of the process environment. FromProcessLocale reads
 * that locale and the C locale into TLocaleData, and Keep blanks the texts that carry no
 * information of their own. SettingsFromLocaleData then lays what is left over the invariant
 * settings, translating the strftime patterns through DateTimeFormatFromLocale. Throughout, an
 * empty text or a number of -1 means that the locale says nothing and the default stays. The
 * global FormatSettings at the end is filled this way during static initialization.
 */
#include "rtl/LocaleSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <memory>

using namespace zyl;

namespace {

// Bytes of multibyte UTF-8 characters do not count as letters, whatever the locale.
bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Replaces the composite conversions by their parts so that one pass can map the rest.
std::string ExpandComposites(const std::string& strf) {
  std::string out;
  for (size_t i = 0; i < strf.size(); ++i) {
    if (strf[i] != '%' || i + 1 >= strf.size()) {
      out += strf[i];
      continue;
    }
    switch (strf[++i]) {
      case 'D': out += "%m/%d/%y"; break;
      case 'F': out += "%Y-%m-%d"; break;
      case 'T': out += "%H:%M:%S"; break;
      case 'R': out += "%H:%M"; break;
      case 'r': out += "%I:%M:%S %p"; break;
      // Both characters are copied together so that the second "%" of "%%" is not taken for the
      // start of another conversion.
      default: out += '%', out += strf[i];
    }
  }
  return out;
}

// The caller tells specifiers from literal text by the first character of the result: a letter
// means a specifier. A null result makes it give up the whole pattern.
const char* MapConversion(char c) {
  switch (c) {
    case 'd': return "dd";
    case 'e': return "d";
    case 'm': return "MM";
    case 'y': return "yy";
    case 'Y': return "yyyy";
    case 'b':
    case 'h': return "MMM";
    case 'B': return "MMMM";
    case 'a': return "ddd";
    case 'A': return "dddd";
    case 'H':
    // Both clocks map to "hh", so only the "AMPM" that comes from %p tells a 12-hour pattern
    // apart. Minutes are "nn" because "MM" is the month.
    case 'I': return "hh";
    case 'k':
    case 'l': return "h";
    case 'M': return "nn";
    case 'S': return "ss";
    case 'p':
    case 'P': return "AMPM";
    case 'n':
    case 't': return " ";
    case '%': return "%";
    default: return nullptr;
  }
}

// Literal text between conversions: the separator becomes "/" or ":", anything that
// FormatDateTime would read as a specifier is quoted.
void AppendLiteral(std::string& out, const std::string& lit, bool isDate, char& separator) {
  if (lit.empty()) return;
  char c = lit[0];
  // The two bounds keep out bytes above ASCII whether char is signed or not.
  bool punct = lit.size() == 1 && c > ' ' && c < 0x7F && !IsAsciiLetter(c) &&
               (c < '0' || c > '9') && c != '"' && c != '\'';
  // The first single punctuation mark becomes the separator, and later only the same mark is
  // treated so. "%d.%m.%Y" gives "dd/MM/yyyy" with '.', while "%d.%m-%Y" keeps its dash as plain
  // text: "dd/MM-yyyy".
  if (punct && (separator == 0 || separator == c)) {
    separator = c;
    out += isDate ? '/' : ':';
    return;
  }
  bool quote = false;
  for (char ch : lit) quote |= IsAsciiLetter(ch) || ch == '/' || ch == ':' || ch == '"';
  if (!quote) {
    out += lit;
  } else if (lit.find('\'') == std::string::npos) {
    out += "'" + lit + "'";
  } else if (lit.find('"') == std::string::npos) {
    out += "\"" + lit + "\"";
  }
}

// ---- reading the process locale

struct TLocaleDeleter {
  // unique_ptr does not call its deleter for null, so a failed newlocale never reaches freelocale.
  void operator()(locale_t loc) const { freelocale(loc); }
};
using TLocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, TLocaleDeleter>;

// Makes loc the calling thread's locale for localeconv, restoring the former one.
class TThreadLocaleScope {
 public:
  explicit TThreadLocaleScope(locale_t loc) : FOld(uselocale(loc)) {}
  ~TThreadLocaleScope() { uselocale(FOld); }
  TThreadLocaleScope(const TThreadLocaleScope&) = delete;
  TThreadLocaleScope& operator=(const TThreadLocaleScope&) = delete;

 private:
  locale_t FOld;
};

// CHAR_MAX is how lconv marks a value the locale leaves unspecified; -1 fails the range checks in
// SettingsFromLocaleData.
int LconvNumber(char c) {
  return c == CHAR_MAX ? -1 : c;
}

TLocaleData ReadLocaleData(locale_t loc) {
  TLocaleData d;
  {
    TThreadLocaleScope scope(loc);
    // localeconv returns storage that a later call may overwrite, so the values are copied while
    // the scope is active. The nl_langinfo_l calls below name their locale and need no scope.
    const lconv* lc = localeconv();
    d.DecimalPoint = lc->decimal_point;
    d.ThousandsSep = lc->thousands_sep;
    d.CurrencySymbol = lc->currency_symbol;
    d.FracDigits = LconvNumber(lc->frac_digits);
    d.CsPrecedes = LconvNumber(lc->p_cs_precedes);
    d.SepBySpace = LconvNumber(lc->p_sep_by_space);
    d.NCsPrecedes = LconvNumber(lc->n_cs_precedes);
    d.NSepBySpace = LconvNumber(lc->n_sep_by_space);
    d.NSignPosn = LconvNumber(lc->n_sign_posn);
  }
  d.DateFormat = nl_langinfo_l(D_FMT, loc);
  d.TimeFormat = nl_langinfo_l(T_FMT, loc);
  d.AmString = nl_langinfo_l(AM_STR, loc);
  d.PmString = nl_langinfo_l(PM_STR, loc);
  for (int i = 0; i < 12; ++i) {
    d.MonthNames[i] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
    d.AbMonthNames[i] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), loc);
  }
  for (int i = 0; i < 7; ++i) {
    // DAY_1 is Sunday, so index 0 of both day arrays is Sunday.
    d.DayNames[i] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), loc);
    d.AbDayNames[i] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), loc);
  }
  return d;
}

// Keeps a text only when the locale really says it: not what the C locale says anyway,
// and readable as UTF-8.
void Keep(std::string& text, const std::string& cText, bool utf8) {
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  // Clearing hands the field back to the default. In a Latin-1 locale "März" is cleared while
  // "Mai" is kept.
  if (text == cText || (!utf8 && !ascii)) text.clear();
}

}  // namespace

// An empty result means that the pattern could not be translated. The separator may already be set
// by then, so callers must test the text before they use it.
std::string zyl::DateTimeFormatFromLocale(const std::string& strf, bool isDate, char& separator) {
  separator = 0;
  std::string expanded = ExpandComposites(strf);
  std::string out, literal;
  for (size_t i = 0; i < expanded.size(); ++i) {
    if (expanded[i] != '%') {
      literal += expanded[i];
      continue;
    }
    // The E and O modifiers ask for alternative eras or digits; they are skipped, so "%Ey" reads
    // as "%y".
    if (i + 1 < expanded.size() && (expanded[i + 1] == 'E' || expanded[i + 1] == 'O')) ++i;
    const char* mapped = i + 1 < expanded.size() ? MapConversion(expanded[++i]) : nullptr;
    if (!mapped) return {};
    if (IsAsciiLetter(mapped[0])) {
      AppendLiteral(out, literal, isDate, separator);
      literal.clear();
      out += mapped;
    } else {
      // A blank or percent sign joins the surrounding text, so that AppendLiteral judges and
      // quotes the whole run as one piece.
      literal += mapped;
    }
  }
  AppendLiteral(out, literal, isDate, separator);
  return out;
}

TFormatSettings zyl::SettingsFromLocaleData(const TLocaleData& data) {
  TFormatSettings fs = TFormatSettings::Invariant();
  if (data.DecimalPoint.size() == 1) fs.DecimalSeparator = data.DecimalPoint[0];
  // Separators longer than a byte are the no-break spaces of some locales.
  if (!data.ThousandsSep.empty())
    fs.ThousandSeparator = data.ThousandsSep.size() == 1 ? data.ThousandsSep[0] : ' ';
  // Grouped digits would be ambiguous if both were the same character. That can also happen when
  // only one of the two comes from the locale.
  if (fs.ThousandSeparator == fs.DecimalSeparator)
    fs.ThousandSeparator = fs.DecimalSeparator == ',' ? '.' : ',';
  if (fs.DecimalSeparator == ',') fs.ListSeparator = ';';

  if (!data.CurrencySymbol.empty()) fs.CurrencyString = data.CurrencySymbol;
  if (data.FracDigits >= 0 && data.FracDigits <= 18) fs.CurrencyDecimals = data.FracDigits;
  if (data.CsPrecedes >= 0 && data.SepBySpace >= 0)
    fs.CurrencyFormat = (data.CsPrecedes ? 0 : 1) + (data.SepBySpace ? 2 : 0);
  // The sign position indexes the table, so it must lie in 0 to 4. Any nonzero spacing value
  // selects the row with a space: a symbol that follows, with a space and sign position 1, picks
  // 8.
  if (data.NCsPrecedes >= 0 && data.NSepBySpace >= 0 && data.NSignPosn >= 0 &&
      data.NSignPosn <= 4) {
    // Rows: [precedes][space]; columns: sign position 0..4.
    static constexpr uint8_t kNeg[2][2][5] = {{{4, 5, 7, 6, 7}, {15, 8, 10, 13, 10}},
                                              {{0, 1, 3, 1, 2}, {14, 9, 11, 9, 12}}};
    fs.NegCurrFormat = kNeg[data.NCsPrecedes ? 1 : 0][data.NSepBySpace ? 1 : 0][data.NSignPosn];
  }

  char sep = 0;
  std::string date = DateTimeFormatFromLocale(data.DateFormat, true, sep);
  // Format and separator are taken over together, since the pattern's "/" stands for that very
  // separator.
  if (!date.empty()) {
    fs.ShortDateFormat = date;
    if (sep) fs.DateSeparator = sep;
  }
  std::string time = DateTimeFormatFromLocale(data.TimeFormat, false, sep);
  if (!time.empty()) {
    fs.LongTimeFormat = time;
    if (sep) fs.TimeSeparator = sep;
    // The short form is the long one without its seconds: ":ss", or "ss" with the
    // literal that follows it (a unit such as a seconds sign).
    size_t s = time.find("ss");
    if (s != std::string::npos) {
      size_t from = s, to = s + 2;
      // AppendLiteral has already turned the locale's own separator into ':', so this also works
      // for "%H.%M.%S". "hh:nn:ss AMPM" becomes "hh:nn AMPM".
      if (s > 0 && time[s - 1] == ':') {
        --from;
      } else {
        while (to < time.size() && !IsAsciiLetter(time[to]) && time[to] != ' ') ++to;
      }
      time.erase(from, to - from);
    }
    // A pattern without seconds serves as both the long and the short form.
    fs.ShortTimeFormat = time;
  }
  if (!data.AmString.empty()) fs.TimeAMString = data.AmString;
  if (!data.PmString.empty()) fs.TimePMString = data.PmString;
  // Each name is replaced on its own, so a missing one keeps its default. The source must have at
  // least as many entries as the target.
  auto copyNames = [](auto& to, const auto& from) {
    for (size_t i = 0; i < to.size(); ++i)
      if (!from[i].empty()) to[i] = from[i];
  };
  copyNames(fs.LongMonthNames, data.MonthNames);
  copyNames(fs.ShortMonthNames, data.AbMonthNames);
  copyNames(fs.LongDayNames, data.DayNames);
  copyNames(fs.ShortDayNames, data.AbDayNames);
  return fs;
}

TFormatSettings TFormatSettings::Invariant() {
  return TFormatSettings{};
}

TFormatSettings TFormatSettings::FromProcessLocale() {
  // A private locale object, so reading the environment's locale changes nothing
  // process-wide (the C library's own number conversions keep the "C" rules).
  TLocalePtr loc(newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr)));
  // The C locale is the yardstick for Keep: a text equal to its counterpart here counts as not
  // given.
  TLocalePtr cLoc(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)));
  if (!loc || !cLoc) return Invariant();
  TLocaleData d = ReadLocaleData(loc.get());
  const TLocaleData c = ReadLocaleData(cLoc.get());
  bool utf8 = std::string(nl_langinfo_l(CODESET, loc.get())) == "UTF-8";
  // The numbers need no such pass, because unspecified ones are already -1.
  for (auto [text, cText] : {std::pair{&d.DecimalPoint, &c.DecimalPoint},
                             {&d.ThousandsSep, &c.ThousandsSep},
                             {&d.CurrencySymbol, &c.CurrencySymbol},
                             {&d.DateFormat, &c.DateFormat},
                             {&d.TimeFormat, &c.TimeFormat},
                             {&d.AmString, &c.AmString},
                             {&d.PmString, &c.PmString}})
    Keep(*text, *cText, utf8);
  for (size_t i = 0; i < 12; ++i) {
    Keep(d.MonthNames[i], c.MonthNames[i], utf8);
    Keep(d.AbMonthNames[i], c.AbMonthNames[i], utf8);
  }
  for (size_t i = 0; i < 7; ++i) {
    Keep(d.DayNames[i], c.DayNames[i], utf8);
    Keep(d.AbDayNames[i], c.AbDayNames[i], utf8);
  }
  return SettingsFromLocaleData(d);
}

// The environment is read once, before main uses the settings. Static initializers in other source
// files must not count on this object being filled, as the order between files is not fixed.
TFormatSettings zyl::FormatSettings = TFormatSettings::FromProcessLocale();
