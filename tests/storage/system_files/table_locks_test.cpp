/*
 * Tests the table and record locks that sessions take in a table locks file. The sessions share
 * one TVZDiskDatabaseData, sit in two such objects of one process, or face a forked process.
 * CreateLocksDatabase makes a four-session database holding one locks file and returns its start
 * page. TLockingConnection and TSharedDatabase open that file on multi-user sessions after
 * SetLockRetry(1, 0), so a conflict comes back as 20203 at once. Every expected conflict comes
 * from kExpectedCompatibility, which is checked first against AreLocksCompatible and then against
 * locks actually taken.
 */
#include <gtest/gtest.h>

#include "storage/system_files/disk_database_data.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"
#include "system_files_fixture.h"

namespace vz {
namespace {

using namespace vz::test;
using enum TVZLockType;

// The page manager's id for system writes; CreateLocksDatabase applies the new file's pages under
// it.
constexpr int32_t kSystemSession = TVZPageManager::kSystemSessionID;

// 0 when the lock was granted at the first try, else the engine error.
int32_t TryLock(TVZDiskDatabaseData& data, int32_t sessionID, TVZLockType type,
                TVZTableLocksFile& file, bool allowXIRWAfterSIRW = false) {
  // Any engine error LockTable raises comes back as its code. allowXIRWAfterSIRW is passed
  // through; RepeatedLocks shows it lets XIRW be taken next to another session's SIRW.
  return ErrorCodeOf([&] {
    data.GetTableLockManager()->LockTable(sessionID, type, file, 1, 0, false, allowXIRWAfterSIRW);
  });
}

// A multi-user connection with a table's locks file; locks are tried once, without waits.
class TLockingConnection {
 public:
  // Each connection is a TVZDiskDatabaseData of its own, so its locks meet the locks of other
  // connections only through the file.
  TLockingConnection(const std::string& path, int32_t locksFilePageNo) : FData(path) {
    FData.SetLockRetry(1, 0);
    FSession.MultiUser = true;
    FData.ConnectSession(FSession);
    FFile = std::make_unique<TVZTableLocksFile>(*FData.GetPageManager());
    FFile->OpenFile(locksFilePageNo);
  }
  ~TLockingConnection() {
    // The locks file is released first, while the page manager it was built on still exists.
    FFile.reset();
    FData.DisconnectSession(FSession);
  }

  int32_t Lock(TVZLockType type) { return TryLock(FData, FSession.SessionID, type, *FFile); }
  void Unlock(TVZLockType type) { Locks().UnlockTable(FSession.SessionID, type, *FFile); }
  TVZDatabaseTableLockManager& Locks() { return *FData.GetTableLockManager(); }
  TVZDiskDatabaseData& Data() { return FData; }
  TVZTableLocksFile& File() { return *FFile; }
  int32_t SessionID() const { return FSession.SessionID; }

 private:
  TVZDiskDatabaseData FData;
  TVZSessionConnection FSession;
  std::unique_ptr<TVZTableLocksFile> FFile;
};

// A database with one table locks file; returns its start page.
int32_t CreateLocksDatabase(const std::string& path) {
  CreateSystemDatabase(path, 512, 4);
  TVZDiskDatabaseData data(path);
  TVZSessionConnection session;
  data.ConnectSession(session);
  TVZTableLocksFile file(*data.GetPageManager());
  // The file is sized by the database's session count, 4 here. The system session's changes are
  // then applied, so later connections can open the file from its start page.
  const int32_t pageNo = file.CreateFile(data.GetMaxSessionCount());
  data.GetPageManager()->ApplyChanges(kSystemSession);
  data.DisconnectSession(session);
  return pageNo;
}

// Session ids of the connections in this process share one TVZDiskDatabaseData.
struct TSharedDatabase {
  // A and B connect on the one object, so they get distinct session ids within this process.
  explicit TSharedDatabase(const std::string& path, int32_t locksFilePageNo) : FData(path) {
    FData.SetLockRetry(1, 0);
    for (TVZSessionConnection* session : {&A, &B}) {
      session->MultiUser = true;
      FData.ConnectSession(*session);
    }
    FFile = std::make_unique<TVZTableLocksFile>(*FData.GetPageManager());
    FFile->OpenFile(locksFilePageNo);
  }
  ~TSharedDatabase() {
    // The locks file is released before the sessions it was opened under are disconnected.
    FFile.reset();
    FData.DisconnectSession(A);
    FData.DisconnectSession(B);
  }
  int32_t Lock(const TVZSessionConnection& session, TVZLockType type, bool allow = false) {
    return TryLock(FData, session.SessionID, type, *FFile, allow);
  }
  void Unlock(const TVZSessionConnection& session, TVZLockType type) {
    FData.GetTableLockManager()->UnlockTable(session.SessionID, type, *FFile);
  }

  TVZDiskDatabaseData FData;
  TVZSessionConnection A, B;
  std::unique_ptr<TVZTableLocksFile> FFile;
};

// Which lock another session may take while one is held (row held, column requested,
// in the order IS, S, SIRW, XIRW, RW, U, X), written out rather than taken from the code.
constexpr bool kExpectedCompatibility[kLockTypeCount][kLockTypeCount] = {
    {1, 1, 1, 1, 1, 1, 0},  // IS held
    {1, 1, 1, 1, 0, 1, 0},  // S
    {1, 1, 1, 0, 1, 1, 0},  // SIRW
    {1, 1, 0, 0, 0, 1, 0},  // XIRW
    {1, 0, 1, 0, 0, 1, 0},  // RW
    {1, 1, 1, 1, 1, 1, 0},  // U
    {0, 0, 0, 0, 0, 0, 0},  // X
};

TEST(TableLocks, CompatibilityIsTheWrittenMatrix) {
  for (int held = 0; held < kLockTypeCount; ++held) {
    for (int requested = 0; requested < kLockTypeCount; ++requested) {
      // Each cell is checked on its own, so a failure names the held and the requested type.
      EXPECT_EQ(
          AreLocksCompatible(static_cast<TVZLockType>(held), static_cast<TVZLockType>(requested)),
          kExpectedCompatibility[held][requested])
          << "held " << held << ", requested " << requested;
    }
  }
}

// ltX has no byte in the locks file, so it is never held there; the other six rows are.
TEST(TableLocks, TwoSessionsOfOneProcessFollowTheCompatibilityMatrix) {
  TTempFolder folder;
  const std::string path = folder / "l.db";
  const int32_t locksPage = CreateLocksDatabase(path);
  TSharedDatabase db(path, locksPage);
  // The bound kLockTypeCount - 1 leaves out the last row, ltX, for the reason given above.
  for (int held = 0; held < kLockTypeCount - 1; ++held) {
    for (int requested = 0; requested < kLockTypeCount; ++requested) {
      const auto heldType = static_cast<TVZLockType>(held);
      const auto requestedType = static_cast<TVZLockType>(requested);
      SCOPED_TRACE(testing::Message() << "held " << held << ", requested " << requested);
      const bool compatible = kExpectedCompatibility[held][requested];
      // A takes the held type and B asks for the other. B's lock is released only if it was
      // granted, then A's, so each pair starts from a file with no locks.
      ASSERT_EQ(db.Lock(db.A, heldType), 0);
      EXPECT_EQ(db.Lock(db.B, requestedType), compatible ? 0 : 20203);
      if (compatible) db.Unlock(db.B, requestedType);
      db.Unlock(db.A, heldType);
    }
  }
}

// ltX has no byte of its own: it is taken as the bytes of ltXIRW and ltRW when no other
// session holds any lock, which keeps other sessions from reading, writing and taking ltX.
TEST(TableLocks, AnExclusiveLockWorksBetweenSessionsWithoutAByteOfItsOwn) {
  TTempFolder folder;
  const std::string path = folder / "x.db";
  const int32_t locksPage = CreateLocksDatabase(path);
  TSharedDatabase db(path, locksPage);
  // Any lock by another session, even IS, keeps ltX from being granted.
  ASSERT_EQ(db.Lock(db.B, ltIS), 0);
  EXPECT_EQ(db.Lock(db.A, ltX), 20203);  // B has the table open
  db.Unlock(db.B, ltIS);
  ASSERT_EQ(db.Lock(db.A, ltX), 0);
  // With A holding ltX, B is refused every type in this list, ltX included.
  for (const TVZLockType refused : {ltS, ltSIRW, ltXIRW, ltRW, ltX})
    EXPECT_EQ(db.Lock(db.B, refused), 20203) << static_cast<int>(refused);
  // The holder's own reads and writes need nothing more.
  for (const TVZLockType own : {ltS, ltXIRW, ltRW}) {
    EXPECT_EQ(db.Lock(db.A, own), 0);
    db.Unlock(db.A, own);
  }
  // Once ltX is released, B can take RW again.
  db.Unlock(db.A, ltX);
  EXPECT_EQ(db.Lock(db.B, ltRW), 0);
  db.Unlock(db.B, ltRW);
}

TEST(TableLocks, RepeatedLocksAreCountedAndReleasedWithTheLastHold) {
  TTempFolder folder;
  const std::string path = folder / "c.db";
  const int32_t locksPage = CreateLocksDatabase(path);
  TSharedDatabase db(path, locksPage);
  // Two S locks by A need two unlocks. After one, B's RW is still refused; after both it is
  // granted, and a third unlock by A fails with 20202.
  ASSERT_EQ(db.Lock(db.A, ltS), 0);
  ASSERT_EQ(db.Lock(db.A, ltS), 0);
  db.Unlock(db.A, ltS);
  EXPECT_EQ(db.Lock(db.B, ltRW), 20203);
  db.Unlock(db.A, ltS);
  EXPECT_EQ(db.Lock(db.B, ltRW), 0);
  EXPECT_EQ(ErrorCodeOf([&] { db.Unlock(db.A, ltS); }), 20202);
  db.Unlock(db.B, ltRW);
  // XIRW beside another session's SIRW breaks the matrix and is refused, but it is granted when
  // allowXIRWAfterSIRW is set.
  EXPECT_EQ(db.Lock(db.A, ltSIRW), 0);
  EXPECT_EQ(db.Lock(db.B, ltXIRW), 20203);
  EXPECT_EQ(db.Lock(db.B, ltXIRW, true), 0);
  db.Unlock(db.B, ltXIRW);
  db.Unlock(db.A, ltSIRW);
}

TEST(TableLocks, TwoConnectionsOfOneProcessConflictThroughTheFile) {
  TTempFolder folder;
  const std::string path = folder / "t.db";
  const int32_t locksPage = CreateLocksDatabase(path);
  TLockingConnection first(path, locksPage);
  TLockingConnection second(path, locksPage);
  // Two objects on one file get two session ids. XIRW held by the first refuses XIRW and RW to the
  // second, but not S.
  ASSERT_NE(first.SessionID(), second.SessionID());
  ASSERT_EQ(first.Lock(ltXIRW), 0);
  EXPECT_EQ(second.Lock(ltXIRW), 20203);
  EXPECT_EQ(second.Lock(ltRW), 20203);
  EXPECT_EQ(second.Lock(ltS), 0);
  first.Unlock(ltXIRW);
  EXPECT_EQ(second.Lock(ltXIRW), 0);
  second.Unlock(ltXIRW);
  second.Unlock(ltS);
}

TEST(TableLocks, ALockHeldByAnotherProcessRefusesWhatItForbids) {
  TTempFolder folder;
  const std::string path = folder / "p.db";
  const int32_t locksPage = CreateLocksDatabase(path);
  TForkedChild child([&](TForkedChild& self) {
    TLockingConnection holder(path, locksPage);
    // Throwing makes the child fail, so the parent tests only against an S lock that is held for
    // real.
    if (holder.Lock(ltS) != 0) throw std::runtime_error("child could not lock");
    self.Turn();  // holds on until the parent lets it go
  });
  ASSERT_TRUE(child.WaitForChild());
  {
    TLockingConnection connection(path, locksPage);
    // The other process's S lock refuses RW and ltX but lets IS through.
    EXPECT_EQ(connection.Lock(ltRW), 20203);
    EXPECT_EQ(connection.Lock(ltX), 20203);
    EXPECT_EQ(connection.Lock(ltIS), 0);
    connection.Unlock(ltIS);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(connection.Lock(ltRW), 0);  // the lock went with the process
    connection.Unlock(ltRW);
  }
}

TEST(TableLocks, CommitUpgradesToRWOrFailsAndKeepsSIRWAfterwards) {
  TTempFolder folder;
  const std::string path = folder / "u.db";
  const int32_t locksPage = CreateLocksDatabase(path);
  TLockingConnection writer(path, locksPage);
  TLockingConnection reader(path, locksPage);
  ASSERT_EQ(writer.Lock(ltXIRW), 0);
  ASSERT_EQ(reader.Lock(ltS), 0);
  // Lists the types the writer's session holds, in the order GetSessionLocks gives them.
  auto heldTypes = [&] {
    std::vector<TVZLockType> held;
    for (const TVZTableLockItem& item : writer.Locks().GetSessionLocks(writer.SessionID()))
      held.push_back(item.LockType);
    return held;
  };
  // The reader's S keeps the commit from getting RW, so it fails with 20233 and the writer still
  // holds only XIRW.
  EXPECT_EQ(ErrorCodeOf([&] { writer.Data().Commit(writer.SessionID(), false); }), 20233);
  EXPECT_EQ(heldTypes(), std::vector<TVZLockType>{ltXIRW});
  reader.Unlock(ltS);
  // With the reader's S gone the commit succeeds and leaves the writer holding SIRW, which does
  // not stop the reader from taking RW.
  writer.Data().Commit(writer.SessionID(), false);
  EXPECT_EQ(heldTypes(), std::vector<TVZLockType>{ltSIRW});
  EXPECT_EQ(reader.Lock(ltRW), 0);
  reader.Unlock(ltRW);
}

TEST(TableLocks, RecordLocksAreSeenByOtherSessionsForTheirRecordOnly) {
  TTempFolder folder;
  const std::string path = folder / "r.db";
  const int32_t locksPage = CreateLocksDatabase(path);
  TLockingConnection first(path, locksPage);
  TLockingConnection second(path, locksPage);
  // The record key {5, 1} locked by the first connection is seen by the second, and {5, 2} is not.
  // The second's own lock on {5, 1} fails with 20205.
  first.Locks().LockRecord(first.SessionID(), first.File(), {5, 1}, 1, 0);
  EXPECT_TRUE(second.Locks().IsRecordLocked(second.SessionID(), second.File(), {5, 1}));
  EXPECT_FALSE(second.Locks().IsRecordLocked(second.SessionID(), second.File(), {5, 2}));
  EXPECT_EQ(ErrorCodeOf([&] {
              second.Locks().LockRecord(second.SessionID(), second.File(), {5, 1}, 1, 0);
            }),
            20205);
  // After the unlock the record shows as free to the other connection.
  first.Locks().UnlockRecord(first.SessionID(), first.File(), {5, 1});
  EXPECT_FALSE(second.Locks().IsRecordLocked(second.SessionID(), second.File(), {5, 1}));
}

TEST(TableLocks, SingleUserLocksAreGrantedAtOnce) {
  TTempFolder folder;
  const std::string path = folder / "s.db";
  const int32_t locksPage = CreateLocksDatabase(path);
  TVZDiskDatabaseData data(path);
  TVZSessionConnection session;
  data.ConnectSession(session);
  TVZTableLocksFile file(*data.GetPageManager());
  file.OpenFile(locksPage);
  TVZDatabaseTableLockManager& locks = *data.GetTableLockManager();
  // Session 0 is granted both ltX and RW here, and both are listed as held.
  locks.LockTable(0, ltX, file, 1, 0);
  locks.LockTable(0, ltRW, file, 1, 0);
  EXPECT_EQ(locks.GetSessionLocks(0).size(), 2u);
  locks.UnlockTable(0, ltX, file);
  locks.UnlockTable(0, ltRW, file);
  data.DisconnectSession(session);
}

}  // namespace
}  // namespace vz
