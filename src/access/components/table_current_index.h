// The current index of a table component, which orders its rows and which keys and
// ranges work on: chosen by index name or by the columns it has ("a;b"), or answered by
// the cursor for the SQL engine's columns (made as a temporary index when none serves).
#pragma once

#include <string>
#include <vector>

namespace vz {

class TVZCursor;
class TVZTable;

class TVZTableCurrentIndex {
 public:
  explicit TVZTableCurrentIndex(TVZTable& table) : FTable(table) {}
  TVZTableCurrentIndex(const TVZTableCurrentIndex&) = delete;
  TVZTableCurrentIndex& operator=(const TVZTableCurrentIndex&) = delete;

  const std::string& GetIndexName() const;
  void SetIndexName(const std::string& indexName);
  const std::string& GetIndexFieldNames() const;
  void SetIndexFieldNames(const std::string& fieldNames);
  // Makes the chosen index the cursor's current one (10325 when the table has none such).
  void ApplyTo(TVZCursor& cursor) const;

  std::string FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& ascDescList, bool& isCreated,
                                const std::vector<std::string>& caseSensitivityList);
  bool IndexExists(const std::vector<std::string>& fieldNames,
                   const std::vector<std::string>& ascDescList,
                   const std::vector<std::string>& caseSensitivityList);
  void ApplyDistinct(const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& ascDescList,
                     const std::vector<std::string>& caseSensitivityList);

 private:
  // Takes the new choice; an open table shows its first row in the new order.
  void Choose(const std::string& text, bool byFields);

  TVZTable& FTable;
  std::string FText;
  bool FByFields = false;
};

}  // namespace vz
