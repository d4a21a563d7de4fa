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
  if (++FContext.FDepth > kMaxDepth) {
    FContext.FDepth--;
    RaiseTooDeep(token);
  }
}

void TVZSQLParseContext::CountSetOperation(const TToken& token) {
  if (++FSetOperations > kMaxSetOperations) RaiseTooDeep(token);
}

std::unique_ptr<TVZExprSubquery> TVZSQLParseContext::ParseSubquery(TVZLexer& lexer) {
  const std::pair<int32_t, int32_t> start{lexer.CurrentCommandNo(), lexer.GetCurrentTokenNo()};
  auto found = FSubqueries.find(start);
  if (found == FSubqueries.end()) {
    TParsedSubquery parsed;
    parsed.Query = std::make_shared<TVZSQLUnion>(lexer, LQuery, this);
    parsed.EndTokenNo = lexer.GetCurrentTokenNo();
    found = FSubqueries.emplace(start, std::move(parsed)).first;
  }
  lexer.SetCurrentTokenNo(found->second.EndTokenNo);
  return std::make_unique<TVZSQLSubquery>(found->second.Query);
}

bool TVZSQLSubquery::IsCorrelated() const { RaiseNotRunnable(); }
void TVZSQLSubquery::Run(TVZExprFieldSource*, TVZExprFieldSource*) { RaiseNotRunnable(); }
int32_t TVZSQLSubquery::GetFieldCount() const { RaiseNotRunnable(); }
int32_t TVZSQLSubquery::GetRowCountUpToTwo() const { RaiseNotRunnable(); }
void TVZSQLSubquery::GetFirstRowValue(int32_t, TVZVariant&) const { RaiseNotRunnable(); }
bool TVZSQLSubquery::LocateFirstColumn(const TVZVariant&) { RaiseNotRunnable(); }
bool TVZSQLSubquery::AnyRowMatches(TVZDataOperator, const TVZVariant&) { RaiseNotRunnable(); }
TVZBaseFieldType TVZSQLSubquery::GetDataType() { RaiseNotRunnable(); }
int32_t TVZSQLSubquery::GetDataSize() { RaiseNotRunnable(); }

}  // namespace vz
