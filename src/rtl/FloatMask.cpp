// FormatFloat: a float written through a picture mask.
//
// Mask grammar (one to three sections "positive;negative;zero", ';' outside quotes):
//   0        a digit, always written        #   a digit, written when significant
//   .        the decimal point (first only) ,   thousand separators in the integer part
//   E+ E- e+ e-  scientific form; the '0's that follow give the least exponent digits,
//            "+" always writes the exponent's sign, "-" only a minus
//   '..' ".."  literal text;  any other character is written as it is.
// An empty negative or zero section falls back to the positive one (with a minus).
#include <cmath>
#include <vector>

#include "rtl/DecimalText.h"
#include "rtl/SysUtils.h"

using namespace zyl;

namespace {

// Where the digits go, read from one section.
struct TMaskPlan {
  int IntPlaces = 0;   // placeholders before the point
  int MinInt = 0;      // from the first '0' before the point up to the point
  int FracPlaces = 0;  // placeholders after the point
  int MinFrac = 0;     // up to the last '0' after the point
  bool Thousands = false;
  bool Scientific = false;
  int ExpDigits = 0;
};

bool IsQuote(char c) {
  return c == '\'' || c == '"';
}
bool IsExponentAt(std::string_view m, size_t i) {
  return (m[i] == 'E' || m[i] == 'e') && i + 1 < m.size() && (m[i + 1] == '+' || m[i + 1] == '-');
}
size_t SkipQuoted(std::string_view m, size_t i) {
  size_t close = m.find(m[i], i + 1);
  return close == std::string_view::npos ? m.size() : close + 1;
}

std::vector<std::string_view> SplitSections(std::string_view mask) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i < mask.size();) {
    if (IsQuote(mask[i])) {
      i = SkipQuoted(mask, i);
    } else if (mask[i] == ';' && sections.size() < 2) {
      sections.push_back(mask.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  sections.push_back(mask.substr(start));
  return sections;
}

TMaskPlan ReadPlan(std::string_view m) {
  TMaskPlan p;
  bool point = false;
  int firstZero = -1;
  for (size_t i = 0; i < m.size() && !p.Scientific;) {
    char c = m[i];
    if (IsQuote(c)) {
      i = SkipQuoted(m, i);
      continue;
    }
    if (c == '0' || c == '#') {
      if (point) {
        ++p.FracPlaces;
        if (c == '0') p.MinFrac = p.FracPlaces;
      } else {
        if (c == '0' && firstZero < 0) firstZero = p.IntPlaces;
        ++p.IntPlaces;
      }
    } else if (c == '.') {
      point = true;
    } else if (c == ',') {
      p.Thousands = true;
    } else if (IsExponentAt(m, i)) {
      p.Scientific = true;
      for (i += 2; i < m.size() && m[i] == '0'; ++i) ++p.ExpDigits;
      continue;
    }
    ++i;
  }
  p.MinInt = firstZero < 0 ? 0 : p.IntPlaces - firstZero;
  return p;
}

// The digits to place: the integer part padded to MinInt, the fraction part trimmed down
// to MinFrac, and the exponent of the scientific form.
struct TMaskDigits {
  std::string Int;
  std::string Frac;
  int Exponent = 0;
  bool Zero = true;
};

TMaskDigits ComputeDigits(double magnitude, const TMaskPlan& p) {
  TDecimalText d = DoubleToDecimal(magnitude, 15);
  TMaskDigits out;
  if (p.Scientific) {
    int intUsed = std::max(p.MinInt, 1);
    RoundSignificant(d, intUsed + p.FracPlaces);
    if (!d.IsZero()) {
      out.Exponent = d.Exponent - intUsed;
      d.Exponent = intUsed;
    }
  } else {
    RoundDecimals(d, p.FracPlaces);
  }
  out.Zero = d.IsZero();
  if (d.Exponent > 0) out.Int = IntegerPart(d);
  if (static_cast<int>(out.Int.size()) < p.MinInt)
    out.Int.insert(0, static_cast<size_t>(p.MinInt) - out.Int.size(), '0');
  out.Frac = FractionPart(d, p.FracPlaces);
  while (static_cast<int>(out.Frac.size()) > p.MinFrac && out.Frac.back() == '0')
    out.Frac.pop_back();
  return out;
}

// Walks the section again, writing digits into the placeholders and literals as they stand.
std::string Render(std::string_view m, const TMaskPlan& p, const TMaskDigits& n,
                   const TFormatSettings& fs) {
  std::string out;
  const int len = static_cast<int>(n.Int.size());
  const int excess = len - p.IntPlaces;  // integer digits without a placeholder of their own
  auto putInt = [&](int from, int to) {
    for (int k = from; k < to; ++k) {
      out += n.Int[static_cast<size_t>(k)];
      int rest = len - k - 1;
      if (p.Thousands && rest > 0 && rest % 3 == 0) out += fs.ThousandSeparator;
    }
  };
  int intSeen = 0;
  size_t fracSeen = 0;
  bool inFraction = false;
  for (size_t i = 0; i < m.size();) {
    char c = m[i];
    if (IsQuote(c)) {
      size_t close = m.find(c, i + 1);
      if (close == std::string_view::npos) close = m.size();
      out.append(m.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    if (IsExponentAt(m, i)) {
      bool force = m[i + 1] == '+';
      out += c;
      std::string e = ExponentText(n.Exponent, force, p.ExpDigits);
      out += e.substr(1);
      for (i += 2; i < m.size() && m[i] == '0'; ++i) {
      }
      continue;
    }
    if (c == '0' || c == '#') {
      if (!inFraction) {
        if (intSeen == 0 && excess > 0) putInt(0, excess);
        // Placeholders the plan did not count (after the exponent) have no digit.
        int k = intSeen + excess;
        if (k >= 0 && k < len) putInt(k, k + 1);
        ++intSeen;
      } else if (fracSeen < n.Frac.size()) {
        out += n.Frac[fracSeen++];
      }
    } else if (c == '.') {
      if (!inFraction) {
        if (p.IntPlaces == 0) putInt(0, len);
        inFraction = true;
        if (!n.Frac.empty()) out += fs.DecimalSeparator;
      }
    } else if (c != ',') {
      out += c;
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string zyl::FormatFloat(std::string_view mask, double v, const TFormatSettings& fs) {
  if (mask.empty() || !std::isfinite(v)) return FloatToStr(v, fs);
  std::vector<std::string_view> sections = SplitSections(mask);
  size_t use = 0;
  bool minus = std::signbit(v) && v != 0;
  if (minus && sections.size() >= 2 && !sections[1].empty()) {
    use = 1;
    minus = false;
  }
  TMaskPlan plan = ReadPlan(sections[use]);
  TMaskDigits digits = ComputeDigits(std::fabs(v), plan);
  if (digits.Zero) {
    // What rounds to zero is zero: it takes the zero section and never a minus.
    minus = false;
    if (sections.size() >= 3 && !sections[2].empty()) {
      use = 2;
      plan = ReadPlan(sections[use]);
      digits = ComputeDigits(0, plan);
    }
  }
  std::string out = Render(sections[use], plan, digits, fs);
  return minus ? "-" + out : out;
}

std::string zyl::FormatFloat(std::string_view mask, double v) {
  return FormatFloat(mask, v, FormatSettings);
}
