/*
 * Compares two record-encoded values. NULLs are reported first. Equal types compare directly,
 * except the clob types. Integer types of different kinds compare by their decoded values.
 * Everything else is converted to the common type and compared there. Text collates through the
 * locale, floats order NaN last, and date-times compare by day, then by time.
 */
#include "values/value_compare.h"

#include <cmath>

#include "storage/exception.h"
#include "values/value_convert.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;
using enum TVZCompareResult;

template <typename T>
TVZCompareResult Order(T left, T right) {
  // Only < is used, so bool works too: false orders before true.
  return left < right ? cmprLower : right < left ? cmprGreater : cmprEqual;
}

// NaN (from damaged data, or infinity minus infinity) sorts after every number and equals
// NaN, so that keys keep one total order.
TVZCompareResult OrderFloats(double left, double right) {
  // Only NaN-ness decides here: NaN against a number gives Order(true, false), which is
  // cmprGreater, and two NaNs are equal.
  if (std::isnan(left) || std::isnan(right)) return Order(std::isnan(left), std::isnan(right));
  return Order(left, right);
}

TVZCompareResult FromSign(int sign) {
  return sign < 0 ? cmprLower : sign > 0 ? cmprGreater : cmprEqual;
}

// At most `length` characters of `size` (-1: all); the text may end earlier at its zero.
size_t Bound(size_t size, int32_t length) {
  // For example, size 10 with length 4 gives 4, and length -1 or 20 gives 10.
  return length >= 0 && static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size;
}

// Both sides in `type`, with data.
TVZCompareResult CompareSameType(TVZBaseFieldType type, TVZBytes left, TVZBytes right,
                                 int32_t length, bool caseInsensitive, const TCollator* collator) {
  switch (type) {
    case bftChar:
    case bftVarchar:
    case bftBytes: {
      const auto text = [length](TVZBytes data) {
        return std::string_view(reinterpret_cast<const char*>(data.data()),
                                Bound(data.size(), length));
      };
      // The 8-bit kinds, bytes included, go through the caller's collator, or through the user
      // default when it is nullptr.
      return FromSign((collator ? *collator : TCollator::UserDefault())
                          .CompareAnsi(text(left), text(right), caseInsensitive));
    }
    case bftWideChar:
    case bftWideVarchar:
      // Sizes are in UTF-16 units, so length bounds characters rather than bytes.
      return FromSign(TCollator::UserDefault().CompareUtf16LE(
          left.data(), Bound(left.size() / 2, length), right.data(),
          Bound(right.size() / 2, length), caseInsensitive));
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime:
      // Each side is decoded to int64_t, which holds every one of these types exactly.
      return Order(DecodeInteger(type, left), DecodeInteger(type, right));
    case bftSingle:
    case bftDouble:
    case bftExtended:
    case bftCurrency:
      return OrderFloats(DecodeFloat(type, left), DecodeFloat(type, right));
    case bftDateTime: {
      const TVZDateTime l = DecodeDateTime(left), r = DecodeDateTime(right);
      // The time decides only when the days are equal.
      return l.Date != r.Date ? Order(l.Date, r.Date) : Order(l.Time, r.Time);
    }
    case bftLogical:
      return Order(DecodeLogical(left), DecodeLogical(right));
    default:
      throw EVZException(30047, "Unknown DataType: '%s'", {BaseTypeName(type)});
  }
}

void CheckHasData(TVZBytes data) {
  // A non-NULL side with no buffer is an error, not an empty value.
  if (data.data() == nullptr) throw EVZException(30140, "Value is Null");
}

}  // namespace

TVZCompareResult CompareValues(const TVZValueRef& left, const TVZValueRef& right, int32_t length,
                               bool caseInsensitive, const TCollator* collator) {
  if (left.IsNull || right.IsNull) {
    // Both NULL gives cmprBothNull; otherwise the NULL side is named.
    return left.IsNull && right.IsNull ? cmprBothNull : left.IsNull ? cmprLeftNull : cmprRightNull;
  }
  // Clobs of one type still go through the common-type path.
  if (left.DataType == right.DataType && left.DataType != bftClob && left.DataType != bftWideClob) {
    CheckHasData(left.Data);
    CheckHasData(right.Data);
    return CompareSameType(left.DataType, left.Data, right.Data, length, caseInsensitive, collator);
  }
  // Two integers compare by value: meeting in the common type could wrap a negative
  // value into a large unsigned one (-1 as a Word would exceed 5).
  if (IsIntegerType(left.DataType) && IsIntegerType(right.DataType)) {
    CheckHasData(left.Data);
    CheckHasData(right.Data);
    // For example, Int8 -1 against Word 5 decodes to -1 and 5 and gives cmprLower.
    return Order(DecodeInteger(left.DataType, left.Data),
                 DecodeInteger(right.DataType, right.Data));
  }
  // Passing true asks for the comparison flavour of the common type.
  const TVZBaseFieldType common = CommonDataType(left.DataType, right.DataType, true);
  if (common == bftUnknown) {
    throw EVZException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                       {BaseTypeName(left.DataType), BaseTypeName(right.DataType)});
  }
  TVZConvertedValue leftConverted, rightConverted;
  TVZBytes leftData = left.Data, rightData = right.Data;
  if (left.DataType != common) {
    CheckHasData(left.Data);
    // The converted buffer lives in leftConverted until the return, and leftData points into it.
    leftConverted = ConvertValue(left.Data, left.DataType, common);
    leftData = {leftConverted.Data.get(), static_cast<size_t>(leftConverted.Size)};
  }
  if (right.DataType != common) {
    CheckHasData(right.Data);
    rightConverted = ConvertValue(right.Data, right.DataType, common);
    rightData = {rightConverted.Data.get(), static_cast<size_t>(rightConverted.Size)};
  }
  // Checked again, so a side that needed no conversion is also checked.
  CheckHasData(leftData);
  CheckHasData(rightData);
  return CompareSameType(common, leftData, rightData, length, caseInsensitive, collator);
}

int CompareValuesToInt(const TVZValueRef& left, const TVZValueRef& right, int32_t length,
                       bool caseInsensitive, const TCollator* collator) {
  // cmprBothNull and cmprEqual both give 0, so two NULLs rank as equal here.
  switch (CompareValues(left, right, length, caseInsensitive, collator)) {
    case cmprLower:
    case cmprLeftNull:
      return -1;
    case cmprGreater:
    case cmprRightNull:
      return 1;
    default:
      return 0;
  }
}

}  // namespace vz
