#include "storage/compression/ppmd_model.h"

#include <algorithm>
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
// Initial escape probabilities of binary contexts, by column.
constexpr std::array<uint16_t, 16> kInitBinEsc = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                                  0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                                  0x68F6, 0x549B, 0x6BCA, 0x3AB0};

// SEE row by the number of symbols not yet masked: one row each up to 4, then rows for 2, 4
// and 8 counts in turn, so that large counts share rows.
constexpr std::array<uint8_t, 256> MakeNumStatsToSeeRow() {
  std::array<uint8_t, 256> table{};
  for (unsigned d = 1; d <= 256; ++d) {
    table[d - 1] = static_cast<uint8_t>(d <= 4    ? d - 1
                                        : d <= 12 ? 4 + (d - 5) / 2
                                        : d <= 44 ? 8 + (d - 13) / 4
                                                  : 16 + (d - 45) / 8);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kNumStatsToSeeRow = MakeNumStatsToSeeRow();
static_assert(kNumStatsToSeeRow[255] == 42);

// Binary-context column by the number of symbols of the suffix context.
constexpr std::array<uint8_t, 256> MakeNumStatsToBinColumn() {
  std::array<uint8_t, 256> table{};
  for (unsigned n = 1; n <= 256; ++n)
    table[n - 1] = static_cast<uint8_t>(n <= 6 ? 2 * (n - 1) : n <= 50 ? 12 : 14);
  return table;
}
constexpr std::array<uint8_t, 256> kNumStatsToBinColumn = MakeNumStatsToBinColumn();

constexpr unsigned Mean(unsigned probability) {
  return (probability + (1u << (kPeriodBits - 2))) >> kPeriodBits;
}

// A model that contradicts itself; no symbol sequence leads here, but a fault must not become
// a wild memory access.
ECompressionError Inconsistent() { return ECompressionError("PPM model inconsistent"); }

}  // namespace

void TVZPpmdModel::Start(int maxOrder) {
  FMaxOrder = std::clamp(maxOrder, kMinOrder, kMaxOrder);
  FRestartCount = 0;
  RestartModel();
}

// The model starts as if FMaxOrder zero bytes had been seen: the order-0 context with every
// byte once, and a chain of one-symbol contexts for byte 0 up to a placeholder at FMaxOrder.
void TVZPpmdModel::RestartModel() {
  LAllocator.Restart();
  FCharMask.fill(0);
  FEscCount = 1;
  FPrevSuccess = 0;
  FOrderFall = 1;

  const uint32_t rootRef = LAllocator.AllocContext();
  TVZPpmdContext* root = Context(rootRef);
  root->NumStats = 256;
  root->Many.SummFreq = 256 + 1;
  root->SetSuffix(0);
  root->SetStats(LAllocator.AllocUnits(256 / 2));
  TVZPpmdState* states = States(root);
  for (unsigned i = 0; i < 256; ++i) {
    states[i].Symbol = static_cast<uint8_t>(i);
    states[i].Freq = 1;
    states[i].SetSuccessor(0);
  }

  TVZPpmdState* state = &states[0];
  uint32_t previous = rootRef;
  TVZPpmdContext* context = root;
  for (int order = 1; order <= FMaxOrder; ++order) {
    const uint32_t ref = LAllocator.AllocContext();
    context = Context(ref);
    context->NumStats = 1;
    context->SetSuffix(previous);
    state->SetSuccessor(ref);
    if (order < FMaxOrder) {
      context->One.Symbol = 0;
      context->One.Freq = 1;
      state = &context->One;
      previous = ref;
    }
  }
  context->NumStats = 0;
  FMaxContext = context;
  FMinContext = FMedContext = Context(previous);
  FFoundState = nullptr;

  for (unsigned i = 0; i < FBinSumm.size(); ++i) {
    for (unsigned k = 0; k < kInitBinEsc.size(); ++k)
      FBinSumm[i][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  }
  for (unsigned i = 0; i < FSee.size(); ++i) {
    for (TVZPpmdSee& see : FSee[i]) {
      see.Shift = kPeriodBits - 4;
      see.Summ = static_cast<uint16_t>((4 * i + 10) << see.Shift);
      see.Count = 3;
    }
  }
}

TVZPpmdState* TVZPpmdModel::FindState(TVZPpmdContext* context, uint8_t symbol) const {
  TVZPpmdState* state = States(context);
  for (unsigned i = context->NumStats; i != 0; --i, ++state) {
    if (state->Symbol == symbol) return state;
  }
  return nullptr;
}

void TVZPpmdModel::MaskAll(const TVZPpmdContext* context) {
  if (context->NumStats == 1) {
    FCharMask[context->One.Symbol] = FEscCount;
  } else {
    const TVZPpmdState* state = States(context);
    for (unsigned i = context->NumStats; i != 0; --i, ++state) FCharMask[state->Symbol] = FEscCount;
  }
  FNumMasked = context->NumStats;
}

uint16_t& TVZPpmdModel::BinaryProbability() {
  const unsigned suffixStats = Context(FMinContext->Suffix())->NumStats;
  return FBinSumm[(FMinContext->One.Freq - 1u) & 127]
                 [FPrevSuccess + kNumStatsToBinColumn[(suffixStats - 1) & 255]];
}

void TVZPpmdModel::BinaryEscape(uint16_t& probability) {
  probability = static_cast<uint16_t>(probability - Mean(probability));
  FInitEsc = kExpEscape[probability >> 10];
  FPrevSuccess = 0;
  MaskAll(FMinContext);
}

// Answers the SEE record of the masked context (none for a context of all 256 symbols, whose
// escape always counts 1) and sets the escape frequency it estimates.
TVZPpmdModel::TVZPpmdSee* TVZPpmdModel::MakeEscapeFreq(uint32_t& escapeFreq) {
  const unsigned numStats = FMinContext->NumStats;
  if (numStats == 256) {
    escapeFreq = 1;
    return nullptr;
  }
  const unsigned unmasked = numStats - FNumMasked;
  const int suffixExtra =
      static_cast<int>(Context(FMinContext->Suffix())->NumStats) - static_cast<int>(numStats);
  TVZPpmdSee* see =
      &FSee[kNumStatsToSeeRow[(unmasked - 1) & 255]]
           [(static_cast<int>(unmasked) < suffixExtra) +
            2 * (FMinContext->Many.SummFreq < 11 * numStats) + 4 * (FNumMasked > unmasked)];
  const unsigned mean = see->Summ >> see->Shift;
  see->Summ = static_cast<uint16_t>(see->Summ - mean);
  escapeFreq = (mean & 0x3FF) + ((mean & 0x3FF) == 0);
  return see;
}

void TVZPpmdModel::UpdateSee(TVZPpmdSee* see) {
  if (see != nullptr && see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<uint16_t>(see->Summ << 1);
    see->Count = static_cast<uint8_t>(3 << see->Shift++);
  }
}

void TVZPpmdModel::UpdateFirstState(TVZPpmdState* state) {
  FPrevSuccess = 2 * state->Freq > FMinContext->Many.SummFreq;
  FFoundState = state;
  FMinContext->Many.SummFreq += 4;
  if ((state->Freq += 4) > kMaxFreq) Rescale();
  NextContext();
}

void TVZPpmdModel::UpdateLaterState(TVZPpmdState* state) {
  FFoundState = state;
  state->Freq += 4;
  FMinContext->Many.SummFreq += 4;
  // States stay roughly sorted by frequency: a state that overtakes its neighbour moves up.
  // Only such a state is rescaled; one that stays behind may pass the limit for a while.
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
  NextContext();
}

void TVZPpmdModel::UpdateMasked(TVZPpmdState* state, TVZPpmdSee* see) {
  UpdateSee(see);
  FFoundState = state;
  FMinContext->Many.SummFreq += 4;
  if ((state->Freq += 4) > kMaxFreq) Rescale();
  // A new mask generation: nothing is masked for the next symbol.
  FEscCount++;
  NextContext();
}

void TVZPpmdModel::NextContext() {
  if (FOrderFall == 0) {
    const uint32_t successor = FFoundState->Successor();
    if (successor != 0 && Context(successor)->NumStats != 0) {
      FMinContext = FMedContext = Context(successor);
      return;
    }
  }
  if (!UpdateModel()) {
    FRestartCount++;
    RestartModel();
  }
  if (FEscCount == 0) {
    FCharMask.fill(0);
    FEscCount = 1;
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
  int32_t escapeFreq = FMinContext->Many.SummFreq - state->Freq;
  state->Freq += 4;
  const unsigned adder = FOrderFall != 0;
  state->Freq = static_cast<uint8_t>((state->Freq + adder) >> 1);
  unsigned sumFreq = state->Freq;

  for (unsigned i = FMinContext->NumStats - 1u; i != 0; --i) {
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
    escapeFreq += static_cast<int32_t>(removed);
    FMinContext->NumStats = static_cast<uint16_t>(oldNumStats - removed);
    if (FMinContext->NumStats == 1) {
      TVZPpmdState only = *stats;
      do {
        only.Freq = static_cast<uint8_t>(only.Freq - (only.Freq >> 1));
        escapeFreq >>= 1;
      } while (escapeFreq > 1);
      LAllocator.FreeUnits(Ref(stats), (oldNumStats + 1) >> 1);
      FMinContext->One = only;
      FFoundState = &FMinContext->One;
      return;
    }
    const unsigned oldUnits = (oldNumStats + 1) >> 1;
    const unsigned newUnits = (FMinContext->NumStats + 1u) >> 1;
    if (oldUnits != newUnits)
      FMinContext->SetStats(LAllocator.ShrinkUnits(Ref(stats), oldUnits, newUnits));
  }
  FMinContext->Many.SummFreq =
      static_cast<uint16_t>(sumFreq + static_cast<unsigned>(escapeFreq - (escapeFreq >> 1)));
  FFoundState = States(FMinContext);
}

// The found state's successor is a placeholder: gives every shorter context whose state of
// the symbol still leads to the placeholder a one-symbol successor context of its own, and
// makes the placeholder a real context once the model is at its highest order. skip says
// where the walk starts (0: with the found state itself, 1: one order below the current
// context, 2: two orders below); suffixState is the symbol's state one order below, when
// known. False when the heap is full.
bool TVZPpmdModel::MakeRoot(unsigned skip, TVZPpmdState* suffixState) {
  TVZPpmdContext* context = FMinContext;
  const uint32_t placeholder = FFoundState->Successor();
  const uint8_t symbol = FFoundState->Symbol;
  std::array<TVZPpmdState*, kMaxOrder + 1> pending;
  unsigned numPending = 0;

  bool walk = true;
  if (skip == 0) {
    pending[numPending++] = FFoundState;
    walk = context->Suffix() != 0;
  } else if (skip == 2) {
    context = Context(context->Suffix());
  }
  TVZPpmdState* state = nullptr;
  if (walk && suffixState != nullptr) {
    context = Context(context->Suffix());
    state = suffixState;
  }
  while (walk) {
    if (state == nullptr) {
      if (context->Suffix() == 0) throw Inconsistent();
      context = Context(context->Suffix());
      state = context->NumStats != 1 ? FindState(context, symbol) : &context->One;
      if (state == nullptr) throw Inconsistent();
    }
    if (state->Successor() != placeholder) {
      context = Context(state->Successor());
      break;
    }
    if (numPending == pending.size()) throw Inconsistent();
    pending[numPending++] = state;
    if (context->Suffix() == 0) break;
    state = nullptr;
  }

  // The new contexts' one symbol is the one that followed the placeholder; its frequency
  // guesses from the symbol's share in the context found.
  TVZPpmdState& next = Context(placeholder)->One;
  if (context->NumStats != 1) {
    const TVZPpmdState* known = FindState(context, next.Symbol);
    if (known == nullptr) throw Inconsistent();
    const uint32_t freq = known->Freq - 1u;
    const uint32_t rest = context->Many.SummFreq - context->NumStats - freq;
    if (2 * freq > rest && rest == 0) throw Inconsistent();
    next.Freq = static_cast<uint8_t>(
        1 + (2 * freq <= rest ? 5 * freq > rest : (2 * freq + 3 * rest - 1) / (2 * rest)));
  } else {
    next.Freq = context->One.Freq;
  }

  while (numPending != 0) {
    const uint32_t ref = LAllocator.AllocContext();
    if (ref == 0) return false;
    TVZPpmdContext* created = Context(ref);
    created->NumStats = 1;
    created->One = next;
    created->SetSuffix(Ref(context));
    pending[--numPending]->SetSuccessor(ref);
    context = created;
  }
  if (FOrderFall == 0) {
    TVZPpmdContext* root = Context(placeholder);
    root->NumStats = 1;
    root->SetSuffix(Ref(context));
  }
  return true;
}

// After a symbol was coded: strengthens it one order below, adds it to every context that
// escaped, and moves to the context that follows it. False when the heap is full.
bool TVZPpmdModel::UpdateModel() {
  const TVZPpmdState found = *FFoundState;
  TVZPpmdState* suffixState = nullptr;
  if (found.Freq < kMaxFreq / 4 && FMinContext->Suffix() != 0) {
    TVZPpmdContext* suffix = Context(FMinContext->Suffix());
    if (suffix->NumStats != 1) {
      suffixState = FindState(suffix, found.Symbol);
      if (suffixState == nullptr) throw Inconsistent();
      if (suffixState != States(suffix) && suffixState[0].Freq >= suffixState[-1].Freq) {
        std::swap(suffixState[0], suffixState[-1]);
        --suffixState;
      }
      if (suffixState->Freq < kMaxFreq * 7 / 8) {
        suffixState->Freq += 2;
        suffix->Many.SummFreq += 2;
      }
    } else {
      suffixState = &suffix->One;
      if (suffixState->Freq < 32) suffixState->Freq++;
    }
  }

  if (found.Successor() == 0 && FOrderFall <= 1) throw Inconsistent();
  if (FOrderFall == 0) {
    if (!MakeRoot(2, nullptr)) return false;
    FMinContext = FMedContext = Context(found.Successor());
    return true;
  }

  unsigned skip = 0;
  uint32_t successor;
  if (--FOrderFall == 0) {
    successor = found.Successor();
    skip = 1;
  } else {
    successor = LAllocator.AllocContext();
    if (successor == 0) return false;
    Context(successor)->NumStats = 0;
  }
  if (FMaxContext->NumStats == 0) {
    FMaxContext->One.Symbol = found.Symbol;
    FMaxContext->One.SetSuccessor(successor);
  }

  const unsigned numStats = FMinContext->NumStats;
  const uint32_t othersFreq = FMinContext->Many.SummFreq - numStats - (found.Freq - 1u);
  for (TVZPpmdContext* context = FMedContext; context != FMinContext;
       context = Context(context->Suffix())) {
    const unsigned contextStats = context->NumStats;
    if (contextStats != 1) {
      if ((contextStats & 1) == 0) {
        const uint32_t ref = LAllocator.ExpandUnits(context->Stats(), contextStats >> 1);
        if (ref == 0) return false;
        context->SetStats(ref);
      }
      context->Many.SummFreq = static_cast<uint16_t>(
          context->Many.SummFreq + (2 * contextStats < numStats) +
          2 * ((4 * contextStats <= numStats) & (context->Many.SummFreq <= 8 * contextStats)));
    } else {
      const uint32_t ref = LAllocator.AllocUnits(1);
      if (ref == 0) return false;
      auto* state = reinterpret_cast<TVZPpmdState*>(LAllocator.Base() + ref);
      *state = context->One;
      context->SetStats(ref);
      state->Freq = state->Freq < kMaxFreq / 4 - 1 ? static_cast<uint8_t>(state->Freq * 2)
                                                   : static_cast<uint8_t>(kMaxFreq - 4);
      context->Many.SummFreq = static_cast<uint16_t>(state->Freq + FInitEsc + (numStats > 3));
    }

    // The new symbol's first frequency guesses from how often it won where it was found.
    uint32_t freq = 2 * found.Freq * (context->Many.SummFreq + 6u);
    const uint32_t total = othersFreq + context->Many.SummFreq;
    if (freq < 6 * total) {
      freq = 1 + (freq > total) + (freq >= 4 * total);
      context->Many.SummFreq += 3;
    } else {
      freq = 4 + (freq >= 9 * total) + (freq >= 12 * total) + (freq >= 15 * total);
      context->Many.SummFreq = static_cast<uint16_t>(context->Many.SummFreq + freq);
    }
    TVZPpmdState* added = States(context) + contextStats;
    added->Symbol = found.Symbol;
    added->Freq = static_cast<uint8_t>(freq);
    added->SetSuccessor(successor);
    context->NumStats = static_cast<uint16_t>(contextStats + 1);
  }

  if (found.Successor() != 0) {
    if (Context(found.Successor())->NumStats == 0 && !MakeRoot(skip, suffixState)) return false;
    FMinContext = Context(FFoundState->Successor());
  } else {
    FFoundState->SetSuccessor(successor);
    FOrderFall++;
  }
  FMedContext = FMinContext;
  FMaxContext = Context(successor);
  return true;
}

bool TVZPpmdModel::EscapeToSuffix() {
  do {
    FOrderFall++;
    const uint32_t suffix = FMinContext->Suffix();
    if (suffix == 0) return false;
    FMinContext = Context(suffix);
  } while (FMinContext->NumStats == FNumMasked);
  return true;
}

void TVZPpmdModel::EncodeSymbol(TVZPpmdRangeEncoder& coder, int symbol) {
  if (FMinContext->NumStats != 1) {
    TVZPpmdState* state = States(FMinContext);
    const uint32_t total = FMinContext->Many.SummFreq;
    if (state->Symbol == symbol) {
      coder.Encode(0, state->Freq, total);
      return UpdateFirstState(state);
    }
    FPrevSuccess = 0;
    uint32_t low = state->Freq;
    for (unsigned i = FMinContext->NumStats - 1u; i != 0; --i) {
      if ((++state)->Symbol == symbol) {
        coder.Encode(low, state->Freq, total);
        return UpdateLaterState(state);
      }
      low += state->Freq;
    }
    coder.Encode(low, total - low, total);
    MaskAll(FMinContext);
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
    BinaryEscape(probability);
  }

  for (;;) {
    if (!EscapeToSuffix()) {
      // Out of the order-0 context: that is the end mark, and nothing else may end up here.
      if (symbol != kEndSymbol) throw ECompressionError("PPM model lost a symbol");
      return;
    }
    uint32_t escapeFreq;
    TVZPpmdSee* see = MakeEscapeFreq(escapeFreq);
    TVZPpmdState* state = States(FMinContext);
    TVZPpmdState* found = nullptr;
    uint32_t low = 0;
    uint32_t sum = 0;
    for (unsigned i = FMinContext->NumStats; i != 0; --i, ++state) {
      if (IsMasked(state->Symbol)) continue;
      if (state->Symbol == symbol) {
        low = sum;
        found = state;
      }
      sum += state->Freq;
    }
    if (found != nullptr) {
      coder.Encode(low, found->Freq, sum + escapeFreq);
      return UpdateMasked(found, see);
    }
    coder.Encode(sum, escapeFreq, sum + escapeFreq);
    if (see != nullptr) see->Summ = static_cast<uint16_t>(see->Summ + sum + escapeFreq);
    MaskAll(FMinContext);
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
      const int symbol = state->Symbol;
      UpdateFirstState(state);
      return symbol;
    }
    FPrevSuccess = 0;
    for (unsigned i = FMinContext->NumStats - 1u; i != 0; --i) {
      if ((high += (++state)->Freq) > count) {
        coder.Decode(high - state->Freq, state->Freq);
        const int symbol = state->Symbol;
        UpdateLaterState(state);
        return symbol;
      }
    }
    coder.Decode(high, total - high);
    MaskAll(FMinContext);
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
    BinaryEscape(probability);
  }

  std::array<TVZPpmdState*, 256> candidates;
  for (;;) {
    if (!EscapeToSuffix()) return kEndSymbol;
    uint32_t escapeFreq;
    TVZPpmdSee* see = MakeEscapeFreq(escapeFreq);
    unsigned numCandidates = 0;
    uint32_t sum = 0;
    TVZPpmdState* state = States(FMinContext);
    for (unsigned i = FMinContext->NumStats; i != 0; --i, ++state) {
      if (!IsMasked(state->Symbol)) {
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
      const int symbol = state->Symbol;
      UpdateMasked(state, see);
      return symbol;
    }
    coder.Decode(sum, escapeFreq);
    if (see != nullptr) see->Summ = static_cast<uint16_t>(see->Summ + total);
    for (unsigned k = 0; k < numCandidates; ++k) FCharMask[candidates[k]->Symbol] = FEscCount;
    FNumMasked = FMinContext->NumStats;
  }
}

}  // namespace vz
