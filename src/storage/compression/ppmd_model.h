// PPMd variant G context model: predicts each byte from the contexts of the preceding 1..order
// bytes, escaping to shorter contexts when the byte has not been seen in a longer one, with
// secondary escape estimation (SEE), binary-context probabilities, and a bounded arena that is
// wiped and rebuilt when it fills. The end of data is an escape out of the order-0 context.
//
// Encoder and decoder drive the same model with the same symbols, so every update is
// deterministic and depends on nothing but the symbols coded since Restart. The decoder feeds
// it only symbols that the model itself offered, so hostile input cannot break its invariants;
// what the range decoder reads is checked there.
//
// One model is used by one thread at a time; it keeps no memory of its own beyond its tables.
#pragma once

#include <array>
#include <cstdint>

#include "storage/compression/ppmd_range_coder.h"
#include "storage/compression/ppmd_suballocator.h"

namespace vz {

// A symbol seen in a context: 6 bytes in the arena, 2-byte aligned.
struct TVZPpmdState {
  uint8_t Symbol;
  uint8_t Freq;
  uint16_t SuccessorLow;
  uint16_t SuccessorHigh;

  uint32_t Successor() const { return SuccessorLow | static_cast<uint32_t>(SuccessorHigh) << 16; }
  void SetSuccessor(uint32_t ref) {
    SuccessorLow = static_cast<uint16_t>(ref);
    SuccessorHigh = static_cast<uint16_t>(ref >> 16);
  }
};

// A context: one 12-byte unit. A context with one symbol keeps that state in place of its
// frequency total and state-array reference.
struct TVZPpmdContext {
  struct TVZPpmdStats {
    uint16_t SummFreq;
    uint16_t StatsLow;
    uint16_t StatsHigh;
  };
  uint16_t NumStats;
  union {
    TVZPpmdStats Many;
    TVZPpmdState One;
  };
  uint16_t SuffixLow;
  uint16_t SuffixHigh;

  uint32_t Stats() const { return Many.StatsLow | static_cast<uint32_t>(Many.StatsHigh) << 16; }
  void SetStats(uint32_t ref) {
    Many.StatsLow = static_cast<uint16_t>(ref);
    Many.StatsHigh = static_cast<uint16_t>(ref >> 16);
  }
  uint32_t Suffix() const { return SuffixLow | static_cast<uint32_t>(SuffixHigh) << 16; }
  void SetSuffix(uint32_t ref) {
    SuffixLow = static_cast<uint16_t>(ref);
    SuffixHigh = static_cast<uint16_t>(ref >> 16);
  }
};

static_assert(sizeof(TVZPpmdState) == 6);
static_assert(sizeof(TVZPpmdContext) == TVZPpmdSubAllocator::kUnitSize);

class TVZPpmdModel {
 public:
  static constexpr int kMinOrder = 2;
  static constexpr int kMaxOrder = 16;
  static constexpr int kEndSymbol = -1;

  explicit TVZPpmdModel(TVZPpmdSubAllocator& allocator) : LAllocator(allocator) {}
  TVZPpmdModel(const TVZPpmdModel&) = delete;
  TVZPpmdModel& operator=(const TVZPpmdModel&) = delete;

  // Starts an empty model of the given order (kMinOrder..kMaxOrder) in the allocator's arena.
  void Start(int maxOrder);

  // Codes a byte, or kEndSymbol.
  void EncodeSymbol(TVZPpmdRangeEncoder& coder, int symbol);
  // Answers a byte or kEndSymbol; raises ECompressionError when the code names no symbol.
  int DecodeSymbol(TVZPpmdRangeDecoder& coder);

  // How often the model was wiped since Start because its arena was full.
  uint64_t GetRestartCount() const { return FRestartCount; }

 private:
  struct TVZPpmdSee {  // adaptive escape estimate of one class of masked contexts
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;
  };
  using TVZSymbolMask = std::array<uint8_t, 256>;  // 0xFF: still possible, 0: excluded

  TVZPpmdContext* Context(uint32_t ref) const {
    return reinterpret_cast<TVZPpmdContext*>(LAllocator.Base() + ref);
  }
  TVZPpmdState* States(const TVZPpmdContext* context) const {
    return reinterpret_cast<TVZPpmdState*>(LAllocator.Base() + context->Stats());
  }
  uint32_t Ref(const void* object) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(object) - LAllocator.Base());
  }

  void RestartModel();
  unsigned SuffixNumStats(const TVZPpmdContext* context) const;
  TVZPpmdState* FindState(TVZPpmdContext* context, uint8_t symbol) const;
  // Marks every symbol of the context as excluded from the shorter contexts tried next.
  void ExcludeAll(const TVZPpmdContext* context);
  uint16_t& BinaryProbability();
  TVZPpmdSee* MakeEscapeFreq(unsigned numMasked, uint32_t& escapeFreq);
  static void UpdateSee(TVZPpmdSee* see);
  // After a hit in the first (multi-symbol) context tried, at its first state / elsewhere.
  void UpdateFirstState();
  void UpdateLaterState();
  // After a hit in a binary context, and after a hit found by escaping.
  void UpdateBinary();
  void UpdateAfterEscape();
  void NextContext();
  void Rescale();
  TVZPpmdContext* CreateSuccessors(bool skipFound);
  void UpdateModel();
  // Climbs to the next context with symbols not yet excluded; false at the end of the chain.
  bool EscapeToSuffix(unsigned numMasked);

  TVZPpmdSubAllocator& LAllocator;
  int FMaxOrder = kMinOrder;
  TVZPpmdContext* FMinContext = nullptr;
  TVZPpmdContext* FMaxContext = nullptr;
  TVZPpmdState* FFoundState = nullptr;
  unsigned FOrderFall = 0;
  unsigned FInitEsc = 0;
  unsigned FPrevSuccess = 0;
  unsigned FHiBitsFlag = 0;
  int32_t FRunLength = 0;
  int32_t FInitRunLength = 0;
  TVZSymbolMask FMask{};
  std::array<std::array<uint16_t, 64>, 128> FBinSumm{};
  std::array<std::array<TVZPpmdSee, 16>, 25> FSee{};
  TVZPpmdSee FDummySee{};
  uint64_t FRestartCount = 0;
};

}  // namespace vz
