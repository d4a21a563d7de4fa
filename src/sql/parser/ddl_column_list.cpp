// The column definition list of CREATE TABLE and ALTER TABLE ... ADD or MODIFY: columns with
// their type and options, and the table constraints PRIMARY KEY, UNIQUE INDEX and INDEX.
#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/parser/ddl_command.h"

namespace vz {

namespace {

using enum TTokenType;
using enum TReservedWord;
using enum TVZAdvancedFieldType;

// Kinds read where a column or constraint starts; keywords are included so PRIMARY, UNIQUE and
// INDEX can be recognized there.
constexpr TTokenTypes kDefinitionKinds =
    TokenTypes({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
// Type words: a quoted string is refused here, while a bracketed one is accepted.
constexpr TTokenTypes kTypeKinds = TokenTypes({tktString, tktBracketedString, tktReservedWord});
// Any other kind, such as a bare number or '(', stops the option loop with error 30229.
constexpr TTokenTypes kOptionKinds = TokenTypes({tktString, tktQuotedString, tktBracketedString,
                                                 tktReservedWord, tktComma, tktRightParenthesis});

constexpr const char* kFieldNameExpected =
    "Field name expected, but '%s' found at line %d, column %d";
constexpr const char* kIntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
constexpr const char* kIndexKeywordExpected =
    "'INDEX' keyword expected, but '%s' found at line %d, column %d";

// These types must be followed by "(n)"; every other type keeps Length 0.
bool NeedsLength(TVZAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftBytes || type == aftVarBytes;
}

// The width an AUTOINC column takes from a type word inside its parentheses.
TVZAdvancedFieldType AutoincOfWidth(TVZAdvancedFieldType type) {
  switch (type) {
    case aftShortint:
      return aftAutoIncShortint;
    case aftSmallint:
      return aftAutoIncSmallint;
    case aftInteger:
      return aftAutoInc;
    case aftLargeint:
      return aftAutoIncLargeint;
    case aftByte:
      return aftAutoIncByte;
    case aftWord:
      return aftAutoIncWord;
    case aftCardinal:
      return aftAutoIncCardinal;
    default:
      // An autoinc type passes through unchanged; any other word yields aftUnknown, which the
      // caller reports as 30295.
      return IsAutoIncType(type) ? type : aftUnknown;
  }
}

// Matching ignores ASCII case; any other name gives acaNone without an error.
TVZCompressionAlgorithm AlgorithmNamed(const std::u16string& name) {
  if (EqualsIgnoreAsciiCase(name, u"ZLIB")) return TVZCompressionAlgorithm::acaZLIB;
  if (EqualsIgnoreAsciiCase(name, u"BZIP")) return TVZCompressionAlgorithm::acaBZIP;
  if (EqualsIgnoreAsciiCase(name, u"PPM")) return TVZCompressionAlgorithm::acaPPM;
  return TVZCompressionAlgorithm::acaNone;
}

// The date-time words whose default is computed when a record is made.
bool IsDateTimeDefaultWord(const std::u16string& text) {
  for (const char16_t* word :
       {u"NOW", u"CURRENT_TIMESTAMP", u"CURRENT_TIME", u"CURRENT_DATE", u"SYSDATE"}) {
    if (EqualsIgnoreAsciiCase(text, word)) return true;
  }
  return false;
}

// A string literal of the dialect: in double quotes, an inner one doubled.
std::u16string StringLiteral(const std::u16string& text) {
  // For example, say "hi" becomes "say ""hi""" with the outer quotes added.
  std::u16string literal = u"\"";
  for (const char16_t c : text) {
    if (c == u'"') literal += u'"';
    literal += c;
  }
  return literal + u"\"";
}

// The tokenizer emits '-' and '+' as one-character tktString tokens, so "-5" arrives as a sign
// token followed by a tktInt.
bool IsSign(const TToken& token) {
  return token.TokenType == tktString && (token.Text == u"-" || token.Text == u"+");
}

}  // namespace

// Entered with '(' current; each pass reads a name and dispatches on it, and both callees leave
// the token after their item current, so a ',' loops and ')' ends. Running out of tokens raises
// 30161, any other token 30229; the ')' is consumed before returning.
void TVZDDLTableManipulation::ParseColumnDefinitions() {
  if (!AtKind(tktLeftParenthesis)) RaiseExpected(30226, "(");
  do {
    NextNameToken(kDefinitionKinds, 30227, kFieldNameExpected);
    if (AtWord(rwPRIMARY) || AtWord(rwUNIQUE) || AtWord(rwINDEX)) {
      ParseTableConstraint();
    } else {
      ParseColumn();
    }
  } while (AtKind(tktComma));
  if (AtKind(tktNone)) RaiseEnd(30161);
  if (!AtKind(tktRightParenthesis)) {
    RaiseAtToken(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  }
  NextToken();
}

void TVZDDLTableManipulation::ParseColumn() {
  TSQLFieldDef field;
  // IF NOT EXISTS comes before the name, which is then read from the token after EXISTS.
  if (AtWord(rwIF)) {
    NextToken();
    if (!AtWord(rwNOT)) RaiseExpected(30488, "NOT");
    NextToken();
    if (!AtWord(rwEXISTS)) RaiseExpected(30489, "EXISTS");
    NextNameToken(kDefinitionKinds, 30227, kFieldNameExpected);
    field.CreateIfNotExists = true;
  }
  field.FieldName = Token.Text;
  NextNameToken(kTypeKinds, 30228, "Field type expected, but '%s' found at line %d, column %d");
  ParseColumnType(field);
  ParseColumnOptions(field);
  SQLFieldDefs.push_back(std::move(field));
}

// Looks up the type word by SQL name; length types then require "(n)" with n a plain decimal, so
// "(40)" gives Length 40. The token after the type is left current, and an autoinc type may be
// followed by its own parenthesized options.
void TVZDDLTableManipulation::ParseColumnType(TSQLFieldDef& field) {
  const TVZAdvancedFieldType type = AdvancedTypeBySQLName(Utf16ToUtf8(Token.Text));
  if (type == aftUnknown) {
    RaiseAtToken(30232, "Unknown field type '%s' at line %d, column %d");
  }
  field.FieldType = type;
  field.Length = 0;
  if (NeedsLength(type)) {
    NextTokenOfKinds(TokenTypes({tktLeftParenthesis}), 30233,
                     "'(' symbol expected, but '%s' found at line %d, column %d");
    NextTokenOfKinds(TokenTypes({tktInt}), 30235,
                     "Decimal constant expected, but '%s' found at line %d, column %d");
    int32_t length = 0;
    const std::string digits = Utf16ToUtf8(Token.Text);
    // from_chars refuses a value past int32, such as 3000000000, so it raises 30235 instead of
    // wrapping.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
      RaiseAtToken(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    }
    field.Length = length;
    NextTokenOfKinds(TokenTypes({tktRightParenthesis}), 30236,
                     "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  }
  // Something must follow the type, at least ',' or ')', so running out of tokens raises 30161.
  if (!NextToken()) RaiseEnd(30161);
  if (IsAutoIncType(type) && AtKind(tktLeftParenthesis)) ParseAutoincOptions(field);
}

// Entered on '('; each option is consumed by the NextToken at the bottom of the loop, and the
// token after ')' is left current. Running out of tokens inside raises 30290.
void TVZDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& field) {
  if (!NextToken()) RaiseEnd(30290);
  while (!AtKind(tktRightParenthesis)) {
    if (AtKind(tktComma)) {
      // Options may be separated by commas or blanks.
    } else if (AtWord(rwINCREMENT)) {
      // NextInteger leaves the number current; the loop's NextToken then moves past it.
      field.AutoincIncrement = NextInteger();
    } else if (AtWord(rwINITIALVALUE) || AtWord(rwSTARTVALUE)) {
      // INITIALVALUE and STARTVALUE both set the last value.
      field.AutoincLastValue = NextInteger();
    } else if (AtWord(rwMINVALUE)) {
      field.AutoincMinValue = NextInteger();
    } else if (AtWord(rwMAXVALUE)) {
      field.AutoincMaxValue = NextInteger();
    } else if (AtWord(rwNOMINVALUE)) {
      field.AutoincMinValue = 0;
    } else if (AtWord(rwNOMAXVALUE)) {
      field.AutoincMaxValue = std::numeric_limits<int64_t>::max();
    } else if (AtWord(rwCYCLED)) {
      field.AutoincCycled = true;
    } else if (AtWord(rwNOCYCLED)) {
      field.AutoincCycled = false;
    } else if (*field.FieldType == aftAutoInc && AtName(kTypeKinds)) {
      const TVZAdvancedFieldType width =
          AutoincOfWidth(AdvancedTypeBySQLName(Utf16ToUtf8(Token.Text)));
      if (width == aftUnknown) {
        RaiseAtToken(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
      }
      field.FieldType = width;
    } else {
      RaiseAtToken(30294, "Unexpected token '%s' found at line %d, column %d");
    }
    if (!NextToken()) RaiseEnd(30290);
  }
  if (!NextToken()) RaiseEnd(30161);
}

int64_t TVZDDLTableManipulation::NextInteger() {
  if (!NextToken()) RaiseEnd(30290);
  return IntegerAtToken();
}

// Reads an optionally signed integer starting at the current token. The sign is joined to the
// digits before conversion, so -9223372036854775808 parses while anything past the int64 range
// raises 30291.
int64_t TVZDDLTableManipulation::IntegerAtToken() {
  bool negative = false;
  if (IsSign(Token)) {
    negative = Token.Text == u"-";
    if (!NextToken()) RaiseEnd(30290);
  }
  if (!AtKind(tktInt)) RaiseAtToken(30292, kIntegerExpected);
  const std::string digits = (negative ? "-" : "") + Utf16ToUtf8(Token.Text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) {
    RaiseAtToken(30291, kIntegerExpected);
  }
  return value;
}

// Advances to the bound and takes an optional sign: a whole number becomes an exact int64, and
// anything else, such as 1.5 or a quoted date, is kept as text with its sign. The bound's own
// token is left current.
TVZVariant TVZDDLTableManipulation::NextBound() {
  if (!NextToken()) RaiseEnd(30161);
  std::u16string sign;
  if (IsSign(Token)) {
    sign = Token.Text;
    if (!NextToken()) RaiseEnd(30161);
  }
  TVZVariant bound;
  if (AtKind(tktInt)) {
    // Whole numbers are kept exact; the table converts the bound to the column's type.
    const std::string digits = Utf16ToUtf8(sign + Token.Text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
      RaiseAtToken(30291, kIntegerExpected);
    }
    bound.SetAsInt64(value);
  } else {
    bound.SetAsWideString(sign + Token.Text);
  }
  return bound;
}

// Loops until ',' or ')' ends the column; each branch leaves its last token current for the shared
// NextToken at the bottom. Later options override earlier ones, so NOT NULL NULL leaves the column
// optional.
void TVZDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& field) {
  bool expressionDefaultSeen = false;
  while (!AtKind(tktComma) && !AtKind(tktRightParenthesis)) {
    if (AtKind(tktNone)) RaiseEnd(30161);
    if (!InTokenTypes(Token.TokenType, kOptionKinds)) {
      RaiseAtToken(30229, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    }
    if (AtWord(rwDEFAULT)) {
      // The default leaves the token after it current.
      ParseDefault(field, expressionDefaultSeen);
      continue;
    }
    if (AtWord(rwNOT)) {
      NextToken();
      if (!AtWord(rwNULL)) {
        RaiseAtToken(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
      }
      field.Required = true;
    } else if (AtWord(rwNULL)) {
      field.Required = false;
    } else if (AtWord(rwBLOBBLOCKSIZE)) {
      const int64_t size = NextInteger();
      // The block size must fit a non-negative int32, otherwise 30291.
      if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
        RaiseAtToken(30291, kIntegerExpected);
      }
      field.BlobBlockSize = static_cast<int32_t>(size);
    } else if (AtWord(rwBLOBCOMPRESSIONMODE)) {
      const int64_t mode = NextInteger();
      // Only modes 0 to 9 are accepted.
      if (mode < 0 || mode > 9) RaiseAtToken(30291, kIntegerExpected);
      field.BlobCompressionMode = static_cast<uint8_t>(mode);
    } else if (AtWord(rwBLOBCOMPRESSIONALGORITHM)) {
      if (!NextToken()) RaiseEnd(30161);
      // Any token is taken as the algorithm name.
      field.BlobCompressionAlgorithm = AlgorithmNamed(Token.Text);
    } else if (AtWord(rwMINVALUE)) {
      field.MinValue = NextBound();
    } else if (AtWord(rwMAXVALUE)) {
      field.MaxValue = NextBound();
    } else if (AtWord(rwNOMINVALUE)) {
      // Clearing a bound stores an empty variant, undoing an earlier MINVALUE.
      field.MinValue = TVZVariant();
    } else if (AtWord(rwNOMAXVALUE)) {
      field.MaxValue = TVZVariant();
    } else if (AtWord(rwPRIMARY)) {
      TToken next;
      // The lookahead consumes KEY only when present, so PRIMARY and PRIMARY KEY both make the
      // column its own one-column primary index.
      if (LLex->LookNextToken(next) && IsReservedWord(next, rwKEY)) NextToken();
      AddColumnIndex(field.FieldName, true, false);
    } else if (AtWord(rwUNIQUE)) {
      AddColumnIndex(field.FieldName, false, true);
    } else if (AtWord(rwINDEX)) {
      AddColumnIndex(field.FieldName, false, false);
    }
    // Any other word is passed over.
    NextToken();
  }
}

// Three forms: a date-time word, kept upper-cased as an ANSI string; a quoted string, kept as a
// double-quoted literal; or an expression evaluated now and kept as wide text. A quoted 'now' also
// counts as the date word, since that test comes first. Only the expression form counts toward the
// repeat check, so DEFAULT 'a' DEFAULT 'b' keeps 'b' while two expression defaults raise 30299.
void TVZDDLTableManipulation::ParseDefault(TSQLFieldDef& field, bool& expressionDefaultSeen) {
  if (!NextToken()) RaiseEnd(30161);
  if ((AtKind(tktString) || AtKind(tktReservedWord) || AtKind(tktQuotedString)) &&
      IsDateTimeDefaultWord(Token.Text)) {
    TVZVariant word;
    word.SetAsAnsiString(UnicodeToAnsi(AsciiUpperCase(Token.Text)));
    field.DefaultValue = std::move(word);
    NextToken();
    return;
  }
  if (AtKind(tktQuotedString)) {
    TVZVariant text;
    text.SetAsWideString(StringLiteral(Token.Text));
    field.DefaultValue = std::move(text);
    NextToken();
    return;
  }
  // A copy is taken before parsing moves on, so any failure or an empty expression is reported as
  // 30297 at the token where the default began.
  const TToken start = Token;
  TVZVariant value;
  bool parsed = false;
  try {
    std::unique_ptr<TVZExpression> expression = ParseValue();
    if (!expression->IsEmpty()) {
      value.Assign(expression->GetValue(true), true);
      parsed = true;
    }
  } catch (const std::exception&) {
  }
  if (!parsed) {
    throw EVZException(30297, "Error parsing parameter '%s' at line %d, column %d",
                       {EchoText(start.Text), start.LineNum, start.ColumnNum});
  }
  if (expressionDefaultSeen) {
    throw EVZException(30299, "default value for column '%s' declared twice",
                       {Utf16ToUtf8(field.FieldName)});
  }
  expressionDefaultSeen = true;
  TVZVariant text;
  // A null result stays an empty variant; otherwise the value is kept in its wide-string form.
  if (!value.IsNull()) text.SetAsWideString(value.GetAsWideString());
  field.DefaultValue = std::move(text);
}

// A column option adds an unnamed index over that column alone.
void TVZDDLTableManipulation::AddColumnIndex(const std::u16string& fieldName, bool primary,
                                             bool unique) {
  TVZIndex index;
  index.Primary = primary;
  index.Unique = unique;
  index.IndexFields.push_back({fieldName, false, false});
  Indexes.push_back(std::move(index));
}

// Accepts PRIMARY [KEY], UNIQUE INDEX or INDEX, an optional index name, then a parenthesized
// column list with per-column modifiers, and leaves the token after ')' current.
void TVZDDLTableManipulation::ParseTableConstraint() {
  TVZIndex index;
  if (AtWord(rwPRIMARY)) {
    index.Primary = true;
    NextToken();
    if (AtWord(rwKEY)) NextToken();
  } else {
    if (AtWord(rwUNIQUE)) {
      index.Unique = true;
      NextToken();
      // A non-keyword raises 30267 and a different keyword 30268, with the same message.
      if (!AtKind(tktReservedWord)) RaiseAtToken(30267, kIndexKeywordExpected);
      if (!AtWord(rwINDEX)) RaiseAtToken(30268, kIndexKeywordExpected);
    }
    NextToken();
  }
  if (!AtKind(tktLeftParenthesis)) {
    if (!AtName(kDefinitionKinds)) {
      RaiseAtToken(30269, "index name expected, but '%s' found at line %d, column %d");
    }
    index.IndexName = Token.Text;
    NextToken();
  }
  if (!AtKind(tktLeftParenthesis)) {
    RaiseAtToken(30273, "'(' symbol expected, but '%s' found at line %d, column %d");
  }
  do {
    NextNameToken(kDefinitionKinds, 30274, kFieldNameExpected);
    // ParseIndexColumn leaves the token after the column's modifiers current, so the loop can test
    // for ','.
    index.IndexFields.push_back(ParseIndexColumn(30333));
  } while (AtKind(tktComma));
  if (!AtKind(tktRightParenthesis)) {
    RaiseAtToken(30276, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  }
  NextToken();
  Indexes.push_back(std::move(index));
}

}  // namespace vz
