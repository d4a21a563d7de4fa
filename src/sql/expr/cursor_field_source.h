// A table cursor's visible fields as expressions see them: the columns of the record being
// tested (a record buffer the table data points at) or, by default, of the cursor's current
// record. Bind a WHERE or filter expression to it (AssignCursor), then hand the expression
// to the cursor as its SQL filter (TVZExpressionFilter). A memo column's value is its whole
// text, not the reference the record holds.
#pragma once

#include <string>

#include "sql/expr/expr_binding.h"
#include "tables/data/cursor.h"
#include "values/value_compare.h"

namespace vz {

class TVZCursorFieldSource : public TVZExprFieldSource {
 public:
  explicit TVZCursorFieldSource(TVZCursor& cursor) : LCursor(cursor) {}

  // Columns named so in the cursor's visible fields; a table name must be the cursor's or
  // the alias the statement gave it.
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
  // A memo's text, read whole through the cursor's BLOB stream: an 8-bit string, or a wide
  // one for a wide memo.
  void ReadText(int fieldNo, const uint8_t* record, bool wide, TVZVariant& value);

  TVZCursor& LCursor;
  const uint8_t* LRecordBuffer = nullptr;
  std::u16string FTableAlias;
  std::string FTextBytes;  // scratch of ReadText
};

}  // namespace vz
