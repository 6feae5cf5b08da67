// Temporary: replaced by the number and date formatting module.
#include <cstdio>

#include "rtl/SysUtils.h"

TFormatSettings TFormatSettings::Invariant() { return TFormatSettings{}; }
TFormatSettings TFormatSettings::FromProcessLocale() { return TFormatSettings{}; }
TFormatSettings FormatSettings = TFormatSettings::FromProcessLocale();

std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format == ffGeneral ? "%.*g" : "%.*f",
                format == ffGeneral ? precision : digits, v);
  return buf;
}
