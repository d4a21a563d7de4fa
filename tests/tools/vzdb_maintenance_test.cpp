// vzdb compact, passwd, settings and repair end to end: the real binary on a reminder file,
// whose dump must not change, and which must stay as it was when the rewrite fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "sample_database.h"
#include "storage/database_fixture.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using test::TProcessResult;

// Runs vzdb with a minimal environment; the password goes in through QUILLET_PASSWORD only when
// one is given, so calls without it see no password.
TProcessResult Vzdb(const std::vector<std::string>& arguments, const std::string& password = {}) {
  std::vector<std::string> command = {VZDB_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                          "XDG_CONFIG_HOME=/nonexistent-quillet"};
  if (!password.empty()) environment.push_back("QUILLET_PASSWORD=" + password);
  return test::RunProcess(command, environment);
}

class VzdbMaintenance : public ::testing::Test {
 protected:
  // Each test starts from a sample file of 400 rows; the dump of verk taken here is the reference
  // every later dump must match.
  VzdbMaintenance() {
    CreateSampleDatabase(
        Path(), {.Rows = 400, .FirstDay = 735000, .Days = 90, .Seed = 7, .DagsTimiIndex = true});
    FDump = Dump();
  }
  std::string Path() const { return FFolder / "Quillet.db"; }
  // A failing dump is flagged, but its output is still returned for the comparison.
  std::string Dump(const std::string& password = {}) {
    const TProcessResult dump = Vzdb({"dump", Path(), "verk"}, password);
    EXPECT_EQ(dump.ExitStatus, 0) << dump.Stderr;
    return dump.Stdout;
  }
  // Three conditions after each command: rows equal to the reference, a clean check, and a folder
  // holding only the database, so no temporary file remains.
  void ExpectCleanAndUnchanged(const std::string& password = {}) {
    EXPECT_TRUE(Dump(password) == FDump) << "the rows changed";
    const TProcessResult check = Vzdb({"check", Path()}, password);
    EXPECT_EQ(check.Stdout, "No inconsistencies found\n") << check.Stderr;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()),
                            std::filesystem::directory_iterator()),
              1);
  }

  test::TTempFolder FFolder;
  std::string FDump;
};

TEST_F(VzdbMaintenance, CompactPasswdAndSettingsKeepTheRows) {
  // The steps share one file: passwd encrypts it, settings must then get the password and keeps
  // the cipher, and the last passwd removes it, so info reads the new page settings without a
  // password.
  TProcessResult run = Vzdb({"compact", Path()});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  EXPECT_TRUE(run.Stdout.starts_with("Compacted " + Path() + ": ")) << run.Stdout;
  EXPECT_EQ(run.Stderr, "");
  ExpectCleanAndUnchanged();

  run = Vzdb({"passwd", Path(), "--password", "lykill", "--cipher", "twofish_256"});
  EXPECT_EQ(run.Stdout, "Changed the password of " + Path() + "\n") << run.Stderr;
  ExpectCleanAndUnchanged("lykill");
  // Once the file is encrypted, info needs the password too.
  EXPECT_NE(Vzdb({"info", Path()}, "lykill").Stdout.find("Twofish_256"), std::string::npos);

  run = Vzdb(
      {"settings", Path(), "--page-size", "2048", "--extent-pages", "4", "--max-connections", "9"},
      "lykill");
  EXPECT_EQ(run.Stdout, "Rewrote " + Path() +
                            ": page size 2048, 4 pages per extent, 9 connections, encrypted "
                            "with Twofish_256\n")
      << run.Stderr;
  ExpectCleanAndUnchanged("lykill");

  run = Vzdb({"passwd", Path(), "--no-password"}, "lykill");
  EXPECT_EQ(run.Stdout, "Removed the password of " + Path() + "\n") << run.Stderr;
  ExpectCleanAndUnchanged();
  const std::string info = Vzdb({"info", Path()}).Stdout;
  EXPECT_NE(info.find("Page size: 2048"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages per extent: 4"), std::string::npos) << info;
}

// A wrong password, a missing new one, a full disk: status 1, the file as it was and no
// temporary file beside it.
TEST_F(VzdbMaintenance, FailuresLeaveTheFileAsItWas) {
  // Snapshots before and after encrypting with "rett"; each failure must leave exactly the
  // encrypted bytes.
  const std::string original = test::ReadWholeFile(Path());
  Vzdb({"passwd", Path(), "--password", "rett"});
  const std::string encrypted = test::ReadWholeFile(Path());
  struct Case {
    std::vector<std::string> Command;
    std::string Password;
    std::string Error;
  };
  // Ignoring SIGXFSZ makes a write past the ulimit fail with "File too large" instead of ending
  // the process; exec makes vzdb's exit status the shell's.
  const std::string limited =
      "trap '' XFSZ; ulimit -f 16; exec " + std::string(VZDB_PATH) + " compact " + Path();
  // The first case gives the wrong password, the second a passwd with neither a new password nor
  // --no-password.
  const Case cases[] = {
      {{VZDB_PATH, "compact", Path()}, "rangt", "incorrect password"},
      {{VZDB_PATH, "passwd", Path()}, "rett", "no new password given"},
      {{"/bin/sh", "-c", limited}, "rett", "File too large"},
  };
  for (const Case& failure : cases) {
    // The last argument names the case: the file path, or the whole shell line.
    SCOPED_TRACE(failure.Command.back());
    const TProcessResult run = test::RunProcess(
        failure.Command, {"PATH=/usr/bin:/bin", "QUILLET_PASSWORD=" + failure.Password});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Stderr.find(failure.Error), std::string::npos) << run.Stderr;
    EXPECT_TRUE(test::ReadWholeFile(Path()) == encrypted) << "the file changed";
    // Also checks that no temporary file remains beside the database.
    ExpectCleanAndUnchanged("rett");
  }
  // Shows passwd did change the file, so the checks above compare against the encrypted bytes, not
  // the original.
  EXPECT_NE(original, encrypted);
}

TEST_F(VzdbMaintenance, RepairMendsAnInterruptedCommit) {
  // After this one byte changes, the check reports an unfinished commit.
  test::PatchFile(Path(), 42, std::string(1, '\1'));
  EXPECT_NE(Vzdb({"check", Path()}).Stdout.find("a commit did not finish (repair needed)"),
            std::string::npos);
  // --into writes the repaired copy to another file; it is checked, then removed so the folder
  // count in ExpectCleanAndUnchanged sees only the database.
  const TProcessResult into = Vzdb({"repair", Path(), "--into", FFolder / "mended.db"});
  EXPECT_EQ(into.Stdout, "Repaired " + FFolder / "mended.db" + ": nothing lost\n") << into.Stderr;
  EXPECT_EQ(Vzdb({"check", FFolder / "mended.db"}).Stdout, "No inconsistencies found\n");
  std::filesystem::remove(FFolder / "mended.db");

  // Repair in place must bring back the original rows.
  const TProcessResult run = Vzdb({"repair", Path()});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  EXPECT_EQ(run.Stdout, "Repaired " + Path() + ": nothing lost\n");
  ExpectCleanAndUnchanged();
}

}  // namespace
}  // namespace vz
