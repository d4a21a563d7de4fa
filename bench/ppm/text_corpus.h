// The text corpora of the PPM benchmark: the project's own sources, and generated reminder
// texts of the kind memo columns hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vz::bench {

struct TTextCorpus {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// Every .h and .cpp file under the given folders of the source tree, in path order.
TTextCorpus SourceCorpus(const std::string& sourceRoot);
// Reminder notes (who, what, when, how much), size bytes, from a fixed seed.
TTextCorpus ReminderCorpus(size_t size);

}  // namespace vz::bench
