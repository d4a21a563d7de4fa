// PPM compression speed and ratio on text, beside bzip2 at level 9. compare_7zip.sh runs the
// same corpora through 7-Zip's PPMd at the same orders and memories.
//
//   ppm_bench [benchmark flags]       the measurements
//   ppm_bench --write-corpus FOLDER   writes the corpora as files for the comparison script
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "storage/compression/ppm_compression.h"
#include "text_corpus.h"

namespace vz::bench {
namespace {

// Built once on first use. Both registration and --write-corpus read it, and because the vector is
// static, the &corpus pointers given to RegisterBenchmark stay valid while the benchmarks run. The
// reminder corpus is 4 << 20 = 4,194,304 bytes.
const std::vector<TTextCorpus>& Corpora() {
  static const std::vector<TTextCorpus> corpora = {SourceCorpus(QL_SOURCE_DIR),
                                                   ReminderCorpus(4 << 20)};
  return corpora;
}

// ratio_pct is packed size as a percentage of the original. For example, 1,000,000 bytes packed to
// 250,000 gives 25.
void SetRatio(benchmark::State& state, size_t original, size_t packed) {
  state.counters["ratio_pct"] = 100.0 * static_cast<double>(packed) / static_cast<double>(original);
  state.counters["packed"] = static_cast<double>(packed);
}

void PPMCompress(benchmark::State& state, const TTextCorpus* corpus, int mode) {
  std::vector<uint8_t> packed;
  // `packed` is reused, so the ratio reports the last iteration's output.
  for (auto _ : state) PPMCompressBuffer(mode, corpus->Bytes, packed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus->Bytes.size()));
  SetRatio(state, corpus->Bytes.size(), packed.size());
}

void PPMDecompress(benchmark::State& state, const TTextCorpus* corpus, int mode) {
  std::vector<uint8_t> packed;
  std::vector<uint8_t> unpacked;
  // Compresses once outside the timed loop, so only decompression is measured. The round-trip
  // check compares the last decompressed output with the corpus.
  PPMCompressBuffer(mode, corpus->Bytes, packed);
  for (auto _ : state)
    PPMDecompressBuffer(packed, static_cast<int64_t>(corpus->Bytes.size()), unpacked);
  if (unpacked != corpus->Bytes) state.SkipWithError("round trip changed the data");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus->Bytes.size()));
}

void Bzip2Compress(benchmark::State& state, const TTextCorpus* corpus) {
  // Sized to the original plus 1% plus 600 bytes, bzip2's bound on compressed output, so
  // compression cannot run out of room.
  std::vector<char> packed(corpus->Bytes.size() + corpus->Bytes.size() / 100 + 600);
  unsigned packedSize = 0;
  for (auto _ : state) {
    // Reset every iteration because the call overwrites it with the compressed length. The
    // arguments 9, 0, 0 mean 900k blocks, no verbose output and the default work factor.
    packedSize = static_cast<unsigned>(packed.size());
    auto* source = reinterpret_cast<char*>(const_cast<uint8_t*>(corpus->Bytes.data()));
    if (BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, source,
                                 static_cast<unsigned>(corpus->Bytes.size()), 9, 0, 0) != BZ_OK) {
      state.SkipWithError("bzip2 failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus->Bytes.size()));
  SetRatio(state, corpus->Bytes.size(), packedSize);
}

void RegisterAll() {
  for (const TTextCorpus& corpus : Corpora()) {
    for (int mode : {1, 3, 5, 7, 9}) {
      const std::string suffix = corpus.Name + "/mode" + std::to_string(mode);
      benchmark::RegisterBenchmark(("PPMCompress/" + suffix).c_str(), PPMCompress, &corpus, mode)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("PPMDecompress/" + suffix).c_str(), PPMDecompress, &corpus,
                                   mode)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("Bzip2Compress9/" + corpus.Name).c_str(), Bzip2Compress, &corpus)
        ->Unit(benchmark::kMillisecond);
  }
}

// Writes each corpus as <Name>.txt in binary mode, so the CRLF line ends reach the comparison
// script unchanged.
int WriteCorpus(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const TTextCorpus& corpus : Corpora()) {
    std::ofstream out(folder / (corpus.Name + ".txt"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(corpus.Bytes.data()),
              static_cast<std::streamsize>(corpus.Bytes.size()));
  }
  return 0;
}

}  // namespace
}  // namespace vz::bench

int main(int argc, char** argv) {
  // Only the exact three-argument form writes corpora. Otherwise the benchmarks are registered
  // before benchmark::Initialize parses the flags.
  if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0)
    return vz::bench::WriteCorpus(argv[2]);
  vz::bench::RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
