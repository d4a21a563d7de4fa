// The text forms of values that the conversions use: number, currency, date and time
// parsing and formatting in the user's locale. Numbers with a decimal point are parsed
// with "." whatever the locale (the separator is passed, never set globally); formatted
// numbers use the locale's decimal separator; dates and times use the user's short date
// and long time formats (platform/locale_formats.h).
//
// Text that is not a number, date or time raises EConvertError with the reason, the
// host's conversion error; the engine passes it on unchanged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "values/date_time.h"

namespace vz {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decimal with optional blanks before and an optional sign, or hexadecimal after "$" or
// "0x". "'<text>' is not a valid integer value" otherwise, also beyond 64 bits.
int64_t ParseInteger(std::string_view text);
// Decimal number with `decimalSeparator`, optional exponent, blanks around it allowed.
// "'<text>' is not a valid floating point value" otherwise, also for infinite results.
double ParseFloat(std::string_view text, std::string_view decimalSeparator = ".");
// A currency amount: a number with the locale's decimal separator or ".".
double ParseCurrency(std::string_view text);

// Up to 15 significant digits, an exponent where the number needs one.
std::string FloatText(double value);
// The amount rounded to 4 decimals, without trailing zeros.
std::string CurrencyText(double value);

std::string DateText(int32_t dayNumber);
std::string TimeText(int32_t milliseconds);
// The date, followed by a blank and the time unless it is midnight.
std::string DateTimeText(const TVZDateTime& value);

// The user's date order (from the short date format) with any separators; a two-part
// date takes the current year. "'<text>' is not a valid date" otherwise.
int32_t ParseDate(std::string_view text);
// Hours, minutes and optional seconds and milliseconds, with an optional AM/PM marker.
// "'<text>' is not a valid time" otherwise.
int32_t ParseTime(std::string_view text);
// A date, a time, or a date and a blank and a time. A time alone falls on 1899-12-30.
// "'<text>' is not a valid date and time" otherwise.
TVZDateTime ParseDateTime(std::string_view text);

}  // namespace vz
