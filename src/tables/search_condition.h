// How an index scan condition bounds the keys it visits. Made by the SQL expression engine
// from comparisons, and by cursors from ranges and key searches.
#pragma once

#include <cstdint>

namespace vz {

enum class TVZSearchCondition : uint8_t {
  scNone,
  scEqual,
  scLower,
  scGreater,
  scLowerEqual,
  scGreaterEqual,
};

}  // namespace vz
