// The tables of the WHERE model test: the same rows in a table with an index on every
// column a WHERE bounds and in one without indexes, read through the engine's session and
// cursor with a WHERE condition as the cursor's SQL filter.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "access/local/local_cursor.h"
#include "sql/expr/cursor_field_source.h"
#include "sql/expr/expression.h"
#include "sql/expr/expression_filter.h"
#include "values/variant.h"

namespace vz::test {

// A NULL column is an empty optional.
struct TWhereRow {
  int32_t Id = 0;
  std::optional<int32_t> Number;  // in "num" (ascending index) and "rev" (descending index)
  std::optional<int32_t> Day;     // DATE
  std::optional<TVZDateTime> When;
  std::optional<int32_t> Clock;     // TIME, milliseconds
  std::optional<std::string> Name;  // STRING(40): often longer than an index keeps
  std::optional<std::string> Note;  // MEMO
};

class TWhereTable {
 public:
  enum TColumn : int32_t { wcId, wcNum, wcRev, wcDay, wcWhen, wcClock, wcName, wcNote };

  // With `indexed`, an index on num, a descending one on rev, and indexes on day, when,
  // clock and name.
  static void Create(TVZLocalSession& session, const std::string& tableName, bool indexed) {
    TVZFieldDefs fields;
    const std::pair<const char*, TVZAdvancedFieldType> columns[] = {
        {"id", TVZAdvancedFieldType::aftInteger},    {"num", TVZAdvancedFieldType::aftInteger},
        {"rev", TVZAdvancedFieldType::aftInteger},   {"day", TVZAdvancedFieldType::aftDate},
        {"when", TVZAdvancedFieldType::aftDateTime}, {"clock", TVZAdvancedFieldType::aftTime},
        {"name", TVZAdvancedFieldType::aftString},   {"note", TVZAdvancedFieldType::aftMemo}};
    for (const auto& [name, type] : columns) {
      auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
      field.FName = name;
      field.SetFieldDefDataType(type, type == TVZAdvancedFieldType::aftString ? 40 : 0);
    }
    fields.RecalcFieldOffsets();
    TVZIndexDefs indexes;
    if (indexed) {
      for (const char* column : {"num", "rev", "day", "when", "clock", "name"}) {
        auto& def = static_cast<TVZIndexDef&>(indexes.AddCreated());
        def.FName = std::string("by_") + column;
        def.AssignByNames({column}, {column == std::string("rev") ? "DESC" : "ASC"}, {"CASE"});
      }
    }
    TVZLocalCursor cursor(session);
    cursor.SetTableName(tableName);
    cursor.CreateTable(fields, indexes, TVZConstraintDefs());
  }

  TWhereTable(TVZLocalSession& session, const std::string& tableName)
      : FCursor(session), FFields(FCursor) {
    FCursor.SetTableName(tableName);
    FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FCursor.InternalInitFieldDefs();
  }

  TVZLocalCursor& Cursor() { return FCursor; }

  bool Insert(const TWhereRow& row) {
    FCursor.InternalInitRecord(FCursor.GetCurrentRecordBuffer(), true);
    Set(wcId, [&](TVZVariant& value) { value.SetAsInteger(row.Id); });
    if (row.Number) {
      Set(wcNum, [&](TVZVariant& value) { value.SetAsInteger(*row.Number); });
      Set(wcRev, [&](TVZVariant& value) { value.SetAsInteger(*row.Number); });
    }
    if (row.Day) Set(wcDay, [&](TVZVariant& value) { value.SetAsVZDate(*row.Day); });
    if (row.When) Set(wcWhen, [&](TVZVariant& value) { value.SetAsVZDateTime(*row.When); });
    if (row.Clock) Set(wcClock, [&](TVZVariant& value) { value.SetAsVZTime(*row.Clock); });
    if (row.Name) Set(wcName, [&](TVZVariant& value) { value.SetAsAnsiString(*row.Name); });
    if (row.Note) {
      TVZStream* stream =
          FCursor.InternalCreateBlobStream(true, false, false, TVZBLOBOpenMode::bomWrite, wcNote);
      if (stream == nullptr) return false;
      stream->SetSize(0);
      stream->Write({reinterpret_cast<const uint8_t*>(row.Note->data()), row.Note->size()});
      FCursor.InternalCloseBLOB(wcNote);
    }
    return FCursor.InternalInsert();
  }

  struct TSelection {
    std::vector<int32_t> Ids;  // sorted
    std::vector<int32_t> InReadOrder;
    bool ThroughIndex = false;
  };
  // The ids of the rows `where` selects, and whether an index range served it.
  TSelection Select(const std::u16string& where) {
    TVZExpression condition;
    condition.ParseForFilter(&FFields, where, false, false);
    FCursor.SetSQLFilter(std::make_unique<TVZExpressionFilter>(condition));
    TSelection selection;
    FCursor.InternalFirst();
    while (FCursor.GetRecordBuffer(TVZGetRecordMode::grmNext) == TVZGetRecordResult::grrOK) {
      TVZVariant value;
      FCursor.GetFieldValue(value, wcId, false);
      selection.Ids.push_back(value.GetAsInteger());
      selection.ThroughIndex = selection.ThroughIndex || FCursor.GetScanPlan().IndexID != -1;
    }
    FCursor.SetSQLFilter(nullptr);
    selection.InReadOrder = selection.Ids;
    std::sort(selection.Ids.begin(), selection.Ids.end());
    return selection;
  }

  // The names in the order of the index on name.
  std::vector<std::string> NamesInIndexOrder() {
    FCursor.SetIndexName("by_name");
    FCursor.InternalFirst();
    std::vector<std::string> names;
    while (FCursor.GetRecordBuffer(TVZGetRecordMode::grmNext) == TVZGetRecordResult::grrOK) {
      TVZVariant value;
      FCursor.GetFieldValue(value, wcName, false);
      if (!value.IsNull()) names.push_back(value.GetAsAnsiString());
    }
    FCursor.SetIndexName("");
    return names;
  }

 private:
  template <typename TFill>
  void Set(TColumn column, TFill fill) {
    TVZVariant value;
    fill(value);
    FCursor.SetFieldValue(value, column, FCursor.GetCurrentRecordBuffer(), false);
  }

  TVZLocalCursor FCursor;
  TVZCursorFieldSource FFields;
};

}  // namespace vz::test
