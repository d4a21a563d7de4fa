// A table cursor's fields as expressions see them: the columns of the record being tested (a
// record buffer the table data points at) or, by default, of the cursor's current record.
// Bind a WHERE or filter expression to it (AssignCursor), then hand the expression to the
// cursor as its SQL filter (TVZExpressionFilter). A memo column's value is its whole text,
// not the reference the record holds.
//
// Columns are numbered as the cursor shows them (its visible fields), or as its table holds
// them: a filter over the table's columns keeps working when a projection later hides some
// of them or changes their order.
#pragma once

#include <cstdint>
#include <string>

#include "sql/expr/expr_binding.h"
#include "tables/data/cursor.h"
#include "values/value_compare.h"

namespace vz {

class TVZCursorFieldSource : public TVZExprFieldSource {
 public:
  enum class TColumns : uint8_t { Visible, Table };

  explicit TVZCursorFieldSource(TVZCursor& cursor, TColumns columns = TColumns::Visible)
      : LCursor(cursor), FColumns(columns) {}

  // Columns named so among the cursor's columns; a table name must be the alias the
  // statement gave the table, or the table's name when it gave none.
  int FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                 std::vector<int>& fieldNumbers) override;
  TVZExprFieldInfo GetFieldInfo(int fieldNo) const override;
  void GetFieldValue(int fieldNo, TVZVariant& value) override;
  void SetRecordBuffer(const uint8_t* buffer) override { LRecordBuffer = buffer; }
  void SetTableAlias(std::u16string alias) { FTableAlias = std::move(alias); }
  // The column's value in `record` (a record buffer of the cursor), as GetFieldValue gives
  // it, without copying it into a variant; not for BLOB columns, whose values are not in
  // the record.
  TVZValueRef FieldRef(int fieldNo, const uint8_t* record) const;

 private:
  const TVZFieldDefs& Fields() const {
    return FColumns == TColumns::Table ? LCursor.GetFieldDefs() : LCursor.GetVisibleFieldDefs();
  }
  // The column's number in the table's records (its null bit, its BLOB).
  int32_t TableFieldNo(int fieldNo) const {
    return FColumns == TColumns::Table ? fieldNo : LCursor.TableFieldNo(fieldNo);
  }
  // A memo's text, read whole through the cursor's BLOB stream: an 8-bit string, or a wide
  // one for a wide memo.
  void ReadText(int fieldNo, const uint8_t* record, bool wide, TVZVariant& value);

  TVZCursor& LCursor;
  TColumns FColumns;
  const uint8_t* LRecordBuffer = nullptr;
  std::u16string FTableAlias;
  std::string FTextBytes;  // scratch of ReadText
};

}  // namespace vz
