/*
 * Evaluates the value nodes of an SQL expression tree: each node's GetDataValue pulls its
 * children's values, computes into its own Value and returns a reference to it, while GetDataType
 * and GetDataSize report the result type and width before evaluation. Arithmetic covers + - * /
 * and the numeric functions, with binary product chains walked in a loop. String functions convert
 * non-string operands in place and keep the ANSI or wide form of their operand; date functions
 * read the clock, parse or format through a shared formatter, or extract a calendar field. CAST
 * converts and cuts strings to a size, ROWNUM counts its own evaluations and MIMETOBIN decodes
 * Base64 into a BLOB. Asking a concatenation for its size wraps its children in CAST nodes, so
 * that call rewrites the tree.
 */
#include "sql/expr/function_nodes.h"

#include <cmath>
#include <limits>

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/random_source.h"
#include "platform/text_case.h"
#include "sql/expr/mime_base64.h"
#include "storage/exception.h"
#include "values/date_time.h"

namespace vz {

namespace {

// Width used when no size is known: a CAST to a string type without a size expression, the text of
// a CLOB source, and a SUBSTRING of a zero-size operand without a length.
constexpr int32_t kDefaultStringLimit = 4096;
// The most UTF-16 units (or ANSI characters) that case mapping makes of one.
constexpr int64_t kCaseMappingGrowth = 3;

// Doubles outside the 32-bit range saturate instead of overflowing.
int32_t SaturatedInt32(double value) {
  // NaN has no integer value and maps to 0. The bounds are inclusive, so 3e9 gives INT32_MAX and
  // -3e9 gives INT32_MIN; anything between is truncated toward zero by the cast.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Rounds x to `digits` decimals, or to tens, hundreds and so on when digits is negative, with the
// tie rule chosen by mode 1 to 9; the parser numbers its nine mode keywords in list order,
// HALFEVEN = 1 through RNDUP = 9. Mode 0, an unknown mode and non-finite x return x unchanged.
// Example ROUND(1234, -2): p = 100, f = 12.34, mode 1 gives d = 12 and the result 1200.
double RoundToDecimals(double x, int32_t digits, int mode) {
  if (!std::isfinite(x) || mode == 0) return x;
  // p is 10 to the power |digits|; f scales x so that the digit to keep becomes the units digit,
  // by multiplying for positive digits and dividing for negative ones.
  const double p = digits == 0 ? 1.0 : std::pow(10.0, std::abs(static_cast<double>(digits)));
  double f = digits >= 0 ? x * p : x / p;
  // e is a tolerance proportional to |x|, scaled like f. Adding or subtracting it pushes a value
  // sitting on a .5 tie to one side, so the mode's sign of e decides the tie instead of
  // nearbyint's default even rounding.
  double e = std::abs(x * 5.481726184209375e-16);
  e = digits >= 0 ? e * p : e / p;
  const double g = std::abs(f);
  // h = e - 0.5 turns nearest rounding into directed rounding: nearbyint(f + h) floors and
  // nearbyint(f - h) ceils, with e keeping exact integers where they are. Example f = 2.0 in mode
  // 6: nearbyint(1.5 + e) = 2.
  const double h = e - 0.5;
  double d = 0;
  switch (mode) {
    // Half-even: try rounding with the tie pushed down; if that lands on an odd number, push the
    // tie up instead. f = 2.5 gives 2, f = 3.5 gives nearbyint(3.4999...) = 3, odd, so
    // nearbyint(3.5 + e) = 4.
    case 1:
      d = std::fmod(std::nearbyint(f - e), 2.0) == 0 ? std::nearbyint(f - e)
                                                     : std::nearbyint(f + e);
      break;
    // Modes 2 and 3 send ties toward positive and negative infinity: 2.5 gives 3 and 2, -2.5 gives
    // -2 and -3.
    case 2:
      d = std::nearbyint(f + e);
      break;
    case 3:
      d = std::nearbyint(f - e);
      break;
    // Modes 4, 5, 8 and 9 work on the magnitude g and restore the sign afterwards: 4 sends ties
    // toward zero, 5 away from zero, 8 truncates and 9 rounds away from zero. Example mode 4 with
    // x = -2.5: g = 2.5, nearbyint(2.4999...) = 2, result -2.
    case 4:
      d = std::nearbyint(g - e);
      break;
    case 5:
      d = std::nearbyint(g + e);
      break;
    // Mode 6 floors and mode 7 ceils the signed value: 2.3 gives 2 and 3, -2.3 gives -3 and -2.
    case 6:
      d = std::nearbyint(f + h);
      break;
    case 7:
      d = std::nearbyint(f - h);
      break;
    case 8:
      d = std::nearbyint(g + h);
      break;
    case 9:
      d = std::nearbyint(g - h);
      break;
    default:
      return x;
  }
  // Undo the scaling of f, dividing by p for positive digits and multiplying for negative ones.
  double result = digits >= 0 ? d / p : d * p;
  if ((mode == 4 || mode == 5 || mode == 8 || mode == 9) && x < 0) result = -result;
  return result;
}

}  // namespace

// --- arithmetic ---

TVZVariant& TVZExprNodeArithmetic::GetDataValue() {
  using enum TVZDataOperator;
  // Evaluates child `index` on each call, so an operator that names argument(0) twice evaluates
  // that child twice. Children.at raises on a missing child.
  const auto argument = [this](size_t index) -> TVZVariant& {
    return Children.at(index)->GetDataValue();
  };
  // Shared by the one-argument double functions: a NULL operand yields a NULL typed as double; any
  // other value is read as a double and passed through the function.
  const auto setDouble = [this](const TVZVariant& x, double (*function)(double)) {
    if (x.IsNull()) return Value.Clear(TVZBaseFieldType::bftDouble);
    Value.SetAsDouble(function(x.GetAsDouble()));
  };
  switch (Operator) {
    case doMUL:
    case doDIV:
      // Binary * and / go through the iterative chain evaluation.
      if (Children.size() == 2) {
        EvaluateProductChain();
        break;
      }
      // A DIV without exactly two children goes to UnknownOperator; a MUL with any other count
      // falls through and multiplies every child, in order, into the first.
      if (Operator == doDIV) UnknownOperator(30121);
      [[fallthrough]];
    case doADD:
      Value.Assign(argument(0), true);
      for (size_t i = 1; i < Children.size(); ++i) {
        if (Operator == doADD) {
          Value.Add(argument(i));
        } else {
          Value.Mul(argument(i));
        }
      }
      break;
    case doSUB:
      // With two children this is a - b; with one child it is negation, and a NULL operand stays
      // NULL because inversion is skipped.
      Value.Assign(argument(0), true);
      if (Children.size() > 1) {
        Value.Sub(argument(1));
      } else if (!Value.IsNull()) {
        Value.InvertValue();
      }
      break;
    case doABS: {
      Value.Assign(argument(0), true);
      // ABS compares against integer zero and negates only values below it, so the operand's type
      // is kept; NULL stays NULL.
      TVZVariant zero;
      zero.SetAsInteger(0);
      if (!Value.IsNull() && Value.Compare(zero, true, false, false) == TVZCompareResult::cmprLower)
        Value.InvertValue();
      break;
    }
    // Squares by multiplying the operand by itself, keeping the operand's type as GetDataType
    // reports.
    case doSQR: {
      Value.Assign(argument(0), true);
      Value.Mul(argument(0));
      break;
    }
    case doACOS:
      setDouble(argument(0), [](double x) { return std::acos(x); });
      break;
    case doASIN:
      setDouble(argument(0), [](double x) { return std::asin(x); });
      break;
    case doATAN:
      setDouble(argument(0), [](double x) { return std::atan(x); });
      break;
    case doCOS:
      setDouble(argument(0), [](double x) { return std::cos(x); });
      break;
    case doSIN:
      setDouble(argument(0), [](double x) { return std::sin(x); });
      break;
    case doEXP:
      setDouble(argument(0), [](double x) { return std::exp(x); });
      break;
    case doSQRT:
      setDouble(argument(0), [](double x) { return std::sqrt(x); });
      break;
    case doLOG:
      setDouble(argument(0), [](double x) { return std::log(x); });
      break;
    // POWER yields a NULL double when either operand is NULL; otherwise both are read as doubles.
    case doPOWER: {
      const TVZVariant& base = argument(0);
      const TVZVariant& exponent = argument(1);
      if (base.IsNull() || exponent.IsNull()) {
        Value.Clear(TVZBaseFieldType::bftDouble);
      } else {
        Value.SetAsDouble(std::pow(base.GetAsDouble(), exponent.GetAsDouble()));
      }
      break;
    }
    // All three return a saturated 32-bit integer, and NULL gives a NULL integer. Example:
    // CEIL(2.1) = 3, FLOOR(-2.1) = -3, SIGN(-0.5) = -1, and SIGN(NaN) = 0 since both comparisons
    // are false.
    case doCEIL:
    case doFLOOR:
    case doSIGN: {
      const TVZVariant& x = argument(0);
      if (x.IsNull()) {
        Value.Clear(TVZBaseFieldType::bftSignedInt32);
        break;
      }
      const double d = x.GetAsDouble();
      const double result = Operator == doCEIL    ? std::ceil(d)
                            : Operator == doFLOOR ? std::floor(d)
                                                  : (d > 0) - (d < 0);
      Value.SetAsInteger(SaturatedInt32(result));
      break;
    }
    case doRAND: {
      const TVZVariant& n = argument(0);
      if (n.IsNull()) {
        Value.Clear(TVZBaseFieldType::bftSignedInt32);
        break;
      }
      const int32_t limit = n.GetAsInteger();
      // A limit of 1 or less always gives 0; otherwise RandomInRange is called with bounds 0 and
      // limit - 1, so RAND(6) draws between 0 and 5.
      Value.SetAsInteger(limit <= 1 ? 0 : RandomInRange(0, limit - 1));
      break;
    }
    case doROUND: {
      const TVZVariant& x = argument(0);
      // ROUND(x) returns an integer, while ROUND(x, digits [, mode]) returns a double; the NULL
      // result carries the same type.
      const bool toInteger = Children.size() == 1;
      if (x.IsNull()) {
        Value.Clear(toInteger ? TVZBaseFieldType::bftSignedInt32 : TVZBaseFieldType::bftDouble);
        break;
      }
      // A NULL digit count counts as 0.
      const int32_t digits = toInteger ? 0 : argument(1).IsNull() ? 0 : argument(1).GetAsInteger();
      // Without a third child the mode is 1, the half-even rule.
      const int mode = Children.size() > 2 ? argument(2).GetAsInteger() : 1;
      const double rounded = RoundToDecimals(x.GetAsDouble(), digits, mode);
      if (toInteger) {
        Value.SetAsInteger(SaturatedInt32(rounded));
      } else {
        Value.SetAsDouble(rounded);
      }
      break;
    }
    default:
      UnknownOperator(30121);
  }
  return Value;
}

// A product chain nests to the left: a * b / c is DIV(MUL(a, b), c). steps collects this node and
// then each left child that is itself a binary * or / arithmetic node. The deepest left operand is
// loaded first and each step's right operand is applied from the innermost outward. For a * b / c,
// steps = [DIV, MUL], Value = a, then * b, then / c. The inner nodes' own Value fields are never
// filled.
void TVZExprNodeArithmetic::EvaluateProductChain() {
  // A left child of another node class, or with another operator or child count, ends the walk and
  // is evaluated through its own GetDataValue.
  const auto isStep = [](const TVZExprNode* node) {
    return node != nullptr &&
           (node->Operator == TVZDataOperator::doMUL || node->Operator == TVZDataOperator::doDIV) &&
           node->Children.size() == 2 &&
           dynamic_cast<const TVZExprNodeArithmetic*>(node) != nullptr;
  };
  std::vector<TVZExprNode*> steps{this};
  while (isStep(steps.back()->Child(0))) steps.push_back(steps.back()->Child(0));
  Value.Assign(steps.back()->Children[0]->GetDataValue(), true);
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    const TVZVariant& right = (*step)->Children[1]->GetDataValue();
    if ((*step)->Operator == TVZDataOperator::doMUL) {
      Value.Mul(right);
    } else {
      Value.Division(right);
    }
  }
}

// Result type before evaluation: the trigonometric, exponential and POWER functions are double,
// CEIL, FLOOR, SIGN and RAND are 32-bit integers, and ABS and SQR keep their operand's type.
TVZBaseFieldType TVZExprNodeArithmetic::GetDataType() {
  using enum TVZDataOperator;
  switch (Operator) {
    case doACOS:
    case doASIN:
    case doATAN:
    case doCOS:
    case doSIN:
    case doEXP:
    case doSQRT:
    case doLOG:
    case doPOWER:
      return TVZBaseFieldType::bftDouble;
    case doCEIL:
    case doFLOOR:
    case doSIGN:
    case doRAND:
      return TVZBaseFieldType::bftSignedInt32;
    case doROUND:
      // Matches GetDataValue: one child gives an integer, more give a double.
      return Children.size() == 1 ? TVZBaseFieldType::bftSignedInt32 : TVZBaseFieldType::bftDouble;
    case doABS:
    case doSQR:
      return Children.at(0)->GetDataType();
    default:
      return TVZExprNode::GetDataType();
  }
}

// --- string functions ---

TVZVariant& TVZExprNodeStringFunction::GetDataValue() {
  using enum TVZDataOperator;
  // Converts a non-string child value in place to VARCHAR, changing the child's own Value, so
  // every later reader of that child sees the string form.
  const auto stringValue = [this](size_t index) -> TVZVariant& {
    TVZVariant& value = Children.at(index)->GetDataValue();
    if (!IsStringType(value.GetDataType())) value.Cast(TVZBaseFieldType::bftVarchar);
    return value;
  };
  switch (Operator) {
    case doCONCAT:
      // Only the first operand is converted to a string here; the others are handed to Add as they
      // are.
      Value.Assign(stringValue(0), true);
      for (size_t i = 1; i < Children.size(); ++i) Value.Add(Children[i]->GetDataValue());
      break;
    case doTRIM:
    case doLTRIM:
    case doRTRIM: {
      const TVZVariant& text = stringValue(0);
      if (text.IsNull()) {
        Value.Clear(text.GetDataType());
        break;
      }
      // Characters at or below the space code, control characters included, are stripped. Example
      // TRIM on "  ab ": begin = 2, end = 4, result "ab"; LTRIM keeps the trailing space and RTRIM
      // the leading two.
      std::u16string chars = text.GetAsWideString();
      size_t begin = 0;
      size_t end = chars.size();
      if (Operator != doRTRIM)
        while (begin < end && chars[begin] <= u' ') begin++;
      if (Operator != doLTRIM)
        while (end > begin && chars[end - 1] <= u' ') end--;
      chars = chars.substr(begin, end - begin);
      // The result keeps the operand's string kind; for ANSI text the same offsets are applied to
      // its ANSI form.
      if (IsWideStringType(text.GetDataType())) {
        Value.SetAsWideString(chars);
      } else {
        Value.SetAsAnsiString(text.GetAsAnsiString().substr(begin, end - begin));
      }
      break;
    }
    case doLENGTH: {
      const TVZVariant& text = stringValue(0);
      // A NULL operand gives length 0 rather than NULL. Wide text counts UTF-16 units and ANSI
      // text counts the characters of its ANSI form.
      int32_t length = 0;
      if (!text.IsNull()) {
        length = IsWideStringType(text.GetDataType())
                     ? static_cast<int32_t>(text.GetAsWideString().size())
                     : static_cast<int32_t>(text.GetAsAnsiString().size());
      }
      Value.SetAsInteger(length);
      break;
    }
    case doPOS: {
      const TVZVariant& needle = stringValue(0);
      const TVZVariant& haystack = stringValue(1);
      // POS(needle, haystack) is 1-based and 0 means not found; an empty or NULL needle always
      // gives 0. Example POS('b', 'abc'): find returns 1, result 2.
      size_t found = std::u16string::npos;
      if (needle.IsNull() || needle.StrLen() <= 0) {
        found = std::u16string::npos;  // an empty (or NULL) string occurs nowhere
      } else if (IsWideStringType(needle.GetDataType()) ||
                 IsWideStringType(haystack.GetDataType())) {
        found = haystack.GetAsWideString().find(needle.GetAsWideString());
      } else {
        found = haystack.GetAsAnsiString().find(needle.GetAsAnsiString());
      }
      Value.SetAsInteger(found == std::u16string::npos ? 0 : static_cast<int32_t>(found + 1));
      break;
    }
    case doSUBSTRING: {
      const TVZVariant& text = stringValue(0);
      const TVZVariant& start = Children.at(1)->GetDataValue();
      if (text.IsNull() || start.IsNull()) {
        Value.Clear(text.GetDataType());
        break;
      }
      // A start below 1 counts as 1 before turning into a 0-based offset. Example
      // SUBSTRING('hello', 0, 2): from = 0, result "he"; SUBSTRING('hello', 4) gives "lo".
      const int64_t from = std::max<int64_t>(start.GetAsInteger(), 1) - 1;
      // Without a length the rest of the text is taken; a negative length is raised to 0 and gives
      // an empty string.
      int64_t count = std::numeric_limits<int32_t>::max();
      if (Children.size() > 2)
        count = std::max<int64_t>(Children[2]->GetDataValue().GetAsInteger(), 0);
      if (IsWideStringType(text.GetDataType())) {
        const std::u16string chars = text.GetAsWideString();
        // The offset is checked first because std::basic_string::substr throws when the offset
        // exceeds the length; a start past the end yields an empty string.
        Value.SetAsWideString(from < static_cast<int64_t>(chars.size()) ? chars.substr(from, count)
                                                                        : u"");
      } else {
        const std::string chars = text.GetAsAnsiString();
        Value.SetAsAnsiString(from < static_cast<int64_t>(chars.size()) ? chars.substr(from, count)
                                                                        : "");
      }
      break;
    }
    case doUPPER:
    case doLOWER: {
      const TVZVariant& text = stringValue(0);
      if (text.IsNull()) {
        Value.Clear(text.GetDataType());
        break;
      }
      // Case mapping always runs on the wide form and goes back to ANSI only when the operand was
      // ANSI.
      const std::u16string cased = Operator == doUPPER ? UpperCaseLocale(text.GetAsWideString())
                                                       : LowerCaseLocale(text.GetAsWideString());
      if (IsWideStringType(text.GetDataType())) {
        Value.SetAsWideString(cased);
      } else {
        Value.SetAsAnsiString(UnicodeToAnsi(cased));
      }
      break;
    }
    default:
      UnknownOperator(30131);
  }
  return Value;
}

// LENGTH and POS are integers and concatenation uses the base rule; every other string function
// takes its first child's type, with non-string types reported as VARCHAR.
TVZBaseFieldType TVZExprNodeStringFunction::GetDataType() {
  using enum TVZDataOperator;
  switch (Operator) {
    case doLENGTH:
    case doPOS:
      return TVZBaseFieldType::bftSignedInt32;
    case doCONCAT:
      return TVZExprNode::GetDataType();
    default: {
      const TVZBaseFieldType type = Children.at(0)->GetDataType();
      // A wide memo's text is a wide string.
      if (type == TVZBaseFieldType::bftWideClob) return TVZBaseFieldType::bftWideVarchar;
      return IsStringType(type) ? type : TVZBaseFieldType::bftVarchar;
    }
  }
}

int32_t TVZExprNodeStringFunction::GetDataSize() {
  // The concatenation's children are replaced in place by CASTs to its result type, so each part
  // reports its size as converted text. The sizes are summed in 64 bits and capped at INT32_MAX.
  if (Operator == TVZDataOperator::doCONCAT) {
    const TVZBaseFieldType type = GetDataType();
    for (auto& child : Children) child = CastToType(std::move(child), type);
    int64_t size = 0;
    for (auto& child : Children) size += child->GetDataSize();
    return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
  }
  const int32_t size = Children.at(0)->GetDataSize();
  // Example: UPPER of a 10-unit column reports 30.
  if (Operator == TVZDataOperator::doUPPER || Operator == TVZDataOperator::doLOWER) {
    // Case mapping can lengthen text: "ß" upper-cases to "SS", "ﬃ" to "FFI", "İ" lower-cases
    // to "i" and a combining dot. No character maps to more than three.
    return static_cast<int32_t>(
        std::min<int64_t>(int64_t{size} * kCaseMappingGrowth, std::numeric_limits<int32_t>::max()));
  }
  // For a zero-size operand SUBSTRING evaluates its length argument now, or falls back to the
  // default limit.
  if (Operator == TVZDataOperator::doSUBSTRING && size == 0) {
    return Children.size() > 2 ? Children[2]->GetDataValue().GetAsInteger() : kDefaultStringLimit;
  }
  return size;
}

// --- date functions ---

TVZVariant& TVZExprNodeDateFunction::GetDataValue() {
  using enum TVZDataOperator;
  switch (Operator) {
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME: {
      // The clock is read once, so the date and time parts of SYSDATE come from the same instant.
      const TLocalDateTime now = NowLocal();
      const auto day = static_cast<int32_t>(DayNumberFromCivil(now.Date));
      if (Operator == doSYSDATE) Value.SetAsVZDateTime({day, now.Milliseconds});
      if (Operator == doCURRENT_DATE) Value.SetAsVZDate(day);
      if (Operator == doCURRENT_TIME) Value.SetAsVZTime(now.Milliseconds);
      return Value;
    }
    case doTODATE: {
      const TVZVariant& text = Children.at(0)->GetDataValue();
      if (text.IsNull()) {
        Value.Clear(TVZBaseFieldType::bftDateTime);
        return Value;
      }
      // TODATE parses the text with the node's format. A date part equal to kHostEpochDayNumber
      // yields only the TIME, a zero time yields only the DATE, and anything else a DATETIME.
      const TVZDateTime dateTime =
          DateTimeToVZDateTime(DateFormater->ToDate(text.GetAsAnsiString()));
      if (dateTime.Date == kHostEpochDayNumber) {
        Value.SetAsVZTime(dateTime.Time);
      } else if (dateTime.Time == 0) {
        Value.SetAsVZDate(dateTime.Date);
      } else {
        Value.SetAsVZDateTime(dateTime);
      }
      return Value;
    }
    case doTOSTRING: {
      const TVZVariant& source = Children.at(0)->GetDataValue();
      if (source.IsNull()) {
        Value.Clear(TVZBaseFieldType::bftVarchar);
      } else {
        // TOSTRING reads the operand as a date-time and formats it with the node's template; NULL
        // gives a NULL VARCHAR.
        Value.SetAsAnsiString(
            DateFormater->ToString(VZDateTimeToDateTime(source.GetAsVZDateTime())));
      }
      return Value;
    }
    case doEXTRACT:
      // EXTRACT leaves the switch and continues below; every other case has returned.
      break;
    default:
      UnknownOperator(30130);
  }
  TVZVariant& source = Children.at(0)->GetDataValue();
  if (source.IsNull()) {
    Value.Clear(TVZBaseFieldType::bftUnsignedInt16);
    return Value;
  }
  int64_t part = 0;
  using enum TVZDateTimeExtractField;
  // YEAR, MONTH and DAY come from the operand's day number through the civil calendar; the time
  // fields come from its milliseconds.
  if (ExtractDateTimeField == dtefYear || ExtractDateTimeField == dtefMonth ||
      ExtractDateTimeField == dtefDay) {
    const TCalendarDate date = CivilFromDayNumber(source.GetAsVZDate());
    part = ExtractDateTimeField == dtefYear    ? date.Year
           : ExtractDateTimeField == dtefMonth ? date.Month
                                               : date.Day;
  } else {
    // Example: 45296789 ms gives 45296 s, so HOUR = 12, MINUTE = 754 % 60 = 34 and SECOND = 56.
    const int64_t seconds = source.GetAsVZTime() / 1000;
    part = ExtractDateTimeField == dtefHour     ? seconds / 3600
           : ExtractDateTimeField == dtefMinute ? seconds / 60 % 60
                                                : seconds % 60;
  }
  Value.SetAsWord(static_cast<uint16_t>(part));
  return Value;
}

// Only TOSTRING with a formatter reports a width, the formatter's longest output; every other date
// function reports 0.
int32_t TVZExprNodeDateFunction::GetDataSize() {
  return Operator == TVZDataOperator::doTOSTRING && DateFormater ? DateFormater->GetStringMaxSize()
                                                                 : 0;
}

TVZBaseFieldType TVZExprNodeDateFunction::GetDataType() {
  using enum TVZDataOperator;
  switch (Operator) {
    case doSYSDATE:
    case doTODATE:
      return TVZBaseFieldType::bftDateTime;
    case doCURRENT_DATE:
      return TVZBaseFieldType::bftDate;
    case doCURRENT_TIME:
      return TVZBaseFieldType::bftTime;
    case doTOSTRING:
      return TVZBaseFieldType::bftVarchar;
    case doEXTRACT:
      return TVZBaseFieldType::bftUnsignedInt16;
    default:
      UnknownOperator(30287);
  }
}

// --- CAST ---

TVZVariant& TVZExprNodeCast::GetDataValue() {
  // Converts the child's value to the target type. For a non-NULL string target it then cuts the
  // text to the size expression, or to the default limit without one; a negative size gives an
  // empty string. Example: CAST('abcdef' AS VARCHAR(3)) gives "abc".
  const TVZBaseFieldType target = AdvancedToBaseType(FCastType);
  Value.Assign(Children.at(0)->GetDataValue(), true);
  Value.Cast(target);
  if (IsStringType(target) && !Value.IsNull()) {
    const int64_t limit = LCastSizeNode() != nullptr
                              ? LCastSizeNode()->GetDataValue().GetAsInteger()
                              : kDefaultStringLimit;
    const size_t length = static_cast<size_t>(std::max<int64_t>(limit, 0));
    if (IsWideStringType(target)) {
      const std::u16string text = Value.GetAsWideString();
      if (text.size() > length) Value.SetAsWideString(text.substr(0, length));
    } else {
      const std::string text = Value.GetAsAnsiString();
      if (text.size() > length) Value.SetAsAnsiString(text.substr(0, length));
    }
    // Stamps the exact target type back onto the value after the string setters have rewritten it.
    Value.SetDataType(target);
  }
  return Value;
}

TVZBaseFieldType TVZExprNodeCast::GetDataType() { return AdvancedToBaseType(FCastType); }

int32_t TVZExprNodeCast::GetDataSize() {
  // An explicit size wins and is evaluated here. Non-string targets have no width. Otherwise the
  // width is that of the source's text form, e.g. 11 for a 32-bit integer, as in "-2147483648".
  if (LCastSizeNode() != nullptr) return LCastSizeNode()->GetDataValue().GetAsInteger();
  if (!IsStringType(GetDataType())) return 0;
  // The width of the source's text form.
  using enum TVZBaseFieldType;
  const TVZBaseFieldType source = Children.at(0)->GetDataType();
  switch (source) {
    case bftSignedInt8:
      return 4;
    case bftSignedInt16:
      return 6;
    case bftSignedInt32:
      return 11;
    case bftSignedInt64:
      return 20;
    case bftUnsignedInt8:
      return 3;
    case bftUnsignedInt16:
    case bftLogical:
      return 5;
    case bftUnsignedInt32:
      return 10;
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftDate:
    case bftTime:
    case bftDateTime:
      return 26;
    case bftCurrency:
      return 21;
    case bftClob:
    case bftWideClob:
      return kDefaultStringLimit;
    case bftChar:
    case bftWideChar:
    case bftVarchar:
    case bftWideVarchar:
    case bftBytes:
    case bftVarBytes:
    case bftBlob:
      return Children.at(0)->GetDataSize();
    default:
      // Any source type not listed raises 30466 with the type's name.
      throw EVZException(30466, "Unsupported data type '%s'", {BaseTypeName(source)});
  }
}

// Returns the node itself when its type already matches; otherwise the node becomes the only child
// of a new CAST that copies its CaseInsensitive and PartialKey flags.
TVZExprNodePtr CastToType(TVZExprNodePtr node, TVZBaseFieldType type) {
  if (node->GetDataType() == type) return node;
  // The flags are read into locals first, because the node is moved into the CAST's constructor
  // call.
  const bool caseInsensitive = node->FCaseInsensitive;
  const bool partialKey = node->FPartialKey;
  auto cast = std::make_unique<TVZExprNodeCast>(caseInsensitive, partialKey,
                                                TVZDataOperator::doCAST, std::move(node));
  cast->FCastType = BaseToAdvancedType(type);
  return cast;
}

// --- system values ---

TVZVariant& TVZExprNodeSystem::GetDataValue() {
  // Only ROWNUM can be evaluated here; LASTAUTOINC goes to UnknownOperator.
  if (Operator != TVZDataOperator::doROWNUM)
    UnknownOperator(30338);  // LASTAUTOINC needs the table layer
  // Each evaluation counts up by one, so the first call returns 1, and the count stops at
  // INT32_MAX instead of overflowing. The counter belongs to this node and copies of the node
  // start from its current value.
  if (FRowNumValue < std::numeric_limits<int32_t>::max()) FRowNumValue++;
  Value.SetAsInteger(FRowNumValue);
  return Value;
}

TVZBaseFieldType TVZExprNodeSystem::GetDataType() {
  if (Operator == TVZDataOperator::doROWNUM) return TVZBaseFieldType::bftSignedInt32;
  // LASTAUTOINC reports the type stored in FFieldType.
  return AdvancedToBaseType(FFieldType);
}

// --- MIMETOBIN ---

TVZVariant& TVZExprNodeBlob::GetDataValue() {
  const TVZVariant& text = Children.at(0)->GetDataValue();
  if (text.IsNull()) {
    Value.Clear(TVZBaseFieldType::bftBlob);
    return Value;
  }
  const std::string bytes = DecodeMimeBase64(text.GetAsAnsiString());
  // Text that decodes to no bytes, such as an empty string, gives a NULL BLOB rather than an empty
  // one.
  if (bytes.empty()) {
    Value.Clear(TVZBaseFieldType::bftBlob);
  } else {
    Value.SetData(reinterpret_cast<const uint8_t*>(bytes.data()),
                  static_cast<int32_t>(bytes.size()), TVZBaseFieldType::bftBlob, true);
  }
  return Value;
}

}  // namespace vz
