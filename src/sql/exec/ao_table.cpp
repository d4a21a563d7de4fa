/*
 * Reads one base table for a query. The constructor opens the table and builds one field link per
 * table column, which is how the rest of the operator tree reaches its values. Execute passes the
 * requested order to the table as column names and installs the filter as the cursor's SQL filter.
 * For a root operator it also projects the table onto the select list. Every check of a qualifier
 * goes through KnownAs, so an alias replaces the table's name everywhere. FIsLocked tracks a
 * single shared lock, so repeated lock and unlock calls act only once.
 */
#include "sql/exec/ao_table.h"

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/scope_guard.h"
#include "sql/parser/sql_select.h"
#include "storage/exception.h"

namespace vz {

TVZAOTable::TVZAOTable(TVZExecEnvironment& environment, const std::u16string& databaseName,
                       std::u16string tableName, std::u16string alias, bool inMemory,
                       const std::u16string& password)
    : TVZAO(environment, nullptr), FTableName(std::move(tableName)), FTableAlias(std::move(alias)) {
  FIsAOTable = true;
  FTable = environment.OpenTable(databaseName, FTableName, inMemory, password);
  // A non-owning pointer into FTable, so the leaf's rows come straight from the table cursor; it
  // stays valid only while FTable lives.
  LResultDataset = FTable.get();
  const std::vector<TVZExecColumn>& columns = FTable->GetColumns();
  for (int32_t i = 0; i < static_cast<int32_t>(columns.size()); ++i) {
    TVZFieldLink link;
    link.FieldName = columns[i].FieldName;
    link.DisplayName = columns[i].FieldName;
    link.FieldType = columns[i].FieldType;
    link.FieldSize = columns[i].FieldSize;
    link.BLOBCompressionAlgorithm = columns[i].BLOBCompressionAlgorithm;
    link.BLOBCompressionMode = columns[i].BLOBCompressionMode;
    link.BLOBBlockSize = columns[i].BLOBBlockSize;
    link.Dataset = FTable.get();
    // Field number i of this operator is column i of the table, the same index used in GetColumns.
    link.FieldNo = i;
    FFieldLinks.push_back(std::move(link));
  }
}

// A table that cannot be unlocked while the statement is freed keeps its lock until the
// session ends; there is nobody to tell.
TVZAOTable::~TVZAOTable() {
  RunQuietly([this] { UnlockTables(); });
}

void TVZAOTable::Execute(bool isRootAO) {
  FIsRootAO = isRootAO;
  if (!FOrder.empty()) FTable->SetOrder(OrderAsNames(FOrder));
  if (FFilterExpr != nullptr) {
    // Columns of an enclosing query's row are bound to it first; the table's cursor then
    // takes the rest, knowing the table by the alias the query gave it.
    FFilterExpr->AssignAO(this, LParentQueryAO, LParentCursor);
    if (!FTableAlias.empty()) FTable->SetAlias(FTableAlias);
  }
  FTable->SetSQLFilter(FFilterExpr.get());
  // A live reader sees the select list's columns under their aliases.
  if (isRootAO && FHasSetResultFields && !FKeepAllColumns) {
    std::vector<std::u16string> names;
    std::vector<std::u16string> aliases;
    // FResultFieldsOrder holds own field numbers in select-list order, so names[k] and aliases[k]
    // always describe the same column.
    for (int32_t fieldNo : FResultFieldsOrder) {
      names.push_back(FFieldLinks[fieldNo].FieldName);
      aliases.push_back(FFieldLinks[fieldNo].DisplayName);
    }
    FTable->ApplyProjection(names, aliases);
  }
}

void TVZAOTable::SetResultFields(std::vector<TVZSelectListItem>& selectList, bool distinct) {
  // An empty select list keeps every column, and so does any item with AllFields: for "SELECT a,
  // t.*" the flag turns true at the second item.
  FKeepAllColumns = selectList.empty();
  for (const TVZSelectListItem& item : selectList) {
    // An unqualified item passes; a qualifier must be the alias, or the table's name when there is
    // no alias, or 30327 is raised before the base class sees the list.
    if (!item.TableName.empty() && !KnownAs(item.TableName)) {
      throw EVZException(
          30327, "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
          {Utf16ToUtf8(FTableName), Utf16ToUtf8(FTableAlias), Utf16ToUtf8(item.TableName)});
    }
    FKeepAllColumns = FKeepAllColumns || item.AllFields;
  }
  TVZAO::SetResultFields(selectList, distinct);
}

int TVZAOTable::FieldExists(std::u16string_view fieldName, std::u16string_view tableName,
                            bool unhide, std::vector<int>& fieldNumbers,
                            bool scanOnlyVisibleFields) {
  // Returns 0 for a qualifier naming another table; otherwise the qualifier is already checked, so
  // the base lookup gets it empty.
  if (!tableName.empty() && !KnownAs(tableName)) return 0;
  return TVZAO::FieldExists(fieldName, u"", unhide, fieldNumbers, scanOnlyVisibleFields);
}

bool TVZAOTable::ColumnOfTable(int32_t /*fieldNo*/, std::u16string_view tableName) const {
  return KnownAs(tableName);
}

bool TVZAOTable::KnownAs(std::u16string_view tableName) const {
  // With alias "T", the qualifier "t" matches, but the table's own name no longer does.
  return EqualsIgnoreAsciiCase(tableName, FTableAlias.empty() ? FTableName : FTableAlias);
}

bool TVZAOTable::LockTables() {
  // A failed LockShared leaves FIsLocked false, so a later call tries again.
  if (!FIsLocked) FIsLocked = FTable->LockShared();
  return FIsLocked;
}

void TVZAOTable::UnlockTables() {
  if (!FIsLocked) return;
  // The flag is cleared before UnlockShared runs, so an unlock that throws is not retried by the
  // destructor.
  FIsLocked = false;
  FTable->UnlockShared();
}

}  // namespace vz
