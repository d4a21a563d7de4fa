// The SQL shell behind `vzdb sql`: reads lines, cuts them into statements, runs each
// through an executor and writes its rows; lines starting with "." at the start of a
// statement are dot commands. A failing statement or command writes "Error: " and its
// message on the error stream (the output stream flushed first) and the shell goes on,
// unless it was told to bail out at the first error. Positions in an engine error name the
// line and column of the input, and the statement's first line follows; a statement the
// engine does not run yet (30500) is said to be not supported yet.
#pragma once

#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "result_writer.h"
#include "sql_executor.h"
#include "statement_splitter.h"

namespace vz {

// Where the shell's lines come from.
class TVzdbLineSource {
 public:
  virtual ~TVzdbLineSource() = default;
  // The next line without its line break; none at the end of the input. Interactive
  // sources show `prompt` first.
  virtual std::optional<std::string> ReadLine(const std::string& prompt) = 0;
  // True once after the user dropped what was being typed (Ctrl-C): the statement begun on
  // earlier lines goes too.
  virtual bool TakeInterrupt() { return false; }
};

// The longest statement the shell takes, in bytes: input that runs on past it without ending
// the statement (a file of junk, .read /dev/zero) is refused instead of filling the memory.
inline constexpr size_t kVzdbMaxStatementBytes = 100'000'000;

// Lines of a stream (a script, standard input that is no terminal); no prompt. A line longer
// than `maxLineBytes` comes back cut a little past that length, its rest unread, so that
// reading a stream without line breaks ends.
class TVzdbStreamLineSource : public TVzdbLineSource {
 public:
  explicit TVzdbStreamLineSource(std::istream& in, size_t maxLineBytes = kVzdbMaxStatementBytes)
      : FIn(in), FMaxLineBytes(maxLineBytes) {}
  std::optional<std::string> ReadLine(const std::string& prompt) override;

 private:
  std::istream& FIn;
  size_t FMaxLineBytes;
};

// What .tables, .schema, .indexes and .dump show.
class TVzdbSchemaSource {
 public:
  virtual ~TVzdbSchemaSource() = default;
  virtual void WriteTables(std::ostream& out) = 0;
  // All tables, or the one named (UTF-8).
  virtual void WriteSchema(const std::optional<std::string>& table, std::ostream& out) = 0;
  virtual void WriteIndexes(const std::optional<std::string>& table, std::ostream& out) = 0;
  // SQL text that makes all tables, or the one named, again: definitions and rows.
  virtual void WriteDump(const std::optional<std::string>& table, std::ostream& out) = 0;
};

struct TVzdbShellSettings {
  TVzdbOutputFormat Format;
  bool Bail = false;
  bool Timer = false;
  // After each statement, the number of rows it changed.
  bool Changes = false;
  // A statement (or line) longer than this fails, and the rest of its input (the file being
  // read, or standard input) is not read: where that statement ends is lost with it.
  size_t MaxStatementBytes = kVzdbMaxStatementBytes;
};

inline constexpr const char* kVzdbPrompt = "vzdb> ";
inline constexpr const char* kVzdbContinuationPrompt = "   ...> ";

class TVzdbShell {
 public:
  TVzdbShell(TVzdbSqlExecutor& executor, TVzdbSchemaSource& schema, std::ostream& out,
             std::ostream& err, TVzdbShellSettings settings);

  // Runs what `source` holds, up to its end, .quit, or the first error with Bail. An
  // unfinished last statement is run too.
  void Run(TVzdbLineSource& source);
  // Runs a command-line argument's text as Run runs a source's lines.
  void RunText(const std::string& text);
  // The prompt for the next line: the continuation prompt while a statement is unfinished.
  std::string Prompt() const;
  // 1 when a statement or command failed, else 0.
  int ExitStatus() const { return FFailed ? 1 : 0; }
  const TVzdbShellSettings& Settings() const { return FSettings; }

 private:
  void RunLines(TVzdbLineSource& source, TVzdbStatementSplitter& splitter);
  // `line` and `column`: where the statement starts in its input (1-based).
  void RunStatement(const std::string& statement, size_t line, size_t column);
  void RunDotCommand(const std::string& line);
  void RunParameterCommand(const std::string& line, const std::vector<std::string>& words);
  void RunImportCommand(const std::vector<std::string>& words);
  // Where rows and command output go: standard output, or the file of .output / .once.
  std::ostream& Out();
  // A file (none: standard output); `once`: for the next statement or command only.
  void SetOutput(const std::optional<std::string>& fileName, bool once);
  void EndOnce();
  // "name: value" of a setting, as .show writes it.
  std::string SettingLine(const std::string& name) const;
  void ReadFile(const std::string& fileName);
  void Fail(const std::string& message);
  // Stops the shell when the output stream has failed.
  void CheckOutput();
  bool Stopped() const { return FQuit || (FSettings.Bail && FFailed); }

  TVzdbSqlExecutor& LExecutor;
  TVzdbSchemaSource& LSchema;
  std::ostream& FOut;
  std::ostream& FErr;
  TVzdbShellSettings FSettings;
  TVzdbStatementSplitter FSplitter;
  bool FFailed = false;
  bool FQuit = false;
  int FReadDepth = 0;
  std::unique_ptr<std::ofstream> FFile;
  std::string FOutputName = "stdout";
  bool FOnce = false;
  TVzdbParameters FParameters;
};

// The words of a dot command line: blanks separate them, '...' and "..." quote (a doubled
// quote inside stands for itself).
std::vector<std::string> DotCommandWords(const std::string& line);

}  // namespace vz
