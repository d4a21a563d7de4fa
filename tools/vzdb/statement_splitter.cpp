/*
 * Splits SQL text into statements as it arrives. Feed appends to one buffer, and NextStatement or
 * Finish run Scan, which calls Step one character at a time. Step keeps a state (normal, quoted,
 * line comment, block comment) and the kind of token in progress, so a quote only opens a string
 * where a token starts. A completed statement is parked in FReady until it is taken. Line and
 * column counting runs lazily through CountTo, and Feed drops consumed text once it grows large.
 */
#include "statement_splitter.h"

#include <utility>

namespace vz {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Characters that end a word or number and start a token of their own.
bool IsDelimiter(char ch) {
  switch (ch) {
    case '>':
    case '<':
    case '=':
    case '(':
    case ')':
    case ',':
    case '/':
    case '*':
    case ':':
    case '?':
    case '|':
      return true;
    default:
      return false;
  }
}

// Taken text is dropped from the buffer once it is this large and at least half of it.
constexpr size_t kCompactAt = 4096;

}  // namespace

void TVzdbStatementSplitter::Feed(std::string_view text) {
  // Compaction happens only while no statement is under way, so no kept text is lost; counting up
  // to FScanPos before the erase keeps line and column numbers right. Example: with 5000 bytes
  // scanned of 8000 buffered, 5000 >= 4096 and 10000 >= 8000, so the first 5000 bytes go.
  if (FScanPos >= kCompactAt && FScanPos * 2 >= FBuffer.size() && FStart == std::string::npos) {
    CountTo(FScanPos);
    FBuffer.erase(0, FScanPos);
    FCountedPos -= FScanPos;
    FScanPos = 0;
  }
  FBuffer.append(text);
}

std::optional<std::string> TVzdbStatementSplitter::NextStatement() {
  Scan(false);
  return std::exchange(FReady, std::nullopt);
}

std::optional<std::string> TVzdbStatementSplitter::Finish() {
  Scan(true);
  // A statement completed by the final scan comes first; the rest of the buffer stays, so a
  // further Finish yields what follows it.
  if (FReady) return std::exchange(FReady, std::nullopt);
  std::optional<std::string> last;
  if (FStart != std::string::npos) last = TakeStatement(FBuffer.size(), FBuffer.size());
  Clear();
  return last;
}

bool TVzdbStatementSplitter::HasPendingText() const {
  return FStart != std::string::npos || FState == TState::sBlockComment;
}

void TVzdbStatementSplitter::CountTo(size_t pos) {
  for (; FCountedPos < pos; ++FCountedPos) {
    const char ch = FBuffer[FCountedPos];
    if (ch == '\n') {
      FCountedLines++;
      FCountedColumn = 0;
    } else if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
      FCountedColumn++;
    }
  }
}

void TVzdbStatementSplitter::Clear() {
  FCountedPos = 0;
  FCountedLines = 0;
  FCountedColumn = 0;
  FBuffer.clear();
  FScanPos = 0;
  FStart = std::string::npos;
  FState = TState::sNormal;
  FToken = TToken::tNone;
  FPrevChar = ' ';
  FReady.reset();
}

void TVzdbStatementSplitter::Scan(bool atEnd) {
  while (!FReady && FScanPos < FBuffer.size() && Step(atEnd)) {
  }
}

std::string TVzdbStatementSplitter::TakeStatement(size_t end, size_t resumeAt) {
  while (end > FStart && IsBlank(FBuffer[end - 1])) end--;
  std::string statement = FBuffer.substr(FStart, end - FStart);
  CountTo(FStart);
  FStatementLine = FCountedLines + 1;
  FStatementColumn = FCountedColumn + 1;
  FStart = std::string::npos;
  FScanPos = resumeAt;
  FToken = TToken::tNone;
  FPrevChar = ' ';
  return statement;
}

bool TVzdbStatementSplitter::Step(bool atEnd) {
  const size_t pos = FScanPos;
  const char ch = FBuffer[pos];
  const bool hasNext = pos + 1 < FBuffer.size();
  // A decision that depends on the next character waits for it while more may come.
  const bool mustWait = !hasNext && !atEnd;
  const char next = hasNext ? FBuffer[pos + 1] : '\0';

  switch (FState) {
    case TState::sQuoted:
      if (ch == FClosing) {
        // In 'it''s', the character after a quote decides between a literal quote and the end of
        // the string, so a quote at the very end of the fed text waits for more.
        if (mustWait) return false;
        if (next == FClosing) {
          FScanPos += 2;
        } else {
          FState = TState::sNormal;
          FToken = TToken::tNone;
          FPrevChar = ch;
          FScanPos++;
        }
      } else {
        FScanPos++;
      }
      return true;
    case TState::sLineComment:
      if (ch == '\n') FState = TState::sNormal;
      FScanPos++;
      return true;
    case TState::sBlockComment:
      if (ch == '*') {
        if (mustWait) return false;
        if (next == '/') {
          FState = TState::sNormal;
          FScanPos += 2;
          return true;
        }
      }
      FScanPos++;
      return true;
    case TState::sNormal:
      break;
  }

  if (ch == ';') {
    // A ; with nothing before it, as in ;;, ends no statement and is passed over.
    if (FStart != std::string::npos) {
      FReady = TakeStatement(pos, pos + 1);
    } else {
      FScanPos++;
      FToken = TToken::tNone;
    }
    return true;
  }
  if ((ch == '-' || ch == '/') && mustWait) return false;
  if ((ch == '-' && next == '-') || (ch == '/' && next == '*')) {
    // A comment ends the token in progress, as a blank does.
    FState = ch == '-' ? TState::sLineComment : TState::sBlockComment;
    FToken = TToken::tNone;
    FScanPos += 2;
    return true;
  }
  if (IsBlank(ch)) {
    FToken = TToken::tNone;
    FPrevChar = ch;
    FScanPos++;
    return true;
  }
  // Inside a token, characters that do not start a new one belong to it. This keeps the quote in
  // it's an ordinary character and turns .5 from a dot into a number.
  if (FToken != TToken::tNone && !StartsNewToken(ch)) {
    if (FToken == TToken::tDot) FToken = TToken::tNumber;
    FPrevChar = ch;
    FScanPos++;
    return true;
  }
  if (ch == ':' && mustWait) return false;
  // FStart is set here and never for blanks, comments or a stray ;, so those never start a
  // statement.
  if (FStart == std::string::npos) FStart = pos;
  StartToken(ch);
  return true;
}

bool TVzdbStatementSplitter::StartsNewToken(char ch) const {
  if (IsDelimiter(ch)) return true;
  // A dot continues only a number, as in 1.5. In a.b the dot starts a new token, and b then starts
  // another, since b is no digit.
  if (ch == '.') return FToken != TToken::tNumber;
  if (FToken == TToken::tDot) return !IsDigit(ch);
  if (ch == '+' || ch == '-') {
    if (FToken == TToken::tWord) return true;
    // A sign continues a number only right after an exponent letter: 1e-5 is one token, while 1-5
    // is three.
    return FPrevChar != 'E' && FPrevChar != 'e';
  }
  return false;
}

void TVzdbStatementSplitter::StartToken(char ch) {
  const size_t pos = FScanPos;
  const char next = pos + 1 < FBuffer.size() ? FBuffer[pos + 1] : '\0';
  FPrevChar = ch;
  FScanPos++;
  FToken = TToken::tNone;
  switch (ch) {
    case '\'':
    case '"':
      FState = TState::sQuoted;
      FClosing = ch;
      return;
    case '[':
      FState = TState::sQuoted;
      FClosing = ']';
      return;
    case '`':
      FState = TState::sQuoted;
      FClosing = '`';
      return;
    case ':':
      if (next == '\'' || next == '"' || next == '[') {
        FState = TState::sQuoted;
        FClosing = next == '[' ? ']' : next;
        FScanPos++;
        return;
      }
      FToken = TToken::tWord;
      return;
    case '(':
    case ')':
    case ',':
    case '-':
    case '+':
    case '*':
    case '/':
    case '=':
    case '|':
    case '<':
    case '>':
      return;
    case '.':
      FToken = TToken::tDot;
      return;
    default:
      FToken = IsDigit(ch) ? TToken::tNumber : TToken::tWord;
      return;
  }
}

}  // namespace vz
