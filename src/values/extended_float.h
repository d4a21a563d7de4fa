// The 80-bit extended float of records: a 64-bit significand with an explicit integer
// bit (bytes 0-7), then 15 bits of exponent biased by 16383 and the sign (bytes 8-9),
// little-endian. Values travel through the engine as doubles; the conversions work on
// the bits so that the byte layout does not depend on the compiler's long double.
#pragma once

#include <cstdint>

namespace vz {

constexpr int kExtendedSize = 10;

// Rounds to the nearest double; overflow gives an infinity, underflow zero.
double ExtendedToDouble(const uint8_t* bytes);
// Exact: every double is an extended value.
void DoubleToExtended(double value, uint8_t* bytes);

}  // namespace vz
