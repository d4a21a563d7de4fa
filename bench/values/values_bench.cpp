// Value comparison: TVZVariant::Compare on fixed types and on short ASCII and accented
// strings, beside ICU's own ucol_strcoll (and strcmp for ASCII) on the same pairs.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/code_page.h"
#include "platform/collation.h"
#include "values/variant.h"

namespace vz {
namespace {

// This is the size of every value and word set. Every index wraps with % kValues.
constexpr size_t kValues = 1024;

// Pairs (i, Partner(i)) walk the whole set in a scattered order.
size_t Partner(size_t i) { return (i * 7 + 1) % kValues; }

template <typename TMake>
std::vector<TVZVariant> Values(TMake make) {
  // A fixed seed gives the same values on every run and in every benchmark.
  std::mt19937 random(7);
  std::vector<TVZVariant> values;
  for (size_t i = 0; i < kValues; ++i) values.push_back(make(random));
  return values;
}

std::vector<std::u16string> Words(std::u16string_view alphabet, uint32_t seed) {
  std::mt19937 random(seed);
  // The "Rem" prefix counts toward the drawn length, so every word has 6 to 14 characters. For
  // example, "Rem" with a drawn length of 9 gains 6 more letters.
  std::uniform_int_distribution<size_t> length(6, 14), pick(0, alphabet.size() - 1);
  std::vector<std::u16string> words;
  for (size_t i = 0; i < kValues; ++i) {
    // A shared prefix makes the comparison look past the first characters.
    std::u16string word = i % 4 == 0 ? u"Rem" : u"";
    for (size_t n = length(random); word.size() < n;) word += alphabet[pick(random)];
    words.push_back(word);
  }
  return words;
}

const std::vector<std::u16string>& AsciiWords() {
  // Each set uses a seed of its own (11, 13, 19). Each is a function static, so the TVZVariant and
  // ICU benchmarks share exactly the same words.
  static const auto words = Words(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ", 11);
  return words;
}

const std::vector<std::u16string>& AccentedWords() {
  static const auto words = Words(
      u"aeiou\u00e1\u00e0\u00e2\u00e4\u00e9\u00e8\u00ea\u00eb\u00ed\u00f3\u00f6\u00fa\u00fc"
      u"\u00e7\u00f1\u00c9\u00c4\u00d6nrstl",
      13);
  return words;
}

// Pairs of words that differ only in accents and case, so that ICU has to decide every
// comparison: word 2k and word 2k+1 share their letters.
const std::vector<std::u16string>& AccentTieWords() {
  // Each base word yields two entries, the base and its variant. The loop therefore stops after
  // 512 bases, when the result reaches 1024.
  static const auto words = [] {
    std::mt19937 random(17);
    const std::u16string_view plain = u"aeiou", accented = u"\u00e1\u00e9\u00ed\u00f3\u00fa";
    std::vector<std::u16string> result;
    for (const auto& base : Words(u"aeioubcdlmnrst", 19)) {
      if (result.size() == kValues) break;
      std::u16string variant = base;
      for (char16_t& c : variant) {
        const size_t vowel = plain.find(c);
        // Each plain vowel becomes the accented vowel at the same index half of the time.
        if (vowel != std::u16string_view::npos && random() % 2 == 0) c = accented[vowel];
        // Roughly one character in five is upper-cased, but only if it is ASCII. Accented letters
        // keep their case.
        if (random() % 5 == 0) c = static_cast<char16_t>(c < 0x80 ? std::toupper(c) : c);
      }
      result.push_back(base);
      result.push_back(variant);
    }
    return result;
  }();
  return words;
}

// The partner of a tie word is its sibling.
size_t Sibling(size_t i) { return i ^ 1; }

// One ANSI-string variant is made per word, in the same order, so index i names the same word as
// in the ICU runs.
std::vector<TVZVariant> AnsiValues(const std::vector<std::u16string>& words) {
  std::vector<TVZVariant> values;
  for (const auto& word : words) {
    TVZVariant value;
    value.SetAsAnsiString(UnicodeToAnsi(word));
    values.push_back(std::move(value));
  }
  return values;
}

std::vector<TVZVariant> WideValues(const std::vector<std::u16string>& words) {
  std::vector<TVZVariant> values;
  for (const auto& word : words) {
    TVZVariant value;
    value.SetAsWideString(word);
    values.push_back(std::move(value));
  }
  return values;
}

void RunCompare(benchmark::State& state, const std::vector<TVZVariant>& values,
                bool caseInsensitive, size_t (*partner)(size_t) = Partner) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(values[i].Compare(values[partner(i)], false, caseInsensitive, false));
    i = (i + 1) % kValues;
  }
}

void BM_CompareInt32(benchmark::State& state) {
  // The set is a static, so it is built only once even when the benchmark function is called many
  // times.
  static const auto values = Values([](std::mt19937& r) {
    TVZVariant v;
    v.SetAsInteger(static_cast<int32_t>(r()));
    return v;
  });
  RunCompare(state, values, false);
}
BENCHMARK(BM_CompareInt32);

void BM_CompareDouble(benchmark::State& state) {
  static const auto values = Values([](std::mt19937& r) {
    TVZVariant v;
    // The doubles are drawn uniformly from [-1e6, 1e6).
    v.SetAsDouble(std::uniform_real_distribution<double>(-1e6, 1e6)(r));
    return v;
  });
  RunCompare(state, values, false);
}
BENCHMARK(BM_CompareDouble);

void BM_CompareDateTime(benchmark::State& state) {
  static const auto values = Values([](std::mt19937& r) {
    TVZVariant v;
    // Few distinct days, so that the milliseconds decide often.
    v.SetAsVZDateTime(
        {734959 + static_cast<int32_t>(r() % 8), static_cast<int32_t>(r() % 86400000)});
    return v;
  });
  RunCompare(state, values, false);
}
BENCHMARK(BM_CompareDateTime);

void BM_CompareAsciiAnsi(benchmark::State& state) {
  static const auto values = AnsiValues(AsciiWords());
  // Argument ci selects the case-insensitive comparison.
  RunCompare(state, values, state.range(0) != 0);
}
BENCHMARK(BM_CompareAsciiAnsi)->ArgName("ci")->Arg(0)->Arg(1);

void BM_CompareAsciiWide(benchmark::State& state) {
  static const auto values = WideValues(AsciiWords());
  RunCompare(state, values, state.range(0) != 0);
}
BENCHMARK(BM_CompareAsciiWide)->ArgName("ci")->Arg(0)->Arg(1);

void BM_CompareAccentedAnsi(benchmark::State& state) {
  static const auto values = AnsiValues(AccentedWords());
  RunCompare(state, values, state.range(0) != 0);
}
BENCHMARK(BM_CompareAccentedAnsi)->ArgName("ci")->Arg(0)->Arg(1);

void BM_CompareAccentedWide(benchmark::State& state) {
  static const auto values = WideValues(AccentedWords());
  RunCompare(state, values, state.range(0) != 0);
}
BENCHMARK(BM_CompareAccentedWide)->ArgName("ci")->Arg(0)->Arg(1);

void BM_CompareAccentTiesAnsi(benchmark::State& state) {
  static const auto values = AnsiValues(AccentTieWords());
  // With Sibling, word 2k is compared with word 2k+1, so each comparison pits a base word against
  // its own accent and case variant.
  RunCompare(state, values, state.range(0) != 0, Sibling);
}
BENCHMARK(BM_CompareAccentTiesAnsi)->ArgName("ci")->Arg(0)->Arg(1);

void BM_CompareAccentTiesWide(benchmark::State& state) {
  static const auto values = WideValues(AccentTieWords());
  RunCompare(state, values, state.range(0) != 0, Sibling);
}
BENCHMARK(BM_CompareAccentTiesWide)->ArgName("ci")->Arg(0)->Arg(1);

// ICU alone, with a collator set up as the engine's (same locale, strength, alternate).
void RunIcu(benchmark::State& state, const std::vector<std::u16string>& words,
            size_t (*partner)(size_t) = Partner) {
  UErrorCode status = U_ZERO_ERROR;
  // The collator is opened once per benchmark run, before the timed loop, and closed after it.
  UCollator* collator = ucol_open(TCollator::UserDefault().GetLocaleId().c_str(), &status);
  // Secondary strength ignores case differences but still tells accents apart, and it stands for
  // ci = 1. Tertiary strength also compares case.
  ucol_setAttribute(collator, UCOL_STRENGTH, state.range(0) != 0 ? UCOL_SECONDARY : UCOL_TERTIARY,
                    &status);
  // Non-ignorable handling makes spaces and punctuation count as base characters instead of being
  // skipped.
  ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  size_t i = 0;
  for (auto _ : state) {
    const std::u16string& left = words[i];
    const std::u16string& right = words[partner(i)];
    benchmark::DoNotOptimize(ucol_strcoll(
        collator, reinterpret_cast<const UChar*>(left.data()), static_cast<int32_t>(left.size()),
        reinterpret_cast<const UChar*>(right.data()), static_cast<int32_t>(right.size())));
    i = (i + 1) % kValues;
  }
  ucol_close(collator);
}

void BM_IcuStrcollAscii(benchmark::State& state) { RunIcu(state, AsciiWords()); }
BENCHMARK(BM_IcuStrcollAscii)->ArgName("ci")->Arg(0)->Arg(1);

void BM_IcuStrcollAccented(benchmark::State& state) { RunIcu(state, AccentedWords()); }
BENCHMARK(BM_IcuStrcollAccented)->ArgName("ci")->Arg(0)->Arg(1);

void BM_IcuStrcollAccentTies(benchmark::State& state) { RunIcu(state, AccentTieWords(), Sibling); }
BENCHMARK(BM_IcuStrcollAccentTies)->ArgName("ci")->Arg(0)->Arg(1);

void BM_StrcmpAscii(benchmark::State& state) {
  // Each UTF-16 unit is narrowed to one byte. The ASCII alphabet keeps this lossless.
  static const auto words = [] {
    std::vector<std::string> result;
    for (const auto& word : AsciiWords()) result.emplace_back(word.begin(), word.end());
    return result;
  }();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strcmp(words[i].c_str(), words[Partner(i)].c_str()));
    i = (i + 1) % kValues;
  }
}
BENCHMARK(BM_StrcmpAscii);

// Calendar arithmetic behind every date read, written or compared as text: a day number
// to its date and back, over the years 1 to 9999.
std::vector<int64_t> DaysSinceEpoch() {
  std::mt19937 random(7);
  // A fixed seed and range give every calendar benchmark the same days. The vector is rebuilt on
  // each call, outside the timed loop.
  std::uniform_int_distribution<int64_t> pick(-719162, 2932896);
  std::vector<int64_t> days(kValues);
  for (int64_t& day : days) day = pick(random);
  return days;
}

template <typename TInput, typename TConvert>
void RunOverInputs(benchmark::State& state, const std::vector<TInput>& inputs, TConvert convert) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(convert(inputs[i]));
    i = (i + 1) % inputs.size();
  }
}

void BM_CivilFromDays(benchmark::State& state) {
  RunOverInputs(state, DaysSinceEpoch(), [](int64_t day) { return CivilFromDays(day); });
}
BENCHMARK(BM_CivilFromDays);

void BM_DaysFromCivil(benchmark::State& state) {
  std::vector<TCalendarDate> dates;
  // The dates come from converting the same days, so DaysFromCivil receives only valid dates, and
  // the same set that CivilFromDays produced.
  for (const int64_t day : DaysSinceEpoch()) dates.push_back(CivilFromDays(day));
  RunOverInputs(state, dates, [](const TCalendarDate& date) { return DaysFromCivil(date); });
}
BENCHMARK(BM_DaysFromCivil);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
