// The SQL shell driven by a fake engine: what runs, what is written where, which prompt is
// shown, and what the dot commands change.
#include "sql_shell.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fake_executor.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using test::TFakeExecutor;

// Lines from a list; remembers the prompt shown for each read (the end of input included).
class TScriptedLines : public TVzdbLineSource {
 public:
  explicit TScriptedLines(std::vector<std::string> lines) : FLines(std::move(lines)) {}
  // The prompt is recorded before the end check, so the final read that returns nullopt is listed
  // too; that is why the continuation test sees eight prompts for seven lines.
  std::optional<std::string> ReadLine(const std::string& prompt) override {
    Prompts.push_back(prompt);
    if (FNext == FLines.size()) return std::nullopt;
    return FLines[FNext++];
  }
  std::vector<std::string> Prompts;

 private:
  std::vector<std::string> FLines;
  size_t FNext = 0;
};

// Writes one marker line per call, with "*" when no table name is given, so the output shows which
// command ran and which name reached it.
class TFakeSchema : public TVzdbSchemaSource {
 public:
  void WriteTables(std::ostream& out) override { out << "t\n"; }
  void WriteSchema(const std::optional<std::string>& table, std::ostream& out) override {
    out << "schema " << table.value_or("*") << "\n";
  }
  void WriteIndexes(const std::optional<std::string>& table, std::ostream& out) override {
    out << "indexes " << table.value_or("*") << "\n";
  }
  void WriteDump(const std::optional<std::string>& table, std::ostream& out) override {
    out << "dump " << table.value_or("*") << "\n";
  }
};

class SqlShell : public ::testing::Test {
 protected:
  // "select n from t" and its two-line form "select n\nfrom t" get the same answer (rows 1 and
  // NULL), so a test may feed either the one-line or the split form.
  SqlShell() {
    for (const char* statement : {"select n from t", "select n\nfrom t"}) {
      FExecutor.Answer(statement, {{"n", "INTEGER"}}, {{int64_t{1}}, {std::monostate{}}});
    }
    FExecutor.Answer("select s from t", {{"s", "STRING"}}, {{std::string("a,b")}});
  }

  // Runs the lines; answers the exit status.
  int Run(const std::vector<std::string>& lines, TVzdbShellSettings settings = {}) {
    // A new shell is built for each Run, but FOut and FErr are shared, so the output of several
    // runs in one test adds up; FPrompts holds only the last run's prompts.
    TVzdbShell shell(FExecutor, FSchema, FOut, FErr, settings);
    TScriptedLines source(lines);
    shell.Run(source);
    FPrompts = source.Prompts;
    return shell.ExitStatus();
  }

  TFakeExecutor FExecutor;
  TFakeSchema FSchema;
  std::ostringstream FOut, FErr;
  std::vector<std::string> FPrompts;
};

TEST_F(SqlShell, ContinuationPromptWhileAStatementIsUnfinished) {
  Run({"select n", "from t;", "/* open", "comment */", "  .tables", "select s from t; select n",
       "from t"});
  EXPECT_EQ(FPrompts, (std::vector<std::string>{kVzdbPrompt, kVzdbContinuationPrompt, kVzdbPrompt,
                                                kVzdbContinuationPrompt, kVzdbPrompt, kVzdbPrompt,
                                                kVzdbContinuationPrompt, kVzdbContinuationPrompt}));
  EXPECT_EQ(FExecutor.Executed,
            (std::vector<std::string>{"select n\nfrom t", "select s from t", "select n\nfrom t"}));
  // .tables writes its "t" between the query outputs; each value takes its own line and NULL is
  // written as "NULL".
  EXPECT_EQ(FOut.str(), "1\nNULL\nt\na,b\n1\nNULL\n");
}

TEST_F(SqlShell, FailuresAreReportedAndTheShellGoesOn) {
  // "bogus" and ".nosuch" fail, yet the statements after them still run, and any failure makes the
  // exit status 1. The second Run on a new shell returns 0.
  EXPECT_EQ(Run({"bogus;", "select n from t;", ".nosuch", "select s from t;"}), 1);
  EXPECT_EQ(FOut.str(), "1\nNULL\na,b\n");
  EXPECT_EQ(FErr.str(),
            "Error: SQL token expected, but 'bogus' found at line 1, column 1 - Native error: "
            "30153\n"
            "  in the statement from line 1: bogus\n"
            "Error: unknown command or invalid arguments: \"nosuch\". Enter \".help\" for help\n");
  EXPECT_EQ(Run({"select n from t;"}), 0);
}

TEST_F(SqlShell, OutputThatCannotBeWrittenStopsTheShellAsAFailure) {
  // The output is broken before anything runs: the first statement executes, its rows cannot be
  // written, and nothing after it runs, not even .tables.
  FOut.setstate(std::ios::badbit);
  EXPECT_EQ(Run({"select n from t;", "select s from t;", ".tables"}), 1);
  EXPECT_EQ(FExecutor.Executed, (std::vector<std::string>{"select n from t"}));
  EXPECT_EQ(FErr.str(), "Error: cannot write the output\n");
}

TEST_F(SqlShell, BailStopsAtTheFirstFailure) {
  TVzdbShellSettings settings;
  settings.Bail = true;
  // After "bogus" fails, the rest of its line and the next line are dropped; the failed statement
  // itself still reaches the executor.
  EXPECT_EQ(Run({"select n from t; bogus; select s from t;", "select s from t;"}, settings), 1);
  EXPECT_EQ(FExecutor.Executed, (std::vector<std::string>{"select n from t", "bogus"}));
  EXPECT_EQ(FOut.str(), "1\nNULL\n");
}

TEST_F(SqlShell, DotCommandsChangeHowLaterRowsAreWritten) {
  TVzdbShellSettings settings;
  // The ";" separator makes no visible difference here, because each row has only one column.
  settings.Format.Separator = ";";
  Run({"select s from t;", ".headers on", ".nullvalue '(none)'", "select n from t;", ".mode csv",
       "select s from t;", ".headers off", ".mode list", "select n from t;"},
      settings);
  // Trace: plain list output first; headers on adds "n"; the null value replaces NULL; csv mode
  // ends lines with CR LF and quotes the value that contains a comma; after going back to list
  // mode the null value still applies.
  EXPECT_EQ(FOut.str(),
            "a,b\n"
            "n\n1\n(none)\n"
            "s\r\n\"a,b\"\r\n"
            "1\n(none)\n");
}

TEST_F(SqlShell, SchemaCommandsPassTheirTableName) {
  // Table names are passed as written: "T" keeps its case, and the quotes around "a b" are
  // removed.
  EXPECT_EQ(Run({".tables", ".schema", ".schema T", ".indexes", ".indexes \"a b\""}), 0);
  EXPECT_EQ(FOut.str(), "t\nschema *\nschema T\nindexes *\nindexes a b\n");
}

TEST_F(SqlShell, TimerWritesTheRunTimeAfterEachStatement) {
  Run({".timer on", "select s from t;", ".timer off", "select s from t;"});
  const std::string out = FOut.str();
  ASSERT_TRUE(out.starts_with("a,b\nRun time: ")) << out;
  // Only the first statement is followed by a "Run time: ... s" line; the time itself varies, so
  // only the ends of the output are checked.
  EXPECT_TRUE(out.ends_with(" s\na,b\n")) << out;
}

TEST_F(SqlShell, ReadRunsAFileUpToItsUnfinishedLastStatement) {
  test::TTempFolder folder;
  // The file's last statement has no semicolon, yet it still runs when the file ends.
  const std::string path = folder.Write("part.sql", "select n from t;\nselect s from t");
  const std::string read = ".read " + path;
  // A dot command inside an unfinished statement is part of the statement.
  EXPECT_EQ(Run({read, "select n", read, "from t;"}), 1);
  EXPECT_EQ(FExecutor.Executed, (std::vector<std::string>{"select n from t", "select s from t",
                                                          "select n\n" + read + "\nfrom t"}));
  EXPECT_EQ(FOut.str(), "1\nNULL\na,b\n");
}

TEST_F(SqlShell, AStatementPastTheLimitFailsAndEndsItsInput) {
  test::TTempFolder folder;
  const std::string x(60, 'x');
  const std::string path = folder.Write(
      "long.sql", "select n from t;\nselect n\n" + x + "\n" + x + "\nfrom t;\nselect s from t;\n");
  const std::string read = ".read " + path;
  // After "select n", the two 60-byte lines take the statement past 100 bytes before its
  // semicolon. The .read line itself must stay under the limit, so that only the file's statement
  // trips it.
  ASSERT_LT(read.size(), 100u);
  TVzdbShellSettings settings;
  settings.MaxStatementBytes = 100;
  // The statement that grows past 100 bytes over four lines fails, the rest of the file is
  // not read, and the shell goes on after the .read.
  EXPECT_EQ(Run({read, "select s from t;"}, settings), 1);
  // Only the file's first statement runs; the over-long statement and the file's last line are
  // skipped. The "select s from t" listed here is the interactive line after .read.
  EXPECT_EQ(FExecutor.Executed, (std::vector<std::string>{"select n from t", "select s from t"}));
  EXPECT_EQ(FErr.str(),
            "Error: statement longer than 100 bytes; the rest of its input is not read\n");
}

TEST(VzdbStreamLineSource, ALineWithoutEndComesBackCutNotWhole) {
  std::istringstream in("one\n\n" + std::string(200000, 'z') + "\ntwo");
  // With a limit of 100, the 200000-byte line comes back longer than the limit but shorter than
  // the whole line, holding only 'z's.
  TVzdbStreamLineSource source(in, 100);
  EXPECT_EQ(source.ReadLine(""), "one");
  EXPECT_EQ(source.ReadLine(""), "");
  const std::optional<std::string> cut = source.ReadLine("");
  ASSERT_TRUE(cut);
  EXPECT_GT(cut->size(), 100u);
  EXPECT_LT(cut->size(), 200000u);
  EXPECT_EQ(cut->find_first_not_of('z'), std::string::npos);

  // A line holding a NUL keeps it; the last line is returned even without a newline, and the next
  // read gives nullopt.
  std::istringstream whole(std::string("a\0b\nlast", 8));
  TVzdbStreamLineSource lines(whole);
  EXPECT_EQ(lines.ReadLine(""), std::string("a\0b", 3));
  EXPECT_EQ(lines.ReadLine(""), "last");
  EXPECT_EQ(lines.ReadLine(""), std::nullopt);
}

TEST(DotCommandWords, BlanksSeparateAndQuotesGroup) {
  // Two blanks or a tab separate words; single quotes group "a b"; a doubled double quote inside
  // double quotes yields one quote; '' yields an empty word; an unclosed quote runs to the end of
  // the line.
  EXPECT_EQ(DotCommandWords(".nullvalue  'a b'\t\"c\"\"d\" ''"),
            (std::vector<std::string>{".nullvalue", "a b", "c\"d", ""}));
  EXPECT_EQ(DotCommandWords(".read 'open"), (std::vector<std::string>{".read", "open"}));
}

}  // namespace
}  // namespace vz
