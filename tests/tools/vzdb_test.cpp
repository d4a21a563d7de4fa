// The vzdb program end to end: the real binary on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "storage/exception.h"
#include "storage/system_files/disk_database_data.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using test::RunProcess;
using test::TProcessResult;

// Path of the vzdb program under test, taken from the VZDB_PATH macro.
const std::string kVzdb = VZDB_PATH;

// The caller's variables are kept and PATH is added after them. No password is set unless the
// caller passes QUILLET_PASSWORD itself.
TProcessResult Vzdb(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
  arguments.insert(arguments.begin(), kVzdb);
  environment.push_back("PATH=/usr/bin:/bin");
  return RunProcess(arguments, environment);
}

// Each line must appear followed by a newline, but neither order nor extra lines are checked.
// Because this is a substring search, a line can also match the tail of a longer line.
void ExpectLines(const std::string& output, const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    EXPECT_NE(output.find(line + "\n"), std::string::npos) << "missing: " << line << "\n" << output;
}

TEST(Vzdb, CreateThenInfoOfAPlainFile) {
  test::TTempFolder folder;
  const std::string path = folder / "plain.db";
  // Page size, extent size and connection limit are all set here, and info is expected to echo
  // them back.
  const TProcessResult created = Vzdb(
      {"create", path, "--page-size", "1024", "--extent-pages", "16", "--max-connections", "5"});
  ASSERT_EQ(created.ExitStatus, 0) << created.Stderr;
  EXPECT_EQ(created.Stdout, "Created " + path + "\n");

  const TProcessResult info = Vzdb({"info", path});
  ASSERT_EQ(info.ExitStatus, 0) << info.Stderr;
  EXPECT_EQ(info.Stderr, "");
  ExpectLines(info.Stdout, {"Signature: ZIV0EVUZOVEZEZUV", "Version: 7.05", "Header offset: 0",
                            "Page size: 1024", "Pages per extent: 16", "Last used page: 4",
                            "Commit in progress: no", "Encrypted: no", "Cipher: none",
                            "Max connections: 5", "Connected sessions: 0", "System directory:",
                            "  ActiveSessionsList: page 3", "  TablesList: page 4", "Tables: 0"});
}

TEST(Vzdb, CreateThenInfoOfAnEncryptedFile) {
  test::TTempFolder folder;
  const std::string path = folder / "secret.db";
  // The cipher is named in lower case, yet info reports DES_Triple, so cipher names are matched
  // without regard to case.
  const TProcessResult created =
      Vzdb({"create", path, "--password", "s3cret", "--cipher", "des_triple"});
  ASSERT_EQ(created.ExitStatus, 0) << created.Stderr;

  const TProcessResult info = Vzdb({"info", path}, {"QUILLET_PASSWORD=s3cret"});
  ASSERT_EQ(info.ExitStatus, 0) << info.Stderr;
  // Page size 4096 and 500 connections are what create gives when neither option is passed.
  ExpectLines(info.Stdout, {"Page size: 4096", "Encrypted: yes", "Cipher: DES_Triple",
                            "Max connections: 500", "Tables: 0"});

  // With a wrong password, status 1, an empty stdout and one exact line on stderr.
  const TProcessResult wrong = Vzdb({"info", path}, {"QUILLET_PASSWORD=guess"});
  EXPECT_EQ(wrong.ExitStatus, 1);
  EXPECT_EQ(wrong.Stdout, "");
  EXPECT_EQ(wrong.Stderr,
            "vzdb: Cannot open database - incorrect password - Native error: 30445\n");
}

TEST(Vzdb, InfoListsTablesAndOtherProcessesSessions) {
  test::TTempFolder folder;
  const std::string path = folder / "t.db";
  ASSERT_EQ(Vzdb({"create", path, "--max-connections", "4"}).ExitStatus, 0);
  TVZDiskDatabaseData data(path);
  TVZSessionConnection session;
  // The session stays connected while the child runs, so info counts one session that belongs to
  // another process.
  session.MultiUser = true;
  data.ConnectSession(session);
  // Info reports the table id and the three page numbers just as they are given here.
  data.AddTable(17, "verk", 5, 6, 7);
  const TProcessResult info = Vzdb({"info", path});
  ASSERT_EQ(info.ExitStatus, 0) << info.Stderr;
  ExpectLines(info.Stdout, {"Connected sessions: 1", "Tables: 1",
                            "  verk (id 17, metadata page 5, state page 6, locks page 7)"});
  data.DisconnectSession(session);
}

TEST(Vzdb, FailuresAreToldOnStandardErrorWithANonZeroStatus) {
  test::TTempFolder folder;
  const std::string notDatabase = folder.Write("notes.txt", std::string(600, 'x'));
  // A FIFO blocked the reading commands for ever.
  const std::string fifo = folder / "fifo.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The same message is expected from check, info and dump alike.
  const std::string notRegular =
      "vzdb: Cannot open file:'" + fifo + "' Error code: -1. ErrorMessage: Not a regular file";
  struct TCase {
    std::vector<std::string> Arguments;
    int ExitStatus;
    std::string Message;
  };
  // Usage mistakes end with status 2 and engine or file errors with status 1, except check on a
  // missing file, which ends with status 3. In every case stdout stays empty.
  const std::vector<TCase> cases = {
      {{}, 2, "vzdb: no command given"},
      {{"drop", "x.db"}, 2, "vzdb: unknown command 'drop'"},
      {{"create"}, 2, "vzdb: no database file named"},
      {{"create", "x.db", "--page-size", "10"},
       2,
       "vzdb: --page-size needs a whole number from 64 to 65535, not '10'"},
      {{"create", "x.db", "--max-connections", "5x"}, 2, "not '5x'"},
      {{"create", "x.db", "--cipher", "Blowfish"}, 2, "vzdb: --cipher needs --password"},
      {{"create", "x.db", "--password", "p", "--cipher", "rot13"}, 2, "unknown cipher 'rot13'"},
      {{"create", "x.db", "--page-size"}, 2, "--page-size needs a value"},
      {{"info", "a.db", "b.db"}, 2, "more than one file named"},
      {{"info", folder / "missing.db"}, 1, "Native error: 30364"},
      {{"info", notDatabase}, 1, "Invalid file format. Found signature: 'xxxxxxxxxxxxxxxx'"},
      {{"create", folder / "no/such/folder/x.db"}, 1, "Native error: 30361"},
      {{"check", fifo}, 1, notRegular},
      {{"info", fifo}, 1, notRegular},
      {{"dump", fifo, "verk"}, 1, notRegular},
      {{"check", folder.Path()}, 1, "Error code: 21. ErrorMessage: Is a directory"},
      {{"check", folder / "missing.db"}, 3, "vzdb: no such file: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    const TProcessResult result = Vzdb(c.Arguments);
    EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    EXPECT_NE(result.Stderr.find(c.Message), std::string::npos) << result.Stderr;
    EXPECT_EQ(result.Stdout, "");
  }
}

TEST(Vzdb, CreateRefusesAnExistingFileAndLeavesItAsItWas) {
  test::TTempFolder folder;
  const std::string path = folder / "t.db";
  ASSERT_EQ(Vzdb({"create", path}).ExitStatus, 0);
  {
    TVZDiskDatabaseData data(path);
    TVZSessionConnection session;
    data.ConnectSession(session);
    data.AddTable(17, "verk", 5, 6, 7);
    data.DisconnectSession(session);
  }
  const std::string notes = folder.Write("notes.txt", "hello");
  // The database and the plain text file are both refused with the same message, and neither is
  // changed.
  for (const std::string& file : {path, notes}) {
    const TProcessResult again = Vzdb({"create", file, "--page-size", "1024"});
    EXPECT_EQ(again.ExitStatus, 1);
    EXPECT_EQ(again.Stderr, "vzdb: " + file + " exists already; not replaced\n");
  }
  // Info still shows the original page size and table, not the 1024 asked for by the refused
  // create.
  ExpectLines(Vzdb({"info", path}).Stdout, {"Page size: 4096", "Tables: 1"});
  EXPECT_EQ(std::filesystem::file_size(notes), 5u);
}

TEST(Vzdb, SqlOnAMissingFileMakesNoFileForStatementsThatChangeNothing) {
  test::TTempFolder folder;
  const std::string path = folder / "typo.db";
  const std::string temporary = folder / "tmp";
  // TMPDIR points the program at this empty folder, so the test can see that no temporary file is
  // left behind.
  std::filesystem::create_directory(temporary);
  // A change the engine refuses leaves nothing either: the file made for it goes again.
  const TProcessResult run = Vzdb(
      {"sql", path, ".tables", "select * from verk", "bogus", "insert into verk (id) values (1)"},
      {"TMPDIR=" + temporary});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(run.Stderr.find("Table 'verk' not exists"), std::string::npos) << run.Stderr;
  // The insert fails, and the sql run leaves no file at the given path.
  EXPECT_FALSE(std::filesystem::exists(path));
  // The empty stand-in the statements read went with the shell.
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

TEST(Vzdb, HelpAndVersionAreNoMistakes) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"help"},
                                             {"create", "--help"},
                                             {"sql", "x.db", "--help"},
                                             {"check", "-h"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const TProcessResult help = Vzdb(arguments);
    EXPECT_EQ(help.ExitStatus, 0);
    // Help goes to stdout with status 0, whether asked for as a command or as an option of any
    // command.
    EXPECT_TRUE(help.Stdout.starts_with("Usage:\n  vzdb ")) << help.Stdout;
    EXPECT_EQ(help.Stderr, "");
  }
  EXPECT_NE(Vzdb({"create", "--help"}).Stdout.find("never replaced"), std::string::npos);
  // The help of one command leaves out the usage of the others.
  EXPECT_EQ(Vzdb({"sql", "--help"}).Stdout.find("vzdb create"), std::string::npos);
  EXPECT_EQ(Vzdb({"--version"}).Stdout, "vzdb 1.0\n");
  // --version answers the same after a command name.
  EXPECT_EQ(Vzdb({"sql", "--version"}).Stdout, "vzdb 1.0\n");
}

}  // namespace
}  // namespace vz
