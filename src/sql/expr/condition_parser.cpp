// The condition grammar of TVZExpressionParser: OR, AND, NOT, IS, the predicates and the
// rules that shape a comparison when it is parsed.
#include "platform/code_page.h"
#include "sql/expr/expression_parser.h"
#include "sql/expr/logic_nodes.h"

namespace vz {

namespace {

// Only a tktString token holding one of the six symbols gives an operator. Anything else gives
// doUNDEFINED, which ParsePredicate takes as "not a comparison".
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

// OR chains nest to the left: a OR b OR c becomes OR(OR(a,b),c). If the first term fails, null is
// returned; a term missing after OR raises 30070.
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
    CountChainNode();
    left = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                TVZDataOperator::doOR, std::move(left),
                                                std::move(right));
  }
  return left;
}

// ANDs are gathered into one flat node, so a AND b AND c is AND(a,b,c). The AND node is built only
// when at least one AND follows. A factor missing after AND raises 30069.
TVZExprNodePtr TVZExpressionParser::ParseTerm() {
  TVZExprNodePtr first = ParseFactor();
  if (!first || !AtWord(TReservedWord::rwAND)) return first;
  auto node = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                   TVZDataOperator::doAND, std::move(first));
  while (AtWord(TReservedWord::rwAND)) {
    Advance();
    TVZExprNodePtr next = ParseFactor();
    if (!next)
      RaiseAtToken(30069, "Boolean expression expected, but '%s' found at line %d, column %d");
    node->AddChild(std::move(next));
  }
  return node;
}

// If no test follows NOT, the position goes back before the NOT and null is returned, so the
// caller can try another reading from the same token.
TVZExprNodePtr TVZExpressionParser::ParseFactor() {
  const int32_t start = Position();
  if (!AtWord(TReservedWord::rwNOT)) return ParseTest();
  Advance();
  TVZExprNodePtr operand = ParseTest();
  if (!operand) {
    Restore(start);
    return nullptr;
  }
  return std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                              TVZDataOperator::doNOT, std::move(operand));
}

// IS TRUE and IS NOT FALSE return the primary unchanged. IS NOT TRUE and IS FALSE wrap it in NOT.
// IS UNKNOWN and IS NOT UNKNOWN become ISNULL and ISNOTNULL. IS NULL never reaches here:
// ParsePredicate takes it first. Any other word after IS raises 30067.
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
    RaiseAtToken(30067, "Token '%s' expected, but '%s' found at line %d, column %d",
                 {"TRUE, FALSE or UNKNOWN"});
  }
  Advance();
  if (op == doUNDEFINED) return primary;
  return std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey, op,
                                              std::move(primary));
}

// Tries a predicate first, then a parenthesized condition. If the inner condition does not end at
// ')', the position goes back to the '(' and the text is read as a value expression instead.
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

// Every branch that fails restores the position to 'start' and returns null. This includes a
// consumed operator or NOT, so the caller retries from the same token.
TVZExprNodePtr TVZExpressionParser::ParsePredicate() {
  const int32_t start = Position();
  const TToken first = Current();
  if (IsReservedWord(first, TReservedWord::rwTRUE) ||
      IsReservedWord(first, TReservedWord::rwFALSE)) {
    return ParseBooleanConstant();
  }
  // A parameter whose value is logical forms a whole predicate as a constant.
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
    // ALL gives qALL, while ANY and SOME both give qANY. If no subquery follows, 'result' stays
    // null and the whole predicate is rolled back.
    if (AtWord(TReservedWord::rwALL) || AtWord(TReservedWord::rwANY) ||
        AtWord(TReservedWord::rwSOME)) {
      const TVZQuantifier quantifier =
          AtWord(TReservedWord::rwALL) ? TVZQuantifier::qALL : TVZQuantifier::qANY;
      Advance();
      if (TVZExprNodePtr subquery = ParseSubqueryInParentheses(TVZSubqueryUse::suInOrQuantified)) {
        result = std::make_unique<TVZExprNodeComparison>(
            FOptions.CaseInsensitive, FOptions.PartialKey, comparison, std::move(operand),
            std::move(subquery), false, quantifier);
      }
    } else if (TVZExprNodePtr right = ParseOperand()) {
      result = BuildComparison(FOptions, comparison, std::move(operand), std::move(right));
    }
  } else {
    // NOT is taken only before LIKE, BETWEEN or IN. In any other case the Restore at the end
    // rewinds it, and the IS branch is not tried after a NOT.
    const bool negated = AtWord(TReservedWord::rwNOT);
    if (negated) Advance();
    if (AtWord(TReservedWord::rwLIKE)) {
      Advance();
      result = ParseLike(std::move(operand), negated);
    } else if (AtWord(TReservedWord::rwBETWEEN)) {
      Advance();
      TVZExprNodePtr low = ParseOperand();
      // The AND that belongs to BETWEEN is consumed here. In "x BETWEEN 1 AND 5 AND y = 2" only
      // the second AND reaches ParseTerm. The node's children are the operand, low and high.
      if (low && AtWord(TReservedWord::rwAND)) {
        Advance();
        if (TVZExprNodePtr high = ParseOperand()) {
          result = std::make_unique<TVZExprNodeBoolean>(
              FOptions.CaseInsensitive, FOptions.PartialKey, negated ? doNOTBETWEEN : doBETWEEN,
              std::move(operand), std::move(low), std::move(high));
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
                                                      isNot ? doISNOTNULL : doISNULL,
                                                      std::move(operand));
      }
    }
  }
  if (!result) Restore(start);
  return result;
}

// Tries a parenthesized subquery first, then NULL, then a value expression.
TVZExprNodePtr TVZExpressionParser::ParseOperand() {
  if (TVZExprNodePtr subquery = ParseSubqueryInParentheses(TVZSubqueryUse::suOperand))
    return subquery;
  if (TVZExprNodePtr null = ParseNull()) return null;
  return ParseValueExpression();
}

// Measures a run of '(' from the current position without consuming it, and remembers the run. A
// call that starts inside the remembered run returns its end without rescanning. Example: "(((
// SELECT" from position 10 stores {10,13}; a later call at 11 returns 13, giving 2 parentheses.
int32_t TVZExpressionParser::SkipOpenParentheses() {
  const int32_t start = Position();
  if (start >= FParenthesesRun.Start && start < FParenthesesRun.End) return FParenthesesRun.End;
  while (AtSymbol(u"(")) Advance();
  FParenthesesRun = {start, Position()};
  Restore(start);
  return FParenthesesRun.End;
}

// Returns null without consuming when no SubqueryBuilder is set or no SELECT follows the '(' run;
// a bare SELECT with no '(' is accepted too. After the subquery, as many ')' must follow as '('
// were skipped, or the position is rewound. Example: "((SELECT ...) + 1)" fails at '+' and is left
// for the value expression.
TVZExprNodePtr TVZExpressionParser::ParseSubqueryInParentheses(TVZSubqueryUse use) {
  if (FOptions.SubqueryBuilder == nullptr) return nullptr;
  const int32_t start = Position();
  const int32_t afterParentheses = SkipOpenParentheses();
  int32_t parentheses = afterParentheses - start;
  Restore(afterParentheses);
  if (!AtWord(TReservedWord::rwSELECT)) {
    Restore(start);
    return nullptr;
  }
  std::shared_ptr<TVZExprSubquery> subquery = ParseSubquery();
  for (; parentheses > 0; --parentheses) {
    if (!AtSymbol(u")")) {
      Restore(start);
      return nullptr;
    }
    Advance();
  }
  return std::make_unique<TVZExprNodeSubquery>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                               std::move(subquery), use);
}

// IN must be followed by '('. A SELECT right after it rewinds to the '(' so
// ParseSubqueryInParentheses counts it. Otherwise the operands are separated by commas and added
// as children after the value: x IN (1,2,3) gives IN(x,1,2,3). A missing item or separator returns
// null.
TVZExprNodePtr TVZExpressionParser::ParseInList(TVZExprNodePtr value, bool negated) {
  const TVZDataOperator op = negated ? TVZDataOperator::doNOTIN : TVZDataOperator::doIN;
  if (AtSymbol(u"(")) {
    const int32_t open = Position();
    Advance();
    if (AtWord(TReservedWord::rwSELECT)) {
      Restore(open);
      TVZExprNodePtr subquery = ParseSubqueryInParentheses(TVZSubqueryUse::suInOrQuantified);
      if (!subquery) return nullptr;
      return std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey, op,
                                                  std::move(value), std::move(subquery));
    }
  } else {
    return nullptr;
  }
  auto node = std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                   op, std::move(value));
  while (true) {
    TVZExprNodePtr item = ParseOperand();
    if (!item) return nullptr;
    node->AddChild(std::move(item));
    if (AtSymbol(u")")) break;
    if (!AtSymbol(u",")) return nullptr;
    Advance();
  }
  // Consumes the closing ')'.
  Advance();
  return node;
}

TVZExprNodePtr TVZExpressionParser::ParseLike(TVZExprNodePtr value, bool negated) {
  TVZExprNodePtr pattern = ParseOperand();
  if (!pattern) return nullptr;
  std::u16string escape;
  bool hasEscape = false;
  // ESCAPE takes a parameter or a quoted string that must hold exactly one character; a longer or
  // empty one raises 20294 at the token's position. Any other token returns null.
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
      throw EVZException(
          20294,
          "Invalid escape character length (should be a single character) at line %d, column %d",
          {token.LineNum, token.ColumnNum});
    }
    hasEscape = true;
    Advance();
  }
  // A non-null string constant pattern with no ESCAPE, at least two characters long, whose first
  // '%' is its last character, becomes a prefix comparison. name LIKE 'Ab%' turns into name = 'Ab'
  // with FPartialKey set, and NOT LIKE turns into <>. A pattern of '%' alone, or one like 'A%b%',
  // stays LIKE.
  auto* constant = dynamic_cast<TVZExprNodeConst*>(pattern.get());
  if (!hasEscape && constant != nullptr && IsStringType(constant->Value.GetDataType()) &&
      !constant->Value.IsNull()) {
    const std::u16string text = constant->Value.GetAsWideString();
    const size_t firstPercent = text.find(u'%');
    if (text.size() >= 2 && firstPercent == text.size() - 1) {
      TVZVariant prefix;
      if (constant->Value.IsWideStringDataType()) {
        prefix.SetAsWideString(text.substr(0, firstPercent));
      } else {
        prefix.SetAsAnsiString(constant->Value.GetAsAnsiString().substr(
            0, constant->Value.GetAsAnsiString().size() - 1));
      }
      constant->Value.Assign(prefix, true);
      TVZExprNodePtr node =
          BuildComparison(FOptions, negated ? TVZDataOperator::doNE : TVZDataOperator::doEQ,
                          std::move(value), std::move(pattern));
      node->FPartialKey = true;
      return node;
    }
  }
  auto node = std::make_unique<TVZExprNodeBoolean>(
      FOptions.CaseInsensitive, FOptions.PartialKey,
      negated ? TVZDataOperator::doNOTLIKE : TVZDataOperator::doLIKE, std::move(value),
      std::move(pattern));
  // Left empty when there is no ESCAPE.
  node->EscapeStr = escape;
  return node;
}

// Any number of '(' may come between EXISTS and SELECT, and the same number of ')' must follow. A
// missing SELECT or SubqueryBuilder raises 30064, and a missing ')' raises 30492.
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
  std::shared_ptr<TVZExprSubquery> subquery = ParseSubquery();
  for (; parentheses > 0; --parentheses) {
    if (!AtSymbol(u")")) {
      const TToken token = Current();
      throw EVZException(30492, "Missing symbol ')' at line %d, column %d",
                         {token.LineNum, token.ColumnNum});
    }
    Advance();
  }
  auto node =
      std::make_unique<TVZExprNodeSubquery>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                            std::move(subquery), TVZSubqueryUse::suExistsOrRow);
  return std::make_unique<TVZExprNodeBoolean>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                              TVZDataOperator::doEXISTS, std::move(node));
}

// With the PartialKey option, a non-null string constant ending in '*' loses it ('Ab*' becomes
// 'Ab'), and the comparison is marked partial. Partial then survives only if a side is a string
// constant. So the option alone marks any comparison with a string constant, with or without '*'.
TVZExprNodePtr TVZExpressionParser::BuildComparison(const TVZExprParseOptions& options,
                                                    TVZDataOperator op, TVZExprNodePtr left,
                                                    TVZExprNodePtr right) {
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
    return (constant->Value.IsNull() && constant->FFromParameter) || IsStringType(type) ||
           IsDateTimeType(type);
  };
  const auto stringConst = [](const TVZExprNodeConst* constant) {
    return constant != nullptr && !constant->Value.IsNull() &&
           IsStringType(constant->Value.GetDataType());
  };
  // threeValued turns false in two cases. The first is a field compared with a string or date-time
  // constant, or with a NULL that came from a parameter. The second is a non-null string constant
  // facing anything but a non-null constant. Two non-null constants keep it true.
  bool threeValued = true;
  if ((leftField && relaxing(rightConst)) || (rightField && relaxing(leftConst)))
    threeValued = false;
  if ((stringConst(leftConst) && !(rightConst && !rightConst->Value.IsNull())) ||
      (stringConst(rightConst) && !(leftConst && !leftConst->Value.IsNull()))) {
    threeValued = false;
  }
  return std::make_unique<TVZExprNodeComparison>(options.CaseInsensitive, partial, op,
                                                 std::move(left), std::move(right), threeValued);
}

}  // namespace vz
