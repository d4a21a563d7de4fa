// The data-definition statements: CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE, CREATE
// and DROP INDEX. A command only holds the statement as written (column and index
// definitions, names); the execution turns it into a table's definitions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sql/parser/sql_command.h"
#include "storage/compression/compression.h"
#include "values/field_types.h"
#include "values/variant.h"

namespace vz {

// One column definition as written: an attribute is set only when the statement gave it,
// so that ALTER TABLE ... MODIFY changes nothing else.
struct TSQLFieldDef {
  std::u16string FieldName;
  // IF NOT EXISTS before the name: ALTER TABLE ... ADD leaves an existing column alone.
  bool CreateIfNotExists = false;
  std::optional<TVZAdvancedFieldType> FieldType;
  std::optional<int32_t> Length;
  std::optional<bool> Required;
  std::optional<int64_t> AutoincIncrement;
  std::optional<int64_t> AutoincLastValue;
  std::optional<int64_t> AutoincMinValue;
  std::optional<int64_t> AutoincMaxValue;
  std::optional<bool> AutoincCycled;
  std::optional<int32_t> BlobBlockSize;
  std::optional<TVZCompressionAlgorithm> BlobCompressionAlgorithm;
  std::optional<uint8_t> BlobCompressionMode;
  // A NULL value given (NOMINVALUE, a default expression that is NULL) removes the bound
  // or default.
  std::optional<TVZVariant> DefaultValue;
  std::optional<TVZVariant> MinValue;
  std::optional<TVZVariant> MaxValue;
};

struct TVZIndexField {
  std::u16string FieldName;
  bool desc = false;
  bool nocase = false;
};

struct TVZIndex {
  // Empty: a name is made from the kind and the columns.
  std::u16string IndexName;
  bool Unique = false;
  bool Primary = false;
  std::vector<TVZIndexField> IndexFields;
};

// The shared steps of the data-definition statements.
class TVZDDLCommand : public TVZSQLCommand {
 protected:
  using TVZSQLCommand::TVZSQLCommand;

  // [MEMORY] name ["." name] [alias] [PASSWORD password] from the current token (MEMORY sets
  // IntoMemory); leaves the token after it current.
  void ParseTableReference(std::u16string& databaseName, std::u16string& tableName,
                           std::u16string& alias, std::u16string& password);
  // name {ASC | DESC | CASE | NOCASE} from the current token (the name already checked);
  // leaves the token after it current. `endCode` when the statement ends there.
  TVZIndexField ParseIndexColumn(int32_t endCode);
  // 30246 when a token follows the statement.
  void CheckStatementEnd() const;
  // A name (word, quoted string, bracketed name or keyword) from the next token, else
  // `code` with "Table name expected".
  std::u16string NextNewName(int32_t code);
};

// The statements on one table named by a table reference.
class TVZDDLTableManipulation : public TVZDDLCommand {
 public:
  std::u16string Password;
  // The database file named before a ".", or empty for the query's database.
  std::u16string DatabaseName;
  std::u16string TableName;
  std::u16string TableAlias;
  std::vector<TSQLFieldDef> SQLFieldDefs;
  std::vector<TVZIndex> Indexes;

 protected:
  using TVZDDLCommand::TVZDDLCommand;

  void ParseTableReference() {
    TVZDDLCommand::ParseTableReference(DatabaseName, TableName, TableAlias, Password);
  }
  // "(" definition {"," definition} ")" from the current token into SQLFieldDefs and
  // Indexes; leaves the token after ")" current.
  void ParseColumnDefinitions();

 private:
  void ParseColumn();
  void ParseColumnType(TSQLFieldDef& field);
  void ParseAutoincOptions(TSQLFieldDef& field);
  // Reads options up to "," or ")".
  void ParseColumnOptions(TSQLFieldDef& field);
  void ParseDefault(TSQLFieldDef& field, bool& expressionDefaultSeen);
  void ParseTableConstraint();
  // An integer option value from the next token.
  int64_t NextInteger();
  // An integer, with an optional sign, from the current token.
  int64_t IntegerAtToken();
  // A MINVALUE or MAXVALUE bound from the next token.
  TVZVariant NextBound();
  void AddColumnIndex(const std::u16string& fieldName, bool primary, bool unique);
};

class TVZDDLCreateTable : public TVZDDLTableManipulation {
 public:
  TVZDDLCreateTable(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;

  bool FCreateIfNotExists = false;
};

class TVZDDLDropTable : public TVZDDLTableManipulation {
 public:
  TVZDDLDropTable(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;

  bool FDropIfExists = false;
};

class TVZDDLTruncateTable : public TVZDDLTableManipulation {
 public:
  TVZDDLTruncateTable(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;
};

enum class TAlterType : uint8_t { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TVZDDLAlterTable : public TVZDDLTableManipulation {
 public:
  TVZDDLAlterTable(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;

  TAlterType AlterType = TAlterType::atAdd;
  std::vector<std::u16string> DropColumnNamesList;
  std::vector<std::u16string> RenameColumnOldNamesList;
  std::vector<std::u16string> RenameColumnNewNamesList;
  std::u16string NewTableName;

 protected:
  // For RENAME TABLE, which parses on its own.
  struct TNoParse {};
  TVZDDLAlterTable(TVZLexer& lexer, const TVZExprDataset* query, TNoParse);

 private:
  void ParseDropColumns();
  void ParseRename();
};

class TVZDDLRenameTable : public TVZDDLAlterTable {
 public:
  TVZDDLRenameTable(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;
};

class TVZDDLCreateIndex : public TVZDDLCommand {
 public:
  TVZDDLCreateIndex(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;

  bool Unique = false;
  std::u16string IndexName;
  std::u16string DatabaseFileName;
  std::u16string TableName;
  std::u16string TableAlias;
  std::u16string Password;
  bool InMemory = false;
  std::vector<TVZIndexField> VZIndexFields;
};

class TVZDDLDropIndex : public TVZDDLCommand {
 public:
  TVZDDLDropIndex(TVZLexer& lexer, const TVZExprDataset* query);
  void Parse() override;

  std::u16string IndexName;
  std::u16string DatabaseFileName;
  std::u16string TableName;
  std::u16string TableAlias;
  std::u16string Password;
  bool InMemory = false;
};

// The statement factories the dispatch registers.
std::unique_ptr<TVZSQLCommand> CreateDDLCreateTable(TVZLexer& lexer, const TVZExprDataset* query);
std::unique_ptr<TVZSQLCommand> CreateDDLCreateIndex(TVZLexer& lexer, const TVZExprDataset* query);
std::unique_ptr<TVZSQLCommand> CreateDDLDropTable(TVZLexer& lexer, const TVZExprDataset* query);
std::unique_ptr<TVZSQLCommand> CreateDDLDropIndex(TVZLexer& lexer, const TVZExprDataset* query);
std::unique_ptr<TVZSQLCommand> CreateDDLAlterTable(TVZLexer& lexer, const TVZExprDataset* query);
std::unique_ptr<TVZSQLCommand> CreateDDLRenameTable(TVZLexer& lexer, const TVZExprDataset* query);
std::unique_ptr<TVZSQLCommand> CreateDDLTruncateTable(TVZLexer& lexer, const TVZExprDataset* query);

}  // namespace vz
