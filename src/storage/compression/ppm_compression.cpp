#include "storage/compression/ppm_compression.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

#include "storage/coding.h"
#include "storage/compression/compression_error.h"
#include "storage/compression/ppmd_model.h"
#include "storage/compression/ppmd_range_coder.h"
#include "storage/compression/ppmd_suballocator.h"
#include "storage/exception.h"

namespace vz {
namespace {

constexpr std::array<TVZPpmParameters, 9> kModes = {{
    {2, 2},
    {3, 3},
    {4, 7},
    {5, 16},
    {7, 22},
    {8, 25},
    {10, 40},
    {13, 100},
    {16, 100},
}};

constexpr size_t kHeaderSize = 4;
constexpr uint32_t kVariantG = 'G' - 'A';
constexpr size_t kFirstOutputChunk = 64 * 1024;

// The process-wide model: one lock, one heap, one model.
struct TVZPpmEngine {
  std::mutex Lock;
  TVZPpmdSubAllocator Allocator;
  TVZPpmdModel Model{Allocator};
};

TVZPpmEngine& Engine() {
  static TVZPpmEngine engine;
  return engine;
}

uint32_t MakeHeader(TVZPpmParameters parameters) {
  return static_cast<uint32_t>(parameters.Order - 1) |
         static_cast<uint32_t>(parameters.MemoryMiB - 1) << 4 | kVariantG << 12;
}

// Any failure of the coder or of the memory it needs reaches the caller as the call's one text.
template <typename TBody>
void FailingWith(const char* text, TBody body) {
  try {
    body();
  } catch (const ECompressionError&) {
    throw ECompressionError(text);
  } catch (const EVZException&) {
    throw ECompressionError(text);
  } catch (const std::bad_alloc&) {
    throw ECompressionError(text);
  }
}

void EncodeStream(TVZPpmParameters parameters, std::span<const uint8_t> input,
                  std::vector<uint8_t>& output) {
  output.clear();
  // Room for what text and most data need; incompressible input grows it beyond that.
  output.reserve(input.size() + input.size() / 20 + 50);
  output.resize(kHeaderSize);
  EncodeFixed32(std::span<uint8_t>(output), MakeHeader(parameters));

  TVZPpmEngine& engine = Engine();
  std::lock_guard lock(engine.Lock);
  engine.Allocator.Allocate(static_cast<uint32_t>(parameters.MemoryMiB) << 20);
  engine.Model.Start(parameters.Order);
  TVZPpmdRangeEncoder coder(output);
  for (const uint8_t byte : input) engine.Model.EncodeSymbol(coder, byte);
  engine.Model.EncodeSymbol(coder, TVZPpmdModel::kEndSymbol);
  coder.Flush();
}

void DecodeStream(std::span<const uint8_t> input, uint64_t outSize, std::vector<uint8_t>& output) {
  const auto damaged = [] { return ECompressionError("damaged PPM stream"); };
  output.clear();
  if (input.size() < kHeaderSize) throw damaged();
  const uint32_t header = DecodeFixed32(input);
  const int order = static_cast<int>(header & 0x0F) + 1;
  const uint32_t memoryMiB = ((header >> 4) & 0xFF) + 1;
  if (header >> 12 != kVariantG || order < TVZPpmdModel::kMinOrder) throw damaged();

  TVZPpmEngine& engine = Engine();
  std::lock_guard lock(engine.Lock);
  engine.Allocator.Allocate(memoryMiB << 20);
  engine.Model.Start(order);
  TVZPpmdRangeDecoder coder;
  if (!coder.Init(input.subspan(kHeaderSize))) throw damaged();

  // The output grows as it fills (up to outSize), so a short damaged stream claiming a huge
  // size costs no more memory than it decodes to.
  size_t produced = 0;
  for (;;) {
    const int symbol = engine.Model.DecodeSymbol(coder);
    if (coder.Overrun()) throw damaged();
    if (symbol == TVZPpmdModel::kEndSymbol) break;
    if (produced == output.size()) {
      if (produced == outSize) throw damaged();
      output.resize(static_cast<size_t>(
          std::min<uint64_t>(outSize, std::max(kFirstOutputChunk, 2 * produced))));
    }
    output[produced++] = static_cast<uint8_t>(symbol);
  }
  // Fewer bytes than expected is the caller's size check to report; none is an error here.
  // Bytes after the code are ignored, as other writers of this format may leave some.
  if (produced == 0) throw damaged();
  output.resize(produced);
}

}  // namespace

TVZPpmParameters PPMParametersForMode(int mode) {
  return kModes[static_cast<size_t>(std::clamp(mode, 1, 9) - 1)];
}

void PPMCompressBuffer(int mode, std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  FailingWith("PPM Compression error",
              [&] { EncodeStream(PPMParametersForMode(mode), input, output); });
}

void PPMDecompressBuffer(std::span<const uint8_t> input, int64_t outSize,
                         std::vector<uint8_t>& output) {
  if (outSize <= 0) throw ECompressionError("PPM DecpmpressBuf: OutSize must be set");
  FailingWith("PPM Decompression error",
              [&] { DecodeStream(input, static_cast<uint64_t>(outSize), output); });
}

}  // namespace vz
