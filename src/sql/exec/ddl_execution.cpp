/*
 * Runs each data-definition statement as one operation on a schema table that the environment
 * opens for the statement's table. ExecuteDDL picks the handler by the command's dynamic type. The
 * handlers turn the parsed column and index definitions into TVZSchemaColumn and TVZSchemaIndex,
 * then call Create, Delete, Empty, Rename, RenameColumn, AddIndex, DeleteIndex or Restructure.
 * CREATE, DROP, TRUNCATE and ALTER report a std::exception from the table under their own error
 * code, keeping its text. Adding, dropping or modifying columns is a read–edit–write: the stored
 * definition is read, changed in memory, and handed back to Restructure.
 */
#include "sql/exec/ddl_execution.h"

#include <algorithm>
#include <exception>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/parser/ddl_command.h"
#include "storage/exception.h"

namespace vz {

std::unique_ptr<TVZExecSchemaTable> TVZExecEnvironment::OpenSchemaTable(const TVZSchemaTableName&) {
  throw EVZException(30500, "Not implemented yet");
}

namespace {

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// The given attributes of a definition onto a column.
void ApplyGiven(const TSQLFieldDef& def, TVZSchemaColumn& column) {
  // Only attributes the definition actually gives overwrite the column. This is what lets MODIFY
  // change just what it names while the rest of the column stays, and lets a new column keep the
  // TVZSchemaColumn defaults. Note that the definition's last value is stored as the column's
  // initial value.
  if (def.FieldType) column.FieldType = *def.FieldType;
  if (def.Length) column.Length = *def.Length;
  if (def.Required) column.Required = *def.Required;
  if (def.AutoincIncrement) column.AutoincIncrement = *def.AutoincIncrement;
  if (def.AutoincLastValue) column.AutoincInitialValue = *def.AutoincLastValue;
  if (def.AutoincMinValue) column.AutoincMinValue = *def.AutoincMinValue;
  if (def.AutoincMaxValue) column.AutoincMaxValue = *def.AutoincMaxValue;
  if (def.AutoincCycled) column.AutoincCycled = *def.AutoincCycled;
  if (def.BlobBlockSize) column.BLOBBlockSize = *def.BlobBlockSize;
  if (def.BlobCompressionAlgorithm) column.BLOBCompressionAlgorithm = *def.BlobCompressionAlgorithm;
  if (def.BlobCompressionMode) column.BLOBCompressionMode = *def.BlobCompressionMode;
  if (def.DefaultValue) column.DefaultValue = *def.DefaultValue;
  if (def.MinValue) column.MinValue = *def.MinValue;
  if (def.MaxValue) column.MaxValue = *def.MaxValue;
}

// ObjectID is left at -1, so a restructure treats this as a new column with no values to keep.
TVZSchemaColumn NewColumn(const TSQLFieldDef& def) {
  TVZSchemaColumn column;
  column.Name = def.FieldName;
  ApplyGiven(def, column);
  return column;
}

std::vector<TVZSchemaColumn> NewColumns(const std::vector<TSQLFieldDef>& defs) {
  std::vector<TVZSchemaColumn> columns;
  for (const TSQLFieldDef& def : defs) columns.push_back(NewColumn(def));
  return columns;
}

// An unnamed index is named after its kind and its columns: C_PK$id, C_Unique$a, i$a$b.
TVZSchemaIndex SchemaIndex(const TVZIndex& index) {
  TVZSchemaIndex result;
  result.Unique = index.Unique;
  result.Primary = index.Primary;
  result.Name = index.IndexName;
  const bool named = !result.Name.empty();
  // Primary is tested before Unique. For example, an unnamed primary unique index on id becomes
  // C_PK$id, and an unnamed plain index on a, b becomes i$a$b. A given name is used unchanged.
  if (!named) result.Name = index.Primary ? u"C_PK" : index.Unique ? u"C_Unique" : u"i";
  for (const TVZIndexField& field : index.IndexFields) {
    if (!named) result.Name += u"$" + field.FieldName;
    result.FieldNames.push_back(field.FieldName);
    // DescFields and CaseInsFields hold names, not positions, and one field may be in both.
    if (field.desc) result.DescFields.push_back(field.FieldName);
    if (field.nocase) result.CaseInsFields.push_back(field.FieldName);
  }
  return result;
}

void AddIndexes(const std::vector<TVZIndex>& indexes, std::vector<TVZSchemaIndex>& target) {
  for (const TVZIndex& index : indexes) target.push_back(SchemaIndex(index));
}

// Names match ignoring ASCII case. The iterator is end() when no column matches, which callers
// turn into error 30259.
std::vector<TVZSchemaColumn>::iterator FindColumn(std::vector<TVZSchemaColumn>& columns,
                                                  const std::u16string& name) {
  return std::find_if(columns.begin(), columns.end(), [&](const TVZSchemaColumn& column) {
    return EqualsIgnoreAsciiCase(column.Name, name);
  });
}

bool UsesColumn(const TVZSchemaIndex& index, const std::u16string& name) {
  return std::any_of(
      index.FieldNames.begin(), index.FieldNames.end(),
      [&](const std::u16string& field) { return EqualsIgnoreAsciiCase(field, name); });
}

[[noreturn]] void RaiseFieldNotFound(const std::u16string& name) {
  throw EVZException(30259, "Field '%s' not found", {Utf8(name)});
}

TVZSchemaTableName TableNameOf(const TVZDDLTableManipulation& command) {
  return {command.DatabaseName, command.TableName, command.Password, command.IntoMemory};
}

void CreateTable(TVZDDLCreateTable& command, TVZExecEnvironment& environment) {
  std::unique_ptr<TVZExecSchemaTable> table = environment.OpenSchemaTable(TableNameOf(command));
  // With IF NOT EXISTS an existing table is left untouched and the statement succeeds; otherwise
  // it fails with 30247 before anything is built.
  if (table->Exists()) {
    if (command.FCreateIfNotExists) return;
    throw EVZException(30247, "Cannot create table. Table '%s' already exists",
                       {Utf8(command.TableName)});
  }
  std::vector<TVZSchemaIndex> indexes;
  AddIndexes(command.Indexes, indexes);
  // The table is opened before this try, so a failure to open is not reported as 30248.
  try {
    table->Create(NewColumns(command.SQLFieldDefs), indexes);
  } catch (const std::exception& error) {
    throw EVZException(30248, "Error creating table: '%s'", {std::string(error.what())});
  }
}

void DropTable(TVZDDLDropTable& command, TVZExecEnvironment& environment) {
  std::unique_ptr<TVZExecSchemaTable> table = environment.OpenSchemaTable(TableNameOf(command));
  try {
    // Dropping a table that does not exist does nothing and raises no error.
    if (table->Exists()) table->Delete();
  } catch (const std::exception& error) {
    throw EVZException(30250, "Error dropping table: '%s'", {std::string(error.what())});
  }
}

void TruncateTable(TVZDDLTruncateTable& command, TVZExecEnvironment& environment) {
  std::unique_ptr<TVZExecSchemaTable> table = environment.OpenSchemaTable(TableNameOf(command));
  try {
    // There is no existence test here; whatever Empty raises as a std::exception becomes 30491.
    table->Empty();
  } catch (const std::exception& error) {
    throw EVZException(30491, "Error truncating table: '%s'", {std::string(error.what())});
  }
}

// ADD, DROP and MODIFY: the stored definitions changed as the statement says, then the
// table rebuilt to them.
void RestructureTable(TVZDDLAlterTable& command, TVZExecSchemaTable& table) {
  std::vector<TVZSchemaColumn> columns;
  std::vector<TVZSchemaIndex> indexes;
  table.ReadDefinition(columns, indexes);
  // Drops run before any column definition is applied. A name listed twice fails on its second
  // turn with 30259, because the first turn already erased it.
  if (command.AlterType == TAlterType::atDrop) {
    for (const std::u16string& name : command.DropColumnNamesList) {
      const auto column = FindColumn(columns, name);
      if (column == columns.end()) RaiseFieldNotFound(name);
      columns.erase(column);
      // An index on a dropped column would name a column the table no longer has.
      std::erase_if(indexes, [&](const TVZSchemaIndex& index) { return UsesColumn(index, name); });
    }
  }
  // MODIFY needs the column to exist. Any other kind adds the column, or skips a name already
  // present when IF NOT EXISTS is given, else fails with 30351. Two definitions of the same new
  // name in one statement hit 30351 on the second, since the first was pushed already.
  for (const TSQLFieldDef& def : command.SQLFieldDefs) {
    const auto column = FindColumn(columns, def.FieldName);
    if (command.AlterType == TAlterType::atModify) {
      if (column == columns.end()) RaiseFieldNotFound(def.FieldName);
      ApplyGiven(def, *column);
    } else if (column == columns.end()) {
      columns.push_back(NewColumn(def));
    } else if (!def.CreateIfNotExists) {
      throw EVZException(30351, "Field by name '%s' already exists", {Utf8(def.FieldName)});
    }
  }
  // The statement's new indexes go after the stored ones that survived the drops.
  AddIndexes(command.Indexes, indexes);
  std::string log;
  // A false result is raised as 30347 with the table's log; per Restructure's contract the table
  // is then as it was.
  if (!table.Restructure(columns, indexes, log)) {
    throw EVZException(30347, "Restructure table error: '%s'", {log});
  }
}

void AlterTable(TVZDDLAlterTable& command, TVZExecEnvironment& environment) {
  // The open is inside the try here, so a std::exception from opening is also reported as 30265.
  try {
    std::unique_ptr<TVZExecSchemaTable> table = environment.OpenSchemaTable(TableNameOf(command));
    switch (command.AlterType) {
      case TAlterType::atRenameTable:
        table->Rename(command.NewTableName);
        break;
      case TAlterType::atRenameColumn:
        // The two name lists are walked in step by index, and the new-name list is read at every
        // index of the old one. Renames run one at a time in list order, so each sees the names
        // left by the ones before it.
        for (size_t i = 0; i < command.RenameColumnOldNamesList.size(); ++i) {
          table->RenameColumn(command.RenameColumnOldNamesList[i],
                              command.RenameColumnNewNamesList[i]);
        }
        break;
      default:
        RestructureTable(command, *table);
        break;
    }
  } catch (const std::exception& error) {
    throw EVZException(30265, "Error altering table: '%s'", {std::string(error.what())});
  }
}

void RenameTable(TVZDDLRenameTable& command, TVZExecEnvironment& environment) {
  // Nothing is caught here, so errors from opening or renaming reach the caller as raised.
  environment.OpenSchemaTable(TableNameOf(command))->Rename(command.NewTableName);
}

// Building a TVZIndex gives CREATE INDEX the same naming as indexes declared in CREATE TABLE, an
// unnamed one becoming C_Unique$… or i$…. Primary is not set here.
void CreateIndex(TVZDDLCreateIndex& command, TVZExecEnvironment& environment) {
  TVZIndex index;
  index.IndexName = command.IndexName;
  index.Unique = command.Unique;
  index.IndexFields = command.VZIndexFields;
  environment
      .OpenSchemaTable(
          {command.DatabaseFileName, command.TableName, command.Password, command.InMemory})
      ->AddIndex(SchemaIndex(index));
}

void DropIndex(TVZDDLDropIndex& command, TVZExecEnvironment& environment) {
  environment
      .OpenSchemaTable(
          {command.DatabaseFileName, command.TableName, command.Password, command.InMemory})
      ->DeleteIndex(command.IndexName);
}

}  // namespace

// A false return lets the caller hand the command to another runner; a true return means it was
// carried out, with nothing else to report.
bool ExecuteDDL(TVZSQLCommand& command, TVZExecEnvironment& environment) {
  if (auto* create = dynamic_cast<TVZDDLCreateTable*>(&command)) {
    CreateTable(*create, environment);
  } else if (auto* drop = dynamic_cast<TVZDDLDropTable*>(&command)) {
    DropTable(*drop, environment);
  } else if (auto* truncate = dynamic_cast<TVZDDLTruncateTable*>(&command)) {
    TruncateTable(*truncate, environment);
  } else if (auto* rename = dynamic_cast<TVZDDLRenameTable*>(&command)) {
    RenameTable(*rename, environment);
  } else if (auto* alter = dynamic_cast<TVZDDLAlterTable*>(&command)) {
    AlterTable(*alter, environment);
  } else if (auto* createIndex = dynamic_cast<TVZDDLCreateIndex*>(&command)) {
    CreateIndex(*createIndex, environment);
  } else if (auto* dropIndex = dynamic_cast<TVZDDLDropIndex*>(&command)) {
    DropIndex(*dropIndex, environment);
  } else {
    return false;
  }
  return true;
}

}  // namespace vz
