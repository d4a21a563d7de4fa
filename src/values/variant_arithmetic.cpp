// Arithmetic on TVZVariant: the left value is replaced by the result, computed in the
// common type of both operands. Integer results that leave their type raise an engine
// error instead of wrapping around.
#include <cmath>

#include "storage/exception.h"
#include "values/value_errors.h"
#include "values/variant.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;

// Per-operator error codes: the first for an operand type with no such operation, the second for
// an integer result that leaves its type.
struct TOperator {
  char Symbol;
  int32_t NotNumericCode;
  int32_t OverflowCode;
};

// Any character outside the table falls back to the '+' entry.
const TOperator& OperatorOf(char symbol) {
  static constexpr TOperator kOperators[] = {
      {'+', 30124, 30135}, {'-', 30125, 30139}, {'*', 30126, 30143}, {'/', 30127, 30128}};
  for (const TOperator& op : kOperators) {
    if (op.Symbol == symbol) return op;
  }
  return kOperators[0];
}

[[noreturn]] void RaiseNotNumeric(const TOperator& op) {
  throw EVZException(op.NotNumericCode, "Not numeric argument in numeric operator '%s'",
                     {std::string(1, op.Symbol)});
}

[[noreturn]] void RaiseDivisionError(std::string_view hostMessage) {
  throw EVZException(30128, "Division error: %s", {hostMessage});
}

// Overflow in division is reported through the division error, so its message names the host
// condition rather than the operator.
[[noreturn]] void RaiseOverflow(const TOperator& op) {
  if (op.Symbol == '/') RaiseDivisionError("Integer overflow");
  throw EVZException(op.OverflowCode, "Integer overflow in numeric operator '%s'",
                     {std::string(1, op.Symbol)});
}

// One integer operation with 64-bit overflow detection.
int64_t Apply(const TOperator& op, int64_t left, int64_t right) {
  int64_t result = 0;
  bool overflow = false;
  // Add, subtract and multiply use the compiler's checked builtins, which report wrap-around
  // instead of leaving it undefined. Division checks its two failing cases itself: a zero divisor
  // raises, and INT64_MIN / -1, whose result 2^63 has no int64, counts as overflow. Otherwise
  // division truncates toward zero, e.g. -7 / 2 = -3.
  switch (op.Symbol) {
    case '+':
      overflow = __builtin_add_overflow(left, right, &result);
      break;
    case '-':
      overflow = __builtin_sub_overflow(left, right, &result);
      break;
    case '*':
      overflow = __builtin_mul_overflow(left, right, &result);
      break;
    default:
      if (right == 0) RaiseDivisionError("Division by zero");
      overflow = left == INT64_MIN && right == -1;
      if (!overflow) result = left / right;
      break;
  }
  if (overflow) RaiseOverflow(op);
  return result;
}

double Apply(const TOperator& op, double left, double right) {
  switch (op.Symbol) {
    case '+':
      return left + right;
    case '-':
      return left - right;
    case '*':
      return left * right;
    default:
      // A zero divisor raises instead of yielding an infinity or NaN: 0/0 or NaN/0 reports an
      // invalid operation, 5/0 a division by zero. Sums, differences and products pass IEEE
      // results through unchecked.
      if (right == 0) {
        RaiseDivisionError(left == 0 || std::isnan(left) ? "Invalid floating point operation"
                                                         : "Floating point division by zero");
      }
      return left / right;
  }
}

// Narrows a 64-bit result for the 32-bit date and time fields, raising the operator's overflow
// error outside the int32 range.
int32_t Checked32(const TOperator& op, int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) RaiseOverflow(op);
  return static_cast<int32_t>(value);
}

}  // namespace

// A NULL right operand makes the result NULL of the left's type, except in string addition, which
// keeps the left value. A NULL left stays NULL, except in string addition, which takes a copy of
// the right.
void TVZVariant::Calculate(char operatorSymbol, const TVZVariant& value) {
  const TOperator& op = OperatorOf(operatorSymbol);
  const bool stringAddition = op.Symbol == '+' && IsStringDataType();
  if (value.IsNull()) {
    if (!stringAddition) Clear(FDataType);
    return;
  }
  if (IsNull()) {
    if (stringAddition) Assign(value, true);
    return;
  }
  // Division exists only for numeric common types; date, time and logical operands accept the
  // other three operators, and strings accept only '+'.
  const TVZBaseFieldType common = CommonDataType(FDataType, value.FDataType, false);
  const bool hasOperation =
      IsNumericType(common) ||
      (op.Symbol != '/' && (IsDateTimeType(common) || common == bftLogical)) ||
      (op.Symbol == '+' && IsStringType(common));
  if (!hasOperation) RaiseNotNumeric(op);

  // Integers meet by value, so that a negative left operand need not fit an unsigned type.
  if (IsIntegerType(common)) {
    // Each integer operand is read as int64 in its own type, any other operand in the common type.
    // For example, Int8 -5 plus UInt32 3 gives -2 without first forcing -5 into an unsigned type,
    // and IntegerFits then decides whether -2 fits the common type.
    const auto operand = [common](const TVZVariant& v) {
      return v.IntegerAs(IsIntegerType(v.FDataType) ? v.FDataType : common);
    };
    const int64_t result = Apply(op, operand(*this), operand(value));
    if (!IntegerFits(common, result)) RaiseOverflow(op);
    SetInteger(common, result);
    return;
  }
  // The work happens on a copy that replaces this value only at the end, so a raising conversion
  // or overflow leaves the left operand unchanged.
  TVZVariant left(*this);
  left.Cast(common);
  // A cast that leaves no value gives a NULL result of the common type.
  if (left.IsNull()) {
    Clear(common);
    return;
  }
  switch (common) {
    case bftChar:
    case bftVarchar: {
      const std::string text = left.GetAsAnsiString() + value.GetAsAnsiString();
      // The stored size counts the terminator, as the string encoding requires.
      left.SetData(reinterpret_cast<const uint8_t*>(text.c_str()),
                   static_cast<int32_t>(text.size() + 1), common, true);
      break;
    }
    case bftWideChar:
    case bftWideVarchar:
      left.SetAsWideString(left.GetAsWideString() + value.GetAsWideString());
      // SetAsWideString stores the value in its own wide type, so the common type is restored,
      // keeping a bftWideChar result bftWideChar.
      left.FDataType = common;
      break;
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: {
      const double result = Apply(op, left.FloatAs(common), value.FloatAs(common));
      left.SetFloat(common, result);
      break;
    }
    case bftDate:
    case bftTime: {
      const int32_t result =
          Checked32(op, Apply(op, left.IntegerAs(common), value.IntegerAs(common)));
      left.SetInteger(common, result);
      break;
    }
    case bftDateTime: {
      const TVZDateTime l = left.GetAsVZDateTime(), r = value.GetAsVZDateTime();
      // Dates and times combine field by field. A time sum of a day or more carries whole days,
      // e.g. 20 h + 6 h = 93,600,000 ms becomes one more day and 7,200,000 ms; both parts must
      // then fit 32 bits.
      int64_t days = Apply(op, int64_t{l.Date}, int64_t{r.Date});
      int64_t ms = Apply(op, int64_t{l.Time}, int64_t{r.Time});
      if (ms >= kMillisecondsPerDay) {
        days += ms / kMillisecondsPerDay;
        ms %= kMillisecondsPerDay;
      }
      left.SetAsVZDateTime({Checked32(op, days), Checked32(op, ms)});
      break;
    }
    default:  // bftLogical: every operator but division is a logical OR
      left.SetAsBoolean(left.GetAsBoolean() || value.GetAsBoolean());
      break;
  }
  *this = std::move(left);
}

void TVZVariant::Add(const TVZVariant& value) { Calculate('+', value); }
void TVZVariant::Sub(const TVZVariant& value) { Calculate('-', value); }
void TVZVariant::Mul(const TVZVariant& value) { Calculate('*', value); }
void TVZVariant::Division(const TVZVariant& value) { Calculate('/', value); }

void TVZVariant::InvertValue() {
  // A NULL value stays NULL.
  if (IsNull()) return;
  switch (FDataType) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftDate: {
      static constexpr TVZBaseFieldType kSigned[] = {bftSignedInt8, bftSignedInt16, bftSignedInt32};
      // Unsigned types become the signed type of the same width by their offset from
      // bftUnsignedInt8, e.g. UInt16 7 becomes SignedInt16 -7; signed and date values keep their
      // type.
      const TVZBaseFieldType type =
          FDataType >= bftUnsignedInt8 && FDataType <= bftUnsignedInt32
              ? kSigned[static_cast<int>(FDataType) - static_cast<int>(bftUnsignedInt8)]
              : FDataType;
      const int64_t value = IntegerAs(FDataType);
      // INT64_MIN has no positive counterpart in 64 bits, so it raises as out of range.
      if (value == INT64_MIN)
        RaiseValueOutOfRange("-(" + std::to_string(value) + ")", BaseTypeName(type));
      SetInteger(type, -value);
      break;
    }
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency: {
      const TVZBaseFieldType type = FDataType;
      const double value = FloatAs(type);
      // Floating types are negated in their own type.
      SetFloat(type, -value);
      break;
    }
    case bftLogical:
      SetAsBoolean(!GetAsBoolean());
      break;
    // Strings, date-times, blobs and any other type have no negation.
    default:
      throw EVZException(30123, "Cannot invert value with not numeric type '%s'",
                         {BaseTypeName(FDataType)});
  }
}

}  // namespace vz
