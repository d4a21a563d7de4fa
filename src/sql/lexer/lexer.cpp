/*
 * Holds the statements and tokens that the tokenizer builds, and moves a two-level cursor through
 * them: FCurrentCommandNo picks the statement, and each statement keeps its own CurrentTokenNo.
 * The cursor may be moved past either end, so every read checks both indexes first and answers
 * false with a token of kind tktNone rather than throwing; only CurrentCommand throws. Parameter
 * tokens point at values held in FParamValues, and the same index finds each value's source.
 */
#include "sql/lexer/lexer.h"

#include <cstdint>
#include <stdexcept>

#include "platform/code_page.h"
#include "sql/lexer/sql_params.h"
#include "sql/lexer/tokenizer.h"

namespace vz {

// The tokenizer runs during construction, so a lexer that exists already has its statements and
// bound parameters.
TVZLexer::TVZLexer(std::u16string sqlScript, const TVZSQLParams* sqlParams, bool noParams)
    : FSQL(std::move(sqlScript)), FSQLParams(sqlParams), FNoParams(noParams) {
  TVZTokenizer(*this).Run();
}

TVZLexer::~TVZLexer() = default;

TSQLCommand& TVZLexer::CurrentCommand() {
  if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands())
    throw std::logic_error("No current SQL command");
  return Commands[static_cast<size_t>(FCurrentCommandNo)];
}

// Matches by pointer identity, checking each value in turn: a copy of a token keeps its ParamValue
// pointer and so finds the same source, while a token with no bound value gets the default Index
// -1.
TVZLexer::TParamSource TVZLexer::ParamSourceOf(const TToken& token) const {
  for (size_t i = 0; i < FParamValues.size(); ++i) {
    if (FParamValues[i].get() == token.ParamValue) return FParamSources[i];
  }
  return {};
}

// Stops counting at NumCommands, so calls after the end keep answering false; with 2 statements,
// starting from -1, the calls give 0 true, 1 true, 2 false, then 2 false again.
bool TVZLexer::GetNextCommand() {
  if (FCurrentCommandNo < NumCommands()) FCurrentCommandNo++;
  return FCurrentCommandNo < NumCommands();
}

namespace {

bool TokenAt(const std::vector<TSQLCommand>& commands, int32_t commandNo, int64_t tokenNo,
             TToken& token) {
  if (commandNo >= 0 && commandNo < static_cast<int32_t>(commands.size())) {
    const TSQLCommand& command = commands[static_cast<size_t>(commandNo)];
    if (tokenNo >= 0 && tokenNo < command.NumTokens()) {
      token = command.Tokens[static_cast<size_t>(tokenNo)];
      return true;
    }
  }
  token.TokenType = TTokenType::tktNone;
  return false;
}

}  // namespace

bool TVZLexer::GetCurrentToken(TToken& token) const {
  return TokenAt(Commands, FCurrentCommandNo, GetCurrentTokenNo(), token);
}

bool TVZLexer::LookNextToken(TToken& token) const {
  // The sum is taken in 64 bits, so a cursor at INT32_MAX looks at INT32_MAX + 1, which is out of
  // range, instead of wrapping to a negative index.
  if (TokenAt(Commands, FCurrentCommandNo, int64_t{GetCurrentTokenNo()} + 1, token)) return true;
  token.Text.clear();
  return false;
}

bool TVZLexer::GetNextToken(TToken& token) {
  const bool found = LookNextToken(token);
  // The step is taken even when nothing was found, so a loop over GetNextToken always advances and
  // ends.
  SkipToken();
  return found;
}

const TToken& TVZLexer::CurrentToken() const {
  static const TToken kNone;
  if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return kNone;
  const TSQLCommand& command = Commands[static_cast<size_t>(FCurrentCommandNo)];
  if (command.CurrentTokenNo < 0 || command.CurrentTokenNo >= command.NumTokens()) return kNone;
  return command.Tokens[static_cast<size_t>(command.CurrentTokenNo)];
}

void TVZLexer::SkipToken() {
  if (FCurrentCommandNo >= 0 && FCurrentCommandNo < NumCommands()) {
    int32_t& tokenNo = Commands[static_cast<size_t>(FCurrentCommandNo)].CurrentTokenNo;
    if (tokenNo < INT32_MAX) tokenNo++;  // may pass the end, never wrap
  }
}

bool TVZLexer::GetNextSpecifiedToken(TToken& token, TTokenTypes tokenTypes) {
  while (GetNextToken(token)) {
    if (InTokenTypes(token.TokenType, tokenTypes)) return true;
  }
  return false;
}

int32_t TVZLexer::GetCurrentTokenNo() const {
  if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return 0;
  return Commands[static_cast<size_t>(FCurrentCommandNo)].CurrentTokenNo;
}

bool TVZLexer::SetCurrentTokenNo(int32_t tokenNo, TToken& token) {
  SetCurrentTokenNo(tokenNo);
  return GetCurrentToken(token);
}

bool TVZLexer::SetCurrentTokenNo(int32_t tokenNo) {
  if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) return false;
  TSQLCommand& command = CurrentCommand();
  // The cursor is stored even when it is out of range; setting -1 answers false, but the next
  // GetNextToken then reads token 0.
  command.CurrentTokenNo = tokenNo;
  return tokenNo >= 0 && tokenNo < command.NumTokens();
}

void TVZLexer::AddCommand() {
  Commands.emplace_back();
  FCurrentCommandNo = NumCommands() - 1;
}

void TVZLexer::AddToken(const TToken& token) {
  // A token added with no current statement starts one, so a list built by program needs no
  // explicit AddCommand first.
  if (FCurrentCommandNo < 0 || FCurrentCommandNo >= NumCommands()) AddCommand();
  TSQLCommand& command = CurrentCommand();
  command.Tokens.push_back(token);
  command.CurrentTokenNo = command.NumTokens() - 1;
}

// The generate flag is ignored, and statements are numbered from 1.
std::string TVZLexer::Test(bool /*generate*/, bool showDetails) const {
  std::string dump = "Number of commands: " + std::to_string(NumCommands());
  for (size_t i = 0; i < Commands.size(); ++i) {
    dump += "\r\nCommand #" + std::to_string(i + 1) + ":\r\n";
    for (const TToken& token : Commands[i].Tokens) {
      dump += Utf16ToUtf8(token.Text) + "\r\n";
      if (!showDetails) continue;
      dump += std::string("Type = ") + TokenTypeName(token.TokenType) + "\r\n";
      const std::string_view word = ReservedWordText(token.ReservedWord);
      dump += "ReservedWord = " + (word.empty() ? std::string("None") : std::string(word)) + "\r\n";
      dump += "Line = " + std::to_string(token.LineNum) + "\r\n";
      dump += "Column = " + std::to_string(token.ColumnNum) + "\r\n\r\n";
    }
  }
  return dump;
}

}  // namespace vz
