// Inputs for the PPM tests: text, binary records, runs and noise, made from fixed seeds.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vz::ppm_test {

inline std::vector<uint8_t> ReminderText(size_t size, uint32_t seed) {
  static const std::array<const char*, 16> kWords = {
      "Call",     "customer", "about",  "invoice", "overdue", "meeting", "on",     "Tuesday",
      "shipment", "delayed",  "please", "confirm", "the",     "order",   "Zurich", "warehouse"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    const unsigned words = 4 + random() % 9;
    for (unsigned i = 0; i < words; ++i) {
      if (i > 0) text += ' ';
      text += kWords[random() % kWords.size()];
    }
    text += random() % 3 == 0 ? " #" + std::to_string(random() % 100000) + ".\r\n" : ".\r\n";
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

// Packed little-endian records (id, amount, day, flags), as table pages hold them.
inline std::vector<uint8_t> BinaryRecords(size_t count) {
  std::vector<uint8_t> bytes;
  std::mt19937 random(7);
  for (uint32_t id = 1; id <= count; ++id) {
    const double amount = static_cast<double>(random() % 1000000) / 100.0;
    const uint32_t day = 45000 + random() % 400;
    uint8_t record[17];
    std::memcpy(record, &id, 4);
    std::memcpy(record + 4, &amount, 8);
    std::memcpy(record + 12, &day, 4);
    record[16] = static_cast<uint8_t>(random() % 4);
    bytes.insert(bytes.end(), record, record + sizeof(record));
  }
  return bytes;
}

inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// A long run of one byte, then a short pattern repeated.
inline std::vector<uint8_t> Repetitive(size_t size) {
  std::vector<uint8_t> bytes(size / 2, 'x');
  while (bytes.size() < size) bytes.push_back("0123456789ABCDEFG"[bytes.size() % 17]);
  return bytes;
}

}  // namespace vz::ppm_test
