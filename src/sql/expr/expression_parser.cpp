/*
 * Implements the cursor helpers, error raising and value-expression half of the recursive-descent
 * parser. Each Parse* method tries to build a node from the current token and, when it cannot,
 * restores the lexer position and returns null, so the caller can try its next alternative.
 * ParseValueExpression wraps those alternatives in a depth guard and a memo keyed by start
 * position, because the numeric, date and string parsers all go through ParsePrimary and may try
 * the same token run several times. Every node built gets the options' case-insensitive and
 * partial-key flags.
 */
#include "sql/expr/expression_parser.h"

#include <charconv>

#include "platform/code_page.h"
#include "sql/expr/function_nodes.h"

namespace vz {

// Starting from the builder's NestingDepth lets a subquery's own parser count on from its
// enclosing parser, so kMaxDepth bounds the whole statement.
TVZExpressionParser::TVZExpressionParser(TVZLexer& lexer, const TVZExprParseOptions& options)
    : FLex(lexer),
      FOptions(options),
      FDepth(options.SubqueryBuilder ? options.SubqueryBuilder->NestingDepth : 0) {}

// Requires a SubqueryBuilder. It hands the builder this parser's depth, and restores the builder's
// depth on both return and exception, so later subqueries at the outer level are not counted as
// nested inside this one.
std::shared_ptr<TVZExprSubquery> TVZExpressionParser::ParseSubquery() {
  TVZSubqueryBuilder& builder = *FOptions.SubqueryBuilder;
  const int outerDepth = builder.NestingDepth;
  builder.NestingDepth = FDepth;
  try {
    std::shared_ptr<TVZExprSubquery> subquery = builder.ParseSubquery(FLex);
    builder.NestingDepth = outerDepth;
    return subquery;
  } catch (...) {
    builder.NestingDepth = outerDepth;
    throw;
  }
}

// --- cursor ---

const TToken& TVZExpressionParser::Current() const { return FLex.CurrentToken(); }

void TVZExpressionParser::Advance() { FLex.SkipToken(); }

bool TVZExpressionParser::AtWord(TReservedWord word) const {
  return IsReservedWord(Current(), word);
}

// Operators arrive as tktString tokens and are compared by text. Punctuation has its own token
// types, so "(" matches only a tktLeftParenthesis and never a string token.
bool TVZExpressionParser::AtSymbol(std::u16string_view symbol) const {
  const TToken& token = Current();
  switch (token.TokenType) {
    case TTokenType::tktString:
      return token.Text == symbol;
    case TTokenType::tktLeftParenthesis:
      return symbol == u"(";
    case TTokenType::tktRightParenthesis:
      return symbol == u")";
    case TTokenType::tktComma:
      return symbol == u",";
    case TTokenType::tktDot:
      return symbol == u".";
    default:
      return false;
  }
}

// Only the last token's line and column are reported. The lexer is moved there to read it and then
// put back at the saved position.
void TVZExpressionParser::RaiseEnd(int32_t code) {
  // The position of the statement's last token stands for its end.
  TToken last;
  const int32_t position = Position();
  FLex.SetCurrentTokenNo(FLex.CurrentCommand().NumTokens() - 1, last);
  FLex.SetCurrentTokenNo(position);
  throw EVZException(code, "Unexpected end of SQL command found at line %d, column %d",
                     {last.LineNum, last.ColumnNum});
}

void TVZExpressionParser::RaiseAtToken(int32_t code, const char* format,
                                       std::initializer_list<TFormatArg> before, bool withText) {
  const TToken& token = Current();
  // A tktNone token means the input ran out, so the end-of-statement error replaces the given
  // format.
  if (token.TokenType == TTokenType::tktNone) RaiseEnd(30063);
  std::vector<TFormatArg> args(before);
  if (withText) args.emplace_back(EchoText(token.Text));
  args.emplace_back(token.LineNum);
  args.emplace_back(token.ColumnNum);
  // The argument count is the `before` count, plus one when the text is echoed, plus line and
  // column. For example, Expect gives 1 + 1 + 2 = 4, and a call with no `before` gives 3.
  switch (args.size()) {
    case 3:
      throw EVZException(code, format, {args[0], args[1], args[2]});
    default:
      throw EVZException(code, format, {args[0], args[1], args[2], args[3]});
  }
}

// The token is consumed only when it matches; otherwise the error names the expected symbol and
// the text found.
void TVZExpressionParser::Expect(std::u16string_view symbol, int32_t code) {
  if (!AtSymbol(symbol)) {
    RaiseAtToken(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                 {Utf16ToUtf8(symbol)});
  }
  Advance();
}

// fromParameter marks constants taken from bound parameters rather than literals.
TVZExprNodePtr TVZExpressionParser::MakeConst(const TVZVariant& value, bool fromParameter) {
  auto node =
      std::make_unique<TVZExprNodeConst>(FOptions.CaseInsensitive, FOptions.PartialKey, value);
  node->FFromParameter = fromParameter;
  return node;
}

// --- value expressions ---

TVZExprNodePtr TVZExpressionParser::ParseValueExpression() {
  // The depth is counted even on a memo hit. A failed parse is remembered as a null node with the
  // lexer unmoved, so a retry at the same start fails at once. A hit restores the remembered end
  // position and returns a clone, so each caller owns a separate tree.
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
  // The memo keeps its own clone because `node` itself goes to the caller.
  entry.Node = node ? node->Clone() : nullptr;
  return node;
}

// The numeric form is tried first. If it is followed by "||", it was only the first operand of a
// concatenation, so parsing restarts from the start; in a || 'x', the column a is parsed and then
// discarded.
TVZExprNodePtr TVZExpressionParser::ParseValueExpressionUncached() {
  const int32_t start = Position();
  if (TVZExprNodePtr numeric = ParseNumericExpression()) {
    if (!AtSymbol(u"||")) return numeric;
    Restore(start);
  }
  // Date arithmetic must come before the plain date primary, which would otherwise stop after the
  // date and leave "+ ..." unparsed.
  if (TVZExprNodePtr dateArithmetic = ParseDateArithmetic()) return dateArithmetic;
  if (TVZExprNodePtr datePrimary = ParseDatePrimary()) return datePrimary;
  if (TVZExprNodePtr text = ParseStringExpression()) return text;
  if (TVZExprNodePtr logical = ParseBooleanConstant()) return logical;
  return ParseNull();
}

// Subtraction is built as addition of a negated term. For a - b + c, the result is one flat doADD
// node with children a, SUB(b) and c. An operator with no term after it is left unconsumed.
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
  return JoinParts<TVZExprNodeArithmetic>(std::move(terms), TVZDataOperator::doADD);
}

// * and / nest to the left, so a * b / c gives DIV(MUL(a, b), c). Each such node adds one to the
// chain count.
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
    CountChainNode();
    left = std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                   op, std::move(left), std::move(right));
  }
  return left;
}

// A sign is consumed, then a primary. A constant that is not numeric, such as a quoted string,
// rejects the whole factor so that the string alternatives see the tokens. Columns, functions and
// other non-constant nodes pass whatever their type. Unary minus becomes a one-child SUB node, and
// unary plus is dropped.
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
  return std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                 TVZDataOperator::doSUB, std::move(primary));
}

// There are two shapes. Date ± value expression becomes ADD(date, right) or ADD(date, SUB(right)).
// String minus date becomes ADD(text, SUB(date)). Any other outcome restores the start.
TVZExprNodePtr TVZExpressionParser::ParseDateArithmetic() {
  const int32_t start = Position();
  if (TVZExprNodePtr date = ParseDatePrimary()) {
    if (AtSymbol(u"+") || AtSymbol(u"-")) {
      const bool minus = AtSymbol(u"-");
      Advance();
      if (TVZExprNodePtr right = ParseValueExpression()) {
        if (minus) {
          right =
              std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                      TVZDataOperator::doSUB, std::move(right));
        }
        return std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive,
                                                       FOptions.PartialKey, TVZDataOperator::doADD,
                                                       std::move(date), std::move(right));
      }
    }
  }
  // The date primary may have consumed tokens even though no operator followed, so the lexer goes
  // back before trying the string form.
  Restore(start);
  if (TVZExprNodePtr text = ParseStringExpression()) {
    if (AtSymbol(u"-")) {
      Advance();
      if (TVZExprNodePtr date = ParseDatePrimary()) {
        auto negated = std::make_unique<TVZExprNodeArithmetic>(
            FOptions.CaseInsensitive, FOptions.PartialKey, TVZDataOperator::doSUB, std::move(date));
        return std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive,
                                                       FOptions.PartialKey, TVZDataOperator::doADD,
                                                       std::move(text), std::move(negated));
      }
    }
  }
  Restore(start);
  return nullptr;
}

TVZExprNodePtr TVZExpressionParser::ParseDatePrimary() {
  const TToken& token = Current();
  using enum TReservedWord;
  // CURRENT_DATE and CURRENT_TIME get their own operators. SYSDATE, NOW and CURRENT_TIMESTAMP all
  // become doSYSDATE.
  if (IsReservedWord(token, rwSYSDATE) || IsReservedWord(token, rwNOW) ||
      IsReservedWord(token, rwCURRENT_TIMESTAMP) || IsReservedWord(token, rwCURRENT_DATE) ||
      IsReservedWord(token, rwCURRENT_TIME)) {
    Advance();
    const TVZDataOperator op =
        token.ReservedWord == rwCURRENT_DATE   ? TVZDataOperator::doCURRENT_DATE
        : token.ReservedWord == rwCURRENT_TIME ? TVZDataOperator::doCURRENT_TIME
                                               : TVZDataOperator::doSYSDATE;
    return std::make_unique<TVZExprNodeDateFunction>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                     op);
  }
  if (IsReservedWord(token, rwTODATE)) return ParseDateFormatFunction(TVZDataOperator::doTODATE);
  // A date, time or timestamp literal takes part in date arithmetic like a date parameter.
  if (TVZExprNodePtr literal = ParseDateTimeLiteral()) return literal;
  // A parameter counts as a date only when it is bound to a non-null date/time value. A null
  // parameter is left for ParseNull.
  if (token.TokenType == TTokenType::tktParameter && token.ParamValue != nullptr &&
      IsDateTimeType(token.ParamValue->GetDataType()) && !token.ParamValue->IsNull()) {
    Advance();
    return MakeConst(*token.ParamValue, true);
  }
  return nullptr;
}

// Both || and + join parts, and all parts go flat under one doCONCAT node. A part that does not
// follow its operator leaves that operator unconsumed.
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
  return JoinParts<TVZExprNodeStringFunction>(std::move(parts), TVZDataOperator::doCONCAT);
}

TVZExprNodePtr TVZExpressionParser::ParseStringPrimary() {
  if (TVZExprNodePtr primary = ParsePrimary()) return primary;
  // A string part may also be a date function, literal or date parameter, as in 'Day ' ||
  // CURRENT_DATE.
  return ParseDatePrimary();
}

// The order matters. A parenthesised subquery is tried before a parenthesised value expression, so
// "(SELECT ...)" becomes a subquery node. A "(" whose contents do not parse, or that lacks its
// ")", is restored and yields null.
TVZExprNodePtr TVZExpressionParser::ParsePrimary() {
  if (TVZExprNodePtr constant = ParseConstant()) return constant;
  if (TVZExprNodePtr column = ParseColumnReference()) return column;
  if (TVZExprNodePtr aggregate = ParseAggregate()) return aggregate;
  if (TVZExprNodePtr subquery = ParseSubqueryInParentheses(TVZSubqueryUse::suValue))
    return subquery;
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
  const TToken& token = Current();
  TVZVariant value;
  switch (token.TokenType) {
    case TTokenType::tktInt: {
      const std::string text = Utf16ToUtf8(token.Text);
      int64_t number = 0;
      // Trailing characters, or a value outside int64, raise 30601.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || end != text.data() + text.size()) {
        RaiseAtToken(30601, "Invalid numeric constant '%s' at line %d, column %d");
      }
      // Only values strictly between -2147483647 and 2147483647 become int32. Both 2147483647 and
      // -2147483647 themselves are stored as int64.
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
      // An empty literal is re-cleared with varchar type instead of holding an empty wide string.
      // Text that fits is then reduced to an ANSI string.
      if (token.Text.empty()) value.Clear(TVZBaseFieldType::bftVarchar);
      value.TryToReduceWideStringToAnsiString();
      break;
    case TTokenType::tktParameter:
      // An unbound parameter yields null without consuming the token. A null parameter of unknown
      // type gets int32 type. This case advances and returns itself because its constant is marked
      // as coming from a parameter.
      if (token.ParamValue == nullptr) return nullptr;
      value.Assign(*token.ParamValue, true);
      if (value.IsNull() && value.GetDataType() == TVZBaseFieldType::bftUnknown) {
        value.Clear(TVZBaseFieldType::bftSignedInt32);
      }
      Advance();
      return MakeConst(value, true);
    case TTokenType::tktReservedWord:
      // A reserved word can only be a date/time literal here; ParseDateTimeLiteral decides, and
      // returns null otherwise.
      return ParseDateTimeLiteral();
    default:
      return nullptr;
  }
  Advance();
  return MakeConst(value, false);
}

// A column is a plain or bracketed identifier that is not operator text and is not followed by
// "(", which would make it a function call. After a dot, the next token is taken as the column
// name whatever its type, and the end of input raises 30063.
TVZExprNodePtr TVZExpressionParser::ParseColumnReference() {
  const TToken& first = Current();
  if (first.TokenType != TTokenType::tktString && first.TokenType != TTokenType::tktBracketedString)
    return nullptr;
  if (first.TokenType == TTokenType::tktString && IsOperatorText(first.Text)) return nullptr;
  TToken next;
  FLex.LookNextToken(next);
  if (next.TokenType == TTokenType::tktLeftParenthesis) return nullptr;
  Advance();
  if (next.TokenType != TTokenType::tktDot) {
    return std::make_unique<TVZExprNodeField>(FOptions.CaseInsensitive, FOptions.PartialKey, u"",
                                              first.Text);
  }
  Advance();
  const TToken& column = Current();
  if (column.TokenType == TTokenType::tktNone) RaiseEnd(30063);
  Advance();
  return std::make_unique<TVZExprNodeField>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                            first.Text, column.Text);
}

TVZExprNodePtr TVZExpressionParser::ParseBooleanConstant() {
  const bool isTrue = AtWord(TReservedWord::rwTRUE);
  if (!isTrue && !AtWord(TReservedWord::rwFALSE)) return nullptr;
  Advance();
  TVZVariant value;
  value.SetAsBoolean(isTrue);
  return MakeConst(value, false);
}

// The NULL keyword becomes an int32-typed null. A null parameter keeps its bound type unless that
// type is unknown, in which case it becomes int32.
TVZExprNodePtr TVZExpressionParser::ParseNull() {
  const TToken& token = Current();
  TVZVariant value;
  if (IsReservedWord(token, TReservedWord::rwNULL)) {
    value.Clear(TVZBaseFieldType::bftSignedInt32);
    Advance();
    return MakeConst(value, false);
  }
  if (token.TokenType == TTokenType::tktParameter && token.ParamValue != nullptr &&
      token.ParamValue->IsNull()) {
    const TVZBaseFieldType type = token.ParamValue->GetDataType();
    value.Clear(type == TVZBaseFieldType::bftUnknown ? TVZBaseFieldType::bftSignedInt32 : type);
    Advance();
    return MakeConst(value, true);
  }
  return nullptr;
}

}  // namespace vz
