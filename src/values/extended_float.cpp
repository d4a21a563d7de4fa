/*
 * Converts between the 10-byte extended layout and double using only integer bit fields and ldexp.
 * ExtendedToDouble scales the 64-bit significand by the unbiased exponent. DoubleToExtended
 * rebiases the double exponent and places the 52-bit fraction under an explicit integer bit.
 */
#include "values/extended_float.h"

#include <bit>
#include <cmath>
#include <limits>

#include "storage/coding.h"

namespace vz {
namespace {

constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;
constexpr uint16_t kExponentMask = 0x7FFF;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;

}  // namespace

double ExtendedToDouble(const uint8_t* bytes) {
  const uint64_t significand = DecodeFixed64(bytes);
  const uint16_t signAndExponent = DecodeFixed16(bytes + 8);
  const bool negative = (signAndExponent & 0x8000) != 0;
  const int exponent = signAndExponent & kExponentMask;
  double magnitude = 0;
  if (exponent == kExponentMask) {
    // Shifting left by one drops the explicit integer bit, so an infinity is any significand whose
    // fraction bits are all zero.
    magnitude = (significand << 1) == 0 ? std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::quiet_NaN();
  } else if (significand != 0) {
    // A zero exponent marks a denormal, scaled like exponent 1.
    const int unbiased = (exponent == 0 ? 1 : exponent) - kExtendedBias;
    // Example: 1.0 is stored as exponent 16383 with significand 2^63, and ldexp(2^63, 0 - 63)
    // gives 1.0. A zero significand leaves magnitude 0, and the sign then gives +0 or -0.
    magnitude = std::ldexp(static_cast<double>(significand), unbiased - 63);
  }
  return negative ? -magnitude : magnitude;
}

void DoubleToExtended(double value, uint8_t* bytes) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint16_t sign = (bits >> 63) != 0 ? 0x8000 : 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  uint64_t significand = 0;
  int extendedExponent = 0;
  if (exponent == 0x7FF) {
    extendedExponent = kExponentMask;
    // A NaN keeps its payload in the top fraction bits. An infinity becomes the integer bit alone.
    significand = kIntegerBit | (fraction << 11);
  } else if (exponent != 0) {
    extendedExponent = exponent - kDoubleBias + kExtendedBias;
    significand = kIntegerBit | (fraction << 11);
  } else if (fraction != 0) {
    // A double denormal is a normal extended value: shift its leading one up to bit 63.
    const int shift = std::countl_zero(fraction);
    significand = fraction << shift;
    // Example: the smallest denormal, fraction 1, gives shift 63, significand 2^63 and exponent
    // 15309, which is 2^-1074. Zero falls through with significand 0 and exponent 0, so only the
    // sign is kept.
    extendedExponent = 1 - kDoubleBias - 52 + 63 - shift + kExtendedBias;
  }
  EncodeFixed64(bytes, significand);
  EncodeFixed16(bytes + 8, static_cast<uint16_t>(sign | extendedExponent));
}

}  // namespace vz
