// The rows the table tests keep and what a table of them should show: the rows by id and
// the order of every index (keys in index order; rows with equal keys in any order).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vz::test {

// id (unique index), grp (index with duplicates), name (index on a string column), a memo
// that may be NULL, and a date-time.
struct TModelRow {
  int32_t Id = 0;
  int32_t Group = 0;
  std::string Name;
  std::optional<std::string> Memo;
  int32_t Day = 1;
  int32_t Milliseconds = 0;

  bool operator==(const TModelRow&) const = default;
  bool operator<(const TModelRow& other) const { return Id < other.Id; }
};

enum class TModelIndex { miNone, miId, miGroup, miName };
inline constexpr TModelIndex kModelIndexes[] = {TModelIndex::miId, TModelIndex::miGroup,
                                                TModelIndex::miName};

inline const char* IndexName(TModelIndex index) {
  switch (index) {
    case TModelIndex::miId:
      return "ById";
    case TModelIndex::miGroup:
      return "ByGroup";
    case TModelIndex::miName:
      return "ByName";
    case TModelIndex::miNone:
      break;
  }
  return "";
}

// The key of a row in an index, as text that sorts like the index (names are lower-case
// ASCII letters, which collate in byte order).
inline std::string IndexKey(const TModelRow& row, TModelIndex index) {
  char number[16];
  switch (index) {
    case TModelIndex::miId:
      std::snprintf(number, sizeof number, "%011lld", static_cast<long long>(row.Id) + (1LL << 31));
      return number;
    case TModelIndex::miGroup:
      std::snprintf(number, sizeof number, "%011lld",
                    static_cast<long long>(row.Group) + (1LL << 31));
      return number;
    case TModelIndex::miName:
      return row.Name;
    case TModelIndex::miNone:
      break;
  }
  return {};
}

class TModelTable {
 public:
  std::map<int32_t, TModelRow> Rows;

  std::vector<std::string> KeysInOrder(TModelIndex index) const {
    std::vector<std::string> keys;
    for (const auto& [id, row] : Rows) keys.push_back(IndexKey(row, index));
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  std::vector<TModelRow> SortedRows() const {
    std::vector<TModelRow> rows;
    for (const auto& [id, row] : Rows) rows.push_back(row);
    return rows;
  }
};

}  // namespace vz::test
