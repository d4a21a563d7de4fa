#include "sql/parser/sql_processor.h"

#include "sql/parser/statement_dispatch.h"
#include "storage/exception.h"

namespace vz {

TVZSQLProcessor::TVZSQLProcessor(const TVZExprDataset* query)
    : VZQuery(query), FSQLParams(std::make_unique<TVZSQLParams>()) {}

TVZSQLProcessor::~TVZSQLProcessor() {
  // Commands borrow the lexer.
  Queries.clear();
}

void TVZSQLProcessor::StartRun() {
  FRowsAffected = 0;
  Queries.clear();
  FLex.reset();
  FLex = std::make_unique<TVZLexer>(FSqlText, FSQLParams.get(), false);
}

bool TVZSQLProcessor::ParseNextCommand() {
  if (FLex == nullptr || FLex->NumCommands() == 0) throw EVZException(30145, "Blank SQL command");
  Queries.clear();
  if (!FLex->GetNextCommand()) return false;
  Queries.push_back(CreateSQLCommand(*FLex, VZQuery));
  return true;
}

}  // namespace vz
