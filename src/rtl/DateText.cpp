// Date and time text: FormatDateTime and the parsers that read its output back.
//
// Format specifiers (letters in any case; '...' and "..." are literal text):
//   c  short date, then the long time unless the time is zero
//   d dd ddd dddd ddddd dddddd   day, day name, short / long date format
//   m mm mmm mmmm   month (minutes when it follows an hour), month name
//   yy yyyy   year;  h hh n nn s ss z zzz   hour, minute, second, millisecond
//   t tt   short / long time format;  am/pm a/p ampm   12-hour markers
//   /  the date separator;  :  the time separator
#include <cmath>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

struct TDateParts {
  int Year, Month, Day, Hour, Min, Sec, MSec, WeekDay;
  bool TimeZero;
};

TDateParts Split(TDateTime d) {
  TDateParts p{};
  DecodeDate(d, p.Year, p.Month, p.Day);
  DecodeTime(d, p.Hour, p.Min, p.Sec, p.MSec);
  p.WeekDay = DayOfWeek(d);
  p.TimeZero = p.Hour == 0 && p.Min == 0 && p.Sec == 0 && p.MSec == 0;
  return p;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return Upper(c) >= 'A' && Upper(c) <= 'Z';
}
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
bool IsQuote(char c) {
  return c == '\'' || c == '"';
}

bool StartsText(std::string_view s, std::string_view prefix) {
  return !prefix.empty() && s.size() >= prefix.size() &&
         SameText(s.substr(0, prefix.size()), prefix);
}

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// Length of the run of the letter at i, in any case.
size_t Run(std::string_view fmt, size_t i) {
  size_t n = 1;
  while (i + n < fmt.size() && Upper(fmt[i + n]) == Upper(fmt[i])) ++n;
  return n;
}

template <size_t N>
const std::string& Name(const std::array<std::string, N>& names, int oneBased) {
  static const std::string kNone;
  return oneBased >= 1 && oneBased <= static_cast<int>(N) ? names[oneBased - 1] : kNone;
}

// An hour is on the 12-hour clock when a 12-hour marker follows it.
bool AmPmAhead(std::string_view fmt, size_t i) {
  while (i < fmt.size()) {
    if (IsQuote(fmt[i])) {
      size_t close = fmt.find(fmt[i], i + 1);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      continue;
    }
    std::string_view rest = fmt.substr(i);
    if (StartsText(rest, "am/pm") || StartsText(rest, "a/p") || StartsText(rest, "ampm"))
      return true;
    ++i;
  }
  return false;
}

// Writes d through fmt. Formats that name other formats (c, ddddd, t, ...) recurse, at
// most twice, so settings that name each other cannot loop.
void Emit(std::string& out, std::string_view fmt, const TDateParts& p, const TFormatSettings& fs,
          int depth) {
  if (depth > 2) return;
  char last = 0;  // the previous specifier, which decides whether m means minutes
  for (size_t i = 0; i < fmt.size();) {
    char c = fmt[i];
    char u = Upper(c);
    if (IsQuote(c)) {
      size_t close = fmt.find(c, i + 1);
      if (close == std::string_view::npos) close = fmt.size();
      out.append(fmt.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t n = std::string_view("CDMYHNSZT").find(u) != std::string_view::npos ? Run(fmt, i) : 1;
    bool pm = p.Hour >= 12;
    switch (u) {
      case 'C':
        n = 1;
        Emit(out, fs.ShortDateFormat, p, fs, depth + 1);
        if (!p.TimeZero) {
          out += ' ';
          Emit(out, fs.LongTimeFormat, p, fs, depth + 1);
        }
        break;
      case 'D':
        if (n <= 2)
          out += Pad(p.Day, static_cast<int>(n));
        else if (n == 3)
          out += Name(fs.ShortDayNames, p.WeekDay);
        else if (n == 4)
          out += Name(fs.LongDayNames, p.WeekDay);
        else if (n == 5)
          Emit(out, fs.ShortDateFormat, p, fs, depth + 1);
        else
          Emit(out, fs.LongDateFormat, p, fs, depth + 1);
        break;
      case 'M':
        if (last == 'H' && n <= 2)
          out += Pad(p.Min, static_cast<int>(n));
        else if (n <= 2)
          out += Pad(p.Month, static_cast<int>(n));
        else if (n == 3)
          out += Name(fs.ShortMonthNames, p.Month);
        else
          out += Name(fs.LongMonthNames, p.Month);
        break;
      case 'Y': out += n <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4); break;
      case 'H': {
        int h = p.Hour;
        if (AmPmAhead(fmt, i + n)) h = h % 12 == 0 ? 12 : h % 12;
        out += Pad(h, n >= 2 ? 2 : 1);
        break;
      }
      case 'N': out += Pad(p.Min, n >= 2 ? 2 : 1); break;
      case 'S': out += Pad(p.Sec, n >= 2 ? 2 : 1); break;
      case 'Z': out += Pad(p.MSec, n >= 3 ? 3 : 1); break;
      case 'T': Emit(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1); break;
      case 'A': {
        std::string_view rest = fmt.substr(i);
        // The marker keeps the letter case written in the format.
        if (StartsText(rest, "am/pm")) {
          out.append(rest.substr(pm ? 3 : 0, 2));
          n = 5;
        } else if (StartsText(rest, "a/p")) {
          out += rest[pm ? 2 : 0];
          n = 3;
        } else if (StartsText(rest, "ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          n = 4;
        } else {
          out += c;
        }
        break;
      }
      case '/': out += fs.DateSeparator; break;
      case ':': out += fs.TimeSeparator; break;
      default: out += c;
    }
    if (std::string_view("CDMYHNSZT").find(u) != std::string_view::npos) last = u;
    i += n;
  }
}

// ---- parsing

// The order of day, month and year in the short date format, e.g. "MDY".
std::string DateOrder(std::string_view fmt) {
  std::string order;
  for (size_t i = 0; i < fmt.size();) {
    if (IsQuote(fmt[i])) {
      size_t close = fmt.find(fmt[i], i + 1);
      i = close == std::string_view::npos ? fmt.size() : close + 1;
      continue;
    }
    char u = Upper(fmt[i]);
    size_t n = Run(fmt, i);
    bool dayName = u == 'D' && n >= 3;
    if ((u == 'D' || u == 'M' || u == 'Y') && !dayName && order.find(u) == std::string::npos)
      order += u;
    i += n;
  }
  for (char x : {'M', 'D', 'Y'})
    if (order.find(x) == std::string::npos) order += x;
  return order;
}

// The date separator, and the literal characters between the fields of the short format.
std::string DateSeparators(const TFormatSettings& fs) {
  std::string seps(1, fs.DateSeparator);
  for (char c : fs.ShortDateFormat) {
    if (!IsLetter(c) && !IsQuote(c) && c != '/' && !IsDigit(c) && seps.find(c) == std::string::npos)
      seps += c;
  }
  return seps;
}

bool ReadNumber(std::string_view s, size_t& i, int& value, int& digits) {
  value = digits = 0;
  while (i < s.size() && IsDigit(s[i])) {
    if (++digits > 9) return false;
    value = value * 10 + (s[i++] - '0');
  }
  return digits > 0;
}

int ExpandTwoDigitYear(int yy, const TFormatSettings& fs) {
  int year, month, day;
  DecodeDate(Date(), year, month, day);
  if (fs.TwoDigitYearCenturyWindow == 0) return year - year % 100 + yy;
  // The text names the year in the hundred years that start `window` years ago.
  int pivot = year - fs.TwoDigitYearCenturyWindow;
  int full = pivot - pivot % 100 + yy;
  return full < pivot ? full + 100 : full;
}

int MonthFromName(std::string_view word, const TFormatSettings& fs) {
  for (int m = 0; m < 12; ++m)
    if (SameText(word, fs.LongMonthNames[m]) || SameText(word, fs.ShortMonthNames[m])) return m + 1;
  return 0;
}

struct TDateField {
  std::string_view Word;  // a month name, or empty for a number
  int Value = 0;
  int Digits = 0;
};

bool IsSeparator(std::string_view s, size_t i, const std::string& seps) {
  return i < s.size() && seps.find(s[i]) != std::string::npos;
}

// Skips one separator character at s[i], a whole UTF-8 sequence for a non-ASCII one.
bool SkipSeparator(std::string_view s, size_t& i, const std::string& seps) {
  if (!IsSeparator(s, i, seps)) return false;
  auto lead = static_cast<unsigned char>(s[i++]);
  if (lead >= 0xC0)
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return true;
}

// Reads a date at s[pos...] by the settings' order and separators; pos moves past it.
bool ReadDate(std::string_view s, size_t& pos, const TFormatSettings& fs, TDateTime& out) {
  const std::string seps = DateSeparators(fs);
  std::vector<TDateField> fields;
  size_t i = pos;
  while (true) {
    TDateField f;
    if (i < s.size() && IsDigit(s[i])) {
      if (!ReadNumber(s, i, f.Value, f.Digits)) return false;
    } else {
      size_t start = i;
      while (i < s.size() && !IsSeparator(s, i, seps) &&
             (IsLetter(s[i]) || static_cast<unsigned char>(s[i]) >= 0x80))
        ++i;
      if (i == start) return false;
      f.Word = s.substr(start, i - start);
    }
    fields.push_back(f);
    size_t j = i;
    if (fields.size() == 3 || !SkipSeparator(s, j, seps)) break;
    // A separator followed by "number:" starts the time, not another date field.
    size_t k = j;
    int v, d;
    if (ReadNumber(s, k, v, d) && k < s.size() && s[k] == fs.TimeSeparator) break;
    i = j;
  }
  // A format that ends in a literal (a closing day sign, say) lets the text end in it too.
  const std::string& sdf = fs.ShortDateFormat;
  if (!sdf.empty() && !IsLetter(sdf.back()) && !IsQuote(sdf.back())) SkipSeparator(s, i, seps);
  if (fields.size() < 2) return false;
  std::string order = DateOrder(fs.ShortDateFormat);
  int year = 0, month = 0, day = 0;
  bool yearGiven = fields.size() == 3;
  if (!yearGiven) order.erase(order.find('Y'), 1);
  for (size_t k = 0; k < fields.size(); ++k) {
    const TDateField& f = fields[k];
    if (!f.Word.empty() && order[k] != 'M') return false;
    if (order[k] == 'D') day = f.Value;
    if (order[k] == 'M') month = f.Word.empty() ? f.Value : MonthFromName(f.Word, fs);
    if (order[k] == 'Y') {
      if (f.Digits > 4) return false;
      year = f.Digits <= 2 ? ExpandTwoDigitYear(f.Value, fs) : f.Value;
    }
  }
  if (!yearGiven) {
    int m, d;
    DecodeDate(Date(), year, m, d);
  }
  if (!TryEncodeDate(year, month, day, out)) return false;
  pos = i;
  return true;
}

// Reads a 12-hour marker at s[i...]: 0 for AM, 1 for PM, -1 when there is none.
int ReadAmPm(std::string_view s, size_t& i, const TFormatSettings& fs) {
  const std::string_view marks[] = {fs.TimeAMString, fs.TimePMString, "AM", "PM", "A", "P"};
  for (size_t k = 0; k < std::size(marks); ++k) {
    std::string_view rest = s.substr(i);
    if (!StartsText(rest, marks[k])) continue;
    size_t end = i + marks[k].size();
    if (end < s.size() && !IsBlank(s[end]) && !IsDigit(s[end])) continue;
    i = end;
    return static_cast<int>(k % 2);
  }
  return -1;
}

// Reads "[AM|PM] h[:n[:s[.z]]] [AM|PM]" (with the settings' time separator) up to the end.
bool ReadTime(std::string_view s, size_t pos, const TFormatSettings& fs, TDateTime& out) {
  size_t i = pos;
  while (i < s.size() && IsBlank(s[i])) ++i;
  int ampm = ReadAmPm(s, i, fs);
  while (i < s.size() && IsBlank(s[i])) ++i;
  int h, n = 0, sec = 0, ms = 0, digits;
  if (!ReadNumber(s, i, h, digits) || digits > 2) return false;
  int parts = 1;
  auto next = [&](char sep, int& value, int maxDigits) {
    size_t k = i + 1;
    if (i >= s.size() || s[i] != sep || !ReadNumber(s, k, value, digits) || digits > maxDigits)
      return false;
    i = k;
    ++parts;
    return true;
  };
  if (next(fs.TimeSeparator, n, 2) && next(fs.TimeSeparator, sec, 2))
    if (!next('.', ms, 3) && fs.DecimalSeparator != '.') next(fs.DecimalSeparator, ms, 3);
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (ampm < 0) {
    ampm = ReadAmPm(s, i, fs);
    while (i < s.size() && IsBlank(s[i])) ++i;
  }
  if (i != s.size() || (parts < 2 && ampm < 0)) return false;
  if (ampm >= 0) {
    if (h > 12) return false;
    h = h % 12 + (ampm == 1 ? 12 : 0);
  }
  return TryEncodeTime(h, n, sec, ms, out);
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string zyl::FormatDateTime(std::string_view fmt, TDateTime d, const TFormatSettings& fs) {
  std::string out;
  Emit(out, fmt, Split(d), fs, 0);
  return out;
}
std::string zyl::FormatDateTime(std::string_view fmt, TDateTime d) {
  return FormatDateTime(fmt, d, FormatSettings);
}

std::string zyl::DateToStr(TDateTime d, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, d, fs);
}
std::string zyl::DateToStr(TDateTime d) {
  return DateToStr(d, FormatSettings);
}
std::string zyl::TimeToStr(TDateTime d, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, d, fs);
}
std::string zyl::TimeToStr(TDateTime d) {
  return TimeToStr(d, FormatSettings);
}
std::string zyl::DateTimeToStr(TDateTime d, const TFormatSettings& fs) {
  return FormatDateTime("c", d, fs);
}
std::string zyl::DateTimeToStr(TDateTime d) {
  return DateTimeToStr(d, FormatSettings);
}

bool zyl::TryStrToDate(std::string_view s, TDateTime& d, const TFormatSettings& fs) {
  s = TrimView(s);
  size_t pos = 0;
  return ReadDate(s, pos, fs, d) && pos == s.size();
}

bool zyl::TryStrToTime(std::string_view s, TDateTime& d, const TFormatSettings& fs) {
  return ReadTime(TrimView(s), 0, fs, d);
}

bool zyl::TryStrToDateTime(std::string_view s, TDateTime& d, const TFormatSettings& fs) {
  s = TrimView(s);
  size_t pos = 0;
  TDateTime date;
  if (!ReadDate(s, pos, fs, date)) return ReadTime(s, 0, fs, d);  // a time alone
  TDateTime time = 0;
  if (pos < s.size() && (!IsBlank(s[pos]) || !ReadTime(s, pos, fs, time))) return false;
  d = date < 0 ? date - time : date + time;
  return true;
}

TDateTime zyl::StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime d;
  if (!TryStrToDate(s, d, fs)) throw EConvertError(Format("'%s' is not a valid date", {s}));
  return d;
}
TDateTime zyl::StrToDate(std::string_view s) {
  return StrToDate(s, FormatSettings);
}

TDateTime zyl::StrToTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime d;
  if (!TryStrToTime(s, d, fs)) throw EConvertError(Format("'%s' is not a valid time", {s}));
  return d;
}
TDateTime zyl::StrToTime(std::string_view s) {
  return StrToTime(s, FormatSettings);
}

TDateTime zyl::StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime d;
  if (!TryStrToDateTime(s, d, fs))
    throw EConvertError(Format("'%s' is not a valid date and time", {s}));
  return d;
}
TDateTime zyl::StrToDateTime(std::string_view s) {
  return StrToDateTime(s, FormatSettings);
}
