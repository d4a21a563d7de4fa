// The function table of the expression grammar: every form commits once its keyword is
// followed by "(" (ROWNUM and the date keywords need none); missing parts then raise.
#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/calendar.h"
#include "platform/code_page.h"
#include "sql/expr/expression_parser.h"
#include "sql/expr/function_nodes.h"
#include "sql/expr/logic_nodes.h"
#include "values/date_time.h"

namespace vz {

namespace {

// Peeks at the next token without consuming anything, so a caller that finds no "(" can return
// nullptr and leave the token stream as it was.
bool NextIsLeftParenthesis(const TVZLexer& lexer) {
  TToken next;
  lexer.LookNextToken(next);
  return next.TokenType == TTokenType::tktLeftParenthesis;
}

// Fixed-width digit groups separated by one of " ", "-", ":"; nothing after the last.
bool ReadDigitGroups(std::u16string_view text, std::initializer_list<int> widths,
                     std::vector<int>& values) {
  // Example "12:34:56" with widths {2, 2, 2} appends 12, 34, 56. Any of the three separators may
  // appear between any two groups, so "12-34 56" is accepted too. A short group, a missing
  // separator or trailing text returns false. Values are appended, not cleared.
  size_t pos = 0;
  bool firstGroup = true;
  for (const int width : widths) {
    if (!firstGroup) {
      if (pos >= text.size() || (text[pos] != u' ' && text[pos] != u'-' && text[pos] != u':'))
        return false;
      pos++;
    }
    firstGroup = false;
    int value = 0;
    for (int i = 0; i < width; ++i, ++pos) {
      if (pos >= text.size() || text[pos] < u'0' || text[pos] > u'9') return false;
      value = value * 10 + (text[pos] - u'0');
    }
    values.push_back(value);
  }
  return pos == text.size();
}

std::string UpperAscii(std::u16string_view text) {
  std::string upper;
  for (const char16_t ch : text) {
    // Non-ASCII characters become '?', so the type-name lookup only ever sees ASCII text.
    upper.push_back(ch < 0x80 ? static_cast<char>(AsciiUpper(ch)) : '?');
  }
  return upper;
}

}  // namespace

// Reads DATE '...', TIME '...' or TIMESTAMP '...' into a constant. Any other keyword, or one not
// followed by a quoted string, returns nullptr with nothing consumed.
TVZExprNodePtr TVZExpressionParser::ParseDateTimeLiteral() {
  const TToken keyword = Current();
  using enum TReservedWord;
  if (!IsReservedWord(keyword, rwDATE) && !IsReservedWord(keyword, rwTIME) &&
      !IsReservedWord(keyword, rwTIMESTAMP)) {
    return nullptr;
  }
  TToken literal;
  FLex.LookNextToken(literal);
  if (literal.TokenType != TTokenType::tktQuotedString) return nullptr;
  // Consumes the keyword, so the literal becomes the current token; the Advance after validation
  // consumes the literal.
  Advance();
  std::vector<int> parts;
  TVZVariant value;
  const auto fail = [&](int32_t code, const char* format) {
    throw EVZException(code, format, {EchoText(literal.Text), literal.LineNum, literal.ColumnNum});
  };
  // Hours must be below 24, and minutes and seconds below 60.
  const auto validTime = [&](size_t first) {
    return parts[first] < 24 && parts[first + 1] < 60 && parts[first + 2] < 60;
  };
  const auto dayNumber = [&]() {
    return static_cast<int32_t>(DayNumberFromCivil({parts[0], parts[1], parts[2]}));
  };
  // Example 12:34:56: (12 * 60 + 34) * 60 + 56 = 45296 s, stored as 45296000 ms.
  const auto milliseconds = [&](size_t first) {
    return ((parts[first] * 60 + parts[first + 1]) * 60 + parts[first + 2]) * 1000;
  };
  if (keyword.ReservedWord == rwDATE) {
    if (!ReadDigitGroups(literal.Text, {4, 2, 2}, parts) ||
        !IsValidDate(parts[0], parts[1], parts[2])) {
      fail(20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d");
    }
    value.SetAsVZDate(dayNumber());
  } else if (keyword.ReservedWord == rwTIME) {
    if (!ReadDigitGroups(literal.Text, {2, 2, 2}, parts) || !validTime(0)) {
      fail(20285, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d");
    }
    value.SetAsVZTime(milliseconds(0));
  } else {
    // TIMESTAMP takes six groups; groups 0 to 2 form the date and groups 3 to 5 the time.
    if (!ReadDigitGroups(literal.Text, {4, 2, 2, 2, 2, 2}, parts) ||
        !IsValidDate(parts[0], parts[1], parts[2]) || !validTime(3)) {
      fail(20287, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d");
    }
    value.SetAsVZDateTime({dayNumber(), milliseconds(3)});
  }
  Advance();
  return MakeConst(value, false);
}

// Parses one value expression; when none is found the error names the function and the current
// position.
TVZExprNodePtr TVZExpressionParser::RequireValue(const char* functionName, int32_t code) {
  TVZExprNodePtr value = ParseValueExpression();
  if (!value)
    RaiseAtToken(code, "Argument expected for function '%s' at line %d, column %d", {functionName},
                 false);
  return value;
}

// The start token is kept before parsing, so the error points at where the argument began. Only a
// non-NULL constant of a non-string type is rejected; other expressions pass and are converted to
// text when evaluated.
TVZExprNodePtr TVZExpressionParser::RequireString(const char* functionName, int32_t code) {
  const TToken at = Current();
  // The missing-argument code is derived from `code`: 30480 selects 30099 and any other value
  // 30094.
  TVZExprNodePtr value = RequireValue(functionName, code == 30480 ? 30099 : 30094);
  const auto* constant = dynamic_cast<const TVZExprNodeConst*>(value.get());
  if (constant != nullptr && !constant->Value.IsNull() && !constant->Value.IsStringDataType()) {
    throw EVZException(
        code, "String argument expected for function '%s', but '%s' found at line %d, column %d",
        {functionName, EchoText(at.Text), at.LineNum, at.ColumnNum});
  }
  return value;
}

TVZExprNodePtr TVZExpressionParser::ParseAggregate() {
  const TToken token = Current();
  using enum TReservedWord;
  TVZDataOperator op;
  // A token that is not a reserved word maps to rwNone and returns nullptr.
  switch (token.TokenType == TTokenType::tktReservedWord ? token.ReservedWord : rwNone) {
    case rwCOUNT:
      op = TVZDataOperator::doCOUNT;
      break;
    case rwSUM:
      op = TVZDataOperator::doSUM;
      break;
    case rwAVG:
      op = TVZDataOperator::doAVG;
      break;
    case rwMIN:
      op = TVZDataOperator::doMIN;
      break;
    case rwMAX:
      op = TVZDataOperator::doMAX;
      break;
    default:
      return nullptr;
  }
  // Without a following "(" the word is not an aggregate; both Advance calls then consume the
  // keyword and the "(".
  if (!NextIsLeftParenthesis(FLex)) return nullptr;
  Advance();
  Advance();
  auto node =
      std::make_unique<TVZExprNodeAggregated>(FOptions.CaseInsensitive, FOptions.PartialKey, op);
  // COUNT(*) becomes COUNTALL with no child.
  if (op == TVZDataOperator::doCOUNT && AtSymbol(u"*")) {
    Advance();
    node->Operator = TVZDataOperator::doCOUNTALL;
    Expect(u")", 30074);
    return node;
  }
  if (AtWord(rwDISTINCT)) {
    node->distinct = true;
    Advance();
  } else if (AtWord(rwALL)) {
    Advance();
  }
  node->AddChild(RequireValue(DataOperatorName(op).c_str(), 30102));
  Expect(u")", 30075);
  return node;
}

// Accepts CAST(x AS type) and CAST(x, type), each with an optional (size). The size expression
// becomes the second child, which is where LCastSizeNode looks for it.
TVZExprNodePtr TVZExpressionParser::ParseCast() {
  if (!NextIsLeftParenthesis(FLex)) return nullptr;
  Advance();
  Advance();
  auto node = std::make_unique<TVZExprNodeCast>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                TVZDataOperator::doCAST);
  node->AddChild(RequireValue("CAST", 30102));
  if (!AtWord(TReservedWord::rwAS) && !AtSymbol(u",")) {
    RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
  }
  Advance();
  const TToken typeName = Current();
  // tktNone marks the end of the input, where a type name was still required.
  if (typeName.TokenType == TTokenType::tktNone) RaiseEnd(30063);
  // The type name is a single token looked up in upper-case ASCII.
  node->FCastType = AdvancedTypeBySQLName(UpperAscii(typeName.Text));
  if (node->FCastType == TVZAdvancedFieldType::aftUnknown) {
    throw EVZException(30077, "Cannot convert an expression to specified type: '%s'",
                       {EchoText(typeName.Text)});
  }
  Advance();
  if (AtSymbol(u"(")) {
    Advance();
    node->AddChild(RequireValue("CAST", 30102));
    Expect(u")", 30064);
  }
  Expect(u")", 30064);
  return node;
}

// COALESCE(a, b, ...) builds a CASE node in coalesce mode with at least one argument; each
// argument is added as a part and also listed in FCoalesceNodes in order.
TVZExprNodePtr TVZExpressionParser::ParseCoalesce() {
  if (!NextIsLeftParenthesis(FLex)) return nullptr;
  Advance();
  Advance();
  auto node = std::make_unique<TVZExprNodeCase>(FOptions.CaseInsensitive, FOptions.PartialKey);
  node->FIsCoalesceExpression = true;
  if (AtSymbol(u")")) {
    const TToken token = Current();
    throw EVZException(20276, "COALESCE arguments are missing at line %d, column %d",
                       {token.LineNum, token.ColumnNum});
  }
  while (true) {
    node->FCoalesceNodes.push_back(node->AddPart(RequireValue("COALESCE", 30102)));
    if (!AtSymbol(u",")) break;
    Advance();
  }
  Expect(u")", 30064);
  return node;
}

TVZExprNodePtr TVZExpressionParser::ParseCase() {
  Advance();  // CASE
  auto node = std::make_unique<TVZExprNodeCase>(FOptions.CaseInsensitive, FOptions.PartialKey);
  // A CASE whose next token is not WHEN is a simple CASE, and its input expression is parsed
  // first.
  const bool simple = !AtWord(TReservedWord::rwWHEN);
  if (simple) {
    TVZExprNodePtr input = ParseValueExpression();
    if (!input)
      RaiseAtToken(
          0, "Input expression for CASE function expected, but '%s' found at line %d, column %d");
    node->FInputExpression = node->AddPart(std::move(input));
  }
  // At least one WHEN is required.
  if (!AtWord(TReservedWord::rwWHEN))
    RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
  while (AtWord(TReservedWord::rwWHEN)) {
    Advance();
    // A simple CASE compares values, so its WHEN operands are value expressions; a searched CASE
    // takes conditions.
    TVZExprNodePtr when = simple ? ParseValueExpression() : ParseCondition();
    if (!when) {
      RaiseAtToken(
          0,
          simple
              ? "When Expression for CASE function expected, but '%s' found at line %d, column %d"
              : "Search Condition for CASE function expected, but '%s' found at line %d, column "
                "%d");
    }
    // FWhenExpressions and FResultExpressions get one entry per WHEN, so matching indexes pair
    // each WHEN with its THEN.
    node->FWhenExpressions.push_back(node->AddPart(std::move(when)));
    if (!AtWord(TReservedWord::rwTHEN))
      RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
    Advance();
    TVZExprNodePtr result = ParseValueExpression();
    if (!result) RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
    node->FResultExpressions.push_back(node->AddPart(std::move(result)));
  }
  // ELSE is optional and END is required.
  if (AtWord(TReservedWord::rwELSE)) {
    Advance();
    TVZExprNodePtr otherwise = ParseValueExpression();
    if (!otherwise) {
      RaiseAtToken(0,
                   "'Else Result Expression' for CASE function expected, but '%s' found at line "
                   "%d, column %d");
    }
    node->FElseResultExpression = node->AddPart(std::move(otherwise));
  }
  if (!AtWord(TReservedWord::rwEND))
    RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
  Advance();
  return node;
}

// Called after ROUND and "(" are consumed: a value, optional digits, then an optional mode
// keyword.
TVZExprNodePtr TVZExpressionParser::ParseRound() {
  auto node = std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                      TVZDataOperator::doROUND);
  node->AddChild(RequireValue("ROUND", 30101));
  if (AtSymbol(u",")) {
    Advance();
    node->AddChild(RequireValue("ROUND", 30101));
    if (AtSymbol(u",")) {
      Advance();
      // A mode's number is its index + 1, so this order must match the case numbers of
      // RoundToDecimals. Example: HALFUP is at index 4, becomes 5 and rounds ties away from zero.
      static constexpr TReservedWord kModes[] = {
          TReservedWord::rwHALFEVEN, TReservedWord::rwHALFPOS, TReservedWord::rwHALFNEG,
          TReservedWord::rwHALFDOWN, TReservedWord::rwHALFUP,  TReservedWord::rwRNDNEG,
          TReservedWord::rwRNDPOS,   TReservedWord::rwRNDDOWN, TReservedWord::rwRNDUP,
      };
      const TToken token = Current();
      const auto* mode =
          std::find_if(std::begin(kModes), std::end(kModes),
                       [&token](TReservedWord word) { return IsReservedWord(token, word); });
      // The mode must be one of these keywords; an expression is not accepted here.
      if (mode == std::end(kModes))
        RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
      TVZVariant number;
      number.SetAsInteger(static_cast<int32_t>(mode - std::begin(kModes)) + 1);
      node->AddChild(MakeConst(number, false));
      Advance();
    }
  }
  Expect(u")", 30064);
  return node;
}

// Called after SUBSTRING and "(" are consumed. Accepts SUBSTRING(s FROM start FOR length) and the
// comma form SUBSTRING(s, start, length), with the length optional in both.
TVZExprNodePtr TVZExpressionParser::ParseSubstring() {
  auto node = std::make_unique<TVZExprNodeStringFunction>(
      FOptions.CaseInsensitive, FOptions.PartialKey, TVZDataOperator::doSUBSTRING);
  // 30480 also makes RequireString report a missing text argument as 30099.
  node->AddChild(RequireString("SUBSTRING", 30480));
  if (!AtWord(TReservedWord::rwFROM) && !AtSymbol(u",")) {
    RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
  }
  Advance();
  node->AddChild(RequireValue("SUBSTRING", 30099));
  if (AtWord(TReservedWord::rwFOR) || AtSymbol(u",")) {
    Advance();
    node->AddChild(RequireValue("SUBSTRING", 30099));
  }
  Expect(u")", 30064);
  return node;
}

// Accepts POSITION(a IN b) and POS(a, b); ParseFunction has already checked the "(" that the
// second Advance consumes.
TVZExprNodePtr TVZExpressionParser::ParsePosition() {
  const bool position = AtWord(TReservedWord::rwPOSITION);
  Advance();
  Advance();
  auto node = std::make_unique<TVZExprNodeStringFunction>(
      FOptions.CaseInsensitive, FOptions.PartialKey, TVZDataOperator::doPOS);
  // The first child is the text searched for and the second the text searched in, the order the
  // node's evaluation expects.
  node->AddChild(RequireValue("POS", 30079));
  if (position ? !AtWord(TReservedWord::rwIN) : !AtSymbol(u",")) {
    RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
  }
  Advance();
  node->AddChild(RequireValue("POS", 30079));
  Expect(u")", 30064);
  return node;
}

TVZExprNodePtr TVZExpressionParser::ParseExtract() {
  Advance();
  Advance();
  using enum TReservedWord;
  // The node stores the field by its index in this list, so TVZDateTimeExtractField must run in
  // the same order, YEAR through SECOND.
  static constexpr TReservedWord kFields[] = {rwYEAR, rwMONTH, rwDAY, rwHOUR, rwMINUTE, rwSECOND};
  const TToken token = Current();
  const auto* field =
      std::find_if(std::begin(kFields), std::end(kFields),
                   [&token](TReservedWord word) { return IsReservedWord(token, word); });
  if (field == std::end(kFields))
    RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
  Advance();
  if (!AtWord(rwFROM)) RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
  Advance();
  auto node = std::make_unique<TVZExprNodeDateFunction>(
      FOptions.CaseInsensitive, FOptions.PartialKey, TVZDataOperator::doEXTRACT);
  node->ExtractDateTimeField = static_cast<TVZDateTimeExtractField>(field - std::begin(kFields));
  node->AddChild(RequireValue("EXTRACT", 30081));
  Expect(u")", 30064);
  return node;
}

// Builds TODATE or TOSTRING with two arguments; without a following "(" it returns nullptr with
// nothing consumed.
TVZExprNodePtr TVZExpressionParser::ParseDateFormatFunction(TVZDataOperator op) {
  if (!NextIsLeftParenthesis(FLex)) return nullptr;
  Advance();
  Advance();
  const std::string name = DataOperatorName(op);
  auto node =
      std::make_unique<TVZExprNodeDateFunction>(FOptions.CaseInsensitive, FOptions.PartialKey, op);
  // TODATE needs text to parse; TOSTRING takes any value and formats it as a date-time.
  node->AddChild(op == TVZDataOperator::doTODATE ? RequireString(name.c_str(), 30092)
                                                 : RequireValue(name.c_str(), 30094));
  Expect(u",", 30064);
  const TToken format = Current();
  // The format must be a quoted literal, not an expression. It is converted to ANSI and compiled
  // once here, and copies of the node share the formatter.
  if (format.TokenType != TTokenType::tktQuotedString) {
    RaiseAtToken(30096, "Const DateFormat string expected, but '%s' found at line %d, column %d");
  }
  node->DateFormater = std::make_shared<const TDateFormater>(UnicodeToAnsi(format.Text));
  Advance();
  Expect(u")", 30064);
  return node;
}

// LAST_AUTOINC([MEMORY] table, column). Names are accepted as plain, bracketed or quoted tokens
// and stored as the token text.
TVZExprNodePtr TVZExpressionParser::ParseLastAutoinc() {
  Advance();
  Advance();
  auto node = std::make_unique<TVZExprNodeSystem>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                  TVZDataOperator::doLASTAUTOINC);
  if (AtWord(TReservedWord::rwMEMORY)) {
    node->FInMemory = true;
    Advance();
  }
  const auto name = [this]() {
    const TToken token = Current();
    if (token.TokenType != TTokenType::tktString &&
        token.TokenType != TTokenType::tktBracketedString &&
        token.TokenType != TTokenType::tktQuotedString) {
      RaiseAtToken(30064, "Unexpected token '%s' found at line %d, column %d");
    }
    Advance();
    return token.Text;
  };
  node->FTableName = name();
  Expect(u",", 30064);
  node->FColumnName = name();
  Expect(u")", 30064);
  return node;
}

// Dispatches on a reserved word. ROWNUM takes no parentheses, and the date keywords go to
// ParseDatePrimary before the "(" check, which every remaining function needs. nullptr means the
// token is not a function and nothing was consumed.
TVZExprNodePtr TVZExpressionParser::ParseFunction() {
  const TToken token = Current();
  if (token.TokenType != TTokenType::tktReservedWord) return nullptr;
  using enum TReservedWord;
  using enum TVZDataOperator;
  const TReservedWord word = token.ReservedWord;
  if (word == rwROWNUM) {
    Advance();
    return std::make_unique<TVZExprNodeSystem>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                               doROWNUM);
  }
  if (word == rwSYSDATE || word == rwNOW || word == rwCURRENT_TIMESTAMP || word == rwCURRENT_DATE ||
      word == rwCURRENT_TIME || word == rwTODATE) {
    return ParseDatePrimary();
  }
  if (!NextIsLeftParenthesis(FLex)) return nullptr;
  // Consumes the keyword and "(", parses one argument, as text when needsString is set, and
  // requires ")".
  const auto unary = [&](auto node, const char* argumentName, int32_t code,
                         bool needsString) -> TVZExprNodePtr {
    Advance();
    Advance();
    node->AddChild(needsString ? RequireString(argumentName, code)
                               : RequireValue(argumentName, code));
    Expect(u")", 30064);
    return node;
  };
  const auto arithmetic = [&](TVZDataOperator op) {
    return std::make_unique<TVZExprNodeArithmetic>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                   op);
  };
  const auto text = [&](TVZDataOperator op) {
    return std::make_unique<TVZExprNodeStringFunction>(FOptions.CaseInsensitive,
                                                       FOptions.PartialKey, op);
  };
  switch (word) {
    case rwPOS:
    case rwPOSITION:
      return ParsePosition();
    case rwEXTRACT:
      return ParseExtract();
    case rwLENGTH:
      return unary(text(doLENGTH), "LENGTH", 30085, false);
    case rwUPPER:
      return unary(text(doUPPER), "UPPER", 30092, true);
    case rwLOWER:
      return unary(text(doLOWER), "LOWER", 30092, true);
    case rwTRIM:
      return unary(text(doTRIM), "TRIM", 30092, true);
    case rwLTRIM:
      return unary(text(doLTRIM), "LTRIM", 30092, true);
    case rwRTRIM:
      return unary(text(doRTRIM), "RTRIM", 30092, true);
    // SUBSTRING and ROUND have their keyword and "(" consumed here, because their helpers start at
    // the first argument.
    case rwSUBSTRING:
      Advance();
      Advance();
      return ParseSubstring();
    case rwTOSTRING:
      return ParseDateFormatFunction(doTOSTRING);
    case rwLAST_AUTOINC:
      return ParseLastAutoinc();
    // VOR builds an ABS node.
    case rwVOR:
      return unary(arithmetic(doABS), "VOR", 30101, false);
    case rwACOS:
      return unary(arithmetic(doACOS), "ACOS", 30101, false);
    case rwASIN:
      return unary(arithmetic(doASIN), "ASIN", 30101, false);
    case rwATAN:
      return unary(arithmetic(doATAN), "ATAN", 30101, false);
    case rwCEIL:
      return unary(arithmetic(doCEIL), "CEIL", 30101, false);
    case rwCOS:
      return unary(arithmetic(doCOS), "COS", 30101, false);
    case rwEXP:
      return unary(arithmetic(doEXP), "EXP", 30101, false);
    case rwFLOOR:
      return unary(arithmetic(doFLOOR), "FLOOR", 30101, false);
    case rwLOG:
      return unary(arithmetic(doLOG), "LOG", 30101, false);
    case rwSIGN:
      return unary(arithmetic(doSIGN), "SIGN", 30101, false);
    case rwSIN:
      return unary(arithmetic(doSIN), "SIN", 30101, false);
    case rwSQR:
      return unary(arithmetic(doSQR), "SQR", 30101, false);
    case rwSQRT:
      return unary(arithmetic(doSQRT), "SQRT", 30101, false);
    case rwRAND:
      return unary(arithmetic(doRAND), "RAND", 30101, false);
    // POWER needs exactly two arguments separated by a comma; a missing comma raises 20267 at the
    // current position.
    case rwPOWER: {
      Advance();
      Advance();
      auto node = arithmetic(doPOWER);
      node->AddChild(RequireValue("POWER", 30101));
      if (!AtSymbol(u",")) {
        const TToken at = Current();
        throw EVZException(20267, "comma (\",\") expected but not found at line %d, column %d",
                           {at.LineNum, at.ColumnNum});
      }
      Advance();
      node->AddChild(RequireValue("POWER", 30101));
      Expect(u")", 30064);
      return node;
    }
    case rwROUND:
      Advance();
      Advance();
      return ParseRound();
    case rwMIMETOBIN:
      return unary(std::make_unique<TVZExprNodeBlob>(FOptions.CaseInsensitive, FOptions.PartialKey,
                                                     doMIMETOBIN),
                   "MIMETOBIN", 30092, true);
    default:
      return nullptr;
  }
}

}  // namespace vz
