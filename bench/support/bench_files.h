// What every benchmark reads from its environment: how many rows (QL_BENCH_ROWS, default
// 1,000,000 unless the benchmark names its own) and where its files go (TMPDIR, default /tmp).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace vz::bench {

inline int64_t BenchRowCount(int64_t defaultRows = 1000000) {
  const char* text = std::getenv("QL_BENCH_ROWS");
  return text != nullptr && *text ? std::atoll(text) : defaultRows;
}

inline std::string TempPath(const std::string& name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder ? folder : "/tmp") + "/" + name;
}

}  // namespace vz::bench
