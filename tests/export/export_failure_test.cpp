// A failed export, wherever it fails, leaves the destination as it was and no other file
// behind; a successful one replaces the destination whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "export/export_program.h"
#include "export/export_run.h"
#include "export/export_test_rows.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// With this many rows, a failure at row 19999, or at the 100000-byte size limit, only comes after
// earlier output has already gone out.
constexpr int64_t kManyRows = 20000;  // several buffers' worth of CSV
// Each failure case checks that the destination still holds exactly these bytes.
const std::string kPrevious = "\"DATETIME\";\"TEXT\"\r\n\"previous\";\"content\"\r\n";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The plain names in the folder, used to show that no partial or extra file is left beside the
// destination.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

TExportRequest Request(const std::string& destFile, const std::string& format) {
  // Both dates are 2013-04-01 and the database folder is left empty.
  return {{2013, 4, 1}, {2013, 4, 1}, destFile, format, ""};
}

// How an export ended: "written", "save: <message>" or "read: <message>".
std::string Outcome(TExportRowSource& source, const TExportRequest& request,
                    const std::string& databaseFile = "") {
  // Save errors are caught first and get the "save: " prefix; any other std::exception is taken as
  // a failure reading the rows.
  try {
    ExportRows(source, request, databaseFile);
    return "written";
  } catch (const EExportSaveError& error) {
    return std::string("save: ") + error.what();
  } catch (const std::exception& error) {
    return std::string("read: ") + error.what();
  }
}

struct TChildResult {
  int Status = -1;  // exit code, or 128 + signal
  std::string Output;
};

// Runs `body` in a forked child (which may lower its limits, drop privileges or die) and
// returns its exit status and what it returned.
TChildResult RunInChild(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  // In the child, the read end is closed, the body runs, and its string is written whole. _exit
  // returns 3 on a short write and skips the exit handlers that a normal exit in the forked copy
  // would run.
  if (pid == 0) {
    close(channel[0]);
    const std::string output = body();
    const ssize_t written = write(channel[1], output.data(), output.size());
    _exit(written == static_cast<ssize_t>(output.size()) ? 0 : 3);
  }
  close(channel[1]);
  TChildResult result;
  char buffer[4096];
  // read returns 0 only once every write end is closed, which is why the parent closes its own
  // write end first; EOF then comes when the child ends.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    result.Output.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by SIGKILL (9) gives 137, as the "killed mid-way" case expects.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Root may write anywhere: permission cases run as nobody.
void DropPrivileges() {
  // The group is set before the user, since once root is dropped setgid is no longer permitted. A
  // failure exits with 4, so the case cannot silently run as root.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(4);
}

class ExportFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary root must stay traversable for the cases run after dropping privileges.
    std::filesystem::permissions(FTemp.Path(), std::filesystem::perms(0755));
    FFolder = FTemp / "out";
    std::filesystem::create_directory(FFolder);
    // The destination starts with kPrevious and mode 0640; the success test checks that the
    // replacement keeps that mode.
    FDestination = FTemp.Write("out/out.xml", kPrevious);
    std::filesystem::permissions(FDestination, std::filesystem::perms(0640));
  }
  void ExpectUntouched(const std::string& context) {
    EXPECT_EQ(ReadFile(FDestination), kPrevious) << context;
    EXPECT_EQ(Listing(FFolder), std::set<std::string>{"out.xml"}) << context;
  }

  test::TTempFolder FTemp;
  std::string FFolder;
  std::string FDestination;
};

TEST_F(ExportFailure, LeavesThePreviousFileAndNothingElse) {
  // Builds a row hook that throws only at the given row, standing for a read failure in the
  // source.
  auto failingAt = [](int64_t failingRow) {
    return [failingRow](int64_t row) {
      if (row == failingRow) throw std::runtime_error("Cannot read row " + std::to_string(row));
    };
  };
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;  // a part of the outcome
  } cases[] = {
      {"source fails mid-way, CSV",
       [&] {
         test::TGeneratedSource source(kManyRows, failingAt(kManyRows - 1));
         return Outcome(source, Request(FDestination, "CSV"));
       },
       "read: Cannot read row 19999"},
      {"source fails mid-way, XML",
       [&] {
         test::TGeneratedSource source(kManyRows, failingAt(2));
         return Outcome(source, Request(FDestination, "XML"));
       },
       "read: Cannot read row 2"},
      {"disk full, CSV",
       [&] {
         // This runs in a child so that the size limit and the ignored SIGXFSZ do not outlast the
         // case. Ignoring the signal turns going past 100000 bytes into a write error, "File too
         // large", instead of killing the process.
         return RunInChild([&] {
                  signal(SIGXFSZ, SIG_IGN);
                  const rlimit limit{100000, 100000};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  test::TGeneratedSource source(kManyRows);
                  return Outcome(source, Request(FDestination, "CSV"));
                })
             .Output;
       },
       "save: Cannot write to file \"" + FDestination + "\". File too large"},
      {"disk full, XML",
       [&] {
         return RunInChild([&] {
                  signal(SIGXFSZ, SIG_IGN);
                  const rlimit limit{100000, 100000};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  test::TGeneratedSource source(kManyRows);
                  return Outcome(source, Request(FDestination, "XML"));
                })
             .Output;
       },
       "save: Cannot write to file \"" + FDestination + "\". File too large"},
      {"folder not writable",
       [&] {
         // Mode 0555 forbids creating files in the folder; the child drops privileges because root
         // would ignore the mode.
         std::filesystem::permissions(FFolder, std::filesystem::perms(0555));
         return RunInChild([&] {
                  DropPrivileges();
                  test::TGeneratedSource source(3);
                  return Outcome(source, Request(FDestination, "CSV"));
                })
             .Output;
       },
       "save: Cannot create file \"" + FDestination + "\". Permission denied"},
      {"destination not writable in a writable folder",
       [&] {
         // The folder is writable but the destination is 0444; the export still refuses with
         // "Permission denied" and leaves the file as it was.
         std::filesystem::permissions(FFolder, std::filesystem::perms(0777));
         std::filesystem::permissions(FDestination, std::filesystem::perms(0444));
         return RunInChild([&] {
                  DropPrivileges();
                  test::TGeneratedSource source(3);
                  return Outcome(source, Request(FDestination, "XML"));
                })
             .Output;
       },
       "save: Cannot create file \"" + FDestination + "\". Permission denied"},
      {"destination is the database",
       [&] {
         test::TGeneratedSource source(3);
         // The destination path and the database path differ as text because of "/./" but name the
         // same file, and the export still refuses.
         return Outcome(source, Request(FFolder + "/./out.xml", "CSV"), FDestination);
       },
       "save: Cannot create file \"" + FFolder + "/./out.xml\". It is the database file"},
      {"killed mid-way",
       [&] {
         // SIGKILL cannot be caught, so the export gets no chance to clean up. The checks
         // afterwards show the partial output neither reached the destination nor left a file
         // beside it.
         const auto child = RunInChild([&] {
           test::TGeneratedSource source(kManyRows, [](int64_t row) {
             if (row == kManyRows / 2) raise(SIGKILL);
           });
           return Outcome(source, Request(FDestination, "CSV"));
         });
         return std::to_string(child.Status);
       },
       std::to_string(128 + SIGKILL)},
  };
  for (const auto& c : cases) {
    // SetUp runs again for each case because the previous one removed the folder. Permissions are
    // restored first so that the reads and the removal are allowed.
    SetUp();
    EXPECT_THAT(c.run(), HasSubstr(c.expected)) << c.name;
    std::filesystem::permissions(FFolder, std::filesystem::perms(0755));
    std::filesystem::permissions(FDestination, std::filesystem::perms(0640));
    ExpectUntouched(c.name);
    std::filesystem::remove_all(FFolder);
  }
}

TEST_F(ExportFailure, SuccessReplacesTheWholeFileKeepingItsPermissions) {
  for (const char* format : {"CSV", "XML"}) {
    SetUp();
    // One row with the text "new", so the written file can be told apart from the previous
    // content.
    test::TRowsSource source({test::Row(test::DateTimeOf(2013, 4, 1), u"new")});
    EXPECT_EQ(Outcome(source, Request(FDestination, format)), "written");
    const std::string written = ReadFile(FDestination);
    EXPECT_THAT(written, HasSubstr("new")) << format;
    EXPECT_THAT(written, Not(HasSubstr("previous"))) << format;
    // The mode must still be 0640 after the replacement, so the new content keeps the old file's
    // permissions.
    EXPECT_EQ(std::filesystem::status(FDestination).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(Listing(FFolder), std::set<std::string>{"out.xml"});
    std::filesystem::remove_all(FFolder);
  }
}

TEST_F(ExportFailure, DestinationsThatAreNoPlainFile) {
  // A symbolic link: the file it names gets the new content, the link stays.
  const std::string link = FTemp / "link.xml";
  std::filesystem::create_symlink(FDestination, link);
  test::TRowsSource linked({test::Row(std::nullopt, u"through the link")});
  EXPECT_EQ(Outcome(linked, Request(link, "XML")), "written");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_THAT(ReadFile(FDestination), HasSubstr("through the link"));

  // A dangling link: the file it names is made, as creating through the link would.
  const std::string dangling = FTemp / "dangling.csv";
  // A relative link target resolves against the link's own folder, so made.csv is expected in
  // FTemp.
  std::filesystem::create_symlink("made.csv", dangling);
  test::TRowsSource made({});
  EXPECT_EQ(Outcome(made, Request(dangling, "CSV")), "written");
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  // An empty source still writes the header line.
  EXPECT_EQ(ReadFile(FTemp / "made.csv"), "\"DATETIME\";\"TEXT\"\r\n");

  // A named pipe is written in place: a reader at the other end gets the lines.
  const std::string pipePath = FTemp / "pipe.csv";
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing blocks until a reader opens it, so the reader thread must start
  // before the export.
  std::thread reader([&] { received = ReadFile(pipePath); });
  test::TRowsSource piped({test::Row(std::nullopt, u"piped")});
  EXPECT_EQ(Outcome(piped, Request(pipePath, "CSV")), "written");
  // The thread is joined after the export, so received holds every line once the writer has closed
  // its end.
  reader.join();
  EXPECT_EQ(received, "\"DATETIME\";\"TEXT\"\r\n\"\";\"piped\"\r\n");
  // Still a FIFO afterwards: it was written to, not replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(pipePath));

  // A folder cannot be replaced.
  test::TRowsSource none({});
  EXPECT_EQ(Outcome(none, Request(FFolder, "CSV")),
            "save: Cannot create file \"" + FFolder + "\". Is a directory");
}

TEST_F(ExportFailure, ReportsAndExitStatus) {
  struct Case {
    const char* name;
    std::function<void(int64_t)> onRow;
    std::string destFile;
    std::string message;
    int status;
  } cases[] = {
      {"written", {}, FDestination, "Wrote to file: " + FDestination, kExitWritten},
      {"read failure", [](int64_t) { throw std::runtime_error("Table verk is locked"); },
       FDestination, "Error: Table verk is locked", kExitFailed},
      {"save failure",
       {},
       FTemp / "missing/out.csv",
       "Error saving file: Cannot create file \"" + FTemp / "missing/out.csv" +
           "\". No such file or directory",
       kExitFailed},
  };
  for (const auto& c : cases) {
    // The row hook is empty in two cases; in the read-failure case it throws on the only row.
    test::TRowsSource source({test::Row(std::nullopt, u"x")}, c.onRow);
    std::vector<std::string> messages;
    // ExportAndReport turns each outcome into exactly one message and a status. Success gives
    // "Wrote to file:"; a read failure gives "Error:" and a save failure "Error saving file:",
    // both with kExitFailed.
    const int status = ExportAndReport(source, Request(c.destFile, "CSV"), "",
                                       [&](std::string_view m) { messages.emplace_back(m); });
    EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
}

}  // namespace
}  // namespace vz
