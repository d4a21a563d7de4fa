// Opens arbitrary bytes as a stored BLOB value and reads it through the compressed BLOB
// stream, normally and in repair mode; a repaired value is then appended to and cut.
//
// Input: a 32-byte BLOB descriptor followed by the carrying stream's content.
// Engine errors are expected answers to damaged input; crashes, hangs and sanitizer reports
// are findings.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/compression/compressed_blob_stream.h"
#include "storage/compression/memory_stream.h"
#include "storage/exception.h"

namespace {

// Enough to reach every block of any input the fuzzer makes, small enough to stay fast.
constexpr int64_t kReadLimit = 16 << 20;

void ReadValue(vz::TVZCompressedBLOBStream& stream) {
  std::vector<uint8_t> buffer(65536);
  for (int64_t total = 0; total < kReadLimit;) {
    const int64_t read = stream.Read(buffer);
    if (read <= 0) break;
    total += read;
  }
  // A short read in the middle crosses a block boundary when there is one.
  stream.Seek(stream.GetSize() / 2, vz::TVZSeekOrigin::soBeginning);
  stream.Read(std::span(buffer).first(17));
}

void Open(const vz::TVZBLOBDescriptor& descriptor, std::span<const uint8_t> carried, bool repair) {
  vz::TVZMemoryStream carrier(carried);
  try {
    vz::TVZCompressedBLOBStream stream(carrier, descriptor, false, repair);
    ReadValue(stream);
    if (!repair) return;
    stream.Seek(0, vz::TVZSeekOrigin::soEnd);
    const uint8_t tail[] = {1, 2, 3, 4, 5};
    stream.Write(tail);
    stream.SetSize(stream.GetSize() / 2);
    vz::TVZCompressedBLOBStream reopened(carrier, stream.GetBLOBDescriptor(), false, false);
    ReadValue(reopened);
  } catch (const vz::EVZException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  const auto descriptor = vz::TVZBLOBDescriptor::Decode(input);
  if (!descriptor) return 0;
  const auto carried = input.subspan(vz::TVZBLOBDescriptor::kSize);
  Open(*descriptor, carried, false);
  Open(*descriptor, carried, true);
  return 0;
}
