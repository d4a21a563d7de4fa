// Every index of one table: a B-tree per index definition, stored ones in the table's page
// manager and temporary ones in the table's temporary page manager, kept in step with the
// records. Entry keys are built from memory records (TVZRecordKeyRef); references are the
// records' 6-byte identifiers. Each edit runs over all indexes in definition order and
// raises the table state of every index definition by one.
//
// Keys whose stored part is truncated (long strings) are told apart by the full key of the
// record their reference names, read through the record manager (TVZFullKeySource).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/page_item_id.h"
#include "storage/page_manager.h"
#include "tables/btree/btree.h"
#include "tables/btree/key_ref.h"
#include "tables/meta/meta_object_defs.h"
#include "tables/records/base_record_manager.h"

namespace vz {

class TVZBaseIndexManager {
 public:
  // `temporaryPageManager` may be null (then temporary indexes cannot be created).
  TVZBaseIndexManager(TVZPageManager& pageManager, TVZPageManager* temporaryPageManager,
                      TVZIndexDefs& indexDefs, TVZFieldDefs& fieldDefs,
                      TVZBaseRecordManager& recordManager, int32_t ownerObjectID = -1);
  ~TVZBaseIndexManager();
  TVZBaseIndexManager(const TVZBaseIndexManager&) = delete;
  TVZBaseIndexManager& operator=(const TVZBaseIndexManager&) = delete;

  // Rebuilds the trees' descriptions after the index or field definitions changed.
  void Refresh();

  // Over all indexes. A missing entry raises `notFoundCode` "Index error: cannot delete
  // entry. Entry not found".
  void InsertRecord(int32_t sessionID, const uint8_t* recordBuffer, const TVZPageItemID& recordID);
  void DeleteRecord(int32_t sessionID, const uint8_t* recordBuffer, const TVZPageItemID& recordID,
                    int32_t notFoundCode);
  // The indexes whose full key differs between the two records (indexes changed by an
  // update), as positions in the definition list.
  std::vector<int32_t> ChangedIndexes(const uint8_t* oldRecord, const uint8_t* newRecord);
  void DeleteEntries(int32_t sessionID, const std::vector<int32_t>& indexNos,
                     const uint8_t* recordBuffer, const TVZPageItemID& recordID,
                     int32_t notFoundCode);
  void InsertEntries(int32_t sessionID, const std::vector<int32_t>& indexNos,
                     const uint8_t* recordBuffer, const TVZPageItemID& recordID);
  // Every index definition's table state + 1.
  void IncrementTableStates();

  void EmptyIndex(int32_t sessionID, int32_t indexID);
  void EmptyAllIndexes(int32_t sessionID);
  // Frees the index's pages and removes its definition.
  void DropIndex(int32_t sessionID, int32_t indexID);
  void DropAllIndexes(int32_t sessionID);
  // Adds the definition (a copy), creates its tree and fills it from every record; 10425
  // when an index of that name exists.
  // `forEachRecord` walks the table's records.
  using TRecordWalker =
      std::function<void(const std::function<void(const uint8_t*, const TVZPageItemID&)>&)>;
  TVZIndexDef& AddIndexAndFill(int32_t sessionID, const TVZIndexDef& indexDef,
                               const TRecordWalker& forEachRecord);
  // Empties the index and fills it again from every record.
  void RefillIndex(int32_t sessionID, int32_t indexID, const TRecordWalker& forEachRecord);
  void RenameField(const std::string& fieldName, const std::string& newFieldName);

  // The tree and key description of an index; null for an unknown id.
  TVZBTree* GetTree(int32_t indexID);
  TVZRecordKeyRef* GetKeyRef(int32_t indexID);
  // The session a tree's pages are worked on for `sessionID` (temporary indexes live in
  // their own page manager, where the same session ids apply).
  TVZIndexDef* GetIndexDef(int32_t indexID) const;
  // The page manager of an index's tree.
  TVZPageManager& PageManagerOf(const TVZIndexDef& indexDef);
  TVZPageManager* GetTemporaryPageManager() const { return LTemporaryPageManager; }
  // Guards temporary index synchronisation from starting itself again.
  bool FSynchronizing = false;

 private:
  struct TIndexTree;
  TIndexTree* Find(int32_t indexID);
  TIndexTree& At(int32_t indexNo);
  std::unique_ptr<TIndexTree> MakeTree(TVZIndexDef& indexDef);

  TVZPageManager& LPageManager;
  TVZPageManager* LTemporaryPageManager;
  TVZIndexDefs& LIndexDefs;
  TVZFieldDefs& LFieldDefs;
  TVZBaseRecordManager& LRecordManager;
  int32_t FOwnerObjectID;
  std::vector<std::unique_ptr<TIndexTree>> FTrees;  // parallel to the definitions
  std::vector<uint8_t> FOldKey;
  std::vector<uint8_t> FNewKey;
};

}  // namespace vz
