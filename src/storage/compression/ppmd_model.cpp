#include "storage/compression/ppmd_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "storage/compression/compression_error.h"

namespace vz {
namespace {

// Binary contexts keep 14-bit probabilities of their one symbol; each outcome moves the
// probability by about 1/2^kPeriodBits of the distance to certainty.
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr int kTotBits = static_cast<int>(kIntBits + kPeriodBits);
constexpr unsigned kInterval = 1u << kIntBits;
constexpr unsigned kBinScale = 1u << kTotBits;
// A frequency above this halves the statistics of its context.
constexpr unsigned kMaxFreq = 124;

// Escape weight of a context that gains its second symbol, by the escape probability of the
// binary context it was (top 4 bits).
constexpr std::array<uint8_t, 16> kExpEscape = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
// Initial escape probabilities of binary contexts, by the low three bits of their column.
constexpr std::array<uint16_t, 8> kInitBinEsc = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                                 0x64A1, 0x5ABC, 0x6632, 0x6051};

// SEE row by the number of symbols not yet excluded: one row each for 1, 2 and 3 symbols,
// then rows for 1, 2, 3, ... counts in turn, so that large counts share rows.
constexpr std::array<uint8_t, 256> MakeNumStatsToSeeRow() {
  std::array<uint8_t, 256> table{};
  unsigned i = 0;
  for (; i < 3; ++i) table[i] = static_cast<uint8_t>(i);
  for (unsigned row = 3, width = 1, left = 1; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(row);
    if (--left == 0) left = ++width, row++;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kNumStatsToSeeRow = MakeNumStatsToSeeRow();
static_assert(kNumStatsToSeeRow[255] < 25);

// Binary-context column by the number of symbols of the suffix context.
constexpr std::array<uint8_t, 256> MakeNumStatsToBinColumn() {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = i == 0 ? 0 : i == 1 ? 2 : i < 11 ? 4 : 6;
  return table;
}
constexpr std::array<uint8_t, 256> kNumStatsToBinColumn = MakeNumStatsToBinColumn();

constexpr unsigned HighBitsFlag(uint8_t symbol) { return symbol >= 0x40 ? 8 : 0; }

constexpr unsigned Mean(unsigned probability) {
  return (probability + (1u << (kPeriodBits - 2))) >> kPeriodBits;
}

}  // namespace

void TVZPpmdModel::Start(int maxOrder) {
  FMaxOrder = std::clamp(maxOrder, kMinOrder, kMaxOrder);
  RestartModel();
  FRestartCount = 0;
}

void TVZPpmdModel::RestartModel() {
  FRestartCount++;
  LAllocator.Restart();
  FOrderFall = static_cast<unsigned>(FMaxOrder);
  FRunLength = FInitRunLength = -std::min(FMaxOrder, 12) - 1;
  FPrevSuccess = 0;
  FInitEsc = 0;
  FHiBitsFlag = 0;

  // The order-0 context starts with every byte once, so it never has to escape but for the end.
  FMinContext = FMaxContext = Context(LAllocator.AllocContext());
  FMinContext->NumStats = 256;
  FMinContext->Many.SummFreq = 256 + 1;
  FMinContext->SetSuffix(0);
  FMinContext->SetStats(LAllocator.AllocUnits(TVZPpmdSubAllocator::UnitsToIndex(256 / 2)));
  TVZPpmdState* states = States(FMinContext);
  for (unsigned i = 0; i < 256; ++i) {
    states[i].Symbol = static_cast<uint8_t>(i);
    states[i].Freq = 1;
    states[i].SetSuccessor(0);
  }
  FFoundState = states;

  for (unsigned i = 0; i < FBinSumm.size(); ++i) {
    for (unsigned k = 0; k < kInitBinEsc.size(); ++k) {
      const auto value = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) FBinSumm[i][k + m] = value;
    }
  }
  for (unsigned i = 0; i < FSee.size(); ++i) {
    for (TVZPpmdSee& see : FSee[i]) {
      see.Shift = kPeriodBits - 4;
      see.Summ = static_cast<uint16_t>((5 * i + 10) << see.Shift);
      see.Count = 4;
    }
  }
  FDummySee = {0, kPeriodBits, 64};
}

unsigned TVZPpmdModel::SuffixNumStats(const TVZPpmdContext* context) const {
  const uint32_t suffix = context->Suffix();
  return suffix != 0 ? Context(suffix)->NumStats : 256;
}

uint16_t& TVZPpmdModel::BinaryProbability() {
  const TVZPpmdState& state = FMinContext->One;
  FHiBitsFlag = HighBitsFlag(FFoundState->Symbol);
  const unsigned row = std::clamp<unsigned>(state.Freq, 1, 128) - 1;
  const unsigned column = FPrevSuccess + kNumStatsToBinColumn[SuffixNumStats(FMinContext) - 1] +
                          FHiBitsFlag + 2 * HighBitsFlag(state.Symbol) +
                          ((FRunLength >> 26) & 0x20);
  return FBinSumm[row][column];
}

TVZPpmdModel::TVZPpmdSee* TVZPpmdModel::MakeEscapeFreq(unsigned numMasked, uint32_t& escapeFreq) {
  const unsigned numStats = FMinContext->NumStats;
  if (numStats == 256) {
    escapeFreq = 1;
    return &FDummySee;
  }
  const unsigned nonMasked = numStats - numMasked;
  TVZPpmdSee* see = &FSee[kNumStatsToSeeRow[nonMasked - 1]][0];
  see += (nonMasked < SuffixNumStats(FMinContext) - numStats) +
         2 * (FMinContext->Many.SummFreq < 11 * numStats) + 4 * (numMasked > nonMasked) +
         FHiBitsFlag;
  const unsigned mean = see->Summ >> see->Shift;
  see->Summ = static_cast<uint16_t>(see->Summ - mean);
  escapeFreq = mean + (mean == 0);
  return see;
}

void TVZPpmdModel::UpdateSee(TVZPpmdSee* see) {
  if (see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<uint16_t>(see->Summ << 1);
    see->Count = static_cast<uint8_t>(3 << see->Shift++);
  }
}

void TVZPpmdModel::UpdateFirstState() {
  FPrevSuccess = 2 * FFoundState->Freq > FMinContext->Many.SummFreq;
  FRunLength += static_cast<int32_t>(FPrevSuccess);
  FMinContext->Many.SummFreq += 4;
  if ((FFoundState->Freq += 4) > kMaxFreq) Rescale();
  NextContext();
}

void TVZPpmdModel::UpdateLaterState() {
  TVZPpmdState* state = FFoundState;
  state->Freq += 4;
  FMinContext->Many.SummFreq += 4;
  // States stay roughly sorted by frequency: a state that overtakes its neighbour moves up.
  if (state[0].Freq > state[-1].Freq) {
    std::swap(state[0], state[-1]);
    FFoundState = --state;
    if (state->Freq > kMaxFreq) Rescale();
  }
  NextContext();
}

void TVZPpmdModel::UpdateBinary() {
  FFoundState->Freq += FFoundState->Freq < 128;
  FPrevSuccess = 1;
  FRunLength++;
  NextContext();
}

void TVZPpmdModel::UpdateAfterEscape() {
  FMinContext->Many.SummFreq += 4;
  if ((FFoundState->Freq += 4) > kMaxFreq) Rescale();
  FRunLength = FInitRunLength;
  UpdateModel();
}

void TVZPpmdModel::NextContext() {
  const uint32_t successor = FFoundState->Successor();
  if (FOrderFall == 0 && successor > LAllocator.TextRef()) {
    FMinContext = FMaxContext = Context(successor);
  } else {
    UpdateModel();
  }
}

// Halves the frequencies of the current context (dropping symbols that reach 0) once one of
// them passes kMaxFreq, so that recent statistics weigh more than old ones.
void TVZPpmdModel::Rescale() {
  TVZPpmdState* stats = States(FMinContext);
  TVZPpmdState* state = FFoundState;
  {
    const TVZPpmdState found = *state;
    for (; state != stats; --state) state[0] = state[-1];
    *state = found;
  }
  unsigned escapeFreq = FMinContext->Many.SummFreq - state->Freq;
  state->Freq += 4;
  const unsigned adder = FOrderFall != 0;
  state->Freq = static_cast<uint8_t>((state->Freq + adder) >> 1);
  unsigned sumFreq = state->Freq;

  for (unsigned i = FMinContext->NumStats - 1; i != 0; --i) {
    escapeFreq -= (++state)->Freq;
    state->Freq = static_cast<uint8_t>((state->Freq + adder) >> 1);
    sumFreq += state->Freq;
    if (state[0].Freq > state[-1].Freq) {
      const TVZPpmdState moving = *state;
      TVZPpmdState* at = state;
      do {
        at[0] = at[-1];
      } while (--at != stats && moving.Freq > at[-1].Freq);
      *at = moving;
    }
  }

  if (state->Freq == 0) {
    const unsigned oldNumStats = FMinContext->NumStats;
    unsigned removed = 0;
    do {
      removed++;
    } while ((--state)->Freq == 0);
    escapeFreq += removed;
    FMinContext->NumStats = static_cast<uint16_t>(oldNumStats - removed);
    if (FMinContext->NumStats == 1) {
      TVZPpmdState only = *stats;
      do {
        only.Freq = static_cast<uint8_t>(only.Freq - (only.Freq >> 1));
        escapeFreq >>= 1;
      } while (escapeFreq > 1);
      LAllocator.FreeUnits(Ref(stats), TVZPpmdSubAllocator::UnitsToIndex((oldNumStats + 1) >> 1));
      FMinContext->One = only;
      FFoundState = &FMinContext->One;
      return;
    }
    const unsigned oldUnits = (oldNumStats + 1) >> 1;
    const unsigned newUnits = (FMinContext->NumStats + 1u) >> 1;
    if (oldUnits != newUnits)
      FMinContext->SetStats(LAllocator.ShrinkUnits(Ref(stats), oldUnits, newUnits));
  }
  FMinContext->Many.SummFreq = static_cast<uint16_t>(sumFreq + escapeFreq - (escapeFreq >> 1));
  FFoundState = States(FMinContext);
}

TVZPpmdState* TVZPpmdModel::FindState(TVZPpmdContext* context, uint8_t symbol) const {
  if (context->NumStats == 1) return context->One.Symbol == symbol ? &context->One : nullptr;
  TVZPpmdState* state = States(context);
  for (unsigned i = context->NumStats; i != 0; --i, ++state) {
    if (state->Symbol == symbol) return state;
  }
  return nullptr;
}

// Turns the text reference of the found state (contexts known only by their place in the
// history) into real contexts, one per order from the found state's context up to the first
// suffix that already has one. Answers the longest new context, or nullptr when the arena is
// full (or the model is inconsistent, which a restart cures as well).
TVZPpmdContext* TVZPpmdModel::CreateSuccessors(bool skipFound) {
  TVZPpmdContext* context = FMinContext;
  const uint32_t upBranch = FFoundState->Successor();
  const uint8_t symbol = FFoundState->Symbol;
  std::array<TVZPpmdState*, kMaxOrder + 1> pending;
  unsigned numPending = 0;
  if (!skipFound) pending[numPending++] = FFoundState;

  while (context->Suffix() != 0) {
    context = Context(context->Suffix());
    TVZPpmdState* state = FindState(context, symbol);
    if (state == nullptr) return nullptr;
    const uint32_t successor = state->Successor();
    if (successor != upBranch) {
      context = Context(successor);
      if (numPending == 0) return context;
      break;
    }
    if (numPending == pending.size()) return nullptr;
    pending[numPending++] = state;
  }
  if (numPending == 0 || !LAllocator.IsWrittenText(upBranch)) return nullptr;

  TVZPpmdState upState;
  upState.Symbol = LAllocator.TextByte(upBranch);
  upState.SetSuccessor(upBranch + 1);
  if (context->NumStats == 1) {
    upState.Freq = context->One.Freq;
  } else {
    const TVZPpmdState* state = FindState(context, upState.Symbol);
    if (state == nullptr) return nullptr;
    const unsigned freq = state->Freq - 1u;
    const unsigned rest = std::max(1u, context->Many.SummFreq - context->NumStats - freq);
    upState.Freq = static_cast<uint8_t>(
        1 + (2 * freq <= rest ? 5 * freq > rest : (2 * freq + 3 * rest - 1) / (2 * rest)));
  }

  do {
    const uint32_t ref = LAllocator.AllocContext();
    if (ref == 0) return nullptr;
    TVZPpmdContext* created = Context(ref);
    created->NumStats = 1;
    created->One = upState;
    created->SetSuffix(Ref(context));
    pending[--numPending]->SetSuccessor(ref);
    context = created;
  } while (numPending != 0);
  return context;
}

// After a symbol was coded: strengthens it in the suffix, adds it to every context that had
// to escape, and moves to the context that follows it.
void TVZPpmdModel::UpdateModel() {
  const uint8_t symbol = FFoundState->Symbol;
  uint32_t foundSuccessor = FFoundState->Successor();

  if (FFoundState->Freq < kMaxFreq / 4 && FMinContext->Suffix() != 0) {
    TVZPpmdContext* suffix = Context(FMinContext->Suffix());
    if (suffix->NumStats == 1) {
      if (suffix->One.Freq < 32) suffix->One.Freq++;
    } else {
      TVZPpmdState* state = FindState(suffix, symbol);
      if (state == nullptr) return RestartModel();
      if (state != States(suffix) && state[0].Freq >= state[-1].Freq) {
        std::swap(state[0], state[-1]);
        --state;
      }
      if (state->Freq < kMaxFreq - 9) {
        state->Freq += 2;
        suffix->Many.SummFreq += 2;
      }
    }
  }

  if (FOrderFall == 0) {
    FMinContext = FMaxContext = CreateSuccessors(true);
    if (FMinContext == nullptr) return RestartModel();
    FFoundState->SetSuccessor(Ref(FMinContext));
    return;
  }

  if (!LAllocator.AppendText(symbol)) return RestartModel();
  uint32_t successor = LAllocator.TextRef();
  if (foundSuccessor != 0) {
    if (foundSuccessor <= successor) {
      TVZPpmdContext* created = CreateSuccessors(false);
      if (created == nullptr) return RestartModel();
      foundSuccessor = Ref(created);
    }
    if (--FOrderFall == 0) {
      successor = foundSuccessor;
      if (FMaxContext != FMinContext) LAllocator.StepTextBack();
    }
  } else {
    FFoundState->SetSuccessor(successor);
    foundSuccessor = Ref(FMinContext);
  }

  const unsigned numStats = FMinContext->NumStats;
  const unsigned othersFreq = FMinContext->Many.SummFreq - numStats - (FFoundState->Freq - 1u);
  for (TVZPpmdContext* context = FMaxContext; context != FMinContext;
       context = Context(context->Suffix())) {
    const unsigned contextStats = context->NumStats;
    if (contextStats != 1) {
      if ((contextStats & 1) == 0) {
        // The state array is full: move it to a block one unit larger.
        const unsigned oldUnits = contextStats >> 1;
        const unsigned index = TVZPpmdSubAllocator::UnitsToIndex(oldUnits);
        if (index != TVZPpmdSubAllocator::UnitsToIndex(oldUnits + 1)) {
          const uint32_t ref = LAllocator.AllocUnits(index + 1);
          if (ref == 0) return RestartModel();
          std::memcpy(LAllocator.Base() + ref, States(context),
                      oldUnits * TVZPpmdSubAllocator::kUnitSize);
          LAllocator.FreeUnits(context->Stats(), index);
          context->SetStats(ref);
        }
      }
      context->Many.SummFreq = static_cast<uint16_t>(
          context->Many.SummFreq + (2 * contextStats < numStats) +
          2 * ((4 * contextStats <= numStats) & (context->Many.SummFreq <= 8 * contextStats)));
    } else {
      const uint32_t ref = LAllocator.AllocUnits(0);
      if (ref == 0) return RestartModel();
      auto* state = reinterpret_cast<TVZPpmdState*>(LAllocator.Base() + ref);
      *state = context->One;
      context->SetStats(ref);
      state->Freq =
          state->Freq < kMaxFreq / 4 - 1 ? static_cast<uint8_t>(state->Freq * 2) : kMaxFreq - 4;
      context->Many.SummFreq = static_cast<uint16_t>(state->Freq + FInitEsc + (numStats > 3));
    }

    // The new symbol's first frequency guesses from how often it won where it was found.
    uint32_t freq = 2 * FFoundState->Freq * (context->Many.SummFreq + 6u);
    const uint32_t total = othersFreq + context->Many.SummFreq;
    if (freq < 6 * total) {
      freq = 1 + (freq > total) + (freq >= 4 * total);
      context->Many.SummFreq += 3;
    } else {
      freq = 4 + (freq >= 9 * total) + (freq >= 12 * total) + (freq >= 15 * total);
      context->Many.SummFreq = static_cast<uint16_t>(context->Many.SummFreq + freq);
    }
    TVZPpmdState* added = States(context) + contextStats;
    added->SetSuccessor(successor);
    added->Symbol = symbol;
    added->Freq = static_cast<uint8_t>(freq);
    context->NumStats = static_cast<uint16_t>(contextStats + 1);
  }
  FMaxContext = FMinContext = Context(foundSuccessor);
}

bool TVZPpmdModel::EscapeToSuffix(unsigned numMasked) {
  do {
    FOrderFall++;
    const uint32_t suffix = FMinContext->Suffix();
    if (suffix == 0) return false;
    FMinContext = Context(suffix);
  } while (FMinContext->NumStats == numMasked);
  return true;
}

void TVZPpmdModel::ExcludeAll(const TVZPpmdContext* context) {
  if (context->NumStats == 1) {
    FMask[context->One.Symbol] = 0;
    return;
  }
  const TVZPpmdState* state = States(context);
  for (unsigned i = context->NumStats; i != 0; --i, ++state) FMask[state->Symbol] = 0;
}

void TVZPpmdModel::EncodeSymbol(TVZPpmdRangeEncoder& coder, int symbol) {
  if (FMinContext->NumStats != 1) {
    TVZPpmdState* state = States(FMinContext);
    const uint32_t total = FMinContext->Many.SummFreq;
    if (state->Symbol == symbol) {
      coder.Encode(0, state->Freq, total);
      FFoundState = state;
      return UpdateFirstState();
    }
    FPrevSuccess = 0;
    uint32_t low = state->Freq;
    for (unsigned i = FMinContext->NumStats - 1u; i != 0; --i) {
      if ((++state)->Symbol == symbol) {
        coder.Encode(low, state->Freq, total);
        FFoundState = state;
        return UpdateLaterState();
      }
      low += state->Freq;
    }
    FHiBitsFlag = HighBitsFlag(FFoundState->Symbol);
    coder.Encode(low, total - low, total);
  } else {
    uint16_t& probability = BinaryProbability();
    TVZPpmdState* state = &FMinContext->One;
    if (state->Symbol == symbol) {
      coder.EncodeShift(0, probability, kTotBits);
      probability = static_cast<uint16_t>(probability + kInterval - Mean(probability));
      FFoundState = state;
      return UpdateBinary();
    }
    coder.EncodeShift(probability, kBinScale - probability, kTotBits);
    probability = static_cast<uint16_t>(probability - Mean(probability));
    FInitEsc = kExpEscape[probability >> 10];
    FPrevSuccess = 0;
  }
  FMask.fill(0xFF);
  ExcludeAll(FMinContext);

  for (;;) {
    const unsigned numMasked = FMinContext->NumStats;
    if (!EscapeToSuffix(numMasked)) {
      // Out of the order-0 context: that is the end mark, and nothing else may end up here.
      if (symbol != kEndSymbol) throw ECompressionError("PPM model lost a symbol");
      return;
    }
    uint32_t escapeFreq;
    TVZPpmdSee* see = MakeEscapeFreq(numMasked, escapeFreq);
    TVZPpmdState* state = States(FMinContext);
    TVZPpmdState* found = nullptr;
    uint32_t low = 0;
    uint32_t sum = 0;
    for (unsigned i = FMinContext->NumStats; i != 0; --i, ++state) {
      const uint8_t current = state->Symbol;
      if (current == symbol) {
        low = sum;
        found = state;
      }
      sum += state->Freq & FMask[current];
      FMask[current] = 0;
    }
    if (found != nullptr) {
      coder.Encode(low, found->Freq, sum + escapeFreq);
      UpdateSee(see);
      FFoundState = found;
      return UpdateAfterEscape();
    }
    coder.Encode(sum, escapeFreq, sum + escapeFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + sum + escapeFreq);
  }
}

int TVZPpmdModel::DecodeSymbol(TVZPpmdRangeDecoder& coder) {
  if (FMinContext->NumStats != 1) {
    TVZPpmdState* state = States(FMinContext);
    const uint32_t total = FMinContext->Many.SummFreq;
    const uint32_t count = coder.GetCount(total);
    uint32_t high = state->Freq;
    if (count < high) {
      coder.Decode(0, high);
      FFoundState = state;
      const int symbol = state->Symbol;
      UpdateFirstState();
      return symbol;
    }
    FPrevSuccess = 0;
    for (unsigned i = FMinContext->NumStats - 1u; i != 0; --i) {
      if ((high += (++state)->Freq) > count) {
        coder.Decode(high - state->Freq, state->Freq);
        FFoundState = state;
        const int symbol = state->Symbol;
        UpdateLaterState();
        return symbol;
      }
    }
    FHiBitsFlag = HighBitsFlag(FFoundState->Symbol);
    coder.Decode(high, total - high);
  } else {
    uint16_t& probability = BinaryProbability();
    if (coder.GetCountShift(kTotBits) < probability) {
      coder.Decode(0, probability);
      probability = static_cast<uint16_t>(probability + kInterval - Mean(probability));
      FFoundState = &FMinContext->One;
      const int symbol = FFoundState->Symbol;
      UpdateBinary();
      return symbol;
    }
    coder.Decode(probability, kBinScale - probability);
    probability = static_cast<uint16_t>(probability - Mean(probability));
    FInitEsc = kExpEscape[probability >> 10];
    FPrevSuccess = 0;
  }
  FMask.fill(0xFF);
  ExcludeAll(FMinContext);

  std::array<TVZPpmdState*, 256> candidates;
  for (;;) {
    const unsigned numMasked = FMinContext->NumStats;
    if (!EscapeToSuffix(numMasked)) return kEndSymbol;
    uint32_t escapeFreq;
    TVZPpmdSee* see = MakeEscapeFreq(numMasked, escapeFreq);
    unsigned numCandidates = 0;
    uint32_t sum = 0;
    TVZPpmdState* state = States(FMinContext);
    for (unsigned i = FMinContext->NumStats; i != 0; --i, ++state) {
      if (FMask[state->Symbol] != 0) {
        sum += state->Freq;
        candidates[numCandidates++] = state;
      }
    }
    const uint32_t total = sum + escapeFreq;
    const uint32_t count = coder.GetCount(total);
    if (count < sum) {
      unsigned k = 0;
      uint32_t high = candidates[0]->Freq;
      while (high <= count) high += candidates[++k]->Freq;
      state = candidates[k];
      coder.Decode(high - state->Freq, state->Freq);
      UpdateSee(see);
      FFoundState = state;
      const int symbol = state->Symbol;
      UpdateAfterEscape();
      return symbol;
    }
    coder.Decode(sum, escapeFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + total);
    for (unsigned k = 0; k < numCandidates; ++k) FMask[candidates[k]->Symbol] = 0;
  }
}

}  // namespace vz
