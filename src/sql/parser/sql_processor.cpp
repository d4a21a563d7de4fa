/*
 * Drives a processor's runs. StartRun either rebinds the remembered one-INSERT command for a
 * replay or lexes the script again. ParseNextCommand then hands back that replayed command once,
 * or parses the next statement.
 */
#include "sql/parser/sql_processor.h"

#include <utility>

#include "sql/parser/sql_data_change.h"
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
  FReplay = LRebindable != nullptr && LRebindable->RebindParameters(*FSQLParams);
  if (FReplay) return;
  LRebindable = nullptr;
  Queries.clear();
  FLex.reset();
  FLex = std::make_unique<TVZLexer>(FSqlText, FSQLParams.get(), false);
}

bool TVZSQLProcessor::ParseNextCommand() {
  if (std::exchange(FReplay, false)) return true;
  // A remembered INSERT is the script's only command, so once it was parsed no statement is left.
  if (LRebindable != nullptr) return false;
  if (FLex == nullptr || FLex->NumCommands() == 0) throw EVZException(30145, "Blank SQL command");
  Queries.clear();
  if (!FLex->GetNextCommand()) return false;
  Queries.push_back(CreateSQLCommand(*FLex, VZQuery));
  // The dynamic_cast yields null for any command that is not an INSERT, so only a one-INSERT
  // script is remembered.
  if (FLex->NumCommands() == 1) LRebindable = dynamic_cast<TVZSQLInsert*>(Queries.back().get());
  return true;
}

}  // namespace vz
