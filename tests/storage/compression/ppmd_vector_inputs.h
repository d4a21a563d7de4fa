// The inputs of the PPM reference vectors in ppmd_vectors/ that are too large to store, rebuilt
// from the recipes they were made with (SplitMix64 streams of bytes, words and records).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vz::ppm_test {

// A SplitMix64 generator: each Next adds a fixed increment to the state, then passes the sum
// through two xor-shift-multiply rounds and a final xor-shift, so one seed always gives the same
// sequence of 64-bit values.
class TSplitMix64 {
 public:
  explicit TSplitMix64(uint64_t seed) : FState(seed) {}
  uint64_t Next() {
    FState += 0x9E3779B97F4A7C15u;
    uint64_t z = FState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }

 private:
  // The whole state of the generator; the addition in Next wraps modulo 2^64 because the type is
  // unsigned.
  uint64_t FState;
};

// The vocabulary shared by VectorText and VectorRecords, both of which index it with Next() % 64.
// The array must keep exactly 64 entries in this order, or every generated input, and with it the
// sizes and hashes in the manifest, changes.
inline const std::array<const char*, 64>& VectorWords() {
  static const std::array<const char*, 64> kWords = {
      "the",      "of",      "and",      "to",       "in",       "is",       "was",
      "that",     "for",     "on",       "with",     "as",       "by",       "at",
      "from",     "this",    "be",       "are",      "have",     "it",       "not",
      "or",       "which",   "an",       "were",     "but",      "all",      "they",
      "one",      "had",     "their",    "customer", "invoice",  "order",    "shipment",
      "delivery", "payment", "account",  "balance",  "report",   "meeting",  "warehouse",
      "product",  "price",   "quantity", "discount", "contract", "supplier", "region",
      "quarter",  "total",   "please",   "confirm",  "tomorrow", "morning",  "number",
      "address",  "street",  "city",     "between",  "through",  "during",   "after",
      "before"};
  return kWords;
}

// Each Next yields eight bytes, least significant first, so the loop can overshoot by up to seven
// bytes; the reserve of size + 8 covers that and the resize cuts it off. For size 10, two values
// are drawn, 16 bytes pushed and 6 dropped.
inline std::vector<uint8_t> VectorRandomBytes(uint64_t seed, size_t size) {
  TSplitMix64 random(seed);
  std::vector<uint8_t> bytes;
  bytes.reserve(size + 8);
  while (bytes.size() < size) {
    const uint64_t value = random.Next();
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  bytes.resize(size);
  return bytes;
}

// Draws happen in a fixed order per sentence: the word count, one value per word, then b; adding
// or moving a draw changes all later text. Sentences are appended until size is reached, and the
// resize cuts the last one mid-way.
inline std::vector<uint8_t> VectorText(uint64_t seed, size_t size) {
  TSplitMix64 random(seed);
  std::string text;
  while (text.size() < size) {
    // Between 3 and 14 words: 3 plus a remainder in 0..11.
    const uint64_t count = 3 + random.Next() % 12;
    std::string sentence;
    for (uint64_t i = 0; i < count; ++i) {
      if (i > 0) sentence += ' ';
      sentence += VectorWords()[random.Next() % 64];
    }
    // Every word in the list begins with a lowercase letter, so this shift turns it into its
    // capital.
    sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    const uint64_t b = random.Next();
    // One draw decides two things: its low byte-shifted bits add a quantity from 0 to 999 in one
    // sentence of four, and its high half ends the line in one of six.
    if (b % 4 == 0) sentence += ", " + std::to_string((b >> 8) % 1000) + " units";
    sentence += (b >> 32) % 6 == 0 ? ".\n" : ". ";
    text += sentence;
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

inline std::vector<uint8_t> VectorRecords(uint64_t seed, size_t size) {
  static const std::array<const char*, 4> kStatus = {"open", "closed", "pending", "void"};
  TSplitMix64 random(seed);
  std::string text;
  char line[128];
  for (unsigned n = 1; text.size() < size; ++n) {
    const uint64_t r = random.Next();
    // An amount in hundredths, 0 to 99999, printed as whole and cents: v = 12345 prints as 123.45.
    // Each other field takes its own bit range of r, giving years 2000 to 2024, months 1 to 12 and
    // days 1 to 28.
    const auto v = static_cast<unsigned>((r >> 6) % 100000);
    std::snprintf(line, sizeof(line), "%06u\t%s\t%u.%02u\t20%02u-%02u-%02u\t%s\n", n,
                  VectorWords()[r % 64], v / 100, v % 100, static_cast<unsigned>((r >> 23) % 25),
                  static_cast<unsigned>(1 + (r >> 28) % 12),
                  static_cast<unsigned>(1 + (r >> 32) % 28), kStatus[(r >> 40) % 4]);
    text += line;
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

// Three parts: size / 3 bytes of 'x', size / 3 bytes cycling the 17-character pattern, then the
// record repeated byte by byte until the text is exactly size. For 2000000 that is 666666, 666666
// and 666668 bytes.
inline std::vector<uint8_t> VectorRepetitive(size_t size) {
  const size_t third = size / 3;
  std::string text(third, 'x');
  static const std::string kPattern = "0123456789ABCDEFG";
  for (size_t i = 0; i < third; ++i) text += kPattern[i % kPattern.size()];
  static const std::string kRecord = "<row id=\"000042\" state=\"open\" owner=\"nobody\"/>\r\n";
  for (size_t i = 0; text.size() < size; ++i) text += kRecord[i % kRecord.size()];
  return {text.begin(), text.end()};
}

// Blocks alternate between text (even k, seed 1000 + k) and random bytes (odd k, seed 2000 + k),
// each of block bytes. For "restart", 1310720 / 262144 gives five blocks: text, random, text,
// random, text.
inline std::vector<uint8_t> VectorAlternating(size_t size, size_t block) {
  std::vector<uint8_t> bytes;
  for (uint64_t k = 0; bytes.size() < size; ++k) {
    const std::vector<uint8_t> part =
        k % 2 == 0 ? VectorText(1000 + k, block) : VectorRandomBytes(2000 + k, block);
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  bytes.resize(size);
  return bytes;
}

// The generated input of that name; an empty vector for a name that has none.
inline std::vector<uint8_t> VectorInput(const std::string& name) {
  if (name == "records256k") return VectorRecords(3, 262144);
  if (name == "random300k") return VectorRandomBytes(4, 300000);
  if (name == "repetitive2m") return VectorRepetitive(2000000);
  if (name == "restart") return VectorAlternating(1310720, 262144);
  // 5 << 20 is 5242880 bytes.
  if (name == "records5m") return VectorRecords(5, 5 << 20);
  return {};
}

}  // namespace vz::ppm_test
