/*
 * Builds the two byte corpora the PPM benchmark compresses. One is every .h and .cpp file under
 * five subfolders of a source tree, concatenated in sorted path order so the same tree always
 * gives the same bytes. The other is reminder lines put together from fixed word lists by a
 * std::mt19937 with a fixed seed, cut to exactly the requested size. Each result carries a name
 * that is used in benchmark labels and corpus file names.
 */
#include "text_corpus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace vz::bench {

TTextCorpus SourceCorpus(const std::string& sourceRoot) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"src", "tests", "tools", "bench", "fuzz"}) {
    const std::filesystem::path root = std::filesystem::path(sourceRoot) / folder;
    // Subfolders missing from the tree are skipped.
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const auto extension = entry.path().extension();
      if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
        files.push_back(entry.path());
    }
  }
  // Sorted because directory iteration order is unspecified. Sorting makes the concatenation
  // depend only on the set of files.
  std::sort(files.begin(), files.end());
  TTextCorpus corpus{"sources", {}};
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    corpus.Bytes.insert(corpus.Bytes.end(), std::istreambuf_iterator<char>(in),
                        std::istreambuf_iterator<char>());
  }
  return corpus;
}

TTextCorpus ReminderCorpus(size_t size) {
  static const std::array<const char*, 12> kPeople = {
      "Mrs. Keller",           "Mr. Dubois",   "Anna Rossi",    "Jon Berg",
      "the Hofmann family",    "Dr. Novak",    "Ms. Lindqvist", "Peter Aebi",
      "the purchasing office", "Carla Mendes", "Mr. O'Brien",   "Sofia Brunner"};
  static const std::array<const char*, 10> kActions = {"Call back about",
                                                       "Send a reminder for",
                                                       "Confirm the delivery date of",
                                                       "Ask for payment of",
                                                       "Check the open items on",
                                                       "Discuss the renewal of",
                                                       "Forward the signed copy of",
                                                       "Follow up on the complaint about",
                                                       "Offer a discount on",
                                                       "Cancel"};
  static const std::array<const char*, 10> kThings = {
      "invoice",   "order",       "service contract",    "maintenance visit", "spare parts",
      "quotation", "credit note", "annual subscription", "installation",      "warranty claim"};
  static const std::array<const char*, 8> kTails = {"before the end of the month",
                                                    "as discussed on the phone",
                                                    "if nothing has arrived by Friday",
                                                    "and note the answer here",
                                                    "(second reminder)",
                                                    "with a copy to accounting",
                                                    "unless already settled",
                                                    "and update the customer record"};
  // A fixed seed, so repeated runs of the same build produce the same text.
  std::mt19937 random(2024);
  auto below = [&random](size_t count) { return static_cast<unsigned>(random() % count); };
  std::string text;
  char line[256];
  while (text.size() < size) {
    // Each line reads as a date in 2024 with day 1–28 and month 1–12, an action, a person, a
    // thing, a five-digit number from 10000 to 99999, an amount up to 4999.99 CHF and a tail,
    // ended by CRLF. snprintf truncates anything beyond 255 characters.
    std::snprintf(line, sizeof(line), "%02u.%02u.2024 %s %s %s no. %u (%u.%02u CHF) %s.\r\n",
                  1 + below(28), 1 + below(12), kActions[below(kActions.size())],
                  kPeople[below(kPeople.size())], kThings[below(kThings.size())],
                  10000 + below(90000), below(5000), below(100), kTails[below(kTails.size())]);
    text += line;
    // About one line in four is followed by an extra blank CRLF line.
    if (below(4) == 0) text += "\r\n";
  }
  // The loop overshoots by at most one line plus a blank line. Resizing cuts the text to exactly
  // `size` bytes, usually in the middle of a line.
  text.resize(size);
  return {"reminders", {text.begin(), text.end()}};
}

}  // namespace vz::bench
