#include "sql/expr/cursor_field_source.h"

#include "platform/code_page.h"
#include "tables/meta/field_manager.h"

namespace vz {

int TVZCursorFieldSource::FindFields(std::u16string_view tableName, std::u16string_view fieldName,
                                     std::vector<int>& fieldNumbers) {
  if (!tableName.empty() && !SameObjectName(UnicodeToAnsi(tableName), LCursor.FTableName)) return 0;
  const std::string name = UnicodeToAnsi(fieldName);
  int found = 0;
  for (int32_t fieldNo = 0; fieldNo < LCursor.FVisibleFieldDefs.GetCount(); ++fieldNo) {
    if (!SameObjectName(LCursor.FVisibleFieldDefs.GetFieldDef(fieldNo).FName, name)) continue;
    fieldNumbers.push_back(fieldNo);
    ++found;
  }
  return found;
}

TVZExprFieldInfo TVZCursorFieldSource::GetFieldInfo(int fieldNo) const {
  const TVZFieldDef& field = LCursor.FVisibleFieldDefs.GetFieldDef(fieldNo);
  return {AnsiToUnicode(field.FName), field.FAdvancedFieldType, field.FBaseFieldType,
          field.FFieldSize, 0};
}

void TVZCursorFieldSource::GetFieldValue(int fieldNo, TVZVariant& value) {
  const TVZFieldDef& field = LCursor.FVisibleFieldDefs.GetFieldDef(fieldNo);
  const uint8_t* record = LRecordBuffer != nullptr ? LRecordBuffer : LCursor.FCurrentRecordBuffer;
  if (record == nullptr || IsFieldNull({record, static_cast<size_t>(LCursor.FRecordBufferSize)},
                                       field.FFieldNoReference)) {
    value.Clear(field.FBaseFieldType);
    return;
  }
  value.SetData(record + field.FMemoryOffset, field.FMemoryDataSize, field.FBaseFieldType, false);
}

TVZValueRef TVZCursorFieldSource::FieldRef(int fieldNo, const uint8_t* record) const {
  const TVZFieldDef& field = LCursor.FVisibleFieldDefs.GetFieldDef(fieldNo);
  if (record == nullptr || field.FMemoryDataSize <= 0 ||
      IsFieldNull({record, static_cast<size_t>(LCursor.FRecordBufferSize)},
                  field.FFieldNoReference)) {
    return {field.FBaseFieldType, {}, true};
  }
  return {field.FBaseFieldType,
          TVZBytes(record + field.FMemoryOffset, static_cast<size_t>(field.FMemoryDataSize)),
          false};
}

}  // namespace vz
