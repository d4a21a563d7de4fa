// The shared steps of the data-definition statements: the table reference, index columns
// and the end of the statement.
#include "sql/parser/ddl_command.h"

namespace vz {

namespace {

using enum TTokenType;

// Unlike new names, a table reference may also come from a parameter token.
constexpr TTokenTypes kTableNameKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord, tktParameter});

constexpr TTokenTypes kNewNameKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord});

constexpr const char* kTableNameExpected =
    "Table name expected, but '%s' found at line %d, column %d";

}  // namespace

void TVZDDLCommand::ParseTableReference(std::u16string& databaseName, std::u16string& tableName,
                                        std::u16string& alias, std::u16string& password) {
  // IntoMemory starts from the query's setting, and a leading MEMORY word can only turn it on.
  IntoMemory = LQuery != nullptr && LQuery->GetInMemory();
  if (AtWord(TReservedWord::rwMEMORY)) {
    IntoMemory = true;
    NextNameToken(kTableNameKinds, 30180, kTableNameExpected);
  } else if (!AtName(kTableNameKinds)) {
    RaiseAtToken(30180, kTableNameExpected);
  }
  tableName = ReadTableName(&databaseName);
  NextToken();
  // A dot makes the first name the database: "db.t" gives databaseName "db" and tableName "t".
  if (AtKind(tktDot)) {
    NextNameToken(kTableNameKinds, 30180, kTableNameExpected);
    databaseName = std::move(tableName);
    tableName = ReadTableName();
    NextToken();
  }
  alias = ReadOptionalAlias();
  if (AtWord(TReservedWord::rwPASSWORD)) {
    NextTokenOfKinds(
        TokenTypes({tktQuotedString, tktParameter}), 30178,
        "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, "
        "column %d");
    // The password is read from a quoted string or a parameter token, the same way a name is.
    password = ReadTableName();
    NextToken();
  }
}

// Modifiers may repeat in any order and the last of each pair wins, so "name DESC ASC" is
// ascending. The first other token ends the column and stays current; running out of tokens raises
// endCode.
TVZIndexField TVZDDLCommand::ParseIndexColumn(int32_t endCode) {
  TVZIndexField field;
  field.FieldName = Token.Text;
  if (!NextToken()) RaiseEnd(endCode);
  while (true) {
    if (AtWord(TReservedWord::rwASC)) {
      field.desc = false;
    } else if (AtWord(TReservedWord::rwDESC)) {
      field.desc = true;
    } else if (AtWord(TReservedWord::rwCASE)) {
      field.nocase = false;
    } else if (AtWord(TReservedWord::rwNOCASE)) {
      field.nocase = true;
    } else {
      return field;
    }
    if (!NextToken()) RaiseEnd(endCode);
  }
}

// The statement is complete only when no token is left.
void TVZDDLCommand::CheckStatementEnd() const {
  if (Token.TokenType != tktNone) {
    RaiseAtToken(30246, "Unexpected token '%s' found at line %d, column %d");
  }
}

// Reads a name for a new object and leaves the token after it current.
std::u16string TVZDDLCommand::NextNewName(int32_t code) {
  NextNameToken(kNewNameKinds, code, kTableNameExpected);
  std::u16string name = Token.Text;
  NextToken();
  return name;
}

}  // namespace vz
