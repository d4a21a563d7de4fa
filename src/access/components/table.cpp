#include "access/components/table.h"

#include <algorithm>
#include <cstring>

#include "access/components/database.h"
#include "access/local/local_cursor.h"
#include "access/local/local_session.h"
#include "platform/code_page.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"

namespace vz {
namespace {

using enum TVZAdvancedFieldType;

std::string Ansi(const std::string& text) { return UnicodeToAnsi(Utf8ToUtf16(text)); }
std::string Utf8(const std::string& ansi) { return Utf16ToUtf8(AnsiToUnicode(ansi)); }

std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    std::string name = text.substr(start, end - start);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

bool InList(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& item) { return SameObjectName(Ansi(item), name); });
}

bool NeedsSize(TVZAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftGuid || type == aftBytes || type == aftVarBytes;
}

// The words of an index list; an empty one gives every column `word`.
std::vector<std::string> WordsFor(const std::vector<std::string>& fieldNames,
                                  const std::vector<std::string>& words, const char* word) {
  if (!words.empty()) return words;
  return std::vector<std::string>(fieldNames.size(), word);
}

bool IsStringOrBytes(TVZAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftBytes || type == aftVarBytes;
}

// A value given as empty text stands for "none".
bool IsEmptyText(const TVZVariant& value) {
  return !value.IsNull() && value.IsStringDataType() && value.StrLen() == 0;
}

TVZVariant AsType(const TVZVariant& value, TVZBaseFieldType type) {
  TVZVariant converted(value);
  if (converted.IsNull() || IsEmptyText(converted)) {
    converted.Clear(type);
  } else {
    converted.Cast(type);
  }
  return converted;
}

}  // namespace

TVZTable::TVZTable(TVZComponent* owner) : TVZDataSet(owner) {}

// Closing is best effort when the component goes away.
TVZTable::~TVZTable() {
  RunQuietly([this] { Close(); });
}

void TVZTable::SetTableName(const std::string& tableName) {
  CheckInactive();
  FTableName = tableName;
}

const std::string& TVZTable::GetIndexName() const {
  static const std::string none;
  return FIndexByFields ? none : FIndexText;
}

const std::string& TVZTable::GetIndexFieldNames() const {
  static const std::string none;
  return FIndexByFields ? FIndexText : none;
}

void TVZTable::SetIndexName(const std::string& indexName) {
  if (GetActive()) CheckBrowseMode();
  FIndexText = indexName;
  FIndexByFields = false;
  if (GetActive()) {
    ApplyCurrentIndex(*GetHandle());
    First();
  }
}

void TVZTable::SetIndexFieldNames(const std::string& fieldNames) {
  if (GetActive()) CheckBrowseMode();
  FIndexText = fieldNames;
  FIndexByFields = true;
  if (GetActive()) {
    ApplyCurrentIndex(*GetHandle());
    First();
  }
}

void TVZTable::SetTemporary(bool temporary) {
  CheckInactive();
  FTemporary = temporary;
  if (temporary) SetDatabaseName("TEMP");
}

void TVZTable::SetExclusive(bool exclusive) {
  CheckInactive();
  FExclusive = exclusive;
}

void TVZTable::CheckTableName() const {
  const size_t first = FTableName.find_first_not_of(' ');
  if (first == std::string::npos) DatabaseError("Missing TableName property");
}

void TVZTable::CheckNotInTransaction(int32_t code, const char* operation) {
  if (RequireDatabase().GetInTransaction()) {
    throw EVZException(code, "Cannot perform '%s' operation on a database in transaction",
                       {operation});
  }
}

// ---- cursors ----

std::unique_ptr<TVZCursor> TVZTable::NewCursor(bool forCall) {
  TVZDatabase& database = RequireDatabase();
  if (database.GetHandle() == nullptr) throw EVZException(10280, "Nil pointer occured");
  auto cursor = std::make_unique<TVZLocalCursor>(*database.GetHandle());
  cursor->SetTableName(Ansi(FTableName));
  cursor->SetExclusive(forCall || FExclusive);
  cursor->SetReadOnly(!forCall && (GetReadOnly() || database.GetReadOnly()));
  cursor->SetInMemory(GetInMemory());
  cursor->SetTemporary(FTemporary);
  if (GetInMemory()) {
    cursor->SetDisableTempFiles(true);
  } else if (FTemporary && database.IsTemporary()) {
    cursor->SetDisableTempFiles(FDisableTempFiles);
  } else {
    cursor->SetDisableTempFiles(database.GetDisableTempFiles());
  }
  return cursor;
}

std::unique_ptr<TVZCursor> TVZTable::CreateCursor() {
  CheckTableName();
  std::unique_ptr<TVZCursor> cursor = NewCursor(false);
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  TScopeGuard closeOnFailure(Quietly([&] { cursor->CloseTable(); }));
  cursor->InternalInitFieldDefs();
  ApplyCurrentIndex(*cursor);
  TakeReadOnly(cursor->IsReadOnly());
  closeOnFailure.Dismiss();
  return cursor;
}

void TVZTable::ApplyCurrentIndex(TVZCursor& cursor) {
  if (FIndexText.empty()) {
    cursor.SetIndexName({});
    return;
  }
  if (!FIndexByFields) {
    cursor.SetIndexName(Ansi(FIndexText));
    if (cursor.GetIndexID() == -1) throw EVZException(10325, "Cannot find index %s", {FIndexText});
    return;
  }
  const std::vector<std::string> names = SplitNames(FIndexText);
  for (int32_t i = 0; i < cursor.GetIndexDefs().GetCount(); ++i) {
    const TVZIndexDef& index = cursor.GetIndexDefs().GetIndexDef(i);
    if (index.GetColumnCount() != static_cast<int32_t>(names.size())) continue;
    bool same = true;
    for (int32_t c = 0; c < index.GetColumnCount() && same; ++c) {
      same = SameObjectName(index.GetIndexColumn(c).FFieldName, Ansi(names[c]));
    }
    if (same) {
      cursor.SetIndexName(index.FName);
      return;
    }
  }
  throw EVZException(10325, "Cannot find index %s", {FIndexText});
}

void TVZTable::AfterCursorOpened() { ReadAdvDefs(FRestructureFieldDefs, FRestructureIndexDefs); }

void TVZTable::BeforeCursorClosed() { FreeKeyBuffers(); }

void TVZTable::ReadAdvDefs(std::vector<TVZAdvFieldDef>& fields,
                           std::vector<TVZAdvIndexDef>& indexes) {
  fields.clear();
  indexes.clear();
  const TVZCursor& cursor = *GetHandle();
  for (int32_t i = 0; i < cursor.GetFieldDefs().GetCount(); ++i) {
    const TVZFieldDef& def = cursor.GetFieldDefs().GetFieldDef(i);
    TVZAdvFieldDef field;
    field.Name = Utf8(def.FName);
    field.DataType = def.FAdvancedFieldType;
    field.Size = def.FFieldSize;
    field.DefaultValue = def.FDefaultValue;
    field.BLOBCompressionAlgorithm = def.FBLOBCompressionAlgorithm;
    field.BLOBCompressionMode = def.FBLOBCompressionMode;
    field.BLOBBlockSize = def.FBLOBBlockSize;
    field.AutoincIncrement = def.FAutoincIncrement;
    field.AutoincInitialValue = def.FAutoincInitialValue;
    field.AutoincMinValue = def.FAutoincMinValue;
    field.AutoincMaxValue = def.FAutoincMaxValue;
    field.AutoincCycled = def.FAutoincCycled;
    field.ObjectID = def.FObjectID;
    for (int32_t c = 0; c < cursor.GetConstraintDefs().GetCount(); ++c) {
      const TVZConstraintDef& constraint = cursor.GetConstraintDefs().GetConstraintDef(c);
      if (constraint.FConstraintType != TVZConstraintType::ctNotNull &&
          constraint.FConstraintType != TVZConstraintType::ctCheck) {
        continue;
      }
      const auto& column = static_cast<const TVZConstraintDefNotNull&>(constraint);
      if (!SameObjectName(column.FColumnName, def.FName)) continue;
      if (constraint.FConstraintType == TVZConstraintType::ctNotNull) {
        field.Required = true;
      } else {
        const auto& check = static_cast<const TVZConstraintDefCheck&>(constraint);
        field.MinValue = check.FMinValue;
        field.MaxValue = check.FMaxValue;
      }
    }
    fields.push_back(std::move(field));
  }
  for (int32_t i = 0; i < cursor.GetIndexDefs().GetCount(); ++i) {
    const TVZIndexDef& def = cursor.GetIndexDefs().GetIndexDef(i);
    if (def.FTemporary) continue;
    TVZAdvIndexDef index;
    index.Name = Utf8(def.FName);
    index.Columns = def.FIndexColumns;
    for (TVZIndexColumn& column : index.Columns) column.FFieldName = Utf8(column.FFieldName);
    index.Unique = def.FUnique;
    index.Primary = def.FPrimary;
    indexes.push_back(std::move(index));
  }
}

// ---- table operations ----

bool TVZTable::Exists() {
  if (GetDatabaseName().empty()) return false;
  try {
    const bool attached = GetDatabase() != nullptr;
    if (!attached) HoldDatabase(TVZDatabaseHold::dhTable, true);
    TScopeGuard release(Quietly([&] {
      if (!attached) HoldDatabase(TVZDatabaseHold::dhTable, false);
    }));
    return RequireDatabase().TableExists(FTableName);
  } catch (const std::exception&) {
    return false;
  }
}

void TVZTable::CreateTable() {
  CheckInactive();
  CheckTableName();
  HoldDatabase(TVZDatabaseHold::dhTable, true);
  TScopeGuard release(Quietly([this] { HoldDatabase(TVZDatabaseHold::dhTable, false); }));
  const std::string tableName = Ansi(FTableName);
  TVZFieldDefs fields;
  TVZIndexDefs indexes;
  TVZConstraintDefs constraints;
  for (size_t i = 0; i < FAdvFieldDefs.size(); ++i) {
    TVZAdvFieldDef& adv = FAdvFieldDefs[i];
    if (adv.DataType == aftGuid) adv.Size = kGuidFieldSize;
    if (!IsStringOrBytes(adv.DataType) && adv.DataType != aftGuid) adv.Size = 0;
    if (adv.Name.empty()) {
      throw EVZException(30499, "Missing field name. FieldNo=%d, table '%s'",
                         {static_cast<int32_t>(i), FTableName});
    }
    if (NeedsSize(adv.DataType) && adv.Size <= 0) {
      throw EVZException(30453, "Cannot create table '%s' with field: %s %s(%d)",
                         {FTableName, adv.Name, AdvancedTypeName(adv.DataType), adv.Size});
    }
    const TVZBaseFieldType baseType = AdvancedToBaseType(adv.DataType);
    if (IsBlobType(baseType) && adv.BLOBCompressionAlgorithm != TVZCompressionAlgorithm::acaNone &&
        (adv.BLOBCompressionMode == 0 || adv.BLOBCompressionMode > 9)) {
      throw EVZException(20257,
                         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field "
                         "'%s'. Cannot create table '%s'",
                         {adv.Name, FTableName});
    }
    auto& def = static_cast<TVZFieldDef&>(fields.AddCreated());
    def.FName = Ansi(adv.Name).substr(0, 255);
    def.SetFieldDefDataType(adv.DataType, adv.Size);
    def.FBLOBCompressionAlgorithm = adv.BLOBCompressionAlgorithm;
    def.FBLOBCompressionMode = adv.BLOBCompressionMode;
    def.FBLOBBlockSize =
        adv.BLOBBlockSize > 0 ? adv.BLOBBlockSize : TVZFieldDef::kDefaultBLOBBlockSize;
    def.FAutoincIncrement = adv.AutoincIncrement;
    def.FAutoincInitialValue = adv.AutoincInitialValue;
    def.FAutoincMinValue = adv.AutoincMinValue;
    def.FAutoincMaxValue = adv.AutoincMaxValue;
    def.FAutoincCycled = adv.AutoincCycled;
    def.FDefaultValue = AsType(adv.DefaultValue, baseType);
    if (FTemporary) continue;
    if (adv.Required) constraints.AddNotNull({}, def.FName);
    const TVZVariant minValue = AsType(adv.MinValue, baseType);
    const TVZVariant maxValue = AsType(adv.MaxValue, baseType);
    if (!minValue.IsNull() || !maxValue.IsNull()) {
      constraints.AddCheck({}, def.FName, minValue, maxValue);
    }
  }
  for (const TVZAdvIndexDef& adv : FAdvIndexDefs) {
    auto& def = static_cast<TVZIndexDef&>(indexes.AddCreated());
    def.FName = Ansi(adv.Name);
    def.FUnique = adv.Unique || adv.Primary;
    def.FPrimary = adv.Primary;
    std::vector<std::string> columnNames;
    std::string constraintName = adv.Primary ? "C_PK" : "C_Unique";
    for (const TVZIndexColumn& column : adv.Columns) {
      TVZIndexColumn engineColumn = column;
      engineColumn.FFieldName = Ansi(column.FFieldName);
      const TVZFieldDef* field = fields.GetFieldDefByName(engineColumn.FFieldName);
      const bool keepSize = engineColumn.FMaxIndexedSize > 0 &&
                            (field == nullptr || (IsStringOrBytes(field->FAdvancedFieldType)));
      if (!keepSize) engineColumn.FMaxIndexedSize = TVZIndexColumn::kDefaultMaxIndexedSize;
      columnNames.push_back(engineColumn.FFieldName);
      constraintName += "$" + engineColumn.FFieldName;
      def.FIndexColumns.push_back(engineColumn);
    }
    if (FTemporary) continue;
    if (adv.Primary) {
      constraints.AddPK(constraintName, def.FName, columnNames);
    } else if (adv.Unique) {
      constraints.AddUnique(constraintName, def.FName, columnNames);
    }
  }
  CheckNotInTransaction(20182, "CreateTable");
  std::unique_ptr<TVZCursor> cursor = NewCursor(true);
  cursor->CreateTable(fields, indexes, constraints);
}

void TVZTable::DeleteTable() {
  CheckTableName();
  Close();
  HoldDatabase(TVZDatabaseHold::dhTable, true);
  TScopeGuard release(Quietly([this] { HoldDatabase(TVZDatabaseHold::dhTable, false); }));
  std::unique_ptr<TVZCursor> cursor = NewCursor(true);
  CheckNotInTransaction(20183, "DeleteTable");
  cursor->DeleteTable();
}

void TVZTable::EmptyTable() {
  CheckTableName();
  CheckInactive();
  HoldDatabase(TVZDatabaseHold::dhTable, true);
  TScopeGuard release(Quietly([this] { HoldDatabase(TVZDatabaseHold::dhTable, false); }));
  std::unique_ptr<TVZCursor> cursor = NewCursor(true);
  cursor->EmptyTable();
}

void TVZTable::RenameTable(const std::string& newTableName) {
  CheckTableName();
  CheckInactive();
  HoldDatabase(TVZDatabaseHold::dhTable, true);
  TScopeGuard release(Quietly([this] { HoldDatabase(TVZDatabaseHold::dhTable, false); }));
  std::unique_ptr<TVZCursor> cursor = NewCursor(true);
  CheckNotInTransaction(20181, "RenameTable");
  cursor->RenameTable(Ansi(newTableName));
  FTableName = newTableName;
}

void TVZTable::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  const bool wasExclusive = FExclusive;
  Close();
  FExclusive = true;
  TScopeGuard restore(Quietly([&] {
    Close();
    FExclusive = wasExclusive;
  }));
  Open();
  GetHandle()->RenameField(Ansi(fieldName), Ansi(newFieldName));
}

void TVZTable::AddIndex(const std::string& name, const std::string& fields,
                        const std::string& caseInsFields, const std::string& descFields,
                        TVZIndexOptions options) {
  HoldDatabase(TVZDatabaseHold::dhIndex, true);
  TScopeGuard release(Quietly([this] { HoldDatabase(TVZDatabaseHold::dhIndex, false); }));
  std::unique_ptr<TVZCursor> ownCursor;
  TVZCursor* cursor = GetHandle();
  if (cursor != nullptr) {
    CheckBrowseMode();
  }
  if (name.empty()) throw EVZException(20046, "Invalid index name '%s'", {name});
  const std::vector<std::string> names = SplitNames(fields);
  if (names.empty()) throw EVZException(20047, "Cannot find index field '%s'", {fields});
  CheckNotInTransaction(20175, "AddIndex");
  if (cursor == nullptr) {
    CheckTableName();
    ownCursor = NewCursor(false);
    ownCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    ownCursor->InternalInitFieldDefs();
    cursor = ownCursor.get();
  }
  TScopeGuard closeOwn(Quietly([&] {
    if (ownCursor) ownCursor->CloseTable();
  }));
  TVZIndexDef index;
  index.FName = Ansi(name);
  index.FUnique = options.Unique || options.Primary;
  index.FPrimary = options.Primary;
  const std::vector<std::string> caseIns = SplitNames(caseInsFields);
  const std::vector<std::string> desc = SplitNames(descFields);
  for (const std::string& fieldName : names) {
    if (cursor->GetFieldDefs().GetFieldDefByName(Ansi(fieldName)) == nullptr) {
      throw EVZException(20047, "Cannot find index field '%s'", {fieldName});
    }
    TVZIndexColumn column;
    column.FFieldName = Ansi(fieldName);
    column.FCaseInsensitive = InList(caseIns, column.FFieldName);
    column.FDescending = InList(desc, column.FFieldName);
    index.FIndexColumns.push_back(column);
  }
  if (!cursor->LockTable(TVZLockType::ltX, 50, 100, true)) {
    throw EVZException(20228,
                       "Cannot access table '%s' in exclusive mode. Table is open by another user",
                       {FTableName});
  }
  TScopeGuard unlock(Quietly([cursor] { cursor->UnlockTable(TVZLockType::ltX, true); }));
  cursor->AddIndex(index);
  if (cursor == GetHandle()) RefreshIndexDefs();
}

void TVZTable::DeleteIndex(const std::string& name) {
  HoldDatabase(TVZDatabaseHold::dhIndex, true);
  TScopeGuard release(Quietly([this] { HoldDatabase(TVZDatabaseHold::dhIndex, false); }));
  std::unique_ptr<TVZCursor> ownCursor;
  TVZCursor* cursor = GetHandle();
  if (cursor != nullptr) {
    CheckBrowseMode();
  } else {
    CheckTableName();
    ownCursor = NewCursor(false);
    ownCursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    ownCursor->InternalInitFieldDefs();
    cursor = ownCursor.get();
  }
  TScopeGuard closeOwn(Quietly([&] {
    if (ownCursor) ownCursor->CloseTable();
  }));
  cursor->DeleteIndex(Ansi(name));
  if (cursor == GetHandle()) RefreshIndexDefs();
}

void TVZTable::DeleteAllIndexes() {
  for (const std::string& name : GetIndexNames()) DeleteIndex(name);
}

std::vector<std::string> TVZTable::GetIndexNames() {
  std::vector<std::string> names;
  const bool wasActive = GetActive();
  if (!wasActive) Open();
  TScopeGuard restore(Quietly([&] {
    if (!wasActive) Close();
  }));
  for (int32_t i = 0; i < GetHandle()->GetIndexDefs().GetCount(); ++i) {
    const TVZIndexDef& index = GetHandle()->GetIndexDefs().GetIndexDef(i);
    if (!index.FTemporary) names.push_back(Utf8(index.FName));
  }
  return names;
}

std::string TVZTable::FindOrCreateIndex(const std::vector<std::string>& fieldNames,
                                        const std::vector<std::string>& ascDescList,
                                        bool& isCreated,
                                        const std::vector<std::string>& caseSensitivityList) {
  if (GetHandle() == nullptr) throw EVZException(10311, "Nil pointer occured");
  std::vector<std::string> names;
  for (const std::string& name : fieldNames) names.push_back(Ansi(name));
  std::string indexName;
  GetHandle()->FindOrCreateIndex(names, indexName, isCreated,
                                 WordsFor(names, caseSensitivityList, "CASE"),
                                 WordsFor(names, ascDescList, "ASC"));
  return Utf8(indexName);
}

bool TVZTable::IndexExists(const std::vector<std::string>& fieldNames,
                           const std::vector<std::string>& ascDescList,
                           const std::vector<std::string>& caseSensitivityList) {
  if (GetHandle() == nullptr) throw EVZException(10514, "Nil pointer occured");
  std::vector<std::string> names;
  for (const std::string& name : fieldNames) names.push_back(Ansi(name));
  return GetHandle()->IndexExists(names, WordsFor(names, caseSensitivityList, "CASE"),
                                  WordsFor(names, ascDescList, "ASC"));
}

void TVZTable::ApplyDistinct(const std::vector<std::string>& fieldNames,
                             const std::vector<std::string>& ascDescList,
                             const std::vector<std::string>& caseSensitivityList) {
  if (GetHandle() == nullptr) throw EVZException(10319, "Nil pointer occured");
  CheckBrowseMode();
  bool isCreated = false;
  const std::string indexName =
      FindOrCreateIndex(fieldNames, ascDescList, isCreated, caseSensitivityList);
  GetHandle()->SetIndexName(Ansi(indexName));
  GetHandle()->ApplyDistinct(static_cast<int32_t>(fieldNames.size()));
  FIndexText = indexName;
  FIndexByFields = false;
  First();
}

int64_t TVZTable::LastAutoincValue(int32_t fieldIndex) {
  if (GetHandle() == nullptr) throw EVZException(10300, "Nil pointer occured");
  return GetHandle()->LastAutoincValue(fieldIndex);
}

int64_t TVZTable::LastAutoincValue(const std::string& fieldName) {
  return LastAutoincValue(FieldByName(fieldName).GetFieldNo() - 1);
}

// ---- keys and ranges ----

void TVZTable::BeginKey(TKeyKind kind, bool clear) {
  CheckBrowseMode();
  TKeyState& key = FKeys[static_cast<int>(kind)];
  if (key.Buffer == nullptr) {
    key.Buffer = GetHandle()->AllocateRecordBuffer();
    clear = true;
  }
  if (clear) {
    GetHandle()->InternalInitRecord(key.Buffer, false);
    key.Exclusive = false;
    key.FieldCount = 0;
  }
  key.Set = true;
  FEditedKey = kind;
  BeginSetKey(key.Buffer);
}

void TVZTable::SetKey() { BeginKey(TKeyKind::kkSearch, true); }
void TVZTable::EditKey() { BeginKey(TKeyKind::kkSearch, false); }
void TVZTable::SetRangeStart() { BeginKey(TKeyKind::kkRangeStart, true); }
void TVZTable::SetRangeEnd() { BeginKey(TKeyKind::kkRangeEnd, true); }
void TVZTable::EditRangeStart() { BeginKey(TKeyKind::kkRangeStart, false); }
void TVZTable::EditRangeEnd() { BeginKey(TKeyKind::kkRangeEnd, false); }

bool TVZTable::GetKeyExclusive() const { return FKeys[static_cast<int>(FEditedKey)].Exclusive; }

void TVZTable::SetKeyExclusive(bool exclusive) {
  FKeys[static_cast<int>(FEditedKey)].Exclusive = exclusive;
}

int32_t TVZTable::GetKeyFieldCount() const {
  return FKeys[static_cast<int>(FEditedKey)].FieldCount;
}

void TVZTable::SetKeyFieldCount(int32_t count) {
  if (count < 0 || count > static_cast<int32_t>(IndexFieldNos().size())) {
    throw EVZException(10327, "Invalid key field count: %d", {count});
  }
  FKeys[static_cast<int>(FEditedKey)].FieldCount = count;
}

std::vector<int32_t> TVZTable::IndexFieldNos() const {
  std::vector<int32_t> fieldNos;
  const TVZCursor* cursor = GetHandle();
  if (cursor == nullptr) return fieldNos;
  const auto* index = static_cast<const TVZIndexDef*>(
      cursor->GetIndexDefs().GetDefByObjectId(cursor->GetIndexID()));
  if (index == nullptr) return fieldNos;
  for (int32_t i = 0; i < index->GetColumnCount(); ++i) {
    fieldNos.push_back(
        cursor->GetFieldDefs().GetDefNumberByName(index->GetIndexColumn(i).FFieldName));
  }
  return fieldNos;
}

int32_t TVZTable::KeyFieldCountOf(const TKeyState& key) const {
  if (key.FieldCount > 0) return key.FieldCount;
  const std::vector<int32_t> fieldNos = IndexFieldNos();
  const TVZCursor& cursor = *GetHandle();
  const std::span<const uint8_t> record(key.Buffer,
                                        static_cast<size_t>(cursor.GetRecordBufferSize()));
  int32_t count = 0;
  for (; count < static_cast<int32_t>(fieldNos.size()); ++count) {
    if (fieldNos[count] < 0 || IsFieldNull(record, fieldNos[count])) break;
  }
  return count == static_cast<int32_t>(fieldNos.size()) ? 0 : count;
}

void TVZTable::SetKeyValues(const std::vector<TVZVariant>& values) {
  const std::vector<int32_t> fieldNos = IndexFieldNos();
  if (values.size() > fieldNos.size()) {
    Cancel();
    throw EVZException(10327, "Invalid key field count: %d", {static_cast<int32_t>(values.size())});
  }
  const TVZCursor& cursor = *GetHandle();
  for (size_t i = 0; i < values.size(); ++i) {
    if (fieldNos[i] < 0) continue;  // a column the index names but the table lost
    FieldByName(Utf8(cursor.GetFieldDefs().GetFieldDef(fieldNos[i]).FName)).SetValue(values[i]);
  }
  FKeys[static_cast<int>(FEditedKey)].FieldCount =
      values.size() == fieldNos.size() ? 0 : static_cast<int32_t>(values.size());
}

bool TVZTable::SeekKey(TVZSearchCondition condition) {
  EndSetKey();
  if (GetHandle() == nullptr) throw EVZException(10326, "Nil pointer occured");
  TVZCursor& cursor = *GetHandle();
  const TKeyState& key = FKeys[static_cast<int>(TKeyKind::kkSearch)];
  if (key.Buffer == nullptr) return false;
  cursor.SetSearchKey(key.Buffer, KeyFieldCountOf(key));
  const TVZCursorPosition position = cursor.SavePosition();
  if (!cursor.FindKey(condition)) {
    cursor.RestorePosition(position);
    return false;
  }
  return SyncToCursor();
}

bool TVZTable::GotoKey() { return SeekKey(TVZSearchCondition::scEqual); }

void TVZTable::GotoNearest() {
  if (!SeekKey(TVZSearchCondition::scGreaterEqual)) Last();
}

bool TVZTable::FindKey(const std::vector<TVZVariant>& keyValues) {
  SetKey();
  SetKeyValues(keyValues);
  return GotoKey();
}

void TVZTable::FindNearest(const std::vector<TVZVariant>& keyValues) {
  SetKey();
  SetKeyValues(keyValues);
  GotoNearest();
}

void TVZTable::SetRange(const std::vector<TVZVariant>& startValues,
                        const std::vector<TVZVariant>& endValues) {
  SetRangeStart();
  SetKeyValues(startValues);
  SetRangeEnd();
  SetKeyValues(endValues);
  ApplyRange();
}

void TVZTable::ApplyRange() {
  EndSetKey();
  if (GetHandle() == nullptr) throw EVZException(10326, "Nil pointer occured");
  const TKeyState& start = FKeys[static_cast<int>(TKeyKind::kkRangeStart)];
  const TKeyState& end = FKeys[static_cast<int>(TKeyKind::kkRangeEnd)];
  GetHandle()->ApplyRange(start.Set ? start.Buffer : nullptr, end.Set ? end.Buffer : nullptr,
                          end.Exclusive, start.Exclusive, end.Set ? KeyFieldCountOf(end) : 0,
                          start.Set ? KeyFieldCountOf(start) : 0);
  First();
}

void TVZTable::CancelRange() {
  CheckBrowseMode();
  FKeys[static_cast<int>(TKeyKind::kkRangeStart)].Set = false;
  FKeys[static_cast<int>(TKeyKind::kkRangeEnd)].Set = false;
  GetHandle()->ResetRange();
  First();
}

bool TVZTable::IsRecordLocked() {
  if (GetHandle() == nullptr) throw EVZException(10281, "Nil pointer occured");
  return GetHandle()->IsRecordLocked();
}

void TVZTable::FreeKeyBuffers() {
  for (TKeyState& key : FKeys) {
    if (GetHandle() != nullptr) GetHandle()->FreeRecordBuffer(key.Buffer);
    key = {};
  }
}

}  // namespace vz
