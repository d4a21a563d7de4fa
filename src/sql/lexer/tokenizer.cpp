/*
 * Turns the lexer's script into statements of tokens in one forward scan. Run looks at each
 * character and either ends the statement on ';', skips a comment or whitespace, extends the open
 * token, or finishes it and starts another. StartToken settles single-character tokens at once and
 * hands quotes to ReadQuoted, while FinishToken later turns words into floats, parameters or
 * keywords. The position, the open-token and open-string flags and the parenthesis depth are
 * shared by these calls, and EndCommand checks depth and strings as each statement closes.
 */
#include "sql/lexer/tokenizer.h"

#include "platform/code_page.h"
#include "sql/lexer/sql_params.h"
#include "storage/exception.h"

namespace vz {
namespace {

bool IsWhitespace(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n'; }
bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }
bool IsExponent(char16_t ch) { return ch == u'E' || ch == u'e'; }

// Characters that always start a new token, even right after a word: "a=b" gives three tokens.
bool IsDelimiter(char16_t ch) {
  switch (ch) {
    case u'>':
    case u'<':
    case u'=':
    case u'(':
    case u')':
    case u',':
    case u'/':
    case u'*':
    case u':':
    case u'?':
    case u'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

TVZTokenizer::TVZTokenizer(TVZLexer& lexer) : FLexer(lexer), FText(lexer.FSQL) {}

bool TVZTokenizer::IsNumber(TTokenType kind) {
  return kind == TTokenType::tktInt || kind == TTokenType::tktFloat;
}

TToken& TVZTokenizer::Current() { return FLexer.Commands.back().Tokens.back(); }

void TVZTokenizer::Run() {
  while (FPos < FText.size()) {
    const char16_t ch = FText[FPos];
    // ';' ends the statement even in mid-token; ";;" adds no empty statement because none is open.
    if (ch == u';') {
      EndCommand();
      Advance();
    } else if (ch == u'-' && At(FPos + 1) == u'-') {
      // A comment separates tokens like whitespace does.
      FinishToken();
      SkipLineComment();
    } else if (ch == u'/' && At(FPos + 1) == u'*') {
      FinishToken();
      SkipBlockComment();
    } else if (IsWhitespace(ch)) {
      FinishToken();
      Advance();
    } else if (FInToken && !StartsNewToken(ch)) {
      ContinueToken(ch);
      Advance();
    } else {
      FinishToken();
      StartToken(ch);
    }
  }
  EndCommand();
}

// '\r' moves neither line nor column, so "\r\n" counts as one line break; FPrevChar feeds the
// exponent test in StartsNewToken.
void TVZTokenizer::Advance() {
  const char16_t ch = FText[FPos++];
  if (ch == u'\n') {
    FAt.Line++;
    FAt.Column = 1;
  } else if (ch != u'\r') {
    FAt.Column++;
  }
  FPrevChar = ch;
}

void TVZTokenizer::SkipLineComment() {
  // The line is counted before scanning, even when the comment ends the script without a newline;
  // skipped characters need no column counting since the line ends anyway.
  FAt.Line++;
  FAt.Column = 1;
  while (FPos < FText.size() && FText[FPos] != u'\n') FPos++;
  if (FPos < FText.size()) FPos++;
  FPrevChar = u'\n';
}

void TVZTokenizer::SkipBlockComment() {
  Advance();
  Advance();
  while (FPos < FText.size()) {
    if (FText[FPos] == u'*' && At(FPos + 1) == u'/') {
      Advance();
      Advance();
      return;
    }
    Advance();
  }
}

// Decided by the open token's kind: '.' ends a word but continues a number ("1.5"); after a lone
// dot only a digit continues, giving ".5"; '+' or '-' ends a word, and ends a number unless the
// previous character was an exponent mark, so "1e-5" stays one token while "1-5" splits into
// three.
bool TVZTokenizer::StartsNewToken(char16_t ch) const {
  if (IsDelimiter(ch)) return true;
  const TTokenType kind = FLexer.Commands.back().Tokens.back().TokenType;
  if (ch == u'.') return !IsNumber(kind);
  if (kind == TTokenType::tktDot) return !IsDigit(ch);
  if (ch == u'+' || ch == u'-') {
    if (kind == TTokenType::tktString) return true;
    if (IsNumber(kind)) return !IsExponent(FPrevChar);
  }
  return false;
}

void TVZTokenizer::StartToken(char16_t ch) {
  // A statement begins at its first token, so blank or comment-only stretches between semicolons
  // add nothing.
  if (!FCommandOpen) {
    FLexer.Commands.emplace_back();
    FCommandOpen = true;
    FDepth = 0;
  }
  TToken token;
  token.TokenType = TTokenType::tktString;
  token.Text.assign(1, ch);
  token.LineNum = FAt.Line;
  token.ColumnNum = FAt.Column;
  FLexer.Commands.back().Tokens.push_back(std::move(token));
  FInToken = true;

  const char16_t next = At(FPos + 1);
  switch (ch) {
    case u'\'':
    case u'"':
      Current().TokenType = TTokenType::tktQuotedString;
      return ReadQuoted(ch, false);
    case u'[':
      Current().TokenType = TTokenType::tktBracketedString;
      return ReadQuoted(u']', false);
    case u'`':
      return ReadQuoted(u'`', true);
    case u':':
      // For ":'x'", ":\"x\"" or ":[x]" the colon is consumed and the quoted text read; ReadQuoted
      // keeps the ':' so FinishToken binds a parameter with a quoted name.
      if (next == u'\'' || next == u'"' || next == u'[') {
        Advance();
        return ReadQuoted(next == u'[' ? u']' : next, false);
      }
      Advance();
      return;
    case u'(':
      Current().TokenType = TTokenType::tktLeftParenthesis;
      FDepth++;
      FLastOpenParenthesis = FAt;
      break;
    case u')':
      Current().TokenType = TTokenType::tktRightParenthesis;
      // Depth may go negative here; EndCommand reports it at the last ')' seen.
      FDepth--;
      FLastCloseParenthesis = FAt;
      break;
    case u',':
      Current().TokenType = TTokenType::tktComma;
      break;
    case u'.':
      Current().TokenType = TTokenType::tktDot;
      Advance();
      return;
    case u'-':
    case u'+':
    case u'*':
    case u'/':
    case u'=':
      break;
    case u'|':
    case u'<':
    case u'>':
      if ((ch == u'|' && next == u'|') || (ch == u'<' && (next == u'=' || next == u'>')) ||
          (ch == u'>' && next == u'=')) {
        Current().Text.push_back(next);
        Advance();
      }
      break;
    default:
      // Any other character opens a word, or a tktInt when it is a digit; the token stays open for
      // what follows.
      if (IsDigit(ch)) Current().TokenType = TTokenType::tktInt;
      Advance();
      return;
  }
  // Single-character items and operators end where they start.
  Advance();
  FinishToken();
}

// Reads up to the closing character, where a doubled closer stands for one: 'it''s' gives it's.
// Reaching the end of the script leaves FStringOpen set, which EndCommand reports.
void TVZTokenizer::ReadQuoted(char16_t closing, bool backquoted) {
  FStringStart = {Current().LineNum, Current().ColumnNum};
  FStringOpen = true;
  FBackquoted = backquoted;
  TToken& token = Current();
  if (token.Text != u":") token.Text.clear();
  Advance();
  while (FPos < FText.size()) {
    if (backquoted && FText[FPos] == u'\\') {
      // The backslash is dropped; what follows it still closes or doubles as usual.
      Advance();
      if (FPos >= FText.size()) break;
    }
    if (FText[FPos] == closing) {
      Advance();
      if (At(FPos) != closing) {
        FStringOpen = false;
        break;
      }
    }
    token.Text.push_back(FText[FPos]);
    Advance();
  }
  FinishToken();
}

void TVZTokenizer::ContinueToken(char16_t ch) {
  TToken& token = Current();
  // Inside a number only digits, '.', an exponent mark, '+' and '-' may follow; "12x" raises
  // 30062, echoing a whole surrogate pair when one follows.
  if (IsNumber(token.TokenType) && !IsDigit(ch) && ch != u'.' && !IsExponent(ch) && ch != u'+' &&
      ch != u'-') {
    std::u16string symbol(1, ch);
    if (ch >= 0xD800 && ch <= 0xDBFF && At(FPos + 1) >= 0xDC00 && At(FPos + 1) <= 0xDFFF)
      symbol.push_back(At(FPos + 1));
    throw EVZException(30062, "Invalid numeric symbol '%s' at line %d, column %d",
                       {EchoText(symbol), FAt.Line, FAt.Column});
  }
  if (token.TokenType == TTokenType::tktDot) token.TokenType = TTokenType::tktInt;
  token.Text.push_back(ch);
}

void TVZTokenizer::FinishToken() {
  if (!FInToken) return;
  FInToken = false;
  const bool backquoted = FBackquoted;
  FBackquoted = false;
  TToken& token = Current();
  // Numbers are read as tktInt and become tktFloat once their text holds '.', 'e' or 'E': "1e3" is
  // a float.
  if (token.TokenType == TTokenType::tktInt &&
      token.Text.find_first_of(u".eE") != std::u16string::npos) {
    token.TokenType = TTokenType::tktFloat;
    return;
  }
  if (token.TokenType != TTokenType::tktString) return;
  // An unterminated quoted name is reported as such when the statement ends.
  if (!FLexer.FNoParams && !backquoted && !FStringOpen &&
      (token.Text[0] == u':' || token.Text[0] == u'?')) {
    return BindParameter(token);
  }
  if (backquoted) return;  // a quoted name is never a keyword
  token.ReservedWord = FindReservedWord(token.Text);
  if (token.ReservedWord != TReservedWord::rwNone) token.TokenType = TTokenType::tktReservedWord;
}

// A named parameter is looked up by the text after ':'; each '?' takes the next position, counted
// over the whole script, so the third '?' becomes Param3 and reads item 2. The value is copied
// into a variant the lexer owns, and FParamSources grows in step with FParamValues.
void TVZTokenizer::BindParameter(TToken& token) {
  const TVZSQLParams* params = FLexer.FSQLParams;
  TVZLexer::TParamSource source;
  source.Named = token.Text[0] == u':';
  if (source.Named) {
    token.Text.erase(0, 1);
    if (params != nullptr) source.Index = params->IndexOfName(token.Text);
  } else {
    const int32_t number = ++FQuestionMarks;
    token.Text = u"Param" + Utf8ToUtf16(std::to_string(number));
    // A "?" past the end of the list is reported like a missing name.
    if (params != nullptr && number <= params->Count()) source.Index = number - 1;
  }
  if (source.Index < 0) {
    throw EVZException(30358, "Value for parameter '%s' not found", {EchoText(token.Text)});
  }
  auto value = std::make_unique<TVZVariant>();
  value->Assign(params->GetValue(source.Index), true);
  // ParamValue points at the heap variant, so it stays valid as FParamValues grows.
  token.ParamValue = value.get();
  token.TokenType = TTokenType::tktParameter;
  FLexer.FParamValues.push_back(std::move(value));
  FLexer.FParamSources.push_back(source);
}

// Checks run only for a statement that had tokens, and only the net depth is compared, in the
// order unclosed '(', stray ')', then open string.
void TVZTokenizer::EndCommand() {
  FinishToken();
  if (!FCommandOpen) return;
  FCommandOpen = false;
  if (FDepth > 0) {
    throw EVZException(30059, "Missing symbol ')' at line %d, column %d",
                       {FLastOpenParenthesis.Line, FLastOpenParenthesis.Column});
  }
  if (FDepth < 0) {
    throw EVZException(30060, "Unexpected symbol ')' found at line %d, column %d",
                       {FLastCloseParenthesis.Line, FLastCloseParenthesis.Column});
  }
  if (FStringOpen) {
    throw EVZException(30061, "Unterminated string at line %d, column %d",
                       {FStringStart.Line, FStringStart.Column});
  }
}

}  // namespace vz
