#include "sql/expr/expression_parser.h"

#include <charconv>

#include "platform/code_page.h"
#include "sql/expr/function_nodes.h"
#include "sql/expr/logic_nodes.h"

namespace vz {

namespace {

bool IsOperatorText(std::u16string_view text) {
  return !text.empty() && text.find_first_not_of(u"=<>+-*/|") == std::u16string_view::npos;
}

TVZDataOperator ComparisonOperator(const TToken& token) {
  if (token.TokenType != TTokenType::tktString) return TVZDataOperator::doUNDEFINED;
  using enum TVZDataOperator;
  if (token.Text == u"=") return doEQ;
  if (token.Text == u"<>") return doNE;
  if (token.Text == u"<") return doLT;
  if (token.Text == u">") return doGT;
  if (token.Text == u"<=") return doLE;
  if (token.Text == u">=") return doGE;
  return doUNDEFINED;
}

}  // namespace

class TVZExpressionParser::TDepthGuard {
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

TVZExpressionParser::TVZExpressionParser(TVZLexer& lexer, const TVZExprParseOptions& options)
    : FLex(lexer), FOptions(options) {}

// --- cursor ---

TToken TVZExpressionParser::Current() const {
  TToken token;
  FLex.GetCurrentToken(token);
  return token;
}

void TVZExpressionParser::Advance() {
  TToken ignored;
  FLex.GetNextToken(ignored);
}

bool TVZExpressionParser::AtWord(TReservedWord word) const { return IsReservedWord(Current(), word); }

bool TVZExpressionParser::AtSymbol(std::u16string_view symbol) const {
  const TToken token = Current();
  switch (token.TokenType) {
    case TTokenType::tktString: return token.Text == symbol;
    case TTokenType::tktLeftParenthesis: return symbol == u"(";
    case TTokenType::tktRightParenthesis: return symbol == u")";
    case TTokenType::tktComma: return symbol == u",";
    case TTokenType::tktDot: return symbol == u".";
    default: return false;
  }
}

bool TVZExpressionParser::AtEnd() const { return Current().TokenType == TTokenType::tktNone; }

void TVZExpressionParser::RaiseEnd(int32_t code) {
  // The position of the statement's last token stands for its end.
  TToken last;
  const int32_t position = Position();
  FLex.SetCurrentTokenNo(FLex.CurrentCommand().NumTokens() - 1, last);
  FLex.SetCurrentTokenNo(position);
  throw EVZException(code, "Unexpected end of SQL command found at line %d, column %d", {last.LineNum, last.ColumnNum});
}

void TVZExpressionParser::RaiseAtToken(int32_t code, const char* format, std::initializer_list<TFormatArg> before,
                                       bool withText) {
  const TToken token = Current();
  if (token.TokenType == TTokenType::tktNone) RaiseEnd(30063);
  std::vector<TFormatArg> args(before);
  if (withText) args.emplace_back(Utf16ToUtf8(token.Text));
  args.emplace_back(token.LineNum);
  args.emplace_back(token.ColumnNum);
  switch (args.size()) {
    case 3: throw EVZException(code, format, {args[0], args[1], args[2]});
    default: throw EVZException(code, format, {args[0], args[1], args[2], args[3]});
  }
}

void TVZExpressionParser::Expect(std::u16string_view symbol, int32_t code) {
  if (!AtSymbol(symbol)) {
    RaiseAtToken(code, "Token '%s' expected, but '%s' found at line %d, column %d", {Utf16ToUtf8(symbol)});
  }
  Advance();
}

TVZExprNodePtr TVZExpressionParser::MakeConst(const TVZVariant& value, bool fromParameter) {
  auto node = std::make_unique<TVZExprNodeConst>(FOptions.CaseInsensitive, FOptions.PartialKey, value);
  node->FFromParameter = fromParameter;
  return node;
}

// --- conditions ---

TVZExprNodePtr TVZExpressionParser::ParseCondition() {
  TDepthGuard guard(*this);
  TVZExprNodePtr left = ParseTerm();
  if (!left) return nullptr;
  while (AtWord(TReservedWord::rwOR)) {
    Advance();
    TVZExprNodePtr right = ParseTerm();
    if (!right) {
      RaiseAtToken(30070, "Boolean expression expected, but '%s' found at line %d, column %d");
    }
    left = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey, TVZDataOperator::doOR,
                                                std::move(left), std::move(right));
  }
  return left;
}

TVZExprNodePtr TVZExpressionParser::ParseTerm() {
  TVZExprNodePtr first = ParseFactor();
  if (!first || !AtWord(TReservedWord::rwAND)) return first;
  auto node = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                   TVZDataOperator::doAND, std::move(first));
  while (AtWord(TReservedWord::rwAND)) {
    Advance();
    TVZExprNodePtr next = ParseFactor();
    if (!next) RaiseAtToken(30069, "Boolean expression expected, but '%s' found at line %d, column %d");
    node->AddChild(std::move(next));
  }
  return node;
}

TVZExprNodePtr TVZExpressionParser::ParseFactor() {
  const int32_t start = Position();
  if (!AtWord(TReservedWord::rwNOT)) return ParseTest();
  Advance();
  TVZExprNodePtr operand = ParseTest();
  if (!operand) {
    Restore(start);
    return nullptr;
  }
  return std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey, TVZDataOperator::doNOT,
                                              std::move(operand));
}

TVZExprNodePtr TVZExpressionParser::ParseTest() {
  TVZExprNodePtr primary = ParseConditionPrimary();
  if (!primary || !AtWord(TReservedWord::rwIS)) return primary;
  Advance();
  bool negated = false;
  if (AtWord(TReservedWord::rwNOT)) {
    negated = true;
    Advance();
  }
  using enum TVZDataOperator;
  TVZDataOperator op = doUNDEFINED;
  if (AtWord(TReservedWord::rwTRUE)) {
    op = negated ? doNOT : doUNDEFINED;
  } else if (AtWord(TReservedWord::rwFALSE)) {
    op = negated ? doUNDEFINED : doNOT;
  } else if (AtWord(TReservedWord::rwUNKNOWN)) {
    op = negated ? doISNOTNULL : doISNULL;
  } else {
    RaiseAtToken(30067, "Token '%s' expected, but '%s' found at line %d, column %d", {"TRUE, FALSE or UNKNOWN"});
  }
  Advance();
  if (op == doUNDEFINED) return primary;
  return std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey, op, std::move(primary));
}

TVZExprNodePtr TVZExpressionParser::ParseConditionPrimary() {
  const int32_t start = Position();
  if (TVZExprNodePtr predicate = ParsePredicate()) return predicate;
  if (AtSymbol(u"(")) {
    Advance();
    TVZExprNodePtr inner = ParseCondition();
    if (inner && AtSymbol(u")")) {
      Advance();
      return inner;
    }
    Restore(start);
  }
  return ParseValueExpression();
}

TVZExprNodePtr TVZExpressionParser::ParsePredicate() {
  const int32_t start = Position();
  const TToken first = Current();
  if (IsReservedWord(first, TReservedWord::rwTRUE) || IsReservedWord(first, TReservedWord::rwFALSE)) {
    return ParseBooleanConstant();
  }
  if (first.TokenType == TTokenType::tktParameter && first.ParamValue != nullptr &&
      first.ParamValue->GetDataType() == TVZBaseFieldType::bftLogical) {
    Advance();
    return MakeConst(*first.ParamValue, true);
  }
  if (IsReservedWord(first, TReservedWord::rwEXISTS)) return ParseExists();

  // Every other predicate starts with an operand; it is parsed once and the next token
  // decides which predicate it is.
  TVZExprNodePtr operand = ParseOperand();
  if (!operand) return nullptr;
  TVZExprNodePtr result;
  using enum TVZDataOperator;
  const TVZDataOperator comparison = ComparisonOperator(Current());
  if (comparison != doUNDEFINED) {
    Advance();
    if (AtWord(TReservedWord::rwALL) || AtWord(TReservedWord::rwANY) || AtWord(TReservedWord::rwSOME)) {
      const TVZQuantifier quantifier = AtWord(TReservedWord::rwALL) ? TVZQuantifier::qALL : TVZQuantifier::qANY;
      Advance();
      if (TVZExprNodePtr subquery = ParseSubqueryInParentheses(TVZSubqueryUse::suInOrQuantified)) {
        result = std::make_unique<TVZExprNodeComparison>(FOptions.CaseInsensitive, FOptions.PartialKey, comparison,
                                                         std::move(operand), std::move(subquery), false, quantifier);
      }
    } else if (TVZExprNodePtr right = ParseOperand()) {
      result = BuildComparison(FOptions, comparison, std::move(operand), std::move(right));
    }
  } else {
    const bool negated = AtWord(TReservedWord::rwNOT);
    if (negated) Advance();
    if (AtWord(TReservedWord::rwLIKE)) {
      Advance();
      result = ParseLike(std::move(operand), negated);
    } else if (AtWord(TReservedWord::rwBETWEEN)) {
      Advance();
      TVZExprNodePtr low = ParseOperand();
      if (low && AtWord(TReservedWord::rwAND)) {
        Advance();
        if (TVZExprNodePtr high = ParseOperand()) {
          result = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                        negated ? doNOTBETWEEN : doBETWEEN, std::move(operand),
                                                        std::move(low), std::move(high));
        }
      }
    } else if (AtWord(TReservedWord::rwIN)) {
      Advance();
      result = ParseInList(std::move(operand), negated);
    } else if (!negated && AtWord(TReservedWord::rwIS)) {
      Advance();
      const bool isNot = AtWord(TReservedWord::rwNOT);
      if (isNot) Advance();
      if (AtWord(TReservedWord::rwNULL)) {
        Advance();
        result = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                      isNot ? doISNOTNULL : doISNULL, std::move(operand));
      }
    }
  }
  if (!result) Restore(start);
  return result;
}

TVZExprNodePtr TVZExpressionParser::ParseOperand() {
  if (TVZExprNodePtr subquery = ParseSubqueryInParentheses(TVZSubqueryUse::suOperand)) return subquery;
  if (TVZExprNodePtr null = ParseNull()) return null;
  return ParseValueExpression();
}

TVZExprNodePtr TVZExpressionParser::ParseSubqueryInParentheses(TVZSubqueryUse use) {
  if (FOptions.SubqueryBuilder == nullptr) return nullptr;
  const int32_t start = Position();
  int32_t parentheses = 0;
  while (AtSymbol(u"(")) {
    parentheses++;
    Advance();
  }
  if (!AtWord(TReservedWord::rwSELECT)) {
    Restore(start);
    return nullptr;
  }
  std::shared_ptr<TVZExprSubquery> subquery = FOptions.SubqueryBuilder->ParseSubquery(FLex);
  for (; parentheses > 0; --parentheses) {
    if (!AtSymbol(u")")) {
      Restore(start);
      return nullptr;
    }
    Advance();
  }
  return std::make_unique<TVZExprNodeSubquery>(FOptions.CaseInsensitive, FOptions.PartialKey, std::move(subquery), use);
}

TVZExprNodePtr TVZExpressionParser::ParseInList(TVZExprNodePtr value, bool negated) {
  const TVZDataOperator op = negated ? TVZDataOperator::doNOTIN : TVZDataOperator::doIN;
  if (AtSymbol(u"(")) {
    const int32_t open = Position();
    Advance();
    if (AtWord(TReservedWord::rwSELECT)) {
      Restore(open);
      TVZExprNodePtr subquery = ParseSubqueryInParentheses(TVZSubqueryUse::suInOrQuantified);
      if (!subquery) return nullptr;
      return std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey, op, std::move(value),
                                                  std::move(subquery));
    }
  } else {
    return nullptr;
  }
  auto node = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey, op, std::move(value));
  while (true) {
    TVZExprNodePtr item = ParseOperand();
    if (!item) return nullptr;
    node->AddChild(std::move(item));
    if (AtSymbol(u")")) break;
    if (!AtSymbol(u",")) return nullptr;
    Advance();
  }
  Advance();
  return node;
}

TVZExprNodePtr TVZExpressionParser::ParseLike(TVZExprNodePtr value, bool negated) {
  TVZExprNodePtr pattern = ParseOperand();
  if (!pattern) return nullptr;
  std::u16string escape;
  bool hasEscape = false;
  if (AtWord(TReservedWord::rwESCAPE)) {
    Advance();
    const TToken token = Current();
    if (token.TokenType == TTokenType::tktParameter && token.ParamValue != nullptr) {
      escape = token.ParamValue->GetAsWideString();
    } else if (token.TokenType == TTokenType::tktQuotedString) {
      escape = token.Text;
    } else {
      return nullptr;
    }
    if (escape.size() != 1) {
      throw EVZException(20294,
                         "Invalid escape character length (should be a single character) at line %d, column %d",
                         {token.LineNum, token.ColumnNum});
    }
    hasEscape = true;
    Advance();
  }
  auto* constant = dynamic_cast<TVZExprNodeConst*>(pattern.get());
  if (!hasEscape && constant != nullptr && IsStringType(constant->Value.GetDataType()) && !constant->Value.IsNull()) {
    const std::u16string text = constant->Value.GetAsWideString();
    const size_t firstPercent = text.find(u'%');
    if (text.size() >= 2 && firstPercent == text.size() - 1) {
      TVZVariant prefix;
      if (constant->Value.IsWideStringDataType()) {
        prefix.SetAsWideString(text.substr(0, firstPercent));
      } else {
        prefix.SetAsAnsiString(constant->Value.GetAsAnsiString().substr(0, constant->Value.GetAsAnsiString().size() - 1));
      }
      constant->Value.Assign(prefix, true);
      TVZExprNodePtr node = BuildComparison(FOptions, negated ? TVZDataOperator::doNE : TVZDataOperator::doEQ, std::move(value),
                                            std::move(pattern));
      node->FPartialKey = true;
      return node;
    }
  }
  auto node = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                   negated ? TVZDataOperator::doNOTLIKE : TVZDataOperator::doLIKE,
                                                   std::move(value), std::move(pattern));
  node->EscapeStr = escape;
  return node;
}

TVZExprNodePtr TVZExpressionParser::ParseExists() {
  Advance();  // EXISTS
  int32_t parentheses = 0;
  while (AtSymbol(u"(")) {
    parentheses++;
    Advance();
  }
  if (!AtWord(TReservedWord::rwSELECT) || FOptions.SubqueryBuilder == nullptr) {
    RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
  }
  std::shared_ptr<TVZExprSubquery> subquery = FOptions.SubqueryBuilder->ParseSubquery(FLex);
  for (; parentheses > 0; --parentheses) {
    if (!AtSymbol(u")")) {
      const TToken token = Current();
      throw EVZException(30492, "Missing symbol ')' at line %d, column %d", {token.LineNum, token.ColumnNum});
    }
    Advance();
  }
  auto node = std::make_unique<TVZExprNodeSubquery>(FOptions.CaseInsensitive, FOptions.PartialKey, std::move(subquery),
                                                    TVZSubqueryUse::suExistsOrRow);
  return std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                              TVZDataOperator::doEXISTS, std::move(node));
}

TVZExprNodePtr TVZExpressionParser::BuildComparison(const TVZExprParseOptions& options, TVZDataOperator op,
                                                    TVZExprNodePtr left, TVZExprNodePtr right) {
  bool partial = options.PartialKey;
  auto* leftConst = dynamic_cast<TVZExprNodeConst*>(left.get());
  auto* rightConst = dynamic_cast<TVZExprNodeConst*>(right.get());
  const bool leftField = dynamic_cast<TVZExprNodeField*>(left.get()) != nullptr;
  const bool rightField = dynamic_cast<TVZExprNodeField*>(right.get()) != nullptr;

  // Partial keys: a trailing "*" in a string constant asks for a prefix comparison.
  for (TVZExprNodeConst* constant : {leftConst, rightConst}) {
    if (!options.PartialKey || constant == nullptr || constant->Value.IsNull() ||
        !IsStringType(constant->Value.GetDataType())) {
      continue;
    }
    std::u16string text = constant->Value.GetAsWideString();
    if (text.empty() || text.back() != u'*') continue;
    text.pop_back();
    TVZVariant stripped;
    if (constant->Value.IsWideStringDataType()) {
      stripped.SetAsWideString(text);
    } else {
      const std::string narrow = constant->Value.GetAsAnsiString();
      stripped.SetAsAnsiString(narrow.substr(0, narrow.size() - 1));
    }
    constant->Value.Assign(stripped, true);
    partial = true;
  }
  partial = partial && ((leftConst && IsStringType(leftConst->Value.GetDataType())) ||
                        (rightConst && IsStringType(rightConst->Value.GetDataType())));

  const auto nullable = [](const TVZExprNodeConst* constant) {
    if (constant == nullptr) return false;
    const TVZBaseFieldType type = constant->Value.GetDataType();
    return constant->Value.IsNull() && (IsStringType(type) || IsDateTimeType(type));
  };
  // A column compared by = or <> with a null string or date-time constant asks for IS [NOT] NULL.
  if ((op == TVZDataOperator::doEQ || op == TVZDataOperator::doNE) &&
      ((leftField && nullable(rightConst)) || (rightField && nullable(leftConst)))) {
    return std::make_unique<TVZExprNodeBoolean>(
        options.CaseInsensitive, options.PartialKey,
        op == TVZDataOperator::doEQ ? TVZDataOperator::doISNULL : TVZDataOperator::doISNOTNULL,
        leftField ? std::move(left) : std::move(right));
  }

  const auto relaxing = [](const TVZExprNodeConst* constant) {
    if (constant == nullptr) return false;
    const TVZBaseFieldType type = constant->Value.GetDataType();
    return (constant->Value.IsNull() && constant->FFromParameter) || IsStringType(type) || IsDateTimeType(type);
  };
  const auto stringConst = [](const TVZExprNodeConst* constant) {
    return constant != nullptr && !constant->Value.IsNull() && IsStringType(constant->Value.GetDataType());
  };
  bool threeValued = true;
  if ((leftField && relaxing(rightConst)) || (rightField && relaxing(leftConst))) threeValued = false;
  if ((stringConst(leftConst) && !(rightConst && !rightConst->Value.IsNull())) ||
      (stringConst(rightConst) && !(leftConst && !leftConst->Value.IsNull()))) {
    threeValued = false;
  }
  return std::make_unique<TVZExprNodeComparison>(options.CaseInsensitive, partial, op, std::move(left),
                                                 std::move(right), threeValued);
}

// --- value expressions ---

TVZExprNodePtr TVZExpressionParser::ParseValueExpression() {
  TDepthGuard guard(*this);
  const int32_t start = Position();
  if (auto memo = FValueMemo.find(start); memo != FValueMemo.end()) {
    if (!memo->second.Node) return nullptr;
    Restore(memo->second.End);
    return memo->second.Node->Clone();
  }
  TVZExprNodePtr node = ParseValueExpressionUncached();
  TMemo& entry = FValueMemo[start];
  entry.End = Position();
  entry.Node = node ? node->Clone() : nullptr;
  return node;
}

TVZExprNodePtr TVZExpressionParser::ParseValueExpressionUncached() {
  const int32_t start = Position();
  if (TVZExprNodePtr numeric = ParseNumericExpression()) {
    if (!AtSymbol(u"||")) return numeric;
    Restore(start);
  }
  if (TVZExprNodePtr dateArithmetic = ParseDateArithmetic()) return dateArithmetic;
  if (TVZExprNodePtr datePrimary = ParseDatePrimary()) return datePrimary;
  if (TVZExprNodePtr text = ParseStringExpression()) return text;
  if (TVZExprNodePtr logical = ParseBooleanConstant()) return logical;
  return ParseNull();
}

TVZExprNodePtr TVZExpressionParser::ParseNumericExpression() {
  TVZExprNodePtr first = ParseNumericTerm();
  if (!first) return nullptr;
  std::vector<TVZExprNodePtr> terms;
  terms.push_back(std::move(first));
  while (AtSymbol(u"+") || AtSymbol(u"-")) {
    const int32_t before = Position();
    const bool minus = AtSymbol(u"-");
    Advance();
    TVZExprNodePtr term = ParseNumericTerm();
    if (!term) {
      Restore(before);
      break;
    }
    if (minus) {
      term = std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                     TVZDataOperator::doSUB, std::move(term));
    }
    terms.push_back(std::move(term));
  }
  if (terms.size() == 1) return std::move(terms.front());
  auto sum = std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                     TVZDataOperator::doADD);
  for (auto& term : terms) sum->AddChild(std::move(term));
  return sum;
}

TVZExprNodePtr TVZExpressionParser::ParseNumericTerm() {
  TVZExprNodePtr left = ParseNumericFactor();
  if (!left) return nullptr;
  while (AtSymbol(u"*") || AtSymbol(u"/")) {
    const int32_t before = Position();
    const TVZDataOperator op = AtSymbol(u"*") ? TVZDataOperator::doMUL : TVZDataOperator::doDIV;
    Advance();
    TVZExprNodePtr right = ParseNumericFactor();
    if (!right) {
      Restore(before);
      break;
    }
    left = std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey, op, std::move(left),
                                                   std::move(right));
  }
  return left;
}

TVZExprNodePtr TVZExpressionParser::ParseNumericFactor() {
  const int32_t start = Position();
  const bool minus = AtSymbol(u"-");
  if (minus || AtSymbol(u"+")) Advance();
  TVZExprNodePtr primary = ParsePrimary();
  const auto* constant = dynamic_cast<const TVZExprNodeConst*>(primary.get());
  if (!primary || (constant != nullptr && !constant->Value.IsNumericDataType())) {
    Restore(start);
    return nullptr;
  }
  if (!minus) return primary;
  return std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey, TVZDataOperator::doSUB,
                                                 std::move(primary));
}

TVZExprNodePtr TVZExpressionParser::ParseDateArithmetic() {
  const int32_t start = Position();
  if (TVZExprNodePtr date = ParseDatePrimary()) {
    if (AtSymbol(u"+") || AtSymbol(u"-")) {
      const bool minus = AtSymbol(u"-");
      Advance();
      if (TVZExprNodePtr right = ParseValueExpression()) {
        if (minus) {
          right = std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                          TVZDataOperator::doSUB, std::move(right));
        }
        return std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                       TVZDataOperator::doADD, std::move(date), std::move(right));
      }
    }
  }
  Restore(start);
  if (TVZExprNodePtr text = ParseStringExpression()) {
    if (AtSymbol(u"-")) {
      Advance();
      if (TVZExprNodePtr date = ParseDatePrimary()) {
        auto negated = std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                               TVZDataOperator::doSUB, std::move(date));
        return std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                       TVZDataOperator::doADD, std::move(text), std::move(negated));
      }
    }
  }
  Restore(start);
  return nullptr;
}

TVZExprNodePtr TVZExpressionParser::ParseDatePrimary() {
  const TToken token = Current();
  using enum TReservedWord;
  if (IsReservedWord(token, rwSYSDATE) || IsReservedWord(token, rwNOW) || IsReservedWord(token, rwCURRENT_TIMESTAMP) ||
      IsReservedWord(token, rwCURRENT_DATE) || IsReservedWord(token, rwCURRENT_TIME)) {
    Advance();
    const TVZDataOperator op = token.ReservedWord == rwCURRENT_DATE   ? TVZDataOperator::doCURRENT_DATE
                               : token.ReservedWord == rwCURRENT_TIME ? TVZDataOperator::doCURRENT_TIME
                                                                      : TVZDataOperator::doSYSDATE;
    return std::make_unique<TVZExprNodeDateFunction>(FOptions.CaseInsensitive, FOptions.PartialKey, op);
  }
  if (IsReservedWord(token, rwTODATE)) return ParseDateFormatFunction(TVZDataOperator::doTODATE);
  // A date, time or timestamp literal takes part in date arithmetic like a date parameter.
  if (TVZExprNodePtr literal = ParseDateTimeLiteral()) return literal;
  if (token.TokenType == TTokenType::tktParameter && token.ParamValue != nullptr &&
      IsDateTimeType(token.ParamValue->GetDataType()) && !token.ParamValue->IsNull()) {
    Advance();
    return MakeConst(*token.ParamValue, true);
  }
  return nullptr;
}

TVZExprNodePtr TVZExpressionParser::ParseStringExpression() {
  TVZExprNodePtr first = ParseStringPrimary();
  if (!first) return nullptr;
  std::vector<TVZExprNodePtr> parts;
  parts.push_back(std::move(first));
  while (AtSymbol(u"||") || AtSymbol(u"+")) {
    const int32_t before = Position();
    Advance();
    TVZExprNodePtr part = ParseStringPrimary();
    if (!part) {
      Restore(before);
      break;
    }
    parts.push_back(std::move(part));
  }
  if (parts.size() == 1) return std::move(parts.front());
  auto concat = std::make_unique<TVZExprNodeStringFunction>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                            TVZDataOperator::doCONCAT);
  for (auto& part : parts) concat->AddChild(std::move(part));
  return concat;
}

TVZExprNodePtr TVZExpressionParser::ParseStringPrimary() {
  if (TVZExprNodePtr primary = ParsePrimary()) return primary;
  return ParseDatePrimary();
}

TVZExprNodePtr TVZExpressionParser::ParsePrimary() {
  if (TVZExprNodePtr constant = ParseConstant()) return constant;
  if (TVZExprNodePtr column = ParseColumnReference()) return column;
  if (TVZExprNodePtr aggregate = ParseAggregate()) return aggregate;
  if (TVZExprNodePtr subquery = ParseSubqueryInParentheses(TVZSubqueryUse::suValue)) return subquery;
  if (AtWord(TReservedWord::rwCOALESCE)) return ParseCoalesce();
  if (AtWord(TReservedWord::rwCASE)) return ParseCase();
  if (AtSymbol(u"(")) {
    const int32_t start = Position();
    Advance();
    TVZExprNodePtr inner = ParseValueExpression();
    if (inner && AtSymbol(u")")) {
      Advance();
      return inner;
    }
    Restore(start);
    return nullptr;
  }
  if (AtWord(TReservedWord::rwCAST)) return ParseCast();
  return ParseFunction();
}

TVZExprNodePtr TVZExpressionParser::ParseConstant() {
  const TToken token = Current();
  TVZVariant value;
  switch (token.TokenType) {
    case TTokenType::tktInt: {
      const std::string text = Utf16ToUtf8(token.Text);
      int64_t number = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size()) {
        RaiseAtToken(30601, "Invalid numeric constant '%s' at line %d, column %d");
      }
      if (number < 2147483647 && number > -2147483647) {
        value.SetAsInteger(static_cast<int32_t>(number));
      } else {
        value.SetAsInt64(number);
      }
      break;
    }
    case TTokenType::tktFloat: {
      const std::string text = Utf16ToUtf8(token.Text);
      double number = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size()) {
        RaiseAtToken(30601, "Invalid numeric constant '%s' at line %d, column %d");
      }
      value.SetAsDouble(number);
      break;
    }
    case TTokenType::tktQuotedString:
      value.SetAsWideString(token.Text);
      if (token.Text.empty()) value.Clear(TVZBaseFieldType::bftVarchar);
      value.TryToReduceWideStringToAnsiString();
      break;
    case TTokenType::tktParameter:
      if (token.ParamValue == nullptr) return nullptr;
      value.Assign(*token.ParamValue, true);
      if (value.IsNull() && value.GetDataType() == TVZBaseFieldType::bftUnknown) {
        value.Clear(TVZBaseFieldType::bftSignedInt32);
      }
      Advance();
      return MakeConst(value, true);
    case TTokenType::tktReservedWord:
      return ParseDateTimeLiteral();
    default:
      return nullptr;
  }
  Advance();
  return MakeConst(value, false);
}

TVZExprNodePtr TVZExpressionParser::ParseColumnReference() {
  const TToken first = Current();
  if (first.TokenType != TTokenType::tktString && first.TokenType != TTokenType::tktBracketedString) return nullptr;
  if (first.TokenType == TTokenType::tktString && IsOperatorText(first.Text)) return nullptr;
  TToken next;
  FLex.LookNextToken(next);
  if (next.TokenType == TTokenType::tktLeftParenthesis) return nullptr;
  Advance();
  if (next.TokenType != TTokenType::tktDot) {
    return std::make_unique<TVZExprNodeField>(FOptions.CaseInsensitive, FOptions.PartialKey, u"", first.Text);
  }
  Advance();
  const TToken column = Current();
  if (column.TokenType == TTokenType::tktNone) RaiseEnd(30063);
  Advance();
  return std::make_unique<TVZExprNodeField>(FOptions.CaseInsensitive, FOptions.PartialKey, first.Text, column.Text);
}

TVZExprNodePtr TVZExpressionParser::ParseBooleanConstant() {
  const bool isTrue = AtWord(TReservedWord::rwTRUE);
  if (!isTrue && !AtWord(TReservedWord::rwFALSE)) return nullptr;
  Advance();
  TVZVariant value;
  value.SetAsBoolean(isTrue);
  return MakeConst(value, false);
}

TVZExprNodePtr TVZExpressionParser::ParseNull() {
  const TToken token = Current();
  TVZVariant value;
  if (IsReservedWord(token, TReservedWord::rwNULL)) {
    value.Clear(TVZBaseFieldType::bftSignedInt32);
    Advance();
    return MakeConst(value, false);
  }
  if (token.TokenType == TTokenType::tktParameter && token.ParamValue != nullptr && token.ParamValue->IsNull()) {
    const TVZBaseFieldType type = token.ParamValue->GetDataType();
    value.Clear(type == TVZBaseFieldType::bftUnknown ? TVZBaseFieldType::bftSignedInt32 : type);
    Advance();
    return MakeConst(value, true);
  }
  return nullptr;
}

}  // namespace vz
