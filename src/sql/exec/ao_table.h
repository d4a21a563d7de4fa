// TVZAOTable: the leaf over one base table. Its columns are the table's (hidden until a
// select list shows them); a condition placed on it becomes the table cursor's SQL filter,
// and a requested order becomes the table's current index. It reads the table directly.
#pragma once

#include <memory>
#include <string>

#include "sql/exec/ao.h"

namespace vz {

class TVZAOTable : public TVZAO {
 public:
  // Opens the table, of the database file `databaseName` when one is named (10303 when it
  // cannot be opened).
  TVZAOTable(TVZExecEnvironment& environment, const std::u16string& databaseName,
             std::u16string tableName, std::u16string alias, bool inMemory,
             const std::u16string& password);
  // Releases a lock still held; errors are swallowed.
  ~TVZAOTable() override;

  void Execute(bool isRootAO) override;
  void SetResultFields(std::vector<TVZSelectListItem>& selectList, bool distinct) override;
  int FieldExists(std::u16string_view fieldName, std::u16string_view tableName, bool unhide,
                  std::vector<int>& fieldNumbers, bool scanOnlyVisibleFields) override;
  bool ColumnOfTable(int32_t fieldNo, std::u16string_view tableName) const override;
  // The requested order, by the table's column names.
  TVZExecOrder GetOrderNames() const { return OrderAsNames(FOrder); }
  // Drops the requested order (an operator above takes it over).
  void ClearOrder() { FOrder.clear(); }
  TVZExecTable& GetTable() { return *FTable; }

  bool LockTables() override;
  void UnlockTables() override;

  std::u16string FTableName;
  std::u16string FTableAlias;

 private:
  // An alias hides the table's name: a qualifier naming the table itself then belongs to
  // an enclosing query, or to nothing.
  bool KnownAs(std::u16string_view tableName) const;

  std::unique_ptr<TVZExecTable> FTable;
  // A "t.*" item keeps every column of the table visible to a live reader.
  bool FKeepAllColumns = false;
};

}  // namespace vz
