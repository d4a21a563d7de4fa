// The byte ranges one file handle holds locked. Operating systems differ on a handle
// locking what it already holds: some refuse, open-file-description locks merge silently.
// The database protocol (session slots, table locks) counts on the refusal, so the handle
// keeps its own ranges and refuses a second lock of any byte in them.
#pragma once

#include <cstdint>
#include <map>

namespace vz {

class THeldByteRanges {
 public:
  bool Overlaps(int64_t offset, int64_t count) const;
  void Add(int64_t offset, int64_t count);
  // Forgets [offset, offset + count), cutting ranges that reach into it.
  void Remove(int64_t offset, int64_t count);
  void Clear() { FRanges.clear(); }
  bool Empty() const { return FRanges.empty(); }
  // Calls `visit(offset, count)` for every range, lowest offset first.
  template <typename TVisit>
  void ForEach(TVisit visit) const {
    for (const auto& [start, end] : FRanges) visit(start, end - start);
  }

 private:
  std::map<int64_t, int64_t> FRanges;  // start -> end (exclusive), never overlapping
};

}  // namespace vz
