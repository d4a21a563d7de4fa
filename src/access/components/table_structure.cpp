/*
 * Reads and changes a table's stored structure for the table component. ReadOpenTable turns the
 * open cursor's field, constraint and index definitions into the component's editable field and
 * index descriptions. CreateTable goes the other way: it checks FFieldDefs and FIndexDefs,
 * converts names with Ansi, and builds field, index and constraint lists for a new cursor. Every
 * operation except ReadOpenTable, GetIndexNames and DeleteAllIndexes either takes its own database
 * hold, released by a scope guard on every exit, or works through one that does. The index
 * operations reuse the table's open cursor when there is one and otherwise open a private one.
 */
#include "access/components/table_structure.h"

#include <algorithm>
#include <memory>

#include "access/components/database.h"
#include "access/components/table.h"
#include "access/components/table_text.h"
#include "platform/scope_guard.h"
#include "storage/exception.h"
#include "tables/data/cursor.h"
#include "tables/meta/default_value_provider.h"

namespace vz {
namespace {

using enum TVZAdvancedFieldType;
using table_text::Ansi;
using table_text::SplitNames;
using table_text::Utf8;

bool InList(const std::vector<std::string>& names, const std::string& name) {
  // Each list item is converted with Ansi and compared through SameObjectName, not by std::string
  // equality.
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& item) { return SameObjectName(Ansi(item), name); });
}

// NeedsSize differs from IsStringOrBytes only by aftGuid. A GUID needs a size, but CreateTable
// assigns that size itself.
bool NeedsSize(TVZAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftGuid || type == aftBytes || type == aftVarBytes;
}

bool IsStringOrBytes(TVZAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftBytes || type == aftVarBytes;
}

// A value given as empty text stands for "none".
bool IsEmptyText(const TVZVariant& value) {
  return !value.IsNull() && value.IsStringDataType() && value.StrLen() == 0;
}

// A default that is an expression (NOW, a string literal, 2 * 3) is kept as written: it is
// evaluated for every new record.
bool IsDefaultExpression(const TVZVariant& value) {
  const TVZDefaultValueProvider* provider = GetDefaultValueProvider();
  if (provider == nullptr || value.IsNull() || !value.IsStringDataType()) return false;
  // Text counts as an expression only when the default value provider can prepare it; without a
  // provider, nothing does.
  return provider->Prepare(value.GetAsWideString()) != nullptr;
}

TVZVariant AsType(const TVZVariant& value, TVZBaseFieldType type) {
  TVZVariant converted(value);
  // Null and empty text both become a null of the target type; anything else is cast to it.
  if (converted.IsNull() || IsEmptyText(converted)) {
    converted.Clear(type);
  } else {
    converted.Cast(type);
  }
  return converted;
}

}  // namespace

void TVZTableStructure::ReadOpenTable(std::vector<TVZAdvFieldDef>& fields,
                                      std::vector<TVZAdvIndexDef>& indexes) const {
  fields.clear();
  indexes.clear();
  const TVZCursor& cursor = *FTable.GetHandle();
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
      // Only not-null and check constraints feed the field description; a check constraint
      // supplies the minimum and maximum values.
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
    // Temporary indexes are left out, as GetIndexNames also does.
    if (def.FTemporary) continue;
    TVZAdvIndexDef index;
    index.Name = Utf8(def.FName);
    index.Columns = def.FIndexColumns;
    // Column names are converted back with Utf8 after the copy, so they match the field names read
    // above.
    for (TVZIndexColumn& column : index.Columns) column.FFieldName = Utf8(column.FFieldName);
    index.Unique = def.FUnique;
    index.Primary = def.FPrimary;
    indexes.push_back(std::move(index));
  }
}

bool TVZTableStructure::Exists() {
  // Without a database name the answer is false, and no database is touched.
  if (FTable.GetDatabaseName().empty()) return false;
  try {
    const bool attached = FTable.GetDatabase() != nullptr;
    // A table with no database attached takes a hold only for this lookup; the guard releases it
    // on every exit.
    if (!attached) FTable.HoldDatabase(TVZDatabaseHold::dhTable, true);
    TScopeGuard release(Quietly([&] {
      if (!attached) FTable.HoldDatabase(TVZDatabaseHold::dhTable, false);
    }));
    return FTable.RequireDatabase().TableExists(FTable.GetTableName());
  } catch (const std::exception&) {
    return false;
  }
}

void TVZTableStructure::CreateTable() {
  FTable.CheckInactive();
  FTable.CheckTableName();
  FTable.HoldDatabase(TVZDatabaseHold::dhTable, true);
  TScopeGuard release(Quietly([this] { FTable.HoldDatabase(TVZDatabaseHold::dhTable, false); }));
  const std::string& tableName = FTable.GetTableName();
  TVZFieldDefs fields;
  TVZIndexDefs indexes;
  TVZConstraintDefs constraints;
  for (size_t i = 0; i < FFieldDefs.size(); ++i) {
    TVZAdvFieldDef& adv = FFieldDefs[i];
    // Sizes are normalised before they are checked. GUIDs get their fixed size and all other
    // non-string, non-byte types get 0, so only string and byte fields can fail the size check
    // below.
    if (adv.DataType == aftGuid) adv.Size = kGuidFieldSize;
    if (!IsStringOrBytes(adv.DataType) && adv.DataType != aftGuid) adv.Size = 0;
    if (adv.Name.empty()) {
      throw EVZException(30499, "Missing field name. FieldNo=%d, table '%s'",
                         {static_cast<int32_t>(i), tableName});
    }
    // For example, aftString with Size 0 raises 30453.
    if (NeedsSize(adv.DataType) && adv.Size <= 0) {
      throw EVZException(30453, "Cannot create table '%s' with field: %s %s(%d)",
                         {tableName, adv.Name, AdvancedTypeName(adv.DataType), adv.Size});
    }
    const TVZBaseFieldType baseType = AdvancedToBaseType(adv.DataType);
    // A compressed BLOB field needs a mode from 1 to 9, so 0 or 10 raises 20257; an uncompressed
    // one accepts any mode.
    if (IsBlobType(baseType) && adv.BLOBCompressionAlgorithm != TVZCompressionAlgorithm::acaNone &&
        (adv.BLOBCompressionMode == 0 || adv.BLOBCompressionMode > 9)) {
      throw EVZException(20257,
                         "Invalid BlobCompressionMode (must be in 1..9 range) for blob field "
                         "'%s'. Cannot create table '%s'",
                         {adv.Name, tableName});
    }
    auto& def = static_cast<TVZFieldDef&>(fields.AddCreated());
    // The name is cut to 255 bytes after Ansi conversion.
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
    // A memo or BLOB default is written as text into the new record's stream.
    def.FDefaultValue = IsBlobType(baseType) || IsDefaultExpression(adv.DefaultValue)
                            ? adv.DefaultValue
                            : AsType(adv.DefaultValue, baseType);
    // Temporary tables get field definitions only, with no not-null or check constraints.
    if (FTable.FTemporary) continue;
    if (adv.Required) constraints.AddNotNull({}, def.FName);
    // Min and max are converted to the field's base type. A check constraint is added when either
    // one is non-null, and the other side stays null.
    const TVZVariant minValue = AsType(adv.MinValue, baseType);
    const TVZVariant maxValue = AsType(adv.MaxValue, baseType);
    if (!minValue.IsNull() || !maxValue.IsNull()) {
      constraints.AddCheck({}, def.FName, minValue, maxValue);
    }
  }
  for (const TVZAdvIndexDef& adv : FIndexDefs) {
    auto& def = static_cast<TVZIndexDef&>(indexes.AddCreated());
    def.FName = Ansi(adv.Name);
    def.FUnique = adv.Unique || adv.Primary;
    def.FPrimary = adv.Primary;
    std::vector<std::string> columnNames;
    // The constraint name is built from the kind and the columns, e.g. a primary key on Id and
    // Name gives "C_PK$Id$Name".
    std::string constraintName = adv.Primary ? "C_PK" : "C_Unique";
    for (const TVZIndexColumn& column : adv.Columns) {
      TVZIndexColumn engineColumn = column;
      engineColumn.FFieldName = Ansi(column.FFieldName);
      const TVZFieldDef* field = fields.GetFieldDefByName(engineColumn.FFieldName);
      // A column keeps its max indexed size only when that size is positive and its field is a
      // string or bytes type, or is not among the new fields; otherwise it takes the default.
      const bool keepSize = engineColumn.FMaxIndexedSize > 0 &&
                            (field == nullptr || (IsStringOrBytes(field->FAdvancedFieldType)));
      if (!keepSize) engineColumn.FMaxIndexedSize = TVZIndexColumn::kDefaultMaxIndexedSize;
      columnNames.push_back(engineColumn.FFieldName);
      constraintName += "$" + engineColumn.FFieldName;
      def.FIndexColumns.push_back(engineColumn);
    }
    // As with fields, temporary tables get no primary-key or unique constraints.
    if (FTable.FTemporary) continue;
    if (adv.Primary) {
      constraints.AddPK(constraintName, def.FName, columnNames);
    } else if (adv.Unique) {
      constraints.AddUnique(constraintName, def.FName, columnNames);
    }
  }
  // The transaction check comes after all definition checks, so definition errors are reported
  // first.
  FTable.CheckNotInTransaction(20182, "CreateTable");
  // This cursor exists only for the create call and is destroyed on return; the component itself
  // stays inactive.
  std::unique_ptr<TVZCursor> cursor = FTable.NewCursor(true);
  cursor->CreateTable(fields, indexes, constraints);
}

void TVZTableStructure::DeleteTable() {
  FTable.CheckTableName();
  // Closing first means the component's own cursor is gone before the table is deleted.
  FTable.Close();
  FTable.HoldDatabase(TVZDatabaseHold::dhTable, true);
  TScopeGuard release(Quietly([this] { FTable.HoldDatabase(TVZDatabaseHold::dhTable, false); }));
  std::unique_ptr<TVZCursor> cursor = FTable.NewCursor(true);
  FTable.CheckNotInTransaction(20183, "DeleteTable");
  cursor->DeleteTable();
}

void TVZTableStructure::EmptyTable() {
  FTable.CheckTableName();
  // Emptying needs an inactive component and, unlike the other changes, does not check for a
  // transaction.
  FTable.CheckInactive();
  FTable.HoldDatabase(TVZDatabaseHold::dhTable, true);
  TScopeGuard release(Quietly([this] { FTable.HoldDatabase(TVZDatabaseHold::dhTable, false); }));
  std::unique_ptr<TVZCursor> cursor = FTable.NewCursor(true);
  cursor->EmptyTable();
}

void TVZTableStructure::RenameTable(const std::string& newTableName) {
  FTable.CheckTableName();
  FTable.CheckInactive();
  FTable.HoldDatabase(TVZDatabaseHold::dhTable, true);
  TScopeGuard release(Quietly([this] { FTable.HoldDatabase(TVZDatabaseHold::dhTable, false); }));
  std::unique_ptr<TVZCursor> cursor = FTable.NewCursor(true);
  FTable.CheckNotInTransaction(20181, "RenameTable");
  cursor->RenameTable(Ansi(newTableName));
  // The component takes the new name only after the engine rename returns.
  FTable.FTableName = newTableName;
}

void TVZTableStructure::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  // The table is reopened exclusively for the rename. The guard closes it again and restores the
  // old exclusive flag on every exit, so the table ends closed whatever its state before.
  const bool wasExclusive = FTable.FExclusive;
  FTable.Close();
  FTable.FExclusive = true;
  TScopeGuard restore(Quietly([&] {
    FTable.Close();
    FTable.FExclusive = wasExclusive;
  }));
  FTable.Open();
  // The new name is written at once, outside the transaction: a rollback could not undo it.
  FTable.CheckNotInTransaction(20177, "RenameField");
  FTable.GetHandle()->RenameField(Ansi(fieldName), Ansi(newFieldName));
}

void TVZTableStructure::AddIndex(const std::string& name, const std::string& fields,
                                 const std::string& caseInsFields, const std::string& descFields,
                                 TVZIndexOptions options) {
  FTable.HoldDatabase(TVZDatabaseHold::dhIndex, true);
  TScopeGuard release(Quietly([this] { FTable.HoldDatabase(TVZDatabaseHold::dhIndex, false); }));
  std::unique_ptr<TVZCursor> ownCursor;
  TVZCursor* cursor = FTable.GetHandle();
  if (cursor != nullptr) {
    // An open table must pass the browse-mode check, and its own cursor is then used directly.
    FTable.CheckBrowseMode();
  }
  // The name and field list are checked before the transaction check and before any private cursor
  // is opened.
  if (name.empty()) throw EVZException(20046, "Invalid index name '%s'", {name});
  const std::vector<std::string> names = SplitNames(fields);
  if (names.empty()) throw EVZException(20047, "Cannot find index field '%s'", {fields});
  FTable.CheckNotInTransaction(20175, "AddIndex");
  if (cursor == nullptr) {
    ownCursor = OpenOwnCursor();
    cursor = ownCursor.get();
  }
  // A private cursor is closed on every exit, while the table's own cursor is left open.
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
    // Case and descending flags come from membership in the other two lists; names there that are
    // not index fields are ignored.
    column.FCaseInsensitive = InList(caseIns, column.FFieldName);
    column.FDescending = InList(desc, column.FFieldName);
    index.FIndexColumns.push_back(column);
  }
  // If the exclusive lock cannot be had, error 20228 is raised, and its message says another user
  // has the table open.
  if (!cursor->LockTable(TVZLockType::ltX, 50, 100, true)) {
    throw EVZException(20228,
                       "Cannot access table '%s' in exclusive mode. Table is open by another user",
                       {FTable.GetTableName()});
  }
  // Guards unwind in reverse order, so the lock is released before a private cursor is closed,
  // whether or not the add succeeds.
  TScopeGuard unlock(Quietly([cursor] { cursor->UnlockTable(TVZLockType::ltX, true); }));
  cursor->AddIndex(index);
  // Only the table's own cursor needs its index definitions refreshed; a private one is discarded.
  if (cursor == FTable.GetHandle()) FTable.RefreshIndexDefs();
}

std::unique_ptr<TVZCursor> TVZTableStructure::OpenOwnCursor() {
  FTable.CheckTableName();
  std::unique_ptr<TVZCursor> cursor = FTable.NewCursor(false);
  cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  cursor->InternalInitFieldDefs();
  return cursor;
}

void TVZTableStructure::DeleteIndex(const std::string& name) {
  FTable.HoldDatabase(TVZDatabaseHold::dhIndex, true);
  TScopeGuard release(Quietly([this] { FTable.HoldDatabase(TVZDatabaseHold::dhIndex, false); }));
  // The table's definitions lose the index at once; a rollback could not bring it back.
  FTable.CheckNotInTransaction(20176, "DeleteIndex");
  std::unique_ptr<TVZCursor> ownCursor;
  TVZCursor* cursor = FTable.GetHandle();
  if (cursor != nullptr) {
    FTable.CheckBrowseMode();
  } else {
    ownCursor = OpenOwnCursor();
    cursor = ownCursor.get();
  }
  TScopeGuard closeOwn(Quietly([&] {
    if (ownCursor) ownCursor->CloseTable();
  }));
  cursor->DeleteIndex(Ansi(name));
  if (cursor == FTable.GetHandle()) FTable.RefreshIndexDefs();
}

void TVZTableStructure::DeleteAllIndexes() {
  // The names are gathered first, opening the table if needed, and each index is then deleted
  // separately, with its own hold and transaction check.
  for (const std::string& name : GetIndexNames()) DeleteIndex(name);
}

std::vector<std::string> TVZTableStructure::GetIndexNames() {
  std::vector<std::string> names;
  const bool wasActive = FTable.GetActive();
  // A closed table is opened just to read the names, and the guard closes it again.
  if (!wasActive) FTable.Open();
  TScopeGuard restore(Quietly([&] {
    if (!wasActive) FTable.Close();
  }));
  for (int32_t i = 0; i < FTable.GetHandle()->GetIndexDefs().GetCount(); ++i) {
    const TVZIndexDef& index = FTable.GetHandle()->GetIndexDefs().GetIndexDef(i);
    if (!index.FTemporary) names.push_back(Utf8(index.FName));
  }
  return names;
}

}  // namespace vz
