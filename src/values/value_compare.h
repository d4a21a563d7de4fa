// The comparison of two values used by WHERE, ORDER BY and index keys. NULLs are
// reported as such; values of different types meet in their common type (comparison
// flavour); strings collate in the locale (8-bit ones in the given collator, wide ones
// always in the user's default).
#pragma once

#include <cstdint>

#include "platform/collation.h"
#include "values/field_types.h"
#include "values/value_codec.h"

namespace vz {

enum class TVZCompareResult : uint8_t {
  cmprEqual = 0,
  cmprLower = 1,
  cmprGreater = 2,
  cmprLeftNull = 3,
  cmprRightNull = 4,
  cmprBothNull = 5,
};

// One side of a comparison: a value in its record encoding. A non-NULL side without
// data (Data.data() == nullptr) raises 30140.
struct TVZValueRef {
  TVZBaseFieldType DataType = TVZBaseFieldType::bftUnknown;
  TVZBytes Data;
  bool IsNull = false;
};

// `length`: characters of each string to compare, -1 for the whole string. `collator`
// orders 8-bit strings; nullptr stands for the user's default.
TVZCompareResult CompareValues(const TVZValueRef& left, const TVZValueRef& right, int32_t length,
                               bool caseInsensitive, const TCollator* collator = nullptr);
// Two non-NULL values of one signed integer, date, time or date-time type, compared as
// CompareValues would but inline: the test a WHERE makes on every record of a scan.
// False, leaving `result` alone, for any other pair.
inline bool CompareSameWholeType(const TVZValueRef& left, const TVZValueRef& right,
                                 TVZCompareResult& result) {
  using enum TVZBaseFieldType;
  if (left.IsNull || right.IsNull || left.DataType != right.DataType) return false;
  size_t width = 0;
  switch (left.DataType) {
    case bftSignedInt32:
    case bftDate:
    case bftTime:
      width = 4;
      break;
    case bftSignedInt64:
    case bftDateTime:
      width = 8;
      break;
    default:
      return false;
  }
  if (left.Data.data() == nullptr || right.Data.data() == nullptr || left.Data.size() < width ||
      right.Data.size() < width) {
    return false;
  }
  const auto key = [&](const uint8_t* at) -> int64_t {
    if (width == 4) return static_cast<int32_t>(DecodeFixed32(at));
    if (left.DataType == bftSignedInt64) return static_cast<int64_t>(DecodeFixed64(at));
    // The day, then the time of day, both signed: the time moved up by 2^31 orders as an
    // unsigned number below the day.
    return static_cast<int64_t>(static_cast<int32_t>(DecodeFixed32(at))) * (int64_t{1} << 32) +
           (int64_t{static_cast<int32_t>(DecodeFixed32(at + 4))} - INT32_MIN);
  };
  const int64_t l = key(left.Data.data());
  const int64_t r = key(right.Data.data());
  result = l < r ? TVZCompareResult::cmprLower
                 : (l > r ? TVZCompareResult::cmprGreater : TVZCompareResult::cmprEqual);
  return true;
}

// -1 for cmprLower and cmprLeftNull, 1 for cmprGreater and cmprRightNull, else 0.
int CompareValuesToInt(const TVZValueRef& left, const TVZValueRef& right, int32_t length,
                       bool caseInsensitive, const TCollator* collator = nullptr);

}  // namespace vz
