#include "tables/data/key_bound.h"

#include <limits>

#include "storage/exception.h"
#include "values/value_codec.h"

namespace vz {

namespace {

using enum TVZBaseFieldType;
using enum TVZSearchCondition;
using enum TVZCompareResult;

// Types whose values are whole steps apart, so that a value between two of them has two
// neighbours: integers, days and milliseconds of the day.
bool IsSteppedType(TVZBaseFieldType type) {
  return IsIntegerType(type) || type == bftDate || type == bftTime;
}

// Whether no value of the key's stepped type lies strictly between `key` and `value`,
// `key` being on the `keyBelow` side of it.
bool IsNeighbour(const TVZVariant& key, const TVZVariant& value, bool keyBelow) {
  const TVZBaseFieldType type = key.GetDataType();
  const int64_t number = DecodeInteger(type, key.GetBytes());
  const int64_t limit =
      keyBelow ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  if (number == limit) return true;
  const int64_t next = keyBelow ? number + 1 : number - 1;
  // Nothing of the type lies beyond the key.
  if (!IntegerFits(type, next)) return true;
  uint8_t bytes[8];
  EncodeInteger(type, next, bytes);
  const TVZValueRef nextRef{type, TVZBytes(bytes, BaseTypeDataSize(type, 0)), false};
  return CompareValues(nextRef, value.Ref(), -1, false) == (keyBelow ? cmprGreater : cmprLower);
}

}  // namespace

bool MakeKeyBound(TVZVariant& value, TVZBaseFieldType columnType, bool descending,
                  TVZSearchCondition& condition) {
  const TVZBaseFieldType compared = CommonDataType(columnType, value.GetDataType(), true);
  if (compared == bftUnknown || (IsStringType(compared) && !IsStringType(columnType))) return false;
  TVZVariant key = value;
  try {
    if (key.GetDataType() != columnType) key.Cast(columnType);
    if (key.IsNull()) return false;
    const TVZCompareResult order = CompareValues(key.Ref(), value.Ref(), -1, false);
    if (order != cmprEqual) {
      const bool keyBelow = order == cmprLower;
      if (condition == scEqual || !IsSteppedType(columnType) || !IsNeighbour(key, value, keyBelow))
        return false;
      // In the index's order the key lies before the value or after it.
      if (keyBelow != descending) {
        if (condition == scLower) condition = scLowerEqual;
        if (condition == scGreaterEqual) condition = scGreater;
      } else {
        if (condition == scLowerEqual) condition = scLower;
        if (condition == scGreater) condition = scGreaterEqual;
      }
    }
  } catch (const EVZException&) {
    return false;
  }
  value = std::move(key);
  return true;
}

}  // namespace vz
