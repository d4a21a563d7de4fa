/*
 * Checks how TVZDiskDatabaseData shares a database file's session slots between processes.
 * HoldSessions forks a child that keeps some sessions connected while the parent connects its own.
 * The tests then check the slot ids handed out, the connection count, the fall back to read-only,
 * and the codes of refused connects. Each test builds its own database in a temp folder with
 * CreateSystemDatabase, which allows 8 sessions unless told otherwise. Wait is what lets the child
 * go, and the child frees its slots as it ends.
 */
#include <gtest/gtest.h>

#include "storage/system_files/disk_database_data.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"
#include "system_files_fixture.h"

namespace vz {
namespace {

using namespace vz::test;

// Only MultiUser is set; the tests read SessionID back once ConnectSession has filled it in.
TVZSessionConnection Session(bool multiUser) {
  TVZSessionConnection session;
  session.MultiUser = multiUser;
  return session;
}

// A child process with `count` sessions of the given mode on the database.
std::unique_ptr<TForkedChild> HoldSessions(const std::string& path, bool multiUser, int count) {
  auto child = std::make_unique<TForkedChild>([=](TForkedChild& self) {
    TVZDiskDatabaseData data(path);
    // All count connections start as copies of one Session value; each one gets its own slot
    // through ConnectSession.
    std::vector<TVZSessionConnection> sessions(static_cast<size_t>(count), Session(multiUser));
    for (TVZSessionConnection& session : sessions) data.ConnectSession(session);
    // Throwing here makes the child fail, so a parent that goes on can rely on the child's slots
    // being held for real rather than read-only.
    if (data.GetReadOnly()) throw std::runtime_error("child fell back to read-only");
    self.Turn();  // holds on until the parent lets it go
    for (TVZSessionConnection& session : sessions) data.DisconnectSession(session);
  });
  // EXPECT rather than ASSERT, since ASSERT cannot stop a test from inside a helper that returns a
  // value; the test goes on and reports its own checks.
  EXPECT_TRUE(child->WaitForChild());
  return child;
}

TEST(Sessions, SingleUserOpenFallsBackToReadOnlyWhileAnotherProcessHoldsASlot) {
  TTempFolder folder;
  const std::string path = folder / "s.db";
  CreateSystemDatabase(path);
  {
    TVZDiskDatabaseData data(path);
    TVZSessionConnection session = Session(false);
    data.ConnectSession(session);
    EXPECT_FALSE(data.GetReadOnly());
    EXPECT_EQ(data.GetDBFileConnectionsCount(), 8);  // the whole file is claimed
    data.DisconnectSession(session);
  }
  // One multi-user session held by another process is enough to make the next single-user open
  // fall back to read-only instead of failing.
  auto child = HoldSessions(path, true, 1);
  TVZDiskDatabaseData data(path);
  TVZSessionConnection session = Session(false);
  data.ConnectSession(session);
  // In the read-only fall back the session gets id 0 and counts as a single connection, not the 8
  // it takes when it has the file to itself.
  EXPECT_EQ(session.SessionID, 0);
  EXPECT_TRUE(data.GetReadOnly());
  EXPECT_EQ(data.GetDBFileConnectionsCount(), 1);
  data.DisconnectSession(session);
  EXPECT_EQ(child->Wait(), 0);
}

TEST(Sessions, MultiUserSessionsOfTwoProcessesGetDistinctSlots) {
  TTempFolder folder;
  const std::string path = folder / "m.db";
  CreateSystemDatabase(path);
  auto child = HoldSessions(path, true, 1);  // takes slot 0
  TVZDiskDatabaseData data(path);
  TVZSessionConnection first = Session(true), second = Session(true);
  data.ConnectSession(first);
  data.ConnectSession(second);
  // Slots are given in order past the child's slot 0, so the two parent sessions get 1 and 2 and
  // three connections are counted.
  EXPECT_EQ(first.SessionID, 1);
  EXPECT_EQ(second.SessionID, 2);
  EXPECT_EQ(data.GetDBFileConnectionsCount(), 3);
  EXPECT_EQ(child->Wait(), 0);
  // Once the child has ended its slot is free again, and the count drops from 3 to 2.
  EXPECT_EQ(data.GetDBFileConnectionsCount(), 2);
  data.DisconnectSession(first);
  TVZSessionConnection third = Session(true);
  data.ConnectSession(third);
  EXPECT_EQ(third.SessionID, 0);  // the lowest free slot
  data.DisconnectSession(second);
  data.DisconnectSession(third);
}

TEST(Sessions, NoSlotLeftFailsTheConnectWith20094) {
  struct TCase {
    const char* Name;
    bool HolderMultiUser;
    int HolderSessions;
  };
  // Either case leaves a database of 3 slots with none free for a multi-user connect: three
  // multi-user sessions fill it, or one single-user session claims the whole file.
  for (const TCase c :
       {TCase{"every slot taken", true, 3}, TCase{"single-user holder", false, 1}}) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    const std::string path = folder / "x.db";
    CreateSystemDatabase(path, 512, 3);
    auto child = HoldSessions(path, c.HolderMultiUser, c.HolderSessions);
    TVZDiskDatabaseData data(path);
    TVZSessionConnection session = Session(true);
    EXPECT_EQ(ErrorCodeOf([&] { data.ConnectSession(session); }), 20094);
    // A refused connect leaves no page manager open behind it.
    EXPECT_EQ(data.GetPageManager(), nullptr);
    EXPECT_EQ(child->Wait(), 0);
  }
}

TEST(Sessions, OneProcessCannotMixSingleAndMultiUserSessions) {
  TTempFolder folder;
  const std::string path = folder / "x.db";
  CreateSystemDatabase(path);
  TVZDiskDatabaseData data(path);
  TVZSessionConnection single = Session(false), multi = Session(true);
  data.ConnectSession(single);
  // Inside one TVZDiskDatabaseData a multi-user connect after a single-user one is refused with
  // 20235. The single session stays, and disconnecting it closes the database.
  EXPECT_EQ(ErrorCodeOf([&] { data.ConnectSession(multi); }), 20235);
  data.DisconnectSession(single);
  EXPECT_FALSE(data.HasSessions());
  EXPECT_EQ(data.GetPageManager(), nullptr);
}

TEST(Sessions, AWrongPasswordFailsTheConnectAndLeavesTheDatabaseClosed) {
  TTempFolder folder;
  const std::string path = folder / "e.db";
  // The file is encrypted with Twofish, while the connecting side below names Rijndael.
  CreateSystemDatabase(path, 1024, 4, {"right", TVZCryptoAlgorithm::craTwofish_128});
  TVZDiskDatabaseData data(path);
  data.SetPassword({"wrong", TVZCryptoAlgorithm::craRijndael_128});
  TVZSessionConnection session;
  EXPECT_EQ(ErrorCodeOf([&] { data.ConnectSession(session); }), 30445);
  EXPECT_EQ(data.GetPageManager(), nullptr);
  // The algorithm given with the right password is not used: after the connect, GetPassword
  // reports the algorithm the file was created with.
  data.SetPassword({"right", TVZCryptoAlgorithm::craRijndael_128});
  data.ConnectSession(session);
  EXPECT_EQ(data.GetPassword().CryptoAlgorithm, TVZCryptoAlgorithm::craTwofish_128);
  data.DisconnectSession(session);
}

}  // namespace
}  // namespace vz
