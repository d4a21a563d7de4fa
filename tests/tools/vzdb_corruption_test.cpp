// Damaged tables: chosen bytes of a file the engine wrote are changed, then the table
// managers must answer with their engine errors and `vzdb check` with its findings,
// leaving the file as it was.
#include <gtest/gtest.h>

#include <fstream>

#include "sample_database.h"
#include "storage/database_fixture.h"
#include "storage/system_files/system_files_fixture.h"
#include "support/process.h"
#include "support/table_builder.h"
#include "support/temp_folder.h"
#include "tables/meta/table_definition.h"

namespace vz {
namespace {

using test::ErrorCodeOf;
using test::TProcessResult;
using enum TVZAdvancedFieldType;

// The database is created with this page size and PatchPage uses it to find raw pages, so both
// must agree or patched bytes land in the wrong page.
constexpr int32_t kPageSize = 1024;

// Runs the real vzdb binary with only a minimal PATH; the tests read exit status 0 as no findings
// and 1 as findings.
TProcessResult Check(const std::string& path) {
  return test::RunProcess({VZDB_PATH, "check", path}, {"PATH=/usr/bin:/bin"});
}

// Dumps table verk; in DamagedCatalogue every damage must make this fail with status 1.
TProcessResult Dump(const std::string& path) {
  return test::RunProcess({VZDB_PATH, "dump", path, "verk"}, {"PATH=/usr/bin:/bin"});
}

// Each test gets a fresh database in its own temporary folder, holding one table verk of 50 rows,
// and snapshots of its undamaged state.
class DamagedTable : public ::testing::Test {
 protected:
  // Builds the table through the engine, then keeps, before any damage, the record page numbers,
  // the table id, both stored blocks and the table list item that the tests patch or compare
  // against.
  DamagedTable() {
    test::CreateSystemDatabase(Path(), kPageSize, 4);
    TVZDiskDatabaseData database(Path());
    TVZSessionConnection session;
    database.ConnectSession(session);
    test::TTableBuilder builder;
    builder.Add("id", aftInteger);
    builder.Add("name", aftString, 40);
    builder.Create(database, "verk");
    TVZDiskTable table(database, 0, "verk");
    std::vector<std::vector<uint8_t>> records;
    // Row i holds id i and name "row i", so the ids run from 0 to 49.
    for (int i = 0; i < 50; ++i) {
      test::TRecord record(table);
      record.Set(0, test::Int(i)).Set(1, test::Text("row " + std::to_string(i)));
      records.push_back(record.Bytes());
    }
    test::AddRecords(database, table, records);
    // Collects the record page numbers in the order the record page index yields them; the record
    // page test damages the first two.
    table.GetRecordManager().GetRecordPageIndex().ForEachEntry(0, [&](int32_t pageNo, int32_t) {
      FRecordPages.push_back(pageNo);
      return true;
    });
    FTableID = table.GetTableID();
    // Pristine copies: each metadata case starts from FMetadata, so damage never builds up between
    // cases.
    FMetadata = table.GetFiles().ReadMetadata(0);
    FMostUpdated = table.GetFiles().ReadMostUpdated(0);
    // Kept for MetaDataFilePageNo, the start page of the table's metadata file, which the header
    // test overwrites.
    FTableItem = database.OpenTable("verk");
    database.DisconnectSession(session);
  }

  std::string Path() const { return FFolder / "d.db"; }

  // Replaces the stored metadata or most updated block with `bytes`, through the engine.
  void Rewrite(bool metadata, const std::vector<uint8_t>& bytes) {
    TVZDiskDatabaseData database(Path());
    TVZSessionConnection session;
    database.ConnectSession(session);
    {
      // The block is written through TVZTableFiles, so page chains and headers stay valid and only
      // its content is damaged; the commit makes it what the next open reads.
      TVZTableFiles files(*database.GetPageManager());
      files.Open(database.OpenTable("verk"));
      if (metadata) {
        files.WriteMetadata(0, bytes);
      } else {
        files.WriteMostUpdated(0, bytes);
      }
    }
    database.Commit(0, true);
    database.DisconnectSession(session);
  }
  void PatchPage(int32_t pageNo, int32_t offset, const std::string& bytes) {
    // Unlike Rewrite, this patches the file directly; the offset counts from the start of the raw
    // page, so header fields are reached through TVZPageHeaderOffsets.
    test::PatchFile(Path(), test::RawPageOffset(pageNo, kPageSize) + offset, bytes);
  }

  // The engine error of opening the table and walking it; 0 when none.
  int32_t OpenAndWalk(TVZGetRecordResult* lastResult = nullptr) {
    TVZDiskDatabaseData database(Path());
    TVZSessionConnection session;
    database.ConnectSession(session);
    // Any engine error thrown while opening, walking or validating ends the lambda and becomes the
    // returned code.
    const int32_t code = ErrorCodeOf([&] {
      TVZDiskTable table(database, 0, "verk");
      std::vector<uint8_t> buffer(table.GetFieldManager().GetMemoryRecordBufferSize());
      TVZNavigationInfo info;
      info.GetRecordMode = TVZGetRecordMode::grmNext;
      info.FirstPosition = true;
      info.RecordBuffer = buffer.data();
      // The cap of 100 reads is above the 50 rows, so an intact table leaves the loop by a result
      // other than grrOK, and a damaged one that keeps answering grrOK cannot loop forever.
      for (int guard = 0; guard < 100; ++guard) {
        table.GetRecordManager().GetRecordBuffer(0, info);
        if (info.GetRecordResult != TVZGetRecordResult::grrOK) break;
      }
      // Written only when the walk finishes without an engine error.
      if (lastResult != nullptr) *lastResult = info.GetRecordResult;
      // Runs after the walk, so a counter mismatch is reported even when every record read
      // succeeds.
      table.GetRecordManager().ValidateRecordPageIndex(0);
    });
    database.DisconnectSession(session);
    return code;
  }
  // Runs the check, which must leave the file unchanged, and answers its output.
  std::string CheckFindings() {
    const std::string before = test::ReadWholeFile(Path());
    const TProcessResult check = Check(Path());
    // EXPECT rather than ASSERT, so the output is still returned for the caller to search.
    EXPECT_EQ(check.ExitStatus, 1) << check.Stdout << check.Stderr;
    // The check must only read: the whole file is compared byte for byte.
    EXPECT_EQ(test::ReadWholeFile(Path()), before);
    return check.Stdout;
  }

  test::TTempFolder FFolder;
  std::vector<int32_t> FRecordPages;
  int32_t FTableID = -1;
  std::vector<uint8_t> FMetadata;
  std::vector<uint8_t> FMostUpdated;
  TVZTableListItem FTableItem;
};

TEST_F(DamagedTable, DamagedMetadataFailsTheOpeningAndIsReported) {
  // Baseline: the intact table opens, walks and passes the check, so any error below comes from
  // the damage.
  ASSERT_EQ(OpenAndWalk(), 0);
  ASSERT_EQ(Check(Path()).ExitStatus, 0);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int32_t errorCode;
  };
  // 4 + 1 + 2 + 4 gives 11.
  const size_t typeOffset = 4 + 1 + 2 + 4;  // count, name "id", object id
  // Each case damages a copy of the pristine block; errorCode 0 accepts any nonzero engine error,
  // as the truncated block has no single expected code. The record size case writes at 11 + 2 + 44
  // + 1 + 4 + 2 + 1, byte 65.
  const Case cases[] = {
      {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, 0},
      {"field count", [](std::vector<uint8_t>& b) { b[1] = 0x7F; }, 10644},
      {"base type", [&](std::vector<uint8_t>& b) { b[typeOffset] = 99; }, 30008},
      {"constraint type",
       [](std::vector<uint8_t>& b) {
         // No indexes and no constraints: claim one constraint of an unknown type.
         b.resize(b.size() - 8 - 4);
         // Size trace: 12 bytes come off the end, these 5 go on, then 32 zero bytes, so the block
         // grows by 25.
         const uint8_t tail[] = {1, 0, 0, 0, 7};
         b.insert(b.end(), std::begin(tail), std::end(tail));
         b.resize(b.size() + 32, 0);
       },
       30316},
      {"record size",
       [&](std::vector<uint8_t>& b) { b[typeOffset + 2 + 44 + 1 + 4 + 2 + 1] = 0x10; }, 20174},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewriting the whole block from FMetadata undoes the previous case's damage.
    std::vector<uint8_t> damaged = FMetadata;
    c.damage(damaged);
    Rewrite(true, damaged);
    const int32_t code = OpenAndWalk();
    if (c.errorCode == 0) {
      EXPECT_NE(code, 0);
    } else {
      EXPECT_EQ(code, c.errorCode);
    }
    // Whatever the case, the check must report it under the table's name.
    EXPECT_NE(CheckFindings().find("table verk: "), std::string::npos);
  }
}

TEST_F(DamagedTable, WrongCountersAreFoundByValidation) {
  std::vector<uint8_t> damaged = FMostUpdated;
  damaged[damaged.size() - 4] = 49;  // record count 49 of 50
  Rewrite(false, damaged);
  // The record page index still counts 50, so only the validation after the walk finds the
  // mismatch.
  EXPECT_EQ(OpenAndWalk(), 20292);
  EXPECT_NE(CheckFindings().find("table verk: Invalid table RecordPageIndex or MostUpdated. "
                                 "RecordPageIndex.RecordCount=50, MostUpdated.RecordCount=49"),
            std::string::npos);
  // Dropping the last byte shortens the block; no specific code is expected, only a failure.
  damaged.resize(damaged.size() - 1);
  Rewrite(false, damaged);
  EXPECT_NE(OpenAndWalk(), 0);
}

TEST_F(DamagedTable, DamagedRecordPagesGiveNavigationErrorsAndFindings) {
  // Two pages are damaged, and the slot count expected below assumes the second one is filled to
  // capacity.
  ASSERT_GE(FRecordPages.size(), 3u);
  const int32_t first = FRecordPages[0];
  const int32_t second = FRecordPages[1];
  // A foreign owner on the first page and a cleared slot bit on the second.
  PatchPage(first, TVZPageHeaderOffsets::kObjectID, test::Fixed32(FTableID + 1000));
  // Writes 0xFE over the first byte after the page header; the test expects one record fewer than
  // a full page.
  PatchPage(second, kPageHeaderSize, std::string(1, '\xFE'));
  TVZGetRecordResult result = TVZGetRecordResult::grrOK;
  // Neither damage throws: the walk ends with grrError instead, and ValidateRecordPageIndex raises
  // nothing.
  EXPECT_EQ(OpenAndWalk(&result), 0);
  EXPECT_EQ(result, TVZGetRecordResult::grrError);
  const std::string findings = CheckFindings();
  EXPECT_NE(findings.find("table verk, page " + std::to_string(first) +
                          ": not a record page of the table (type 10, owner " +
                          std::to_string(FTableID + 1000)),
            std::string::npos)
      << findings;
  // Slots per page from the room after the header and a slot width of 1 + 4 + 41 = 46 bytes.
  const int32_t slots = RecordSlotsPerPage(kPageSize - kPageHeaderSize, 1 + 4 + 41);
  EXPECT_NE(findings.find(
                "table verk, page " + std::to_string(second) + ": " + std::to_string(slots - 1) +
                " records on the page, the record page index counts " + std::to_string(slots)),
            std::string::npos)
      << findings;
  // Exactly the two damages, and nothing else, count as inconsistencies.
  EXPECT_NE(findings.find("2 inconsistencies found\n"), std::string::npos) << findings;
}

TEST_F(DamagedTable, ADamagedIndexRootIsReported) {
  TVZTableDefinition definition;
  // The pristine metadata gains an index whose root is a record page and is saved back through the
  // engine, so only the check is tested here.
  definition.LoadMetadata(FMetadata);
  auto& index = static_cast<TVZIndexDef&>(definition.GetIndexDefs().AddCreated());
  index.FName = "ix";
  index.FRootPageNo = FRecordPages[0];  // a record page, not an index page
  index.AssignByNames({"id"}, {"ASC"}, {"CASE"});
  Rewrite(true, definition.SaveMetadata());
  const std::string findings = CheckFindings();
  EXPECT_NE(findings.find("table verk, index ix"), std::string::npos) << findings;
}

TEST_F(DamagedTable, DamagedChainsAndHeaderAreFindings) {
  // The metadata file's start page now claims to be a record page, and the file ends inside
  // a page.
  { std::ofstream(Path(), std::ios::binary | std::ios::app) << "xyz"; }
  // The two bytes go into the page type field of the metadata file's start page; the check reports
  // the type as 10.
  PatchPage(FTableItem.MetaDataFilePageNo, TVZPageHeaderOffsets::kPageType,
            std::string("\x0a\x00", 2));
  const std::string findings = CheckFindings();
  EXPECT_NE(
      findings.find("table verk, metadata file, page " +
                    std::to_string(FTableItem.MetaDataFilePageNo) + ": page type 10, expected 8"),
      std::string::npos)
      << findings;
  // The same damage also stops the engine from opening the table.
  EXPECT_NE(OpenAndWalk(), 0);
}

// Damage in what the readers look up before any record: the catalogue of the system files
// and the field definitions. Each kind fails the dump, so check must not pass it.
class DamagedCatalogue : public ::testing::Test {
 protected:
  // The sample database has this page size; PatchFileHeader must use it to find raw pages.
  static constexpr int32_t kSamplePageSize = 4096;

  DamagedCatalogue() {
    CreateSampleDatabase(Path(), {.Rows = 5, .FirstDay = 735000, .Days = 3});
    TVZDiskDatabaseData database(Path());
    TVZSessionConnection session;
    database.ConnectSession(session);
    TVZSystemDirectory directory(*database.GetPageManager());
    directory.LoadDirectory();
    // Read before any damage, so the table list can still be found when a case breaks the
    // directory.
    FTableListPageNo = directory.GetFileFirstPageNo(TVZDBFileType::dbftTablesList);
    database.DisconnectSession(session);
  }

  std::string Path() const { return FFolder / "Quillet.db"; }
  // The failure of the dump, or with `byExport` of the export, on the file.
  std::string ReadingError(bool byExport) {
    // The export reports its failure on standard output and the dump on standard error, so the
    // stream that holds the message is returned.
    const TProcessResult run =
        byExport ? test::RunProcess({QLEXPORTDATA_PATH, "20000101", "20301231", FFolder / "out.csv",
                                     "CSV", FFolder.Path()},
                                    {"PATH=/usr/bin:/bin", "XDG_CONFIG_HOME=" + FFolder / "none"})
                 : Dump(Path());
    EXPECT_EQ(run.ExitStatus, 1) << run.Stdout;
    return byExport ? run.Stdout : run.Stderr;
  }
  // Bytes of an internal file's start page, counted from its file header.
  void PatchFileHeader(int32_t pageNo, int32_t offset, const std::string& bytes) {
    // The offset counts from the first byte after the page header, where the internal file's
    // header begins.
    test::PatchFile(Path(), test::RawPageOffset(pageNo, kSamplePageSize) + kPageHeaderSize + offset,
                    bytes);
  }
  // Goes through the engine, so the metadata block stays well formed and only the block size of
  // field Texti becomes 0.
  void ZeroBlobBlockSize() {
    TVZDiskDatabaseData database(Path());
    TVZSessionConnection session;
    database.ConnectSession(session);
    {
      TVZTableFiles files(*database.GetPageManager());
      files.Open(database.OpenTable("verk"));
      TVZTableDefinition definition;
      definition.LoadMetadata(files.ReadMetadata(0));
      definition.GetFieldDefs().GetFieldDefByName("Texti")->FBLOBBlockSize = 0;
      files.WriteMetadata(0, definition.SaveMetadata());
    }
    database.Commit(0, true);
    database.DisconnectSession(session);
  }

  test::TTempFolder FFolder;
  int32_t FTableListPageNo = -1;
};

TEST_F(DamagedCatalogue, EveryKindFailsTheDumpAndIsFoundByCheck) {
  // Baseline: the undamaged sample passes both the check and the dump.
  ASSERT_EQ(Check(Path()).ExitStatus, 0);
  ASSERT_EQ(Dump(Path()).ExitStatus, 0);
  const std::string original = test::ReadWholeFile(Path());
  // For the case with both sizes, Fixed32(16) twice writes eight bytes from offset 1, covering the
  // stored size and the content size.
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool byExport;  // only the export opens the sessions file
    const char* readingError;
    const char* finding;
  };
  // The directory holds the sessions file's entry, then the table list's (5 bytes each);
  // an internal file's header has its stored size at 1 and its content size at 5.
  const Case cases[] = {
      {"directory entry of the sessions file names no known file",
       [&] { PatchFileHeader(kSystemDirectoryPageNo, 10, std::string(1, '\x07')); }, true,
       "Error: Invalid PageNo = -1",
       "system directory, entry 1: unknown file type 7\n"
       "system directory: no entry for the sessions file\n"},
      {"directory entry of the table list names a page outside the file",
       [&] { PatchFileHeader(kSystemDirectoryPageNo, 16, test::Fixed32(100000)); }, false,
       "Native error: 20299",
       "system directory: the table list starts at page 100000, outside the file's"},
      {"content size of the table list lowered",
       [&] { PatchFileHeader(FTableListPageNo, 5, test::Fixed32(16)); }, false,
       "Native error: 30650",
       "system files: Invalid internal file header. Header size=10, stored size=272, content "
       "size=16"},
      {"both sizes of the table list lowered",
       [&] { PatchFileHeader(FTableListPageNo, 1, test::Fixed32(16) + test::Fixed32(16)); }, false,
       "Native error: 30651",
       "system files: Invalid table list. Size=16 is not a multiple of the entry size 272"},
      {"BLOB block size 0", [&] { ZeroBlobBlockSize(); }, false, "Native error: 20149",
       "table verk, field Texti: BLOB block size 0, values cannot be read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restoring the original bytes before each case keeps the damages independent.
    test::WriteWholeFile(Path(), original);
    c.damage();
    // Each damage must break the reader first, so a passing check would miss a file the tools
    // cannot read.
    EXPECT_NE(ReadingError(c.byExport).find(c.readingError), std::string::npos);
    const TProcessResult check = Check(Path());
    EXPECT_EQ(check.ExitStatus, 1);
    EXPECT_NE(check.Stdout.find(c.finding), std::string::npos) << check.Stdout;
  }
}

}  // namespace
}  // namespace vz
