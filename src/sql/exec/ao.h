// TVZAO: a relational operator of a SELECT's operator tree. Each operator has field links
// (its columns: the columns of its inputs, hidden until a select list shows them, and
// computed columns of its own), an optional filter, and a requested order. Operators with
// inputs materialize their rows into a result table; a base-table leaf reads its table.
//
// Lifecycle: built (children owned) -> conditions placed (AddFilter) -> result fields set
// -> Execute (children first, then materialize) -> rows read through First/Next/Eof or the
// result table's cursor. A materialized operator has freed its children.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sql/exec/exec_table.h"
#include "sql/expr/expr_binding.h"
#include "sql/expr/expression.h"

namespace vz {

struct TVZSelectListItem;

class TVZAO;

// One column of an operator.
struct TVZFieldLink {
  std::u16string FieldName;
  std::u16string DisplayName;
  TVZAdvancedFieldType FieldType = TVZAdvancedFieldType::aftUnknown;
  int32_t FieldSize = 0;
  TVZCompressionAlgorithm BLOBCompressionAlgorithm = TVZCompressionAlgorithm::acaNone;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 0;
  // The input the column comes from (its link FieldNo), or null for own columns.
  TVZAO* AO = nullptr;
  // The table that holds the value (its column FieldNo), or null.
  TVZExecTable* Dataset = nullptr;
  bool IsHidden = true;
  int32_t FieldNo = -1;
  // Once the operator has materialized (FieldNo then numbers the result's column): the
  // input's column the value came from.
  int32_t InputFieldNo = -1;
  bool IsExpression = false;
  bool IsAggregate = false;
  // The computed column's expression, bound to this operator.
  std::unique_ptr<TVZExpression> Expr;
};

// A requested order as column numbers of the operator.
struct TVZAOOrderItem {
  int32_t FieldNo = -1;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TVZAO : public TVZExprOperator {
 public:
  ~TVZAO() override;
  TVZAO(const TVZAO&) = delete;
  TVZAO& operator=(const TVZAO&) = delete;

  // Row access; a materialized operator reads its result table.
  void First();
  void Next();
  bool Eof();
  int64_t GetRecordCount();

  // Empty names become "Expr" and a GUID text; a name repeating an earlier one (ignoring
  // case) gets "_1" appended, and further digits while it still repeats one.
  void MakeFieldNamesUnique();
  // The end of SetResultFields: a column without a display name shows its field name, the
  // names are made unique, and the result fields and DISTINCT are set.
  void FinishResultFields(bool distinct);
  // Runs the subtree: inputs first, then this operator's own work (materializing).
  virtual void Execute(bool isRootAO);
  // Back to the state Execute found, the inputs' too: the result tables are dropped and the
  // links, filter and TOP count are again the ones built, so that Execute runs the tree
  // again (a correlated subquery does, for each new row of the enclosing query).
  virtual void Reset();
  // Ignored with DISTINCT or a requested order; a negative first row becomes 1.
  virtual void SetTopRowCount(int64_t firstRowNo, int64_t topRowCount);
  // The select list becomes the visible columns, in its order; computed items become own
  // columns (and the items plain references to them). 10305 "Cannot find field %s".
  virtual void SetResultFields(std::vector<TVZSelectListItem>& selectList, bool distinct);
  // Numbers of the columns matching the (optionally qualified) name; "*" matches all.
  // Matches are unhidden when `unhide`.
  virtual int FieldExists(std::u16string_view fieldName, std::u16string_view tableName, bool unhide,
                          std::vector<int>& fieldNumbers, bool scanOnlyVisibleFields);
  // The requested order, by column names (resolved now); 30195 for a name not found.
  void SetIndex(const std::vector<std::u16string>& fieldNames,
                const std::vector<std::u16string>& descFields, bool onlyVisible);
  // The requested order by the operator's own column numbers.
  void SetOrderByFields(std::vector<TVZAOOrderItem> order) { FOrder = std::move(order); }
  // ANDs into the operator's filter.
  void SetFilter(std::unique_ptr<TVZExpression> filterExpr);
  // Every column becomes visible, in link order: an inner operator passes all its input's
  // columns on, and the select list above picks from them.
  void ShowAllColumns();
  // A subquery in FROM is known by its alias and shows only its visible columns: a
  // qualified name matches them only under that alias.
  void SetAlias(std::u16string alias) {
    FAlias = std::move(alias);
    FOnlyVisibleColumns = true;
  }
  // The enclosing query's row, for the columns a correlated subquery reads from it.
  void SetParentSources(TVZExprFieldSource* parentQueryAO, TVZExprFieldSource* parentCursor) {
    LParentQueryAO = parentQueryAO;
    LParentCursor = parentCursor;
  }

  // Base tables of the subtree.
  // Leaves left before right; false at the first table another session holds.
  virtual bool LockTables();
  virtual void UnlockTables();

  // The visible columns in result order.
  std::vector<int32_t> VisibleFields() const;
  // True when the column comes from the table known by `tableName` (its name or alias).
  virtual bool ColumnOfTable(int32_t fieldNo, std::u16string_view tableName) const;
  // The column's value as a copy of its own: a table's value may point into its record
  // buffer, which the next row overwrites.
  void GetFieldValueCopy(int32_t fieldNo, TVZVariant& value);

  // The visible column's name (1-based visible number); empty when there is none.
  std::u16string GetFieldNameByVisibleNumber(int32_t visibleFieldNo) const;

  // TVZExprOperator.
  int FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                 std::vector<int>& fieldNumbers) override;
  TVZExprFieldInfo GetFieldInfo(int fieldNo) const override;
  void GetFieldValue(int fieldNo, TVZVariant& value) override;
  TVZExprOperator* GetLeftOperator() override { return FLeftAO.get(); }
  TVZExprOperator* GetRightOperator() override { return FRightAO.get(); }
  bool IsOuterJoin() const override { return false; }
  void AddFilter(std::unique_ptr<TVZExprNode> condition) override;

  // The rows' table: the base table of a leaf, the result table of a materialized operator.
  TVZExecTable* GetResultDataset() const { return LResultDataset; }
  int32_t GetFieldCount() const { return static_cast<int32_t>(FFieldLinks.size()); }
  const TVZFieldLink& GetFieldLink(int32_t fieldNo) const { return FFieldLinks.at(fieldNo); }
  const std::vector<TVZAOOrderItem>& GetOrder() const { return FOrder; }
  // True when the order names a memo or BLOB column, which no index can hold.
  bool OrderHasBlob(const std::vector<TVZAOOrderItem>& order) const;
  TVZAO* GetLeftAO() const { return FLeftAO.get(); }
  bool HasResultFields() const { return FHasSetResultFields; }

  bool FIsRootAO = false;
  bool FIsAOTable = false;
  bool FIsAOGroupBy = false;
  std::unique_ptr<TVZExpression> FFilterExpr;
  int64_t FTopRowCount = -1;
  int64_t FFirstRowNo = -1;
  bool FHasSetResultFields = false;
  bool FIsMaterialized = false;
  // Visible columns in select-list order.
  std::vector<int32_t> FResultFieldsOrder;
  bool FDistinctApplied = false;
  bool FResultInMemory = false;

 protected:
  TVZAO(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> left);

  virtual void DoFirst() {}
  virtual void DoNext() {}
  virtual bool DoEof() { return true; }
  virtual int64_t DoRecordCount() { return LResultDataset ? LResultDataset->GetRecordCount() : 0; }

  // Links mirroring the input's columns (hidden), FieldNo the input's column number: every
  // column of a base table, only the visible ones of an operator that materializes (its
  // other columns are gone once it has).
  void LinkInputColumns(TVZAO& input);
  // Our column showing the input's column `inputFieldNo`, or -1.
  int32_t OwnFieldOf(const TVZAO& input, int32_t inputFieldNo) const;
  // Makes the columns the input shows visible here too, in the input's order.
  void ShowInputResultFields(TVZAO& input);
  TVZExecOrder OrderAsNames(const std::vector<TVZAOOrderItem>& order) const;
  // A computed select item becomes an own visible column; the item then names it.
  void AddOwnColumn(TVZSelectListItem& item);
  // Copies the rows into a new result table and reads from it from then on.
  void Materialize();
  // Stores the rows (values of the visible columns) sorted by `order`, from the first row
  // on and up to the TOP count.
  void StoreSorted(TVZExecTable& result, const std::vector<int32_t>& visible,
                   const std::vector<TVZAOOrderItem>& order,
                   std::vector<std::vector<TVZVariant>>& rows,
                   const std::function<void()>& rowStored) const;
  // Walks the operator's rows, calling `emitRow` for each while it answers true. By default
  // the rows of DoFirst/DoNext; operators that compute their rows in one pass override it.
  virtual void ProduceRows(const std::function<bool()>& emitRow);
  // True when the operator itself answers the column's value in the current row (through
  // GetFieldValue) instead of its input's row: joins padding with NULL, groups.
  virtual bool ServesField(int32_t /*fieldNo*/) const { return false; }
  // True when the operator's rows never repeat one another, so that DISTINCT need not
  // hold every row to tell them apart.
  virtual bool ProducesDistinctRows() const { return false; }
  // The value of a column this operator links to an input, read from the input's row.
  void GetInputFieldValue(int32_t fieldNo, TVZVariant& value);

  TVZExecEnvironment& LEnvironment;
  std::vector<TVZFieldLink> FFieldLinks;
  std::vector<TVZAOOrderItem> FOrder;
  std::unique_ptr<TVZAO> FLeftAO;
  std::unique_ptr<TVZAO> FRightAO;
  // Owned result of a materialized operator; declared after the links that point into it.
  std::unique_ptr<TVZExecTable> FResultTable;
  TVZExecTable* LResultDataset = nullptr;
  bool FIsLocked = false;
  std::u16string FAlias;
  bool FOnlyVisibleColumns = false;
  TVZExprFieldSource* LParentQueryAO = nullptr;
  TVZExprFieldSource* LParentCursor = nullptr;

 private:
  // Rows ordered by the engine's value comparison (NULL equal to NULL), for DISTINCT.
  struct TRowLess {
    bool operator()(const std::vector<TVZVariant>& a, const std::vector<TVZVariant>& b) const;
  };
  // Copies of the columns' values in the current row.
  std::vector<TVZVariant> RowValues(const std::vector<int32_t>& fieldNumbers);
  void CopyRowInto(TVZExecTable& result, const std::vector<int32_t>& columns);
  // FieldExists finds columns by name through FNameIndex (ASCII-upper-cased name to column
  // numbers) instead of testing every column, so resolving n names is not O(n) each. Links
  // added since are listed on the next lookup; a link whose name changes is listed again
  // under its new name (ListNames), and every hit is checked against the link's present
  // names, so names a link no longer has do no harm.
  void ListNames(int32_t fieldNo);
  std::vector<int32_t> LinksNamed(std::u16string_view fieldName);
  std::unordered_map<std::u16string, std::vector<int32_t>> FNameIndex;
  int32_t FListedLinks = 0;
  // What materializing replaced, for Reset: the links it pointed at the result (by column
  // number), the filter and the TOP count.
  std::vector<std::pair<int32_t, TVZFieldLink>> FBuiltLinks;
  std::unique_ptr<TVZExpression> FBuiltFilter;
  int64_t FBuiltTopRowCount = -1;
};

}  // namespace vz
