/*
 * Fills 16 bytes from a per-thread Mersenne Twister, sets the version and variant bits, and writes
 * them as braced upper-case hexadecimal.
 */
#include "platform/guid.h"

#include <array>
#include <cstdint>
#include <random>

namespace vz {

std::string NewGuidText() {
  // Seeded once per thread, so threads never share generator state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::array<uint8_t, 16> bytes;
  for (size_t i = 0; i < bytes.size(); i += 8) {
    const uint64_t value = generator();
    for (size_t b = 0; b < 8; ++b) bytes[i + b] = static_cast<uint8_t>(value >> (8 * b));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens come before bytes 4, 6, 8 and 10, that is, after the 8th, 12th, 16th and 20th digit.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

}  // namespace vz
