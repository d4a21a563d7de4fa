// What the commands parsed for one statement share: the query dataset, the nesting depth of
// query expressions and table references, and the subqueries that expressions ask for.
//
// The expression grammar backs up and retries alternatives, so it may ask for the same
// subquery more than once; each subquery is parsed once per start token and shared, which
// keeps nested subqueries linear instead of exponential.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "sql/expr/expr_binding.h"
#include "sql/expr/expression.h"
#include "sql/lexer/lexer.h"

namespace vz {

class TVZSQLUnion;

class TVZSQLParseContext : public TVZSubqueryBuilder {
 public:
  explicit TVZSQLParseContext(const TVZExprDataset* query);
  ~TVZSQLParseContext() override;
  TVZSQLParseContext(const TVZSQLParseContext&) = delete;
  TVZSQLParseContext& operator=(const TVZSQLParseContext&) = delete;

  std::unique_ptr<TVZExprSubquery> ParseSubquery(TVZLexer& lexer) override;

  // Counts one level of nesting for its lifetime; raises 30600 beyond kMaxDepth.
  class TDepthGuard {
   public:
    TDepthGuard(TVZSQLParseContext& context, const TToken& token);
    ~TDepthGuard() { FContext.FDepth--; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

   private:
    TVZSQLParseContext& FContext;
  };

  // Levels of SELECT blocks, parenthesised query expressions and table references. The
  // nesting of expressions has a limit of its own that spans subqueries.
  static constexpr int kMaxDepth = 100;
  // Set operations nest to the left, one level each; their number is bounded so that no
  // statement tree is too deep to walk or free. Raises 30600 beyond.
  static constexpr int kMaxSetOperations = 2000;
  void CountSetOperation(const TToken& token);

  const TVZExprDataset* LQuery;

 private:
  struct TParsedSubquery {
    std::shared_ptr<TVZSQLUnion> Query;
    int32_t EndTokenNo = 0;
  };

  int FDepth = 0;
  int FSetOperations = 0;
  // By (command number, token number of SELECT).
  std::map<std::pair<int32_t, int32_t>, TParsedSubquery> FSubqueries;
};

// A parsed subquery inside an expression. Building a statement's operators uses up its
// parsed form, so each run parses the subquery again from where it starts in the lexer
// (which the processor keeps while its statement runs). Running it belongs to the
// relational operators, which hand it an engine before the enclosing statement runs;
// until then its running operations raise std::logic_error.
class TVZSQLSubquery : public TVZExprSubquery {
 public:
  TVZSQLSubquery(std::shared_ptr<TVZSQLUnion> query, TVZLexer& lexer, const TVZExprDataset* dataset,
                 int32_t startTokenNo)
      : FQuery(std::move(query)), LLexer(lexer), LDataset(dataset), FStartTokenNo(startTokenNo) {}

  const TVZSQLUnion& GetQuery() const { return *FQuery; }
  // A fresh parse of the subquery; the lexer's position is left as it was.
  std::unique_ptr<TVZSQLUnion> ParseAgain() const;
  const TVZExprDataset* GetDataset() const { return LDataset; }
  void SetEngine(std::unique_ptr<TVZExprSubquery> engine) { FEngine = std::move(engine); }
  bool HasEngine() const { return FEngine != nullptr; }

  bool IsCorrelated() const override;
  void Run(TVZExprFieldSource* parentQueryAO, TVZExprFieldSource* parentCursor) override;
  int32_t GetFieldCount() const override;
  int32_t GetRowCountUpToTwo() const override;
  void GetFirstRowValue(int32_t fieldNo, TVZVariant& value) const override;
  bool LocateFirstColumn(const TVZVariant& value) override;
  bool AnyRowMatches(TVZDataOperator op, const TVZVariant& value) override;
  TVZBaseFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  TVZExprSubquery& Engine() const;

  std::shared_ptr<TVZSQLUnion> FQuery;
  TVZLexer& LLexer;
  const TVZExprDataset* LDataset;
  int32_t FStartTokenNo;
  std::unique_ptr<TVZExprSubquery> FEngine;
};

}  // namespace vz
