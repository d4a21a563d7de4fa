/*
 * Runs the SQL shell over lines of input, sending each line either to a dot command or to a
 * statement splitter whose complete statements go to the executor. Rows and messages go to Out(),
 * which is the screen or a file chosen by .output or .once. An error is written through Fail,
 * which flushes the rows first and marks the shell as failed. Settings and parameters are kept
 * here, and the parameters are copied to the executor after each change. .read runs a file through
 * the same RunLines with its own splitter, nested at most kMaxReadDepth deep.
 */
#include "sql_shell.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "csv_import.h"
#include "error_text.h"
#include "shell_parameters.h"
#include "storage/exception.h"
#include "storage/interrupt.h"

namespace vz {

namespace {

// A file that reads itself, directly or not, stops here instead of exhausting the stack.
constexpr int kMaxReadDepth = 16;

// The engine's "Not implemented yet": a statement of the dialect it does not run yet.
constexpr int32_t kNotImplemented = 30500;

constexpr const char* kHelp =
    ".changes [on|off]      the number of rows each statement changed\n"
    ".dump [TABLE]          SQL text that makes every table, or one, again: CREATE TABLE,\n"
    "                       CREATE INDEX and INSERT statements\n"
    ".exit                  leave the shell\n"
    ".headers [on|off]      column names before the rows\n"
    ".help                  this text\n"
    ".import [--csv] [--skip N] FILE TABLE\n"
    "                       the rows of the CSV file FILE into TABLE, after skipping N lines;\n"
    "                       a new TABLE takes its column names from the first line, every\n"
    "                       column WIDEMEMO; one transaction: a bad line changes nothing\n"
    ".indexes [TABLE]       the indexes, as table.index, or those of one table\n"
    ".mode [MODE]           how rows are written: tabs, list, csv, box, table, markdown,\n"
    "                       line, json\n"
    ".nullvalue [TEXT]      the text written for NULL\n"
    ".once FILE             the next statement's or command's output into FILE\n"
    ".output [FILE]         output into FILE from now on; without FILE, to the screen\n"
    ".parameter set NAME VALUE  :NAME takes VALUE ('text', a number, NULL, TRUE, FALSE)\n"
    ".parameter unset NAME | list | clear\n"
    ".quit                  leave the shell\n"
    ".read FILE             run the statements and commands of FILE\n"
    ".schema [TABLE]        CREATE statements of every table, or of one\n"
    ".separator [TEXT]      the text between values\n"
    ".show                  the current settings\n"
    ".tables                the names of the tables\n"
    ".timer [on|off]        the time each statement takes\n"
    "A setting's command without an argument shows the setting; a command may be\n"
    "shortened to any start of its name no other command shares (.q, .hea).\n";

// Carriage return counts as blank so that a line ending in "\r\n" (ReadLine splits on '\n' only)
// still trims to its command.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips blanks from both ends, so " .tables\r" gives ".tables"; an all-blank line gives "".
std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) begin++;
  while (end > begin && IsBlank(text[end - 1])) end--;
  return text.substr(begin, end - begin);
}

// The dot commands; a command may be named by any start of its name that no other shares.
constexpr const char* kDotCommands[] = {"changes",   "dump",      "exit",   "headers",   "help",
                                        "import",    "indexes",   "mode",   "nullvalue", "once",
                                        "output",    "parameter", "quit",   "read",      "schema",
                                        "separator", "show",      "tables", "timer"};

// An exact name wins even when it starts another name. Otherwise every command the typed text
// begins is returned: "q" gives {quit}, while "s" gives {schema, separator, show} and so is
// ambiguous. An empty name (a lone ".") matches nothing.
std::vector<std::string> DotCommandsStartingWith(const std::string& typed) {
  std::vector<std::string> matches;
  if (typed.empty()) return matches;
  for (const char* command : kDotCommands) {
    if (typed == command) return {command};
    if (std::string_view(command).starts_with(typed)) matches.push_back(command);
  }
  return matches;
}

// The text of `line` after its first `count` words (see DotCommandWords), quotes kept.
std::string RestAfterWords(const std::string& line, size_t count) {
  // Steps over words exactly as DotCommandWords splits them, so that the returned rest is the raw
  // text, with its quotes and inner blanks. For ".parameter set x 'a b'" and count 3 it gives "'a
  // b'".
  size_t i = 0;
  for (size_t word = 0; word < count; ++word) {
    while (i < line.size() && IsBlank(line[i])) i++;
    if (i < line.size() && (line[i] == '\'' || line[i] == '"')) {
      const char quote = line[i++];
      while (i < line.size()) {
        if (line[i++] != quote) continue;
        // A doubled quote inside quotes is part of the word; a single one closes it.
        if (i < line.size() && line[i] == quote) {
          i++;
          continue;
        }
        break;
      }
    } else {
      while (i < line.size() && !IsBlank(line[i])) i++;
    }
  }
  return Trimmed(line.substr(std::min(i, line.size())));
}

// A setting's text with control characters shown as escapes.
std::string EscapedSetting(const std::string& text) {
  // Used for the separator in SettingLine, so a tab separator shows as "\t" rather than as a blank
  // gap.
  std::string shown;
  for (const char c : text) {
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Only the exact lowercase words count; anything else gives no value, and the command then falls
// through to the invalid-arguments error.
std::optional<bool> OnOff(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

}  // namespace

// The prompt is ignored here. Reads in 64 KiB pieces up to the next '\n', which is consumed. Once
// the line has grown past FMaxLineBytes it stops and returns the cut text, leaving the rest in the
// stream; RunLines then rejects it as too long. A last line without '\n' is still returned.
// Nothing is returned only when no byte was read before the end.
std::optional<std::string> TVzdbStreamLineSource::ReadLine(const std::string&) {
  std::string line;
  bool read = false;
  char chunk[64 * 1024];
  while (line.size() <= FMaxLineBytes) {
    FIn.get(chunk, sizeof chunk, '\n');
    line.append(chunk, static_cast<size_t>(FIn.gcount()));
    read = read || FIn.gcount() > 0;
    if (FIn.eof() || FIn.bad()) break;
    // Without clear() the failbit would make peek() fail, and an empty line would be mistaken for
    // the end.
    FIn.clear();  // get() fails when the line break comes first
    if (FIn.peek() == '\n') {
      FIn.get();
      return line;
    }
  }
  if (!read) return std::nullopt;
  return line;
}

// Splits on blanks. A word in single or double quotes loses its quotes, with a doubled quote
// standing for one: ".separator "a""b"" gives [".separator", "a"b"]. '' gives an empty word, and
// an unclosed quote takes the rest of the line.
std::vector<std::string> DotCommandWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (IsBlank(line[i])) {
      i++;
      continue;
    }
    std::string word;
    if (line[i] == '\'' || line[i] == '"') {
      const char quote = line[i++];
      while (i < line.size()) {
        if (line[i] == quote) {
          if (i + 1 < line.size() && line[i + 1] == quote) {
            word += quote;
            i += 2;
            continue;
          }
          i++;
          break;
        }
        word += line[i++];
      }
    } else {
      while (i < line.size() && !IsBlank(line[i])) word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

TVzdbShell::TVzdbShell(TVzdbSqlExecutor& executor, TVzdbSchemaSource& schema, std::ostream& out,
                       std::ostream& err, TVzdbShellSettings settings)
    : LExecutor(executor), LSchema(schema), FOut(out), FErr(err), FSettings(std::move(settings)) {}

// Uses the top-level splitter only; a .read's splitter is local to ReadFile.
std::string TVzdbShell::Prompt() const {
  return FSplitter.HasPendingText() ? kVzdbContinuationPrompt : kVzdbPrompt;
}

void TVzdbShell::Run(TVzdbLineSource& source) { RunLines(source, FSplitter); }

// The text is read with the same line-length limit as any other input.
void TVzdbShell::RunText(const std::string& text) {
  std::istringstream in(text);
  TVzdbStreamLineSource source(in, FSettings.MaxStatementBytes);
  Run(source);
}

// Stops early when the source ends or Stopped() holds. Text left without a terminator is run
// through Finish at the end.
void TVzdbShell::RunLines(TVzdbLineSource& source, TVzdbStatementSplitter& splitter) {
  while (!Stopped()) {
    const std::optional<std::string> line =
        source.ReadLine(splitter.HasPendingText() ? kVzdbContinuationPrompt : kVzdbPrompt);
    if (!line) break;
    // An interrupted line discards the statement typed so far along with the line itself.
    if (source.TakeInterrupt()) {
      splitter.Clear();
      continue;
    }
    // A '.' line only counts as a command at the start of a statement; inside one it is statement
    // text.
    const bool dotCommand = !splitter.HasPendingText() && Trimmed(*line).starts_with('.');
    // A line the source had to cut fails too: where its rest would go is unknown.
    if ((dotCommand ? 0 : splitter.PendingBytes()) + line->size() > FSettings.MaxStatementBytes) {
      Fail("statement longer than " + std::to_string(FSettings.MaxStatementBytes) +
           " bytes; the rest of its input is not read");
      splitter.Clear();
      return;
    }
    if (dotCommand) {
      // Counted as a line of the input, so that error positions name the right line.
      splitter.Feed("\n");
      RunDotCommand(Trimmed(*line));
      continue;
    }
    splitter.Feed(*line);
    splitter.Feed("\n");
    while (!Stopped()) {
      const std::optional<std::string> statement = splitter.NextStatement();
      if (!statement) break;
      RunStatement(*statement, splitter.StatementLine(), splitter.StatementColumn());
    }
  }
  const std::optional<std::string> last = splitter.Finish();
  if (last && !Stopped()) RunStatement(*last, splitter.StatementLine(), splitter.StatementColumn());
}

void TVzdbShell::CheckOutput() {
  if (!Out().fail() || FQuit) return;
  // Rows that cannot be written are lost: that is a failure, and nothing further can be shown.
  Fail("cannot write the output");
  FQuit = true;
}

void TVzdbShell::RunStatement(const std::string& statement, size_t line, size_t column) {
  // The time covers writing the rows as well, since they are read while being written.
  const auto start = std::chrono::steady_clock::now();
  // A Ctrl-C meant for something before is not this statement's.
  ClearInterrupt();
  try {
    std::unique_ptr<TVzdbResult> result = LExecutor.Execute(statement);
    if (result) WriteResult(*result, FSettings.Format, Out());
    if (result && FSettings.Changes) Out() << "changes: " << result->RowsAffected() << "\n";
    if (FSettings.Timer) {
      const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
      char text[64];
      std::snprintf(text, sizeof text, "Run time: %.3f s\n", seconds.count());
      Out() << text;
    }
  } catch (const EVZException& error) {
    std::string message = error.what();
    // For 30500 the message is replaced by NotSupportedText. Otherwise, when MoveErrorPositions
    // returns true, the statement's starting line and its first line are added to the message.
    if (error.NativeError() == kNotImplemented) {
      message = NotSupportedText(statement, message);
    } else if (MoveErrorPositions(message, line, column)) {
      message += "\n  in the statement from line " + std::to_string(line) + ": " +
                 StatementFirstLine(statement);
    }
    Fail(message);
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  // Runs whether or not the statement failed, so a .once covers exactly one statement.
  EndOnce();
  CheckOutput();
}

void TVzdbShell::Fail(const std::string& message) {
  // Flushing first keeps the error after the rows already written.
  Out().flush();
  // One write for the line: the error stream is unbuffered.
  const std::string line = "Error: " + message + "\n";
  FErr.write(line.data(), static_cast<std::streamsize>(line.size()));
  FErr.flush();
  FFailed = true;
}

std::ostream& TVzdbShell::Out() { return FFile != nullptr ? *FFile : FOut; }

// Output always falls back to the screen first, so a file that cannot be opened leaves output on
// the screen. The name "stdout" selects the screen too. A file is truncated and written in binary
// mode.
void TVzdbShell::SetOutput(const std::optional<std::string>& fileName, bool once) {
  if (FFile != nullptr) FFile->flush();
  FFile.reset();
  FOutputName = "stdout";
  FOnce = false;
  if (!fileName || *fileName == "stdout") return;
  auto file = std::make_unique<std::ofstream>(*fileName, std::ios::binary | std::ios::trunc);
  if (!*file) {
    Fail("cannot open \"" + *fileName + "\"");
    return;
  }
  FFile = std::move(file);
  FOutputName = *fileName;
  FOnce = once;
}

void TVzdbShell::EndOnce() {
  if (FOnce) SetOutput(std::nullopt, false);
}

// An unknown name gives an empty value. "bail" is shown here, but no command sets it.
std::string TVzdbShell::SettingLine(const std::string& name) const {
  const TVzdbOutputFormat& format = FSettings.Format;
  const auto onOff = [](bool on) { return std::string(on ? "on" : "off"); };
  std::string value;
  if (name == "headers") value = onOff(format.Header);
  if (name == "mode") value = OutputModeName(format.Mode);
  if (name == "nullvalue") value = "\"" + NullText(format) + "\"";
  if (name == "output") value = FOutputName;
  if (name == "separator") value = "\"" + EscapedSetting(Separator(format)) + "\"";
  if (name == "timer") value = onOff(FSettings.Timer);
  if (name == "bail") value = onOff(FSettings.Bail);
  if (name == "changes") value = onOff(FSettings.Changes);
  return name + ": " + value + "\n";
}

void TVzdbShell::RunDotCommand(const std::string& line) {
  const std::vector<std::string> words = DotCommandWords(line);
  // The line starts with '.', so words[0] exists and holds the typed name with its dot.
  const std::string& typed = words[0];
  const std::optional<std::string> argument =
      words.size() > 1 ? std::optional<std::string>(words[1]) : std::nullopt;
  const size_t count = words.size();
  auto invalid = [&] {
    Fail("unknown command or invalid arguments: \"" + typed.substr(1) +
         "\". Enter \".help\" for help");
  };
  try {
    const std::vector<std::string> matches = DotCommandsStartingWith(typed.substr(1));
    const std::string command = matches.size() == 1 ? matches.front() : std::string();
    if (matches.size() > 1) {
      std::string names;
      for (const std::string& match : matches) names += (names.empty() ? "" : ", ") + match;
      Fail("ambiguous command: \"" + typed.substr(1) + "\" could be " + names);
    } else if (command == "tables" && count == 1) {
      LSchema.WriteTables(Out());
    } else if (command == "schema" && count <= 2) {
      LSchema.WriteSchema(argument, Out());
    } else if (command == "dump" && count <= 2) {
      LSchema.WriteDump(argument, Out());
    } else if (command == "import") {
      RunImportCommand(words);
    } else if (command == "indexes" && count <= 2) {
      LSchema.WriteIndexes(argument, Out());
    } else if ((command == "changes" || command == "headers" || command == "timer" ||
                command == "mode" || command == "nullvalue" || command == "separator") &&
               count == 1) {
      Out() << SettingLine(command);
    } else if ((command == "changes" || command == "headers" || command == "timer") && count == 2 &&
               OnOff(*argument)) {
      (command == "changes"   ? FSettings.Changes
       : command == "headers" ? FSettings.Format.Header
                              : FSettings.Timer) = *OnOff(*argument);
    } else if (command == "mode" && count == 2 && OutputModeFromName(*argument)) {
      // Resetting Separator drops any text set by an earlier .separator.
      FSettings.Format.Mode = *OutputModeFromName(*argument);
      FSettings.Format.Separator.reset();
    } else if (command == "nullvalue" && count == 2) {
      FSettings.Format.NullText = *argument;
    } else if (command == "separator" && count == 2 && !argument->empty()) {
      FSettings.Format.Separator = *argument;
    } else if (command == "show" && count == 1) {
      for (const char* name :
           {"bail", "changes", "headers", "mode", "nullvalue", "output", "separator", "timer"})
        Out() << SettingLine(name);
    } else if ((command == "output" || command == "once") && count <= 2) {
      // Returns before EndOnce, which would otherwise undo the .once at once.
      if (command == "once" && !argument) return invalid();
      SetOutput(argument, command == "once");
      return;
    } else if (command == "parameter" && count >= 2) {
      // Gets the whole line so that the value keeps its quotes and blanks.
      RunParameterCommand(line, words);
    } else if (command == "read" && count == 2) {
      ReadFile(*argument);
    } else if (command == "help" && count == 1) {
      Out() << kHelp;
    } else if ((command == "quit" || command == "exit") && count == 1) {
      FQuit = true;
    } else {
      invalid();
    }
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  EndOnce();
  CheckOutput();
}

// A name may be written with or without ':'. "clear NAME" does the same as "unset NAME". After any
// accepted form, "list" included, the executor gets a full copy of the parameters; a usage error
// changes nothing.
void TVzdbShell::RunParameterCommand(const std::string& line,
                                     const std::vector<std::string>& words) {
  const std::string& verb = words[1];
  const auto name = [](std::string text) { return text.starts_with(':') ? text.substr(1) : text; };
  if (verb == "list" && words.size() == 2) {
    for (const auto& [parameterName, value] : FParameters)
      Out() << ":" << parameterName << " " << ParameterLiteral(value) << "\n";
  } else if (verb == "clear" && words.size() == 2) {
    FParameters.clear();
  } else if ((verb == "unset" || verb == "clear") && words.size() == 3) {
    FParameters.erase(name(words[2]));
  } else if (verb == "set" && words.size() >= 4 && !name(words[2]).empty()) {
    // For ".parameter set :n 'it''s'", the name is "n" and ParameterValue gets the raw text
    // "'it''s'".
    FParameters[name(words[2])] = ParameterValue(RestAfterWords(line, 3));
  } else {
    Fail("usage: .parameter set NAME VALUE | unset NAME | list | clear");
    return;
  }
  LExecutor.SetParameters(FParameters);
}

// Options may stand anywhere. --skip takes only digits and fewer than 10 of them, so at most
// 999999999, which stoul reads without overflow even when unsigned long is 32 bits. A --skip
// without such a count becomes a name.
void TVzdbShell::RunImportCommand(const std::vector<std::string>& words) {
  std::vector<std::string> names;
  size_t skip = 0;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--csv") continue;
    if (words[i] == "--skip" && i + 1 < words.size() &&
        words[i + 1].find_first_not_of("0123456789") == std::string::npos &&
        words[i + 1].size() < 10) {
      skip = std::stoul(words[++i]);
      continue;
    }
    names.push_back(words[i]);
  }
  // Rejects cases like ".import --skip abc data.csv t", where the names are four.
  if (names.size() != 2 || names[0].starts_with("--")) {
    Fail("usage: .import [--csv] [--skip N] FILE TABLE");
    return;
  }
  ImportCsv(LExecutor, names[0], names[1], skip);
}

// Each file gets its own splitter, so its unfinished statement never joins the caller's text, and
// its last statement without a terminator runs at its end.
void TVzdbShell::ReadFile(const std::string& fileName) {
  if (FReadDepth >= kMaxReadDepth) {
    Fail(".read nested more than " + std::to_string(kMaxReadDepth) + " deep: " + fileName);
    return;
  }
  std::ifstream in(fileName, std::ios::binary);
  std::error_code ignored;
  // A folder opens like a file and reads as empty; that must not pass for an empty script.
  if (!in || std::filesystem::is_directory(fileName, ignored)) {
    Fail("cannot open \"" + fileName + "\"");
    return;
  }
  TVzdbStreamLineSource source(in, FSettings.MaxStatementBytes);
  TVzdbStatementSplitter splitter;
  FReadDepth++;
  RunLines(source, splitter);
  FReadDepth--;
  // bad() reports a read error; the end of the file alone is not one.
  if (in.bad()) Fail("cannot read \"" + fileName + "\"");
}

}  // namespace vz
