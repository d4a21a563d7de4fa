/*
 * Keeps the nesting limits and the subquery cache for one statement's parse, and the subquery
 * wrapper that expressions hold. ParseSubquery parses each subquery once per (command number,
 * start token) and moves the lexer past it, whether it was parsed now or found in the cache.
 * ParseAgain parses again from the start token with a fresh context, and puts the lexer back where
 * it was even when parsing fails. Every running operation of the wrapper goes through Engine,
 * which raises std::logic_error until SetEngine has given it one.
 */
#include "sql/parser/parse_context.h"

#include <stdexcept>

#include "platform/code_page.h"
#include "sql/parser/sql_union.h"
#include "storage/exception.h"

namespace vz {

namespace {

[[noreturn]] void RaiseTooDeep(const TToken& token) {
  throw EVZException(30600, "Expression nested too deeply at '%s' at line %d, column %d",
                     {EchoText(token.Text), token.LineNum, token.ColumnNum});
}

[[noreturn]] void RaiseNotRunnable() { throw std::logic_error("Subqueries cannot be run yet"); }

}  // namespace

TVZSQLParseContext::TVZSQLParseContext(const TVZExprDataset* query) : LQuery(query) {}

TVZSQLParseContext::~TVZSQLParseContext() = default;

TVZSQLParseContext::TDepthGuard::TDepthGuard(TVZSQLParseContext& context, const TToken& token)
    : FContext(context) {
  // On overflow the count is undone before raising, because a constructor that throws leaves no
  // object whose destructor could undo it. So the 101st open level raises, and the depth stays at
  // 100.
  if (++FContext.FDepth > kMaxDepth) {
    FContext.FDepth--;
    RaiseTooDeep(token);
  }
}

void TVZSQLParseContext::CountSetOperation(const TToken& token) {
  // Never decremented, so this bounds every set operation in the statement, whether nested or not.
  if (++FSetOperations > kMaxSetOperations) RaiseTooDeep(token);
}

std::unique_ptr<TVZExprSubquery> TVZSQLParseContext::ParseSubquery(TVZLexer& lexer) {
  // Keyed by the token where the subquery starts, so a retry from the same place finds the earlier
  // parse.
  const std::pair<int32_t, int32_t> start{lexer.CurrentCommandNo(), lexer.GetCurrentTokenNo()};
  auto found = FSubqueries.find(start);
  if (found == FSubqueries.end()) {
    TParsedSubquery parsed;
    // Passing this context lets nested subqueries share the depth limits and the cache.
    parsed.Query = std::make_shared<TVZSQLUnion>(lexer, LQuery, this);
    parsed.EndTokenNo = lexer.GetCurrentTokenNo();
    found = FSubqueries.emplace(start, std::move(parsed)).first;
  }
  // On a cache hit, as on a fresh parse, the lexer continues after the subquery.
  lexer.SetCurrentTokenNo(found->second.EndTokenNo);
  return std::make_unique<TVZSQLSubquery>(found->second.Query, lexer, LQuery, start.second);
}

std::unique_ptr<TVZSQLUnion> TVZSQLSubquery::ParseAgain() const {
  const int32_t current = LLexer.GetCurrentTokenNo();
  LLexer.SetCurrentTokenNo(FStartTokenNo);
  try {
    // A fresh context gives the new parse zero counts and an empty cache.
    TVZSQLParseContext context(LDataset);
    auto query = std::make_unique<TVZSQLUnion>(LLexer, LDataset, &context);
    LLexer.SetCurrentTokenNo(current);
    return query;
  } catch (...) {
    // The position is restored on failure too, so the caller's parse is not moved.
    LLexer.SetCurrentTokenNo(current);
    throw;
  }
}

TVZExprSubquery& TVZSQLSubquery::Engine() const {
  if (FEngine == nullptr) RaiseNotRunnable();
  return *FEngine;
}

bool TVZSQLSubquery::IsCorrelated() const { return Engine().IsCorrelated(); }
void TVZSQLSubquery::Run(TVZExprFieldSource* parentQueryAO, TVZExprFieldSource* parentCursor) {
  Engine().Run(parentQueryAO, parentCursor);
}
int32_t TVZSQLSubquery::GetFieldCount() const { return Engine().GetFieldCount(); }
int32_t TVZSQLSubquery::GetRowCountUpToTwo() const { return Engine().GetRowCountUpToTwo(); }
void TVZSQLSubquery::GetFirstRowValue(int32_t fieldNo, TVZVariant& value) const {
  Engine().GetFirstRowValue(fieldNo, value);
}
bool TVZSQLSubquery::LocateFirstColumn(const TVZVariant& value) {
  return Engine().LocateFirstColumn(value);
}
bool TVZSQLSubquery::AnyRowMatches(TVZDataOperator op, const TVZVariant& value) {
  return Engine().AnyRowMatches(op, value);
}
TVZBaseFieldType TVZSQLSubquery::GetDataType() { return Engine().GetDataType(); }
int32_t TVZSQLSubquery::GetDataSize() { return Engine().GetDataSize(); }

}  // namespace vz
