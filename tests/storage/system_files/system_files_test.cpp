/*
 * Tests the system files a new database carries: the directory on page two, the active sessions
 * file and the table list. It works through TVZDiskDatabaseData and through the raw pages beneath
 * it. ConnectedDatabase creates a fresh file and keeps one session on it for its whole life. Tests
 * that must prove what reached the disk let it go out of scope and reopen the file with a new
 * TVZDiskDatabaseData. Pages are read back with TVZFetchedPage under the system session id.
 * Failures are matched by their native code or by their full message.
 */
#include <gtest/gtest.h>

#include "storage/fetched_page.h"
#include "storage/system_files/disk_database_data.h"
#include "support/temp_folder.h"
#include "system_files_fixture.h"

namespace vz {
namespace {

using namespace vz::test;

// One single-user session on a fresh database for the whole test.
class ConnectedDatabase {
 public:
  // FData is constructed before the body runs, yet it only has to open the file at ConnectSession,
  // after CreateSystemDatabase has written it. The same password is then set on FData so that an
  // encrypted file can be opened.
  explicit ConnectedDatabase(const std::string& path, int32_t pageSize = 512,
                             const TVZPassword& password = {})
      : FData(path) {
    CreateSystemDatabase(path, pageSize, 8, password);
    FData.SetPassword(password);
    FData.ConnectSession(FSession);
  }
  // The reopen tests rely on edits made through this object being on disk once it is destroyed.
  ~ConnectedDatabase() { FData.DisconnectSession(FSession); }

  TVZDiskDatabaseData& Data() { return FData; }

 private:
  TVZDiskDatabaseData FData;
  TVZSessionConnection FSession;
};

// Gives the names that GetTablesList fills in, in list order.
std::vector<std::string> TableNames(TVZDiskDatabaseData& data) {
  std::vector<std::string> names;
  data.GetTablesList(names);
  return names;
}

TEST(SystemDirectory, NewDatabaseListsItsSystemFilesFromPageTwo) {
  TTempFolder folder;
  ConnectedDatabase db(folder / "s.db", 4096, {"secret", TVZCryptoAlgorithm::craRijndael_256});
  TVZSystemDirectory& directory = *db.Data().GetSystemDirectory();
  // A new file lists exactly two system files, the sessions list first and the table list second;
  // an id with no entry gives -1 as its first page.
  ASSERT_EQ(directory.GetFileList().size(), 2u);
  EXPECT_EQ(directory.GetFileList()[0].FileID, TVZDBFileType::dbftActiveSessionsList);
  EXPECT_EQ(directory.GetFileList()[1].FileID, TVZDBFileType::dbftTablesList);
  EXPECT_EQ(directory.GetFileFirstPageNo(TVZDBFileType::dbftUnknown), -1);
  EXPECT_EQ(db.Data().GetActiveSessionsFile()->GetMaxSessionCount(), 8);
  EXPECT_EQ(db.Data().GetPassword().CryptoAlgorithm, TVZCryptoAlgorithm::craRijndael_256);
  // Reads the directory page itself to check the decompressed size that its internal file header
  // records.
  TVZFetchedPage page(*db.Data().GetPageManager(), TVZPageManager::kSystemSessionID,
                      kSystemDirectoryPageNo, TVZPageType::ptFileSystemDirectory);
  EXPECT_EQ(TVZInternalFileHeader::Decode(page->PageDataBytes()).DecompressedSize, 10);
}

TEST(SystemDirectory, CreationFailsUnlessTheDirectoryGetsPageTwo) {
  TTempFolder folder;
  // The page manager is driven by hand, so that a table record page can take the next free page
  // before the directory is created.
  TVZDiskPageManager manager;
  manager.CreateAndOpenDatabase(folder / "x.db", {}, 512, 8);
  manager.PutPage(manager.AddPage(TVZPageManager::kSystemSessionID, TVZPageType::ptTableRecord));
  TVZSystemDirectory directory(manager);
  // The message carries both page numbers and native error 30392.
  EXPECT_EQ(ErrorMessageOf([&] { directory.CreateDirectory(); }),
            "Error Creating SystemDirectory. SystemDirectoryPageNo=3. Real PageNo=2. - Native "
            "error: 30392");
  // Drops the system session's uncommitted pages before the manager is destroyed.
  manager.CancelChanges(TVZPageManager::kSystemSessionID);
}

TEST(TableList, NamesMatchIgnoringAsciiCaseOnly) {
  TTempFolder folder;
  ConnectedDatabase db(folder / "t.db");
  // The last three numbers are page numbers; OpenTable below gives the third back as
  // LocksFilePageNo.
  db.Data().AddTable(7, "verk", 10, 11, 12);
  db.Data().AddTable(8, "\xC4rger", 20, 21, 22);  // Latin-1 A umlaut
  // Lookups fold only ASCII letters. "VERK" finds "verk" and the upper-case Latin-1 name finds
  // itself, but the same name with its lower-case Latin-1 byte does not.
  const TVZTableListItem verk = db.Data().OpenTable("VERK");
  EXPECT_EQ(verk.TableName, "verk");
  EXPECT_EQ(verk.TableID, 7);
  EXPECT_EQ(verk.LocksFilePageNo, 12);
  EXPECT_TRUE(db.Data().TableExists("\xC4RGER"));
  EXPECT_FALSE(db.Data().TableExists("\xE4rger"));
  // A name that differs only in ASCII case counts as a duplicate and is refused with 30395.
  EXPECT_EQ(ErrorMessageOf([&] { db.Data().AddTable(9, "Verk", 1, 2, 3); }),
            "Cannot create table. Table 'Verk' already exists - Native error: 30395");
}

TEST(TableList, MissingTablesRaiseTheirOperationsCodes) {
  TTempFolder folder;
  ConnectedDatabase db(folder / "m.db");
  EXPECT_EQ(ErrorMessageOf([&] { db.Data().OpenTable("nope"); }),
            "Table 'nope' not exists. - Native error: 30396");
  EXPECT_EQ(ErrorCodeOf([&] { db.Data().RemoveTable("nope"); }), 30405);
  EXPECT_EQ(ErrorCodeOf([&] { db.Data().RenameTable("nope", "x"); }), 30397);
  // This object never connects, so its table list calls fail, each with a code of its own.
  TVZDiskDatabaseData closed(folder / "m.db");
  std::vector<std::string> names;
  EXPECT_EQ(ErrorCodeOf([&] { closed.GetTablesList(names); }), 20129);
  EXPECT_EQ(ErrorCodeOf([&] { closed.OpenTable("x"); }), 20130);
  EXPECT_EQ(ErrorCodeOf([&] { closed.AddTable(1, "x", 1, 2, 3); }), 20131);
}

TEST(TableList, RemovingAndRenamingKeepOrderAndReachTheDisk) {
  TTempFolder folder;
  const std::string path = folder / "r.db";
  {
    ConnectedDatabase db(path);
    db.Data().AddTable(1, "first", 1, 2, 3);
    db.Data().AddTable(2, "second", 4, 5, 6);
    db.Data().AddTable(3, "third", 7, 8, 9);
    // Removal matches the name case-insensitively. The rename gives a 300-character name, which
    // the list cuts to 255.
    db.Data().RemoveTable("SECOND");
    db.Data().RenameTable("third", std::string(300, 'n'));
  }
  // A new object on the same path proves that the removal and the rename reached the file, with
  // the remaining order kept.
  TVZDiskDatabaseData data(path);
  TVZSessionConnection session;
  data.ConnectSession(session);
  EXPECT_EQ(TableNames(data), (std::vector<std::string>{"first", std::string(255, 'n')}));
  {
    TVZFetchedPage start(*data.GetPageManager(), TVZPageManager::kSystemSessionID,
                         data.GetTableListFile()->GetStartPageNo(), TVZPageType::ptTableList);
    // 544 is the two remaining entries at the 272 bytes per entry that the page count check below
    // assumes.
    EXPECT_EQ(TVZInternalFileHeader::Decode(start->PageDataBytes()).DecompressedSize, 544);
  }
  // The cut name is found through its upper-case form and keeps table id 3.
  EXPECT_EQ(data.OpenTable(std::string(255, 'N')).TableID, 3);
  data.DisconnectSession(session);
}

TEST(TableList, ALongListContinuesOnLinkedTableListPages) {
  TTempFolder folder;
  const std::string path = folder / "l.db";
  {
    ConnectedDatabase db(path);  // 472 data bytes a page: two entries need two pages
    for (int i = 0; i < 5; ++i) db.Data().AddTable(i, "table" + std::to_string(i), i, i, i);
  }
  TVZDiskDatabaseData data(path);
  TVZSessionConnection session;
  data.ConnectSession(session);
  EXPECT_EQ(TableNames(data).size(), 5u);
  EXPECT_EQ(data.OpenTable("TABLE4").TableID, 4);
  TVZPageManager& manager = *data.GetPageManager();
  int pages = 0;
  // Follows the chain from the start page by GetNextPageNo until -1, counting the pages. The count
  // must match InternalFilePageCount for five entries of 272 bytes in pages of 472.
  for (int32_t pageNo = data.GetTableListFile()->GetStartPageNo(); pageNo != -1; ++pages) {
    TVZFetchedPage page(manager, TVZPageManager::kSystemSessionID, pageNo,
                        TVZPageType::ptTableList);
    pageNo = page->GetNextPageNo();
  }
  EXPECT_EQ(pages, static_cast<int>(InternalFilePageCount(5 * 272, 472)));
  data.DisconnectSession(session);
}

TEST(DiskDatabaseData, DamagedSystemFilesFailTheConnectAndLeaveItClosed) {
  TTempFolder folder;
  const std::string path = folder / "d.db";
  CreateSystemDatabase(path);
  // The directory's entry for the sessions file points at a page of another type.
  PatchFile(path, RawPageOffset(2, 512) + kPageHeaderSize + 10 + 1, Fixed32(4));
  TVZDiskDatabaseData data(path);
  TVZSessionConnection session;
  // The connect fails with 20155, and as with other failed connects it leaves no page manager and
  // no session.
  EXPECT_EQ(ErrorCodeOf([&] { data.ConnectSession(session); }), 20155);
  EXPECT_EQ(data.GetPageManager(), nullptr);
  EXPECT_FALSE(data.HasSessions());
}

}  // namespace
}  // namespace vz
