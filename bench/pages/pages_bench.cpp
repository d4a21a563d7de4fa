// Reading every page of a 256 MiB database through the page cache, against plain pread of
// the same bytes (and, for an AES-128 database, pread plus Crypto++ decrypting the same
// bytes in the engine's chaining mode). "Cold" starts with an empty engine cache; the
// operating system's cache is warm in every case, so only the engine's overhead is measured.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/crypto/crypto_algorithm.h"
#include "storage/disk_page_manager.h"

namespace vz {
namespace {

constexpr uint16_t kPageSize = 4096;
// Derived from 65536 pages of 4096 bytes; MakeDatabase keeps adding pages until the header's total
// reaches this count.
constexpr int kPageCount = 65536;  // 256 MiB
constexpr TVZPageType kRecord = TVZPageType::ptTableRecord;
const TVZPassword kAES128{"bench password", TVZCryptoAlgorithm::craRijndael_128};

// Path is where the file lives. Pages lists the page numbers in the order they were added, which
// is the order every benchmark reads them. FirstPageOffset is the file offset of page 0, used to
// find each page for pread.
struct TBenchDatabase {
  std::string Path;
  TVZPassword Password;
  std::vector<int32_t> Pages;
  int64_t FirstPageOffset = 0;
};

// Writes a new database and returns what the readers need to find its pages again. Each byte i of
// a page's data holds (page number + i) truncated to a byte. For example, page 5 at byte 300 gets
// 305 mod 256 = 49.
TBenchDatabase MakeDatabase(const std::string& name, const TVZPassword& password) {
  const char* folder = std::getenv("TMPDIR");
  TBenchDatabase database{
      std::string(folder != nullptr && *folder ? folder : "/tmp") + "/" + name, password, {}, 0};
  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(database.Path, password, kPageSize, 8);
  // The loop stops only once the header's total reaches kPageCount and the number of added pages
  // is also a multiple of 1024. The last batch is therefore always whole and already applied by
  // the check below.
  while (manager.GetDBHeader().TotalPageCount < kPageCount || database.Pages.size() % 1024 != 0) {
    TVZPage& page = manager.AddPage(0, kRecord);
    for (int i = 0; i < page.PageDataSize(); ++i)
      page.PageData()[i] = static_cast<uint8_t>(page.GetPageNo() + i);
    database.Pages.push_back(page.GetPageNo());
    manager.PutPage(page);
    // Applies changes after every 1024 added pages instead of once at the end.
    if (database.Pages.size() % 1024 == 0) manager.ApplyChanges(0);
  }
  manager.ApplyChanges(0);
  // Read before CloseDatabase while the manager is still open; ReadWithPread adds pageNo *
  // kPageSize to it.
  database.FirstPageOffset = manager.GetOffsetToFirstPage();
  manager.CloseDatabase();
  return database;
}

// The constructor builds the plain file first, then the AES-128 file. The destructor unlinks both.
class TDatabases {
 public:
  TDatabases()
      : Plain(MakeDatabase("vz-bench-plain.db", {})),
        Encrypted(MakeDatabase("vz-bench-aes.db", kAES128)) {}
  ~TDatabases() {
    unlink(Plain.Path.c_str());
    unlink(Encrypted.Path.c_str());
  }
  TBenchDatabase Plain;
  TBenchDatabase Encrypted;
};

// Function-local static. The first benchmark that calls this builds both files before its timed
// loop starts, later benchmarks reuse them, and they are removed at program exit.
TDatabases& Databases() {
  static TDatabases databases;
  return databases;
}

void OpenReadOnly(TVZDiskPageManager& manager, const TBenchDatabase& database) {
  bool readOnly = true, repairNeeded = false, multiUser = false;
  manager.OpenDatabase(database.Path, database.Password, readOnly, repairNeeded, false, multiUser);
}

// A fresh manager is built and opened each iteration with timing paused, so the timed reads start
// from an empty engine cache. Every GetPage is paired with a PutPage before the next page is read.
void ReadThroughCache(benchmark::State& state, const TBenchDatabase& database, size_t pageCount) {
  for (auto _ : state) {
    state.PauseTiming();
    TVZDiskPageManager manager;
    OpenReadOnly(manager, database);
    state.ResumeTiming();
    for (size_t i = 0; i < pageCount; ++i) {
      TVZPage& page = manager.GetPage(0, database.Pages[i], kRecord);
      benchmark::DoNotOptimize(page.PageData()[0]);
      manager.PutPage(page);
    }
  }
  // Counts the full kPageSize per page, header bytes included, so the throughput matches the pread
  // variants.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pageCount * kPageSize));
}

// The engine's cache already holds the pages: the second pass over 1000 of them.
void ReadWarmCache(benchmark::State& state, const TBenchDatabase& database) {
  // The cache capacity equals the number of pages read, so after the untimed first pass all 1000
  // pages are cached and each timed pass only hits the cache.
  constexpr size_t kWarmPages = 1000;
  TVZDiskPageManager manager;
  OpenReadOnly(manager, database);
  manager.SetCacheCapacity(kWarmPages);
  auto pass = [&] {
    for (size_t i = 0; i < kWarmPages; ++i) {
      TVZPage& page = manager.GetPage(0, database.Pages[i], kRecord);
      benchmark::DoNotOptimize(page.PageData()[0]);
      manager.PutPage(page);
    }
  };
  pass();
  for (auto _ : state) pass();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kWarmPages * kPageSize));
}

// dNone only reads. dBlockwise decrypts one 16-byte block per library call. dBulk decrypts all
// whole blocks of a page in one call.
enum class TDecrypt { dNone, dBlockwise, dBulk };

// The same bytes with pread; `decrypt` codes each page's data as the engine's chaining mode
// does, with one AES key schedule for the whole run: one block at a time (the plain loop),
// or all whole blocks of a page in one library call and the feedback XOR afterwards
// (the library's fastest way, the same the engine takes).
void ReadWithPread(benchmark::State& state, const TBenchDatabase& database, size_t pageCount,
                   TDecrypt decrypt) {
  const int descriptor = open(database.Path.c_str(), O_RDONLY);
  // The key and both AES key schedules are built once, outside the timed loop, so their cost is
  // not measured. The encryption object is needed only to produce the keystream for the tail
  // shorter than a block.
  const std::string key =
      DeriveKey(TVZCryptoAlgorithm::craRijndael_128, database.Password.Password);
  CryptoPP::AES::Decryption aesDecryption(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                          key.size());
  CryptoPP::AES::Encryption aesEncryption(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                          key.size());
  std::vector<uint8_t> buffer(kPageSize);
  std::vector<uint8_t> decrypted(kPageSize);
  for (auto _ : state) {
    for (size_t i = 0; i < pageCount; ++i) {
      // Widened to 64 bits before multiplying. For example, page 3 is at FirstPageOffset + 12288.
      const int64_t offset = database.FirstPageOffset + int64_t{database.Pages[i]} * kPageSize;
      if (pread(descriptor, buffer.data(), kPageSize, offset) != kPageSize)
        state.SkipWithError("short read");
      if (decrypt == TDecrypt::dNone) {
        benchmark::DoNotOptimize(buffer[40]);
        continue;
      }
      // The feedback starts as sixteen 0xFF bytes on every page, so pages decrypt independently of
      // each other.
      uint8_t feedback[16], cipherBlock[16];
      std::memset(feedback, 0xFF, 16);
      // The first 40 bytes of a page are skipped. That leaves 4096 - 40 = 4056 data bytes: 253
      // whole blocks (4048 bytes) and an 8-byte tail.
      uint8_t* data = buffer.data() + 40;
      const size_t dataSize = kPageSize - 40;
      const size_t wholeBlocks = dataSize / 16 * 16;
      size_t offsetInPage = 0;
      if (decrypt == TDecrypt::dBulk) {
        // With no XOR input, this decrypts all 4048 bytes independently into `decrypted`. The
        // chaining XOR is applied per block in the loop below.
        aesDecryption.AdvancedProcessBlocks(data, nullptr, decrypted.data(), wholeBlocks, 0);
      }
      for (; offsetInPage < wholeBlocks; offsetInPage += 16) {
        // The ciphertext is saved first because the plaintext overwrites it in place, and the next
        // feedback needs the ciphertext.
        std::memcpy(cipherBlock, data + offsetInPage, 16);
        if (decrypt == TDecrypt::dBulk) {
          for (int b = 0; b < 16; ++b)
            data[offsetInPage + b] = decrypted[offsetInPage + b] ^ feedback[b];
        } else {
          // Writes D(cipher) XOR feedback over the block.
          aesDecryption.ProcessAndXorBlock(cipherBlock, feedback, data + offsetInPage);
        }
        // The feedback becomes the XOR of the initial 0xFF bytes and every ciphertext block so
        // far. For example, after two blocks it is FF..FF ^ C0 ^ C1.
        for (int b = 0; b < 16; ++b) feedback[b] ^= cipherBlock[b];
      }
      // offsetInPage is now 4048, so the 8 tail bytes are XORed with E(feedback), indices 0 to 7
      // of the keystream.
      uint8_t keyStream[16];
      aesEncryption.ProcessBlock(feedback, keyStream);
      for (size_t b = offsetInPage; b < dataSize; ++b) data[b] ^= keyStream[b - offsetInPage];
      benchmark::DoNotOptimize(buffer[40]);
    }
  }
  close(descriptor);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pageCount * kPageSize));
}

void BM_Plain_Pread(benchmark::State& state) {
  ReadWithPread(state, Databases().Plain, Databases().Plain.Pages.size(), TDecrypt::dNone);
}
void BM_Plain_GetPageCold(benchmark::State& state) {
  ReadThroughCache(state, Databases().Plain, Databases().Plain.Pages.size());
}
void BM_Plain_Pread1000(benchmark::State& state) {
  ReadWithPread(state, Databases().Plain, 1000, TDecrypt::dNone);
}
void BM_Plain_GetPageWarm1000(benchmark::State& state) { ReadWarmCache(state, Databases().Plain); }
void BM_AES128_PreadDecrypt(benchmark::State& state) {
  ReadWithPread(state, Databases().Encrypted, Databases().Encrypted.Pages.size(),
                TDecrypt::dBlockwise);
}
void BM_AES128_PreadDecryptBulk(benchmark::State& state) {
  ReadWithPread(state, Databases().Encrypted, Databases().Encrypted.Pages.size(), TDecrypt::dBulk);
}
void BM_AES128_GetPageCold(benchmark::State& state) {
  ReadThroughCache(state, Databases().Encrypted, Databases().Encrypted.Pages.size());
}
void BM_AES128_PreadDecrypt1000(benchmark::State& state) {
  ReadWithPread(state, Databases().Encrypted, 1000, TDecrypt::dBlockwise);
}
void BM_AES128_GetPageWarm1000(benchmark::State& state) {
  ReadWarmCache(state, Databases().Encrypted);
}

// The whole-file runs get a minimum time of two seconds each. The 1000-page variants are reported
// in microseconds.
BENCHMARK(BM_Plain_Pread)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Plain_GetPageCold)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Plain_Pread1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Plain_GetPageWarm1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AES128_PreadDecrypt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AES128_PreadDecryptBulk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AES128_GetPageCold)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AES128_PreadDecrypt1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AES128_GetPageWarm1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
