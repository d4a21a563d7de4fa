/*
 * Opens, repairs, creates, empties and deletes a disk table, tying together its three files, its
 * parsed definition and its record manager. Loading reads the metadata, builds the record manager
 * from the field geometry, then reads the most updated block. Repairing also validates the record
 * page index and rebuilds it on failure. The static entry points decide the session's outcome:
 * they commit on success and roll back on error. Deleting is the exception, since it removes the
 * table list entry even when freeing failed. Each Save first has the record manager write into the
 * definition, then writes the definition's bytes to the file.
 */
#include "tables/records/disk_table.h"

#include <algorithm>
#include <exception>

#include "storage/exception.h"
#include "tables/blobs/disk_blob_manager.h"
#include "tables/btree/key_ref.h"
#include "tables/btree/page_index.h"
#include "tables/records/table_records.h"

namespace vz {

namespace {

// Files older than this have record pages whose headers do not carry the checked fields.
constexpr double kFirstCheckedVersion = 2.99;

// Both opening by name and creating check this before touching any page, so a closed database
// raises 10459.
TVZDiskPageManager& RequirePageManager(TVZDiskDatabaseData& database) {
  TVZDiskPageManager* pageManager = database.GetPageManager();
  if (pageManager == nullptr) throw EVZException(10459, "Database is not opened");
  return *pageManager;
}

}  // namespace

TVZDiskTable::TVZDiskTable(TVZDiskPageManager& pageManager, std::string tableName, int32_t tableID)
    : LPageManager(pageManager),
      FTableName(std::move(tableName)),
      FTableID(tableID),
      FFiles(pageManager) {}

TVZDiskTable::TVZDiskTable(TVZDiskDatabaseData& database, int32_t sessionID,
                           const std::string& tableName, bool repair)
    : TVZDiskTable(RequirePageManager(database), tableName, -1) {
  // Only a repair that rebuilt the index commits here. On an error, only a repairing open rolls
  // back, because only repair writes pages.
  try {
    if (Load(sessionID, database.OpenTable(tableName), repair)) database.Commit(sessionID, true);
  } catch (...) {
    if (repair) database.Rollback(sessionID);
    throw;
  }
}

TVZDiskTable::TVZDiskTable(TVZDiskPageManager& pageManager, int32_t sessionID,
                           const TVZTableListItem& item)
    : TVZDiskTable(pageManager, item.TableName, item.TableID) {
  // This load never repairs, so this constructor writes no pages.
  Load(sessionID, item, false);
}

bool TVZDiskTable::Load(int32_t sessionID, const TVZTableListItem& item, bool repair) {
  // The id must be set before CreateRecordManager, which gives it to the page index as owner.
  FTableName = item.TableName;
  FTableID = item.TableID;
  FFiles.Open(item);
  FDefinition.LoadMetadata(FFiles.ReadMetadata(sessionID));
  try {
    CreateRecordManager();
  } catch (const EVZException& e) {
    // During repair, 20174 (a record that does not fit a page) becomes 10512. Every other error,
    // and every error in a plain load, passes on unchanged.
    if (!repair || e.NativeError() != 20174) throw;
    throw EVZException(10512, "Cannot repair page index for large table. Table name: \"%s\"",
                       {FTableName});
  }
  FRecordManager->LoadMetadata(FDefinition);
  if (!repair) {
    FDefinition.LoadMostUpdated(FFiles.ReadMostUpdated(sessionID));
    FRecordManager->LoadMostUpdated(FDefinition);
    return false;
  }
  // Page checks are switched off so that pages with damaged headers still load while repairing.
  FRecordManager->SetPageCheck(false);
  try {
    FDefinition.LoadMostUpdated(FFiles.ReadMostUpdated(sessionID));
    FRecordManager->LoadMostUpdated(FDefinition);
    FRecordManager->ValidateRecordPageIndex(sessionID);
    return false;
  } catch (const EVZException&) {
    RebuildRecordPageIndex(sessionID);
    return true;
  }
}

void TVZDiskTable::RebuildRecordPageIndex(int32_t sessionID) {
  // The old tree's pages go back to the free space only when the tree is sound: dropping
  // a damaged one could free pages that other structures own.
  bool soundOldIndex = false;
  try {
    // A Verify that raises counts as damaged, the same as one that returns findings.
    soundOldIndex = FRecordPageIndex->Verify(sessionID).empty();
  } catch (const EVZException&) {
  }
  if (soundOldIndex) FRecordPageIndex->DropIndex(sessionID);
  TVZDatabaseFreeSpaceManager& freeSpace = LPageManager.GetFreeSpaceManager();
  // The rebuild learns which pages hold records from each page's usage in the free-space map.
  FRecordManager->RebuildRecordPageIndex(
      sessionID, [&](int32_t pageNo) { return freeSpace.GetPageUsageFromPFS(pageNo); });
  // The counters are raised before the saves, so the rewritten most updated block carries them.
  // The metadata is rewritten as well, because it stores the page index roots.
  RaiseAutoincsToStoredValues(sessionID);
  SaveMetadata(sessionID);
  SaveMostUpdated(sessionID);
}

// A damaged most updated block loses the counters; new records must not repeat a value
// a stored record holds.
void TVZDiskTable::RaiseAutoincsToStoredValues(int32_t sessionID) {
  TVZBaseFieldManager& fieldManager = FDefinition.GetFieldManager();
  const TVZFieldDefs& fields = fieldManager.GetFieldDefs();
  std::vector<int32_t> autoincFields;
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    if (fields.GetFieldDef(i).IsAutoInc()) autoincFields.push_back(i);
  }
  // A table without auto-increment fields skips the full scan of its records.
  if (autoincFields.empty()) return;
  TVZTableRecords(*this).ForEachRecord(sessionID, [&](std::span<uint8_t> record) {
    for (int32_t fieldNo : autoincFields) {
      if (IsFieldNull(record, fieldNo)) continue;
      const TVZFieldDef& field = fields.GetFieldDef(fieldNo);
      // The value is read little-endian from the field's memory offset, using at most 8 bytes.
      // Example: a 4-byte field holding 2C 01 00 00 gives 300.
      const int32_t width = std::min(field.FMemoryDataSize, 8);
      uint64_t stored = 0;
      for (int32_t b = 0; b < width; ++b) {
        stored |= uint64_t{record[field.FMemoryOffset + b]} << (8 * b);
      }
      // Each non-null stored value is offered to the field manager with no session sequence
      // values.
      fieldManager.UpdateLastAutoinc(nullptr, fieldNo, static_cast<int64_t>(stored));
    }
  });
}

void TVZDiskTable::CreateRecordManager() {
  TVZDiskPageManager& pageManager = LPageManager;
  auto recordPageIndex = std::make_unique<TVZDiskRecordPageIndex>(pageManager, FTableID);
  // Once the page index is moved into the record manager, that manager owns it. The raw pointer
  // kept here serves Verify and DropIndex during repair.
  FRecordPageIndex = recordPageIndex.get();
  FRecordManager = std::make_unique<TVZDiskRecordManager>(
      pageManager, FDefinition.GetFieldManager(), FTableID, std::move(recordPageIndex));
  const TVZBaseFieldManager& fields = FDefinition.GetFieldManager();
  // The sizes come from the field manager, so the field definitions must already be loaded or
  // assigned.
  FRecordManager->Init(fields.GetMemoryRecordBufferSize(), fields.GetDiskRecordBufferSize(),
                       fields.GetFieldDefs().GetCount());
  // Example: a file with header version 2.5 gets no page header check.
  FRecordManager->SetPageCheck(pageManager.CopyDBHeader().Version >= kFirstCheckedVersion);
}

void TVZDiskTable::SaveMostUpdated(int32_t sessionID) {
  // The record manager writes its current counts into the definition first, so the block
  // serializes fresh values.
  FRecordManager->SaveMostUpdated(FDefinition);
  FFiles.WriteMostUpdated(sessionID, FDefinition.SaveMostUpdated());
}

void TVZDiskTable::LoadMostUpdated(int32_t sessionID) {
  FDefinition.LoadMostUpdated(FFiles.ReadMostUpdated(sessionID));
  FRecordManager->LoadMostUpdated(FDefinition);
}

void TVZDiskTable::SaveMetadata(int32_t sessionID) {
  FRecordManager->SaveMetadata(FDefinition);
  FFiles.WriteMetadata(sessionID, FDefinition.SaveMetadata());
}

void TVZDiskTable::CreateTable(TVZDiskDatabaseData& database, int32_t sessionID,
                               const std::string& tableName, const TVZTableDefinition& definition,
                               const TIndexTreeCreator& createIndexTree) {
  const TVZFieldDefs& sourceFields = definition.GetFieldDefs();
  // These checks run before any page changes, so their errors need no rollback.
  if (sourceFields.GetCount() == 0) {
    throw EVZException(10662, "Error creating table - no fields were specified");
  }
  for (int32_t i = 0; i < sourceFields.GetCount(); ++i) {
    const TVZFieldDef& field = sourceFields.GetFieldDef(i);
    if (field.IsBlob() && field.FBLOBBlockSize <= 0) {
      throw EVZException(10421, "BLOB block size should be > 0 for field %s", {field.FName});
    }
  }
  for (int32_t i = 0; i < definition.GetConstraintDefs().GetCount(); ++i) {
    const TVZConstraintType type =
        definition.GetConstraintDefs().GetConstraintDef(i).FConstraintType;
    if (type != TVZConstraintType::ctPK && type != TVZConstraintType::ctUnique &&
        type != TVZConstraintType::ctNotNull && type != TVZConstraintType::ctCheck) {
      throw EVZException(30040, "Not implemented yet");
    }
  }
  TVZDiskPageManager& pageManager = RequirePageManager(database);
  // Any failure in Build cancels all of the session's changes, including pages created before the
  // error.
  try {
    Build(database, pageManager, sessionID, tableName, definition, createIndexTree);
  } catch (...) {
    database.Rollback(sessionID);
    throw;
  }
}

void TVZDiskTable::Build(TVZDiskDatabaseData& database, TVZDiskPageManager& pageManager,
                         int32_t sessionID, const std::string& tableName,
                         const TVZTableDefinition& definition,
                         const TIndexTreeCreator& createIndexTree) {
  const TVZFieldDefs& sourceFields = definition.GetFieldDefs();
  // The table's object id is drawn first, ahead of the ids of its fields, indexes and constraints.
  TVZDiskTable table(pageManager, tableName, database.GetNewObjectId());
  TVZTableDefinition& target = table.FDefinition;
  TVZFieldDefs fields;
  fields.Assign(sourceFields);  // 10424 for a duplicate name
  // Only the copies get new object ids, so the caller's definition is left unchanged.
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    fields.GetDef(i).FObjectID = database.GetNewObjectId();
  target.GetFieldManager().AssignFieldDefs(fields);
  target.GetIndexDefs().Assign(definition.GetIndexDefs());
  for (int32_t i = 0; i < target.GetIndexDefs().GetCount(); ++i) {
    target.GetIndexDefs().GetDef(i).FObjectID = database.GetNewObjectId();
  }
  target.GetConstraintDefs().Assign(definition.GetConstraintDefs());
  target.GetConstraintDefs().FillConstraintAutoNames(tableName);
  for (int32_t i = 0; i < target.GetConstraintDefs().GetCount(); ++i) {
    auto& constraint = target.GetConstraintDefs().GetConstraintDef(i);
    constraint.FObjectID = database.GetNewObjectId();
    constraint.FTableName = tableName;
    constraint.FTableObjectID = table.FTableID;
  }

  table.FFiles.Create(sessionID, database.GetMaxSessionCount());
  table.CreateRecordManager();  // 20174 when a record does not fit a page
  // This root reaches the metadata through SaveMetadata below.
  table.FRecordManager->CreateRecordPageIndex(sessionID);
  if (fields.BlobFieldsPresent()) {
    TVZBTreeBlobPageIndex blobPageIndex(pageManager);
    // Without BLOB columns, FBlobPageIndexRoot stays -1, as the metadata layout expects.
    target.FBlobPageIndexRoot = blobPageIndex.CreateIndex(sessionID, table.FTableID);
  }
  for (int32_t i = 0; i < target.GetIndexDefs().GetCount(); ++i) {
    TVZIndexDef& index = target.GetIndexDefs().GetIndexDef(i);
    if (createIndexTree) {
      index.FRootPageNo = createIndexTree(sessionID, index, target.GetFieldDefs());
    } else {
      // The table is empty, so every index starts as an empty tree.
      TVZRecordKeyRef keyRef;
      keyRef.Assign(index, target.GetFieldDefs());
      TVZBTree tree(pageManager, keyRef);
      index.FRootPageNo = tree.CreateIndex(sessionID, table.FTableID);
    }
  }
  table.SaveMostUpdated(sessionID);
  table.SaveMetadata(sessionID);
  // The table's pages reach the file before the table list names them.
  database.Commit(sessionID, true);
  // The entry stores the three start pages, which Open later checks against the page count.
  database.AddTable(table.FTableID, tableName, table.FFiles.GetMetadataFilePageNo(),
                    table.FFiles.GetMostUpdatedFilePageNo(), table.FFiles.GetLocksFilePageNo());
}

void TVZDiskTable::ForEachIndexTree(const std::function<void(TVZBTree&)>& action) {
  for (int32_t i = 0; i < FDefinition.GetIndexDefs().GetCount(); ++i) {
    const TVZIndexDef& index = FDefinition.GetIndexDefs().GetIndexDef(i);
    // Indexes with a negative root have no tree and are skipped.
    if (index.FRootPageNo < 0) continue;
    TVZRecordKeyRef keyRef;
    keyRef.Assign(index, FDefinition.GetFieldDefs());
    TVZBTree tree(LPageManager, keyRef);
    tree.OpenIndex(index.FRootPageNo);
    action(tree);
  }
}

void TVZDiskTable::Empty(int32_t sessionID) {
  // Trees are emptied rather than dropped, so the roots stored in the metadata stay valid and the
  // metadata needs no rewrite.
  ForEachIndexTree([&](TVZBTree& tree) { tree.EmptyIndex(sessionID); });
  // The BLOB values are found through the records, so they go first.
  TVZDiskBlobManager blobs(LPageManager, FDefinition.GetFieldDefs(), FTableID);
  if (blobs.BlobFieldsPresent()) {
    blobs.OpenBlobPageIndex(FDefinition.FBlobPageIndexRoot);
    TVZTableRecords records(*this);
    blobs.Empty(sessionID, records);
  }
  FRecordManager->Empty(sessionID);
  // The counters restart, and SaveMostUpdated writes them together with the empty table's state.
  FDefinition.GetFieldManager().ResetAutoincs();
  SaveMostUpdated(sessionID);
}

// Each part is freed even when another fails, so that damage in one leaks only its pages;
// the first error passes on.
void TVZDiskTable::FreeStorage(int32_t sessionID) {
  std::exception_ptr failure;
  // Only engine errors are collected. Any other exception leaves FreeStorage at once.
  const auto attempt = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const EVZException&) {
      if (!failure) failure = std::current_exception();
    }
  };
  // The inner attempt keeps one failed drop from stopping the others. An error while opening a
  // tree ends the loop, but the outer attempt still lets the later steps run.
  attempt([&] {
    ForEachIndexTree([&](TVZBTree& tree) { attempt([&] { tree.DropIndex(sessionID); }); });
  });
  // The BLOB values are deleted before the records, because they are found through them.
  attempt([&] {
    TVZDiskBlobManager blobs(LPageManager, FDefinition.GetFieldDefs(), FTableID);
    if (!blobs.BlobFieldsPresent()) return;
    blobs.OpenBlobPageIndex(FDefinition.FBlobPageIndexRoot);
    TVZTableRecords records(*this);
    blobs.Delete(sessionID, records);
  });
  attempt([&] { FRecordManager->Delete(sessionID); });
  attempt([&] { FFiles.Delete(sessionID); });
  // Example: if dropping an index and deleting the files both fail, the index error is rethrown
  // after every step has run.
  if (failure) std::rethrow_exception(failure);
}

void TVZDiskTable::EmptyTable(TVZDiskDatabaseData& database, int32_t sessionID,
                              const std::string& tableName) {
  try {
    TVZDiskTable table(database, sessionID, tableName);
    table.Empty(sessionID);
    // One commit covers the emptied storage and the most updated block that Empty wrote.
    database.Commit(sessionID, true);
  } catch (...) {
    database.Rollback(sessionID);
    throw;
  }
}

void TVZDiskTable::DeleteTable(TVZDiskDatabaseData& database, int32_t sessionID,
                               const std::string& tableName) {
  // This is called before anything else, so a missing table raises without removing anything or
  // rolling back.
  database.OpenTable(tableName);  // 30396 when there is no such table
  // A table too damaged to free must still be droppable: its entry goes either way.
  std::exception_ptr failure;
  try {
    TVZDiskTable table(database, sessionID, tableName);
    table.FreeStorage(sessionID);
  } catch (const EVZException&) {
    failure = std::current_exception();
  }
  try {
    // The entry is removed and committed even after a freeing failure. The held error is raised
    // only after that commit.
    database.RemoveTable(tableName);
    database.Commit(sessionID, true);
  } catch (...) {
    database.Rollback(sessionID);
    throw;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vz
