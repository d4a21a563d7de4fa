// A sequential byte sink: what text writers write their encoded bytes to. Implementations
// decide where the bytes go (a file, memory); Write either takes all bytes or raises.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vz {

class TOutputStream {
 public:
  virtual ~TOutputStream() = default;
  // Appends the bytes; raises when they cannot all be written.
  virtual void Write(std::string_view bytes) = 0;
};

// Collects everything written in memory.
class TMemoryOutputStream final : public TOutputStream {
 public:
  void Write(std::string_view bytes) override { FBytes.append(bytes); }
  const std::string& GetBytes() const { return FBytes; }
  std::string TakeBytes() { return std::move(FBytes); }

 private:
  std::string FBytes;
};

}  // namespace vz
