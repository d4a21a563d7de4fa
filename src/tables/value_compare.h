// The comparison of two values used by WHERE, ORDER BY and index keys. NULLs are
// reported as such; values of different types meet in their common type (comparison
// flavour); strings collate in the locale (8-bit ones in the given collator, wide ones
// always in the user's default).
#pragma once

#include <cstdint>

#include "platform/collation.h"
#include "tables/field_types.h"
#include "tables/value_codec.h"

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
// -1 for cmprLower and cmprLeftNull, 1 for cmprGreater and cmprRightNull, else 0.
int CompareValuesToInt(const TVZValueRef& left, const TVZValueRef& right, int32_t length, bool caseInsensitive,
                       const TCollator* collator = nullptr);

}  // namespace vz
