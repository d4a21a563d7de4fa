// The expression grammar: a recursive-descent parser over the lexer's tokens that tries
// alternatives in a fixed order and backs up when one fails. A parsed value expression is
// remembered per start token, so re-trying alternatives stays polynomial; nesting depth is
// bounded with an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sql/expr/expr_node.h"
#include "sql/expr/other_nodes.h"
#include "sql/lexer/lexer.h"
#include "storage/exception.h"

namespace vz {

class TVZExprNodeConst;

struct TVZExprParseOptions {
  bool CaseInsensitive = false;
  bool PartialKey = false;
  TVZSubqueryBuilder* SubqueryBuilder = nullptr;
};

class TVZExpressionParser {
 public:
  TVZExpressionParser(TVZLexer& lexer, const TVZExprParseOptions& options);

  // Both start at the lexer's current token and leave the lexer on the first token after
  // the expression; null when nothing parses (the lexer is then where it was).
  TVZExprNodePtr ParseCondition();
  TVZExprNodePtr ParseValueExpression();
  // A subquery in parentheses whose whole first row is used (UPDATE ... SET (a, b) = ...).
  TVZExprNodePtr ParseRowSubquery() {
    return ParseSubqueryInParentheses(TVZSubqueryUse::suExistsOrRow);
  }

  // A comparison node with the parse-time rules applied: partial keys, "= null" as IS NULL,
  // and when three-valued logic is switched off.
  static TVZExprNodePtr BuildComparison(const TVZExprParseOptions& options, TVZDataOperator op,
                                        TVZExprNodePtr left, TVZExprNodePtr right);

  // The deepest nesting of conditions and value expressions accepted, subqueries included.
  static constexpr int kMaxDepth = 200;
  // OR, * and / build binary nodes that nest to the left, one level per operator: their
  // number is bounded too, so that no tree is too deep to evaluate, copy or free.
  static constexpr int kMaxChainNodes = 2000;

 private:
  // Counts one level of nesting for its lifetime; raises 30600 beyond kMaxDepth.
  class TDepthGuard {
   public:
    explicit TDepthGuard(TVZExpressionParser& parser) : FParser(parser) {
      if (++FParser.FDepth > kMaxDepth) {
        FParser.FDepth--;
        FParser.RaiseAtToken(30600, "Expression nested too deeply at '%s' at line %d, column %d");
      }
    }
    ~TDepthGuard() { FParser.FDepth--; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

   private:
    TVZExpressionParser& FParser;
  };

  // cursor
  const TToken& Current() const;
  void Advance();
  int32_t Position() const { return FLex.GetCurrentTokenNo(); }
  void Restore(int32_t position) { FLex.SetCurrentTokenNo(position); }
  bool AtWord(TReservedWord word) const;
  bool AtSymbol(std::u16string_view symbol) const;
  // Raises with the current token's text (unless !withText), line and column after the
  // `before` arguments; at the end of the statement raises 30063 instead.
  [[noreturn]] void RaiseAtToken(int32_t code, const char* format,
                                 std::initializer_list<TFormatArg> before = {},
                                 bool withText = true);
  [[noreturn]] void RaiseEnd(int32_t code);
  void Expect(std::u16string_view symbol, int32_t code);

  // conditions
  TVZExprNodePtr ParseTerm();
  TVZExprNodePtr ParseFactor();
  TVZExprNodePtr ParseTest();
  TVZExprNodePtr ParseConditionPrimary();
  TVZExprNodePtr ParsePredicate();
  TVZExprNodePtr ParseOperand();
  TVZExprNodePtr ParseInList(TVZExprNodePtr value, bool negated);
  TVZExprNodePtr ParseLike(TVZExprNodePtr value, bool negated);
  TVZExprNodePtr ParseExists();
  TVZExprNodePtr ParseSubqueryInParentheses(TVZSubqueryUse use);
  // The position of the first token that is no "(" from the current one on (the lexer stays).
  // Every level of "((((..." asks this again from one token further: the run is scanned once
  // and remembered, so n nested parentheses cost O(n), not O(n) per level.
  int32_t SkipOpenParentheses();
  // The builder's subquery from the current SELECT, its expressions nested below this one.
  std::shared_ptr<TVZExprSubquery> ParseSubquery();

  // value expressions
  TVZExprNodePtr ParseValueExpressionUncached();
  TVZExprNodePtr ParseNumericExpression();
  TVZExprNodePtr ParseNumericTerm();
  TVZExprNodePtr ParseNumericFactor();
  TVZExprNodePtr ParseDateArithmetic();
  TVZExprNodePtr ParseDatePrimary();
  TVZExprNodePtr ParseStringExpression();
  TVZExprNodePtr ParseStringPrimary();
  TVZExprNodePtr ParsePrimary();
  TVZExprNodePtr ParseConstant();
  TVZExprNodePtr ParseDateTimeLiteral();
  TVZExprNodePtr ParseColumnReference();
  TVZExprNodePtr ParseBooleanConstant();
  TVZExprNodePtr ParseNull();

  // functions (function_parser.cpp)
  TVZExprNodePtr ParseFunction();
  TVZExprNodePtr ParseAggregate();
  TVZExprNodePtr ParseCase();
  TVZExprNodePtr ParseCoalesce();
  TVZExprNodePtr ParseCast();
  TVZExprNodePtr ParseRound();
  TVZExprNodePtr ParseSubstring();
  TVZExprNodePtr ParsePosition();
  TVZExprNodePtr ParseExtract();
  TVZExprNodePtr ParseDateFormatFunction(TVZDataOperator op);
  TVZExprNodePtr ParseLastAutoinc();
  TVZExprNodePtr RequireValue(const char* functionName, int32_t code);
  TVZExprNodePtr RequireString(const char* functionName, int32_t code);

  TVZExprNodePtr MakeConst(const TVZVariant& value, bool fromParameter);
  // Counts one left-nested binary node; raises 30600 beyond kMaxChainNodes.
  void CountChainNode() {
    if (++FChainNodes > kMaxChainNodes)
      RaiseAtToken(30600, "Expression nested too deeply at '%s' at line %d, column %d");
  }
  // One part as it is, several as the children of one `op` node.
  template <class TNode>
  TVZExprNodePtr JoinParts(std::vector<TVZExprNodePtr> parts, TVZDataOperator op) const {
    if (parts.size() == 1) return std::move(parts.front());
    auto node = std::make_unique<TNode>(FOptions.CaseInsensitive, FOptions.PartialKey, op);
    for (auto& part : parts) node->AddChild(std::move(part));
    return node;
  }

  struct TMemo {
    int32_t End = 0;
    TVZExprNodePtr Node;
  };

  TVZLexer& FLex;
  TVZExprParseOptions FOptions;
  int FDepth = 0;
  int FChainNodes = 0;
  std::unordered_map<int32_t, TMemo> FValueMemo;
  struct TRun {
    int32_t Start = -1;
    int32_t End = -1;
  };
  TRun FParenthesesRun;
};

}  // namespace vz
