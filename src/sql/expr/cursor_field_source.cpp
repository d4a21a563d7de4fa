/*
 * Implements the cursor-backed field source. FindFields resolves a name that may be qualified to
 * column numbers. GetFieldInfo describes a column, and GetFieldValue reads it from the record
 * buffer set by SetRecordBuffer, or else from the cursor's current record. Memo columns are read
 * whole by ReadText, which reuses FTextBytes as scratch on every call. FieldRef gives a view of a
 * column in a caller's record instead of a variant.
 */
#include "sql/expr/cursor_field_source.h"

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "storage/exception.h"
#include "tables/meta/field_manager.h"

namespace vz {

int TVZCursorFieldSource::FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                                     std::vector<int>& fieldNumbers) {
  // A qualifier that matches neither the alias, when one is set, nor the table's name yields zero
  // matches, so a caller can go on to resolve the name in an enclosing source.
  if (!tableName.empty() &&
      (FTableAlias.empty() ? !SameObjectName(UnicodeToAnsi(tableName), LCursor.GetTableName())
                           : !EqualsIgnoreAsciiCase(tableName, FTableAlias))) {
    return 0;
  }
  const std::string name = UnicodeToAnsi(fieldName);
  int found = 0;
  const TVZFieldDefs& fields = Fields();
  // Every column with the name is appended, not just the first, so callers can tell a unique name
  // from an ambiguous one.
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
    if (!SameObjectName(fields.GetFieldDef(fieldNo).FName, name)) continue;
    fieldNumbers.push_back(fieldNo);
    ++found;
  }
  return found;
}

TVZExprFieldInfo TVZCursorFieldSource::GetFieldInfo(int fieldNo) const {
  const TVZFieldDef& field = Fields().GetFieldDef(fieldNo);
  return {AnsiToUnicode(field.FName), field.FAdvancedFieldType, field.FBaseFieldType,
          field.FFieldSize, 0};
}

void TVZCursorFieldSource::GetFieldValue(int fieldNo, TVZVariant& value) {
  const TVZFieldDef& field = Fields().GetFieldDef(fieldNo);
  // A buffer set through SetRecordBuffer wins over the cursor's current record; with neither, the
  // value is NULL.
  const uint8_t* record =
      LRecordBuffer != nullptr ? LRecordBuffer : LCursor.GetCurrentRecordBuffer();
  // Null bits are kept in table column order, so the visible column number is translated first.
  if (record == nullptr || IsFieldNull({record, static_cast<size_t>(LCursor.GetRecordBufferSize())},
                                       TableFieldNo(fieldNo))) {
    value.Clear(field.FBaseFieldType);
    return;
  }
  if (field.FBaseFieldType == TVZBaseFieldType::bftClob ||
      field.FBaseFieldType == TVZBaseFieldType::bftWideClob) {
    return ReadText(fieldNo, record, field.FBaseFieldType == TVZBaseFieldType::bftWideClob, value);
  }
  value.SetData(record + field.FMemoryOffset, field.FMemoryDataSize, field.FBaseFieldType, false);
}

void TVZCursorFieldSource::ReadText(int fieldNo, const uint8_t* record, bool wide,
                                    TVZVariant& value) {
  std::string& bytes = FTextBytes;
  // A value that cannot be opened reads as empty, as the dataset's fields read it.
  if (!LCursor.ReadRecordBlobBytes(record, TableFieldNo(fieldNo), bytes)) bytes.clear();
  // The stored text runs to its end; a string value carries its terminator.
  const size_t unit = wide ? 2 : 1;
  // Drops an odd trailing byte of a wide text and appends one zero unit. For example, a wide read
  // of 5 bytes becomes 5/2*2+2 = 6, a narrow read of 3 becomes 4, and an empty or unreadable text
  // becomes just the terminator.
  bytes.resize(bytes.size() / unit * unit + unit, '\0');
  if (bytes.size() > static_cast<size_t>(INT32_MAX))
    throw EVZException(20248, "Invalid blob field size");
  value.SetData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                wide ? TVZBaseFieldType::bftWideVarchar : TVZBaseFieldType::bftVarchar, true);
}

TVZValueRef TVZCursorFieldSource::FieldRef(int fieldNo, const uint8_t* record) const {
  const TVZFieldDef& field = Fields().GetFieldDef(fieldNo);
  // A column with no in-record data (size zero or less) is reported as NULL rather than as an
  // empty byte view.
  if (record == nullptr || field.FMemoryDataSize <= 0 ||
      IsFieldNull({record, static_cast<size_t>(LCursor.GetRecordBufferSize())},
                  TableFieldNo(fieldNo))) {
    return {field.FBaseFieldType, {}, true};
  }
  return {field.FBaseFieldType,
          TVZBytes(record + field.FMemoryOffset, static_cast<size_t>(field.FMemoryDataSize)),
          false};
}

}  // namespace vz
