// PPMd variant G context model: predicts each byte from the contexts of the preceding 1..order
// bytes, escaping to shorter contexts when the byte has not been seen in a longer one, with
// secondary escape estimation (SEE) and binary-context probabilities. A context seen only once
// is a placeholder that remembers the byte that followed it, and becomes a real context when
// the model comes back to it. When the heap runs out the model starts again from scratch. The
// end of data is an escape out of the order-0 context.
//
// Encoder and decoder drive the same model with the same symbols, so every update is
// deterministic and depends on nothing but the symbols coded since Start. The decoder feeds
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

// A symbol seen in a context: 6 bytes in the heap, 2-byte aligned.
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
// frequency total and state-array reference; a placeholder (NumStats 0) keeps there the symbol
// that followed it and what followed that.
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

  // Starts a fresh model of the given order (kMinOrder..kMaxOrder) in the allocator's heap.
  void Start(int maxOrder);

  // Codes a byte, or kEndSymbol.
  void EncodeSymbol(TVZPpmdRangeEncoder& coder, int symbol);
  // Answers a byte or kEndSymbol; raises ECompressionError when the code names no symbol.
  int DecodeSymbol(TVZPpmdRangeDecoder& coder);

  // How often the model started again since Start because its heap was full.
  uint64_t GetRestartCount() const { return FRestartCount; }

 private:
  struct TVZPpmdSee {  // adaptive escape estimate of one class of masked contexts
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;
  };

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
  TVZPpmdState* FindState(TVZPpmdContext* context, uint8_t symbol) const;
  bool IsMasked(uint8_t symbol) const { return FCharMask[symbol] == FEscCount; }
  void MaskAll(const TVZPpmdContext* context);
  uint16_t& BinaryProbability();
  TVZPpmdSee* MakeEscapeFreq(uint32_t& escapeFreq);
  static void UpdateSee(TVZPpmdSee* see);
  // After a hit in the first (multi-symbol) context tried, at its first state / later.
  void UpdateFirstState(TVZPpmdState* state);
  void UpdateLaterState(TVZPpmdState* state);
  // After a hit in a binary context, and after a hit found by escaping.
  void UpdateBinary();
  void UpdateMasked(TVZPpmdState* state, TVZPpmdSee* see);
  void BinaryEscape(uint16_t& probability);
  // Moves to the next context to code in, updating the model as needed.
  void NextContext();
  void Rescale();
  bool MakeRoot(unsigned skip, TVZPpmdState* suffixState);
  bool UpdateModel();
  // Climbs to the next context with symbols not yet masked; false past the order-0 context.
  bool EscapeToSuffix();

  TVZPpmdSubAllocator& LAllocator;
  int FMaxOrder = kMinOrder;
  TVZPpmdContext* FMinContext = nullptr;
  TVZPpmdContext* FMedContext = nullptr;
  TVZPpmdContext* FMaxContext = nullptr;
  TVZPpmdState* FFoundState = nullptr;
  unsigned FOrderFall = 0;
  unsigned FNumMasked = 0;
  unsigned FInitEsc = 0;
  unsigned FPrevSuccess = 0;
  uint8_t FEscCount = 1;
  std::array<uint8_t, 256> FCharMask{};  // masked while equal to FEscCount
  std::array<std::array<uint16_t, 16>, 128> FBinSumm{};
  std::array<std::array<TVZPpmdSee, 8>, 43> FSee{};
  uint64_t FRestartCount = 0;
};

}  // namespace vz
