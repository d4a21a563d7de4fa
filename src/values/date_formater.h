// Date templates of the SQL date functions: a template such as "DD.MM.YYYY HH24:NN" is
// parsed into tokens, which format a host date-time value as text and read text laid
// out the same way back into a host date-time value.
//
// Template words (matched ignoring case, the longest first): YYYY YY YEAR Q MONTH MON MM
// M RM DDD DD DAY DY DW D HH12 HH24 HH H12 H24 H NN N SS S AMPM. Text in single or double
// quotes is literal, as is every run of characters that starts no word. Note DDD is the
// short day name and DY the day of the year.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "values/field_types.h"

namespace vz {

enum class TDateFormatType : uint8_t {
  dfYYYY = 0,
  dfYY,
  dfYEAR,
  dfQ,
  dfMONTH,
  dfMON,
  dfMM,
  dfM,
  dfRM,
  dfDDD,
  dfDD,
  dfDAY,
  dfDY,
  dfDW,
  dfD,
  dfHH12,
  dfHH24,
  dfHH,
  dfH12,
  dfH24,
  dfH,
  dfNN,
  dfN,
  dfSS,
  dfS,
  dfAMPM,
  dfText,
};

struct TDateFormatToken {
  TDateFormatType TokenType = TDateFormatType::dfText;
  std::string Text;  // the token as written in the template, or the literal text
};

class TDateFormater {
 public:
  explicit TDateFormater(std::string_view dateFormat);

  const std::vector<TDateFormatToken>& GetTokens() const { return FDateFormat; }

  std::string ToString(double dateTime) const;
  // Raises 30129 where AMPM stands over other text, and the host's EConvertError for
  // digits that are not a number or a date or time that does not exist.
  double ToDate(std::string_view text) const;
  // The longest text ToString produces, in characters.
  int32_t GetStringMaxSize() const;
  // aftDate for date words only, aftTime for time words only, else aftDateTime.
  TVZAdvancedFieldType GetDataType() const;
  // One line per token: "<n> <dfWORD> = '<text>'".
  std::string DebugGetTotenList() const;

 private:
  std::vector<TDateFormatToken> FDateFormat;
};

}  // namespace vz
