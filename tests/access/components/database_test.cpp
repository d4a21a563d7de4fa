/*
 * Tests TVZDatabase: opening and closing, the component and engine errors it raises, read-only and
 * shared connections, the password loop, the repair question on a file marked as interrupted, and
 * damaged or locked files. Each test starts from a fixture file holding one verk row. It gets its
 * databases from Database(), which keeps them alive until the fixture is torn down. Questions go
 * to the current interaction. TScriptedInteraction, installed for a scope by ScriptedInteraction,
 * answers from a script and records each text it is shown; tests that install none rely on the
 * console, which answers No without a terminal.
 */
#include "access/components/database.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "component_fixture.h"
#include "support/engine_error.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"

namespace vz {
namespace {

using test::TTempFolder;

// Returns the message of the EVZComponentError the action throws, or empty text if it throws none;
// any other exception passes through to the test.
std::string ComponentErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVZComponentError& error) {
    return error.what();
  }
  return {};
}

// Answers as told and remembers what it was asked.
struct TScriptedInteraction : TVZInteraction {
  std::vector<std::string> Passwords;  // handed out in order, then none
  bool Yes = false;
  // Counts the passwords handed out, not the questions: a question asked after the list ran out
  // gets no password and is not counted, so with two passwords it stops at 2.
  int PasswordQuestions = 0;
  // Every yes/no question, information and warning text, in the order shown.
  std::vector<std::string> Asked;
  std::optional<std::string> AskPassword(int) override {
    if (PasswordQuestions >= static_cast<int>(Passwords.size())) return std::nullopt;
    return Passwords[PasswordQuestions++];
  }
  bool AskYesNo(std::string_view question) override {
    Asked.emplace_back(question);
    return Yes;
  }
  void ShowInformation(std::string_view text) override { Asked.emplace_back(text); }
  void ShowWarning(std::string_view text) override { Asked.emplace_back(text); }
};

// Installs the script as the current interaction for its lifetime and restores the previous one on
// destruction; the script must outlive this guard, so tests declare it first.
class ScriptedInteraction {
 public:
  explicit ScriptedInteraction(TScriptedInteraction& script)
      : LPrevious(SetCurrentInteraction(&script)) {}
  ~ScriptedInteraction() { SetCurrentInteraction(LPrevious); }

 private:
  TVZInteraction* LPrevious;
};

// Tables reach the fixture's database through the name "QL", matched without regard to case ("ql"
// works too).
class DatabaseComponent : public testing::Test {
 protected:
  void SetUp() override {
    test::CreateVerkDatabase(FPath, {{1, test::HostDateTime(2026, 1, 2), "a"}});
  }

  // Each call makes a new database component on the fixture file; the unique_ptr keeps its address
  // fixed as the vector grows, so the returned reference stays valid until the fixture goes.
  TVZDatabase& Database(const std::string& name = "QL") {
    auto database = std::make_unique<TVZDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(FPath);
    FDatabases.push_back(std::move(database));
    return *FDatabases.back();
  }

  TTempFolder FFolder;
  std::string FPath = FFolder / "Quillet.db";
  // Declared after FFolder, so the databases are destroyed before the temporary folder.
  std::vector<std::unique_ptr<TVZDatabase>> FDatabases;
};

// Opening twice is allowed; setting the same file name keeps the connection while a different one
// drops it, and the version text is available before connecting.
TEST_F(DatabaseComponent, OpenAndCloseAreIdempotentAndFollowTheFileName) {
  TVZDatabase& database = Database();
  EXPECT_EQ(database.GetCurrentVersion(), "7.05 ");
  database.Open();
  database.Open();
  EXPECT_TRUE(database.GetConnected());
  EXPECT_EQ(database.GetPageSize(), 4096);
  EXPECT_EQ(database.GetTablesList(), (std::vector<std::string>{"verk"}));
  EXPECT_TRUE(database.TableExists("VERK"));
  database.SetDatabaseFileName(FPath);
  EXPECT_TRUE(database.GetConnected());
  database.SetDatabaseFileName(FFolder / "Other.db");
  EXPECT_FALSE(database.GetConnected());
  database.Close();
  EXPECT_FALSE(database.GetConnected());
}

// Messages start with "Name: " only for a component given a name with SetName, as VZDatabase1
// shows; the others begin with the text itself.
TEST_F(DatabaseComponent, ComponentErrorsOfOpening) {
  TVZDatabase unnamed;
  unnamed.SetDatabaseFileName(FPath);
  EXPECT_EQ(ComponentErrorOf([&] { unnamed.Open(); }), "Database name missing");
  TVZDatabase& missing = Database("Missing");
  missing.SetName("VZDatabase1");
  missing.SetDatabaseFileName(FFolder / "none.db");
  EXPECT_EQ(ComponentErrorOf([&] { missing.Open(); }),
            "VZDatabase1: Database file '" + (FFolder / "none.db") + "' does not exist");
  EXPECT_FALSE(missing.GetConnected());
  TVZDatabase& open = Database("Open");
  open.Open();
  EXPECT_EQ(ComponentErrorOf([&] { open.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(ComponentErrorOf([&] { open.CreateDatabase(); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(ComponentErrorOf([&] { missing.StartTransaction(); }),
            "VZDatabase1: Cannot perform this operation on a closed database");
  open.StartTransaction();
  EXPECT_EQ(ComponentErrorOf([&] { open.StartTransaction(); }),
            "Database is already within a transaction");
  // Rolling back ends the transaction.
  open.Rollback();
  TVZDatabase& lost = Database("Lost");
  lost.SetSessionName("NoSuchSession");
  // An unknown session name fails in the engine with code 20002, not as a component error.
  test::ExpectEngineError([&] { lost.Open(); }, 20002, "Invalid session name 'NoSuchSession'");
}

// The writer asks for read-write access but, opening the same file the reader holds read-only,
// comes out read-only as well.
TEST_F(DatabaseComponent, ReadOnlyOfAnEarlierConnectionCarriesOver) {
  TVZDatabase& reader = Database("Reader");
  reader.SetReadOnly(true);
  reader.Open();
  TVZDatabase& writer = Database("Writer");
  EXPECT_FALSE(writer.GetReadOnly());
  writer.Open();
  EXPECT_TRUE(writer.GetReadOnly());
}

TEST_F(DatabaseComponent, DatasetsOpenTheirDatabaseAndSharedHandlesAreBorrowed) {
  TVZDatabase& database = Database();
  // With no connection kept, the database closes as soon as its last dataset lets go.
  database.SetKeepConnection(false);
  {
    TVZTable table;
    table.SetDatabaseName("ql");
    table.SetTableName("verk");
    table.Open();  // opens the closed database through the session
    EXPECT_TRUE(database.GetConnected());
    EXPECT_EQ(database.GetDataSetCount(), 1);
  }
  EXPECT_FALSE(database.GetConnected());  // the last dataset let go, no connection kept

  TVZComponent form;
  auto shared = [&](const std::string& name) -> TVZDatabase& {
    // Owned by form and with shared handles; the second name differs from the first only in case
    // and is still accepted.
    FDatabases.push_back(std::make_unique<TVZDatabase>(&form));
    FDatabases.back()->SetHandleShared(true);
    FDatabases.back()->SetDatabaseName(name);
    FDatabases.back()->SetDatabaseFileName(FPath);
    return *FDatabases.back();
  };
  TVZDatabase& first = shared("Shared");
  TVZDatabase& second = shared("SHARED");
  first.Open();
  second.Open();
  // The second database borrows the first one's handle, so closing it leaves the first connected
  // and usable.
  EXPECT_EQ(second.GetHandle(), first.GetHandle());
  second.Close();
  EXPECT_TRUE(first.GetConnected());
  EXPECT_EQ(first.GetTablesList(), (std::vector<std::string>{"verk"}));
}

TEST_F(DatabaseComponent, PasswordLoop) {
  const std::string encrypted = FFolder / "Secret.db";
  test::CreateVerkDatabase(encrypted, {{1, {}, "leyndó"}}, "Lykilorð");
  auto openWith = [&](TVZDatabase& database) {
    database.SetDatabaseFileName(encrypted);
    database.Open();
  };

  // Silent: nobody is asked, the engine's error reaches the caller unchanged.
  TVZDatabase& silent = Database("Silent");
  silent.SetSilentMode(true);
  test::ExpectEngineError([&] { openWith(silent); }, 30445,
                          "Cannot open database - incorrect password - Native error: 30445");
  EXPECT_FALSE(silent.GetConnected());

  // A wrong answer leads back to the question; the loop ends with the right one.
  TScriptedInteraction script;
  // The first answer is wrong, so a second password is asked for and opens the file.
  script.Passwords = {"wrong", "Lykilorð"};
  ScriptedInteraction installed(script);
  TVZDatabase& asked = Database("Asked");
  openWith(asked);
  EXPECT_TRUE(asked.GetConnected());
  EXPECT_EQ(script.PasswordQuestions, 2);
  asked.Close();

  // Nobody answers any more: the wrong-password error.
  TVZDatabase& unanswered = Database("Unanswered");
  // The script has no passwords left, so once the set wrong password fails nothing better comes
  // and the error reaches the caller.
  unanswered.SetPassword("wrong");
  test::ExpectEngineError([&] { openWith(unanswered); }, 30445,
                          "Cannot open database - incorrect password");

  // A handler decides before the interaction is asked.
  TVZDatabase& handled = Database("Handled");
  int calls = 0;
  // The handler supplies the password itself, so the script is not asked again and its count stays
  // at 2.
  handled.SetOnPassword([&](TVZDatabase& sender, bool& doContinue) {
    calls++;
    sender.SetPassword("Lykilorð");
    doContinue = true;
  });
  openWith(handled);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(script.PasswordQuestions, 2);
}

// With no script installed the console offers QUILLET_PASSWORD once; a wrong one fails at once
// instead of being offered again.
TEST_F(DatabaseComponent, EnvironmentPasswordIsTriedOnce) {
  const std::string encrypted = FFolder / "Secret.db";
  test::CreateVerkDatabase(encrypted, {}, "Lykilorð");
  if (isatty(STDIN_FILENO) != 0) GTEST_SKIP() << "needs a run without a terminal";
  ::setenv("QUILLET_PASSWORD", "Lykilorð", 1);
  TVZDatabase& right = Database("Right");
  right.SetDatabaseFileName(encrypted);
  right.Open();
  EXPECT_TRUE(right.GetConnected());
  right.Close();
  ::setenv("QUILLET_PASSWORD", "wrong", 1);
  TVZDatabase& wrong = Database("Wrong");
  wrong.SetDatabaseFileName(encrypted);
  test::ExpectEngineError([&] { wrong.Open(); }, 30445,
                          "Cannot open database - incorrect password");
  ::unsetenv("QUILLET_PASSWORD");
}

// Marks the header as if a commit had been interrupted: the file then needs repair.
void MarkInterrupted(const std::string& path) {
  std::string bytes = test::FileBytes(path);
  // After a repair and close the repair test reads 2 at this offset.
  bytes[42] = 1;
  test::WriteFileBytes(path, bytes);
}

// Although the script would answer Yes, a read-only open asks nothing, still reads the row,
// refuses an insert with 10107 and leaves the file's state exactly as before.
TEST_F(DatabaseComponent, ReadOnlyOpenNeverWritesNorAsksEvenWhenRepairIsNeeded) {
  MarkInterrupted(FPath);
  TScriptedInteraction script;
  script.Yes = true;
  ScriptedInteraction installed(script);
  const test::TFileState before = test::FileStateOf(FPath);
  {
    TVZDatabase& database = Database();
    database.SetReadOnly(true);
    database.Open();
    TVZTable table;
    table.SetDatabaseName("QL");
    table.SetTableName("verk");
    table.Open();
    EXPECT_EQ(test::RowsOf(table), (std::vector<std::string>{"1|2026-01-02|a"}));
    test::ExpectEngineError([&] { table.Insert(); }, 10107, "Dataset is in read only mode");
    table.Close();
    database.Close();
  }
  EXPECT_TRUE(script.Asked.empty());
  EXPECT_TRUE(test::FileStateOf(FPath) == before);
}

TEST_F(DatabaseComponent, RepairQuestionAnsweredNoByNobodyYesRepairs) {
  MarkInterrupted(FPath);
  // Without a terminal the console answers No: the file opens as it is.
  if (isatty(STDIN_FILENO) == 0) {
    TVZDatabase& unanswered = Database("Unanswered");
    unanswered.Open();
    EXPECT_TRUE(unanswered.GetConnected());
    unanswered.Close();
  }
  TScriptedInteraction script;
  script.Yes = true;
  ScriptedInteraction installed(script);
  TVZDatabase& database = Database();
  // With the script answering Yes the repair question is asked exactly once and the file is
  // repaired.
  database.Open();
  EXPECT_TRUE(database.GetConnected());
  // Nothing was lost, so the repair has no log to show.
  EXPECT_EQ(script.Asked, (std::vector<std::string>{
                              "Database file was not correctly closed last time. Do you want "
                              "to repair it?"}));
  {
    TVZTable table;
    table.SetDatabaseName("QL");
    table.SetTableName("verk");
    table.Open();
    EXPECT_EQ(test::RowsOf(table), (std::vector<std::string>{"1|2026-01-02|a"}));
  }
  database.Close();
  EXPECT_EQ(test::FileBytes(FPath)[42], 2);
  MarkInterrupted(FPath);
  bool asked = false;
  TVZDatabase& handled = Database("Handled");
  // A repair handler is asked instead of the interaction; declining the repair still lets the
  // database open.
  handled.SetOnNeedRepair([&](TVZDatabase&, bool& doRepair) {
    asked = true;
    doRepair = false;
  });
  handled.Open();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(handled.GetConnected());
}

// Each damaged copy is opened read-only and silent in its own file; the error may come at open, at
// table open or while reading, and its native code must match the case.
TEST_F(DatabaseComponent, DamagedFilesGiveEngineErrors) {
  const std::string good = test::FileBytes(FPath);
  struct Case {
    const char* What;
    std::string Bytes;
    int32_t Code;
  };
  std::string badSignature = good;
  badSignature[0] = 'X';
  std::string badPageSize = good;
  badPageSize[26] = 3;
  const Case cases[] = {
      {"empty", "", 10470},                             // "Invalid file format. ..."
      {"truncated header", good.substr(0, 40), 20237},  // "Invalid database format"
      {"no signature", badSignature, 10470},
      {"bad page size", badPageSize, 20153},  // "Invalid page type. ..."
      {"truncated pages", good.substr(0, good.size() / 2), 20155},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string path = FFolder / (std::string(c.What) + ".db");
    test::WriteFileBytes(path, c.Bytes);
    TVZDatabase database;
    database.SetDatabaseName("Damaged");
    database.SetDatabaseFileName(path);
    database.SetReadOnly(true);
    database.SetSilentMode(true);
    try {
      database.Open();
      TVZTable table;
      table.SetDatabaseName("Damaged");
      table.SetTableName("verk");
      table.Open();
      test::RowsOf(table);
    } catch (const EVZException& error) {
      EXPECT_EQ(error.NativeError(), c.Code) << error.what();
      // A matching error ends this case; reaching the failure below means every step succeeded.
      continue;
    }
    ADD_FAILURE() << "opened and read without an error";
  }
}

// The child opens the file exclusively and hands control back with Turn; the parent's read-only
// open must then fail with native error 30364 and stay disconnected.
TEST_F(DatabaseComponent, FileHeldExclusivelyByAnotherProcess) {
  test::TForkedChild child([&](test::TForkedChild& self) {
    TVZDatabase holder;
    holder.SetDatabaseName("Holder");
    holder.SetDatabaseFileName(FPath);
    holder.SetExclusive(true);
    holder.SetSilentMode(true);
    holder.Open();
    self.Turn();
  });
  ASSERT_TRUE(child.WaitForChild());
  TVZDatabase& database = Database();
  database.SetReadOnly(true);
  database.SetSilentMode(true);
  const test::TEngineErrorSeen seen = test::EngineErrorOf([&] { database.Open(); });
  // The child is killed only after the open attempt, so it still held the file then.
  child.Kill();
  EXPECT_EQ(seen.Code, 30364) << seen.Message;
  EXPECT_EQ(seen.Message, "Cannot open file:'" + FPath +
                              "' Error code: 16. ErrorMessage: Device or resource busy - Native "
                              "error: 30364");
  EXPECT_FALSE(database.GetConnected());
}

}  // namespace
}  // namespace vz
