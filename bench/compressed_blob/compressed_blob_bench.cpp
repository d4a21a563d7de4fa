// Throughput of compressed BLOB values: storing a value in one write, appending it in small
// pieces (each piece rewrites the partial last block) and reading it back.
#include <benchmark/benchmark.h>

#include <vector>

#include "storage/compression/compressed_blob_stream.h"
#include "storage/compression/memory_stream.h"

namespace {

using vz::TVZCompressionAlgorithm;

// 4 << 20 is 4,194,304 bytes per value, so a 65536-byte piece size splits it into exactly 64
// writes.
constexpr size_t kValueSize = 4 << 20;

// A seeded generator advances once per byte, and bits 16 and up pick one of the literal's 20
// characters, so every call yields the same bytes.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t state = 7;
  for (auto& byte : data) {
    state = state * 1103515245 + 12345;
    byte = static_cast<uint8_t>("etaoin shrdlu cmfwyp"[(state >> 16) % 20]);
  }
  return data;
}

vz::TVZBLOBDescriptor Descriptor(const benchmark::State& state) {
  vz::TVZBLOBDescriptor descriptor;
  descriptor.CompressionAlgorithm = static_cast<TVZCompressionAlgorithm>(state.range(0));
  descriptor.CompressionMode = static_cast<uint8_t>(state.range(1));
  return descriptor;
}

// std::min trims the last piece to what remains; a piece equal to the value size makes a single
// Write.
void Store(vz::TVZMemoryStream& carrier, const vz::TVZBLOBDescriptor& descriptor,
           const std::vector<uint8_t>& data, size_t piece) {
  vz::TVZCompressedBLOBStream stream(carrier, descriptor, true, false);
  for (size_t at = 0; at < data.size(); at += piece) {
    stream.Write(std::span(data).subspan(at, std::min(piece, data.size() - at)));
  }
}

// A fresh carrier each iteration means every store starts from an empty stream.
void BM_StoreValue(benchmark::State& state) {
  const std::vector<uint8_t> data = Text(kValueSize);
  const auto piece = static_cast<size_t>(state.range(2));
  for (auto _ : state) {
    vz::TVZMemoryStream carrier;
    Store(carrier, Descriptor(state), data, piece);
    benchmark::DoNotOptimize(carrier.GetSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kValueSize));
}

// The value is written once, before timing, in its own scope so that writing stream is gone before
// any read; its descriptor is kept for the reads.
void BM_ReadValue(benchmark::State& state) {
  const std::vector<uint8_t> data = Text(kValueSize);
  vz::TVZMemoryStream carrier;
  vz::TVZBLOBDescriptor descriptor;
  {
    vz::TVZCompressedBLOBStream stream(carrier, Descriptor(state), true, false);
    stream.Write(data);
    descriptor = stream.GetBLOBDescriptor();
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(2)));
  for (auto _ : state) {
    vz::TVZCompressedBLOBStream stream(carrier, descriptor, false, false);
    // Reading continues until Read returns 0; with a 100-byte buffer that is 41,944 reads carrying
    // data, then one empty one.
    while (stream.Read(buffer) > 0) {
    }
  }
  // Throughput is counted in uncompressed bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kValueSize));
}

// Arguments: algorithm, mode, piece size.
BENCHMARK(BM_StoreValue)
    ->Args({1, 6, kValueSize})
    ->Args({1, 6, 65536})
    ->Args({2, 1, kValueSize})
    ->Args({2, 1, 65536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValue)
    ->Args({1, 6, 65536})
    ->Args({1, 6, 100})
    ->Args({2, 1, 65536})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
