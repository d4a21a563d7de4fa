// Cuts the text the SQL shell reads into statements. A statement ends at a ";" that the
// engine's lexer would also take as the end of a command: not inside a quoted string
// ('...', "..."), a bracketed name ([...]), a backquoted name (`...`), a quoted parameter
// name (:'...', :"...", :[...]) or a comment (-- to the end of the line, /* ... */). A
// doubled closing character stands for itself; a backslash in a backquoted name escapes
// nothing as far as the end of the name goes (the lexer drops it and still closes the name
// at the next backquote). As in the lexer, a quote character only opens a quoted item where
// a token starts: inside a word (it's) it is an ordinary character.
//
// Text arrives in pieces (lines typed or read); a statement may span any number of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vz {

class TVzdbStatementSplitter {
 public:
  // Adds text; statements completed by it are then taken with NextStatement.
  void Feed(std::string_view text);
  // The next complete statement, without its ";" and without the blanks and comments
  // before it. Statements holding nothing but blanks and comments are passed over.
  std::optional<std::string> NextStatement();
  // The input has ended: what is left (an unfinished statement, an open string or comment
  // included) becomes the last statement when it holds anything but blanks and comments.
  std::optional<std::string> Finish();

  // True when text of an unfinished statement is waiting for its ";" (blanks and
  // finished comments alone do not count; an open comment or string does).
  bool HasPendingText() const;
  // Where the statement last taken starts in the text fed so far: line (1-based, counted by
  // LF) and column (1-based, in characters).
  size_t StatementLine() const { return FStatementLine; }
  size_t StatementColumn() const { return FStatementColumn; }
  // The bytes kept for the statement not yet complete (0 while none has started).
  size_t PendingBytes() const { return FStart == std::string::npos ? 0 : FBuffer.size() - FStart; }
  // Forgets everything not yet taken; lines are counted from 1 again.
  void Clear();

 private:
  enum class TState {
    sNormal,
    sQuoted,        // until FClosing, doubled FClosing stands for itself
    sLineComment,   // until LF
    sBlockComment,  // until */
  };
  // What the token in progress is, as far as where it can end matters.
  enum class TToken { tNone, tWord, tNumber, tDot };

  // Walks the buffer from FScanPos; stops at a complete statement or where a decision
  // needs a character that has not arrived yet (unless the input has ended).
  void Scan(bool atEnd);
  // Consumes one step at FScanPos; false when it needs more text first.
  bool Step(bool atEnd);
  bool StartsNewToken(char ch) const;
  void StartToken(char ch);
  std::string TakeStatement(size_t end, size_t resumeAt);
  // Counts the lines and the characters of the last line up to `pos` (never backwards).
  void CountTo(size_t pos);

  std::string FBuffer;
  size_t FScanPos = 0;
  // Where the statement being read starts (its first character that is no blank and not
  // part of a comment); npos while none has started.
  size_t FStart = std::string::npos;
  TState FState = TState::sNormal;
  TToken FToken = TToken::tNone;
  char FClosing = 0;
  char FPrevChar = ' ';
  std::optional<std::string> FReady;
  // Lines before FCountedPos (LFs seen), and characters since the last LF.
  size_t FCountedPos = 0;
  size_t FCountedLines = 0;
  size_t FCountedColumn = 0;
  size_t FStatementLine = 1;
  size_t FStatementColumn = 1;
};

}  // namespace vz
