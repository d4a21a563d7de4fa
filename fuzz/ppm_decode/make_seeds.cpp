// Writes the seed corpus of the ppm_decode fuzz target into the folder named on the command
// line: whole streams of text, records and single bytes at small and large modes, a stream cut
// short, and plain inputs for the round-trip half. The layout of each file is the one the
// target reads (see ppm_decode_fuzz.cpp).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "storage/compression/ppm_compression.h"

namespace {

std::vector<uint8_t> Text(size_t size) {
  static const std::string kText =
      "Call Mrs. Keller about invoice 4711 before Friday. Shipment to the Zurich warehouse is "
      "delayed, please confirm the order.\r\n";
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(kText[i % kText.size()]);
  return data;
}

std::vector<uint8_t> Records(size_t count) {
  std::vector<uint8_t> data;
  for (size_t id = 1; id <= count; ++id) {
    const uint8_t record[8] = {static_cast<uint8_t>(id), 0, 0, 0, 0x10, 0xAF, 0, 0};
    data.insert(data.end(), record, record + sizeof(record));
  }
  return data;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Byte 0 even, the expected size - 1, then the stream (cut bytes shorter).
void WriteStream(const std::string& path, int mode, const std::vector<uint8_t>& plain, size_t cut) {
  std::vector<uint8_t> packed;
  vz::PPMCompressBuffer(mode, plain, packed);
  const size_t expected = plain.size() - 1;
  std::vector<uint8_t> seed = {0, static_cast<uint8_t>(expected),
                               static_cast<uint8_t>(expected >> 8)};
  seed.insert(seed.end(), packed.begin(), packed.end() - static_cast<ptrdiff_t>(cut));
  Write(path, seed);
}

// Byte 0 odd selects the mode of the round trip.
void WriteRoundTrip(const std::string& path, int mode, const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> seed = {static_cast<uint8_t>(2 * mode + 1)};
  seed.insert(seed.end(), plain.begin(), plain.end());
  Write(path, seed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1] + std::string("/");
  const std::vector<std::vector<uint8_t>> inputs = {Text(700), Text(60), Records(40), {0x42}};
  int number = 0;
  for (const int mode : {1, 5, 9}) {
    for (const std::vector<uint8_t>& plain : inputs)
      WriteStream(folder + "stream-" + std::to_string(number++), mode, plain, 0);
  }
  WriteStream(folder + "stream-cut", 3, Text(700), 5);
  for (const int mode : {0, 3, 8})
    WriteRoundTrip(folder + "roundtrip-" + std::to_string(mode), mode, Text(85));
  return 0;
}
