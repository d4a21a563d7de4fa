/*
 * Generates sample reminders one at a time from a splitmix64 generator whose state starts as the
 * seed. Each Next call advances the id, draws a day (at random, or along the row order), a time of
 * day and a target memo length. It then joins random phrases from kPieces until the memo is long
 * enough. Next refills a single member row, so the reference it returns is overwritten by the
 * following call.
 */
#include "sample_reminders.h"

#include <algorithm>
#include <iterator>

namespace vz {
namespace {

// Each at most 30 characters, so a memo grown to 170 characters stays within 200.
constexpr const char* kPieces[] = {
    "Call the bank",           "Pay \"rent\"; now",          "Kæri Þórður, fundur kl. 14",
    "buy milk; eggs; bread",   "Crème brûlée for Zoë",       "Réunion à Genève",
    "\"Urgent\"; see notes",   "Straße 5; 2. Stock",         "first line\r\nsecond line",
    "naïve café; señor Muñoz", "water the plants",           "dentist at noon",
    "Ísafjörður; Egilsstaðir", "ask about the \"new\" plan", "send invoice\r\n",
};

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so lengths are in characters
// rather than bytes: "Zoë" is 4 bytes but counts 3.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

// A day span below 1 is raised to 1, so the modulo by FDays in Next never divides by zero.
TSampleReminders::TSampleReminders(int32_t firstDay, int32_t days, uint64_t seed,
                                   int64_t orderedRows)
    : FFirstDay(firstDay), FDays(days < 1 ? 1 : days), FOrderedRows(orderedRows), FState(seed) {}

uint64_t TSampleReminders::Random() {
  // splitmix64: cheap, and every seed gives a good sequence
  uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

const TSampleReminder& TSampleReminders::Next() {
  ++FRow.Id;
  int64_t day = static_cast<int64_t>(Random() % static_cast<uint64_t>(FDays));
  if (FOrderedRows > 0) {
    constexpr int64_t kDisorderDays = 3;
    // In ordered mode, the day is the row's share of the span plus a jitter of -3 to +3 days. With
    // 60 days and 300 rows, id 151 gets 150 * 60 / 300 = 30, plus jitter. The day drawn above is
    // discarded but still advances the generator.
    day = (FRow.Id - 1) * FDays / FOrderedRows +
          static_cast<int64_t>(Random() % (2 * kDisorderDays + 1)) - kDisorderDays;
    // The clamp keeps jittered rows near either end inside 0 to FDays - 1.
    day = std::clamp<int64_t>(day, 0, FDays - 1);
  }
  FRow.DagsTimi.Date = FFirstDay + static_cast<int32_t>(day);
  constexpr int32_t kSecondsPerDay = 86400;
  // 1 to 86399 whole seconds after midnight, stored in milliseconds, so the time is never exactly
  // midnight.
  FRow.DagsTimi.Time = (1 + static_cast<int32_t>(Random() % (kSecondsPerDay - 1))) * 1000;
  // The target is 30 to 170 characters; pieces, separated by spaces, are added until the count
  // reaches it.
  const size_t length = 30 + Random() % 141;
  FRow.Texti.clear();
  while (CharacterCount(FRow.Texti) < length) {
    if (!FRow.Texti.empty()) FRow.Texti += ' ';
    FRow.Texti += kPieces[Random() % std::size(kPieces)];
  }
  return FRow;
}

}  // namespace vz
