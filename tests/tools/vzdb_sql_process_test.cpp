// `vzdb sql` as a process: on a terminal (prompts, the continuation prompt of an
// unfinished statement, errors, Ctrl-C, Tab completion and the history kept between runs,
// on a pseudo-terminal), and with an output that cannot be written.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sample_database.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

class TTerminalSession {
 public:
  TTerminalSession(const std::string& home, const std::string& database) {
    FPid = forkpty(&FMaster, nullptr, nullptr, nullptr);
    if (FPid < 0) throw std::runtime_error("forkpty failed");
    if (FPid == 0) {
      const std::string homeEntry = "HOME=" + home;
      std::vector<std::string> environment = {homeEntry, "PATH=/usr/bin:/bin", "TERM=dumb"};
      for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
        if (const char* value = std::getenv(name))
          environment.push_back(std::string(name) + "=" + value);
      }
      std::vector<char*> envp;
      for (auto& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
      std::string program = VZDB_PATH, command = "sql", file = database;
      char* argv[] = {program.data(), command.data(), file.data(), nullptr};
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
  }
  ~TTerminalSession() {
    close(FMaster);
    if (FPid > 0 && !FReaped) waitpid(FPid, nullptr, 0);
  }

  // Keys without a line end (Ctrl-C is "\x03").
  void Send(const std::string& keys) {
    ASSERT_EQ(write(FMaster, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void Type(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(FMaster, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Reads until `text` has appeared after what earlier waits consumed; false on timeout.
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FOutput.find(text, FSeen) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{FMaster, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(FMaster, buffer, sizeof buffer);
      if (n <= 0) return false;
      FOutput.append(buffer, static_cast<size_t>(n));
    }
    FSeen = FOutput.find(text, FSeen) + text.size();
    return true;
  }
  int ExitStatus() {
    int status = 0;
    waitpid(FPid, &status, 0);
    FReaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return FOutput; }

 private:
  int FMaster = -1;
  pid_t FPid = -1;
  bool FReaped = false;
  std::string FOutput;
  size_t FSeen = 0;
};

TEST(VzdbSqlTerminal, PromptsContinuesReportsAndKeepsHistory) {
  test::TTempFolder folder;
  {
    TTerminalSession session(folder.Path(), folder / "new.db");
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    session.Type("select a");
    ASSERT_TRUE(session.WaitFor("   ...> ")) << session.Output();
    session.Type("from t x y;");
    ASSERT_TRUE(
        session.WaitFor("Error: End of SQL command expected, but 'y' found at line 2, "
                        "column 10 - Native error: 20260"))
        << session.Output();
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    session.Type(".quit");
    EXPECT_EQ(session.ExitStatus(), 1);
  }
  std::ifstream history(folder / ".vzdb_history");
  std::stringstream lines;
  lines << history.rdbuf();
  EXPECT_EQ(lines.str(), "select a\nfrom t x y;\n.quit\n");
}

std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(VzdbSqlTerminal, CtrlCDropsTheLineOrStopsTheStatementAndTheShellStaysOpen) {
  test::TTempFolder folder;
  const std::string database = folder / "rows.db";
  CreateSampleDatabase(database, {.Rows = 20000, .FirstDay = 738000, .Days = 100, .Seed = 1});
  const std::string before = FileBytes(database);
  {
    TTerminalSession session(folder.Path(), database);
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    // At the prompt: the line typed so far goes.
    session.Send("select id from verk where id = 1 bogus");
    session.Send("\x03");
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    // In a continuation: the statement begun goes with the line.
    session.Type("select id");
    ASSERT_TRUE(session.WaitFor("   ...> ")) << session.Output();
    session.Send("from");
    session.Send("\x03");
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    session.Type("id from verk where id = 2;");
    ASSERT_TRUE(session.WaitFor("Error: ")) << session.Output();
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    // During a statement: its rows stop, it ends with an error, the shell goes on. Its output
    // waits for the terminal to be read, so it is still running when Ctrl-C comes.
    session.Type("select * from verk;");
    ASSERT_TRUE(session.WaitFor("\t")) << session.Output();
    session.Send("\x03");
    ASSERT_TRUE(session.WaitFor("Error: Statement interrupted - Native error: 30610"));
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    session.Type("select Texti from verk where id = 3;");
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    session.Type(".quit");
    EXPECT_EQ(session.ExitStatus(), 1);
    EXPECT_EQ(session.Output().find("bogus"), session.Output().rfind("bogus"))
        << "the dropped line ran: " << session.Output();
    EXPECT_NE(session.Output().find("SQL token expected, but 'id'"), std::string::npos)
        << "the dropped continuation ran: " << session.Output();
  }
  EXPECT_EQ(FileBytes(database), before);
  // Every line entered is in the history, none of those dropped.
  EXPECT_EQ(FileBytes(folder / ".vzdb_history"),
            "select id\nid from verk where id = 2;\nselect * from verk;\n"
            "select Texti from verk where id = 3;\n.quit\n");
}

// Neither ran to its end before: the dump wrote every row, the import inserted every line.
TEST(VzdbSqlTerminal, CtrlCStopsDumpAndImportAndTheImportChangesNothing) {
  test::TTempFolder folder;
  const std::string database = folder / "rows.db";
  CreateSampleDatabase(database, {.Rows = 20000, .FirstDay = 738000, .Days = 100, .Seed = 1});
  const std::string csvFile = folder / "many.csv";
  {
    std::ofstream csv(csvFile);
    csv << "a,b\n";
    for (int i = 0; i < 100000; ++i) csv << i << ",\"line " << i << "\"\n";
  }
  TTerminalSession session(folder.Path(), database);
  ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
  // The dump's output waits for the terminal to be read, so it is still running.
  session.Type(".dump verk");
  ASSERT_TRUE(session.WaitFor("INSERT INTO verk VALUES (")) << session.Output();
  session.Send("\x03");
  ASSERT_TRUE(session.WaitFor("Error: Statement interrupted - Native error: 30610"))
      << session.Output().substr(session.Output().size() - 2000);
  ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
  EXPECT_EQ(session.Output().find("COMMIT;"), std::string::npos) << "the dump ran to its end";

  // Into a table made for the import, and into one that was there: both as they were.
  for (const std::string table : {"made", "verk2"}) {
    if (table == "verk2") {
      session.Type("create table verk2 (a integer, b memo);");
      ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
      session.Type("insert into verk2 values (1, 'kept');");
      ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
    }
    // The header line names the columns of a table the import makes; into one that was there
    // it would be a row, and fail at once.
    session.Type(std::string(".import ") + (table == "verk2" ? "--skip 1 " : "") + csvFile + " " +
                 table);
    ASSERT_TRUE(session.WaitFor(csvFile + " " + table)) << session.Output();
    // Long enough for the line to be taken and the import to begin; it takes far longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    session.Send("\x03");
    ASSERT_TRUE(session.WaitFor(": Statement interrupted - Native error: 30610"))
        << session.Output();
    ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
  }
  session.Type("select count(*) from verk2;");
  ASSERT_TRUE(session.WaitFor("\n1\r\n")) << session.Output();
  session.Type("select count(*) from made;");
  ASSERT_TRUE(session.WaitFor("Table 'made' not exists")) << session.Output();
  ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
  session.Type(".quit");
  EXPECT_EQ(session.ExitStatus(), 1);
}

TEST(VzdbSqlTerminal, HistoryIsWrittenAsLinesAreEntered) {
  test::TTempFolder folder;
  TTerminalSession session(folder.Path(), folder / "new.db");
  ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
  session.Type(".tables");
  ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
  // Still running: a shell killed now keeps what was entered.
  EXPECT_EQ(FileBytes(folder / ".vzdb_history"), ".tables\n");
  session.Type(".quit");
  EXPECT_EQ(session.ExitStatus(), 0);
}

TEST(VzdbSqlTerminal, TabCompletesKeywordsTablesAndColumns) {
  test::TTempFolder folder;
  const std::string database = folder / "rows.db";
  CreateSampleDatabase(database, {.Rows = 3, .FirstDay = 738000, .Days = 1, .Seed = 1});
  TTerminalSession session(folder.Path(), database);
  ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
  session.Send("sel\tTex\tfrom ve\twhere id = 2;\n");
  // The line as completed is what ran: one memo.
  ASSERT_TRUE(session.WaitFor("select Texti from verk where id = 2;")) << session.Output();
  ASSERT_TRUE(session.WaitFor("vzdb> ")) << session.Output();
  EXPECT_EQ(session.Output().find("Error"), std::string::npos) << session.Output();
  session.Type(".quit");
  EXPECT_EQ(session.ExitStatus(), 0);
}

TEST(VzdbSqlProcess, OutputThatCannotBeWrittenIsAFailure) {
  test::TTempFolder folder;
  const std::string command =
      std::string(VZDB_PATH) + " sql " + folder / "new.db" + " .help > /dev/full";
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  const test::TProcessResult result = test::RunProcess({"/bin/sh", "-c", command}, environment);
  EXPECT_EQ(result.ExitStatus, 1);
  EXPECT_EQ(result.Stderr, "vzdb: cannot write to standard output\n");
}

}  // namespace
}  // namespace vz
