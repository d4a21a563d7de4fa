#include "tables/records/disk_table.h"

#include "storage/exception.h"
#include "tables/btree/btree.h"
#include "tables/btree/key_ref.h"
#include "tables/btree/page_index.h"
#include "tables/records/disk_record_page_index.h"

namespace vz {

namespace {

// Files older than this have record pages whose headers do not carry the checked fields.
constexpr double kFirstCheckedVersion = 2.99;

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
                           const std::string& tableName)
    : TVZDiskTable(RequirePageManager(database), tableName, -1) {
  Load(sessionID, database.OpenTable(tableName));
}

TVZDiskTable::TVZDiskTable(TVZDiskPageManager& pageManager, int32_t sessionID,
                           const TVZTableListItem& item)
    : TVZDiskTable(pageManager, item.TableName, item.TableID) {
  Load(sessionID, item);
}

void TVZDiskTable::Load(int32_t sessionID, const TVZTableListItem& item) {
  FTableName = item.TableName;
  FTableID = item.TableID;
  FFiles.Open(item);
  FDefinition.LoadMetadata(FFiles.ReadMetadata(sessionID));
  CreateRecordManager();
  FRecordManager->LoadMetadata(FDefinition);
  FDefinition.LoadMostUpdated(FFiles.ReadMostUpdated(sessionID));
  FRecordManager->LoadMostUpdated(FDefinition);
}

void TVZDiskTable::CreateRecordManager() {
  TVZDiskPageManager& pageManager = LPageManager;
  FRecordManager = std::make_unique<TVZDiskRecordManager>(
      pageManager, FDefinition.GetFieldManager(), FTableID,
      std::make_unique<TVZDiskRecordPageIndex>(pageManager, FTableID));
  const TVZBaseFieldManager& fields = FDefinition.GetFieldManager();
  FRecordManager->Init(fields.GetMemoryRecordBufferSize(), fields.GetDiskRecordBufferSize(),
                       fields.GetFieldDefs().GetCount());
  FRecordManager->SetPageCheck(pageManager.GetDBHeader().Version >= kFirstCheckedVersion);
}

void TVZDiskTable::SaveMostUpdated(int32_t sessionID) {
  FRecordManager->SaveMostUpdated(FDefinition);
  FFiles.WriteMostUpdated(sessionID, FDefinition.SaveMostUpdated());
}

void TVZDiskTable::SaveMetadata(int32_t sessionID) {
  FRecordManager->SaveMetadata(FDefinition);
  FFiles.WriteMetadata(sessionID, FDefinition.SaveMetadata());
}

void TVZDiskTable::CreateTable(TVZDiskDatabaseData& database, int32_t sessionID,
                               const std::string& tableName, const TVZTableDefinition& definition,
                               const TIndexTreeCreator& createIndexTree) {
  const TVZFieldDefs& sourceFields = definition.GetFieldDefs();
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
  TVZDiskTable table(pageManager, tableName, database.GetNewObjectId());
  TVZTableDefinition& target = table.FDefinition;
  TVZFieldDefs fields;
  fields.Assign(sourceFields);  // 10424 for a duplicate name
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
  table.FRecordManager->CreateRecordPageIndex(sessionID);
  if (fields.BlobFieldsPresent()) {
    TVZBTreeBlobPageIndex blobPageIndex(pageManager);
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
  database.AddTable(table.FTableID, tableName, table.FFiles.GetMetadataFilePageNo(),
                    table.FFiles.GetMostUpdatedFilePageNo(), table.FFiles.GetLocksFilePageNo());
}

}  // namespace vz
