// Statement dispatch: the first keyword (for CREATE, DROP and ALTER also the second) of a
// statement chooses its command class. The registry lists every statement the engine
// recognises with the form it accepts; a statement whose command cannot be built yet is
// recognised and refused with "Not implemented yet".
#pragma once

#include <memory>
#include <span>

#include "sql/expr/expression.h"
#include "sql/lexer/lexer.h"
#include "sql/parser/sql_command.h"

namespace vz {

using TVZCommandFactory = std::unique_ptr<TVZSQLCommand> (*)(TVZLexer& lexer,
                                                             const TVZExprDataset* query);

struct TVZStatementKind {
  TReservedWord FirstWord;
  // rwNone when the first word alone decides.
  TReservedWord SecondWord;
  const char* CommandClass;
  // The form the statement accepts, in the notation of the SELECT productions.
  const char* Form;
  // Null while the command cannot be built.
  TVZCommandFactory Create;
};

std::span<const TVZStatementKind> SQLStatementKinds();

// Parses the lexer's current statement into its command. Raises 30146 for a statement
// without tokens, the follow-word errors of CREATE, DROP, ALTER and RENAME, 30153 for any
// other keyword, 30154 for another token, and 20260 when tokens follow a complete SELECT
// statement.
std::unique_ptr<TVZSQLCommand> CreateSQLCommand(TVZLexer& lexer, const TVZExprDataset* query);

}  // namespace vz
