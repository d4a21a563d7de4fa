/*
 * Keeps one B-tree per index definition of a table, in the same order as the definition list, so
 * an index number addresses both FTrees and LIndexDefs. Refresh rebuilds the whole list whenever
 * the definitions are replaced. Each tree is paired with a key reference that builds short keys
 * for the tree and full keys read back from records. Temporary indexes live in the temporary page
 * manager and the rest in the main one. InsertRecord and DeleteRecord touch every tree and then
 * increment each definition's table state. New indexes are created empty and filled in sorted
 * batches.
 */
#include "tables/data/index_manager.h"

#include <cstring>

#include "storage/coding.h"
#include "storage/exception.h"
#include "storage/interrupt.h"
#include "tables/records/record_full_key_source.h"

namespace vz {

namespace {

// The entries an index refill sorts in memory at once.
constexpr size_t kRefillBatchBytes = size_t{24} << 20;

// Fills the record reference: a 4-byte page number followed by a 2-byte item number. This is the
// layout stored after each short key.
void EncodeRecordID(const TVZPageItemID& recordID, uint8_t* reference) {
  EncodeFixed32(reference, static_cast<uint32_t>(recordID.PageNo));
  EncodeFixed16(reference + 4, recordID.PageItemNo);
}

}  // namespace

// Def points into LIndexDefs, so removing a definition must remove or rebuild its tree too.
// FullKeySource and Tree are declared after KeyRef, so they are destroyed before the KeyRef they
// were built on.
struct TVZBaseIndexManager::TIndexTree {
  TVZIndexDef* Def = nullptr;
  TVZRecordKeyRef KeyRef;
  std::unique_ptr<TVZRecordFullKeySource> FullKeySource;
  std::unique_ptr<TVZBTree> Tree;
};

TVZBaseIndexManager::TVZBaseIndexManager(TVZPageManager& pageManager,
                                         TVZPageManager* temporaryPageManager,
                                         TVZIndexDefs& indexDefs, TVZFieldDefs& fieldDefs,
                                         TVZBaseRecordManager& recordManager, int32_t ownerObjectID)
    : LPageManager(pageManager),
      LTemporaryPageManager(temporaryPageManager),
      LIndexDefs(indexDefs),
      LFieldDefs(fieldDefs),
      LRecordManager(recordManager),
      FOwnerObjectID(ownerObjectID) {
  // Trees are opened at once, so every definition's FRootPageNo must already be usable.
  Refresh();
}

TVZBaseIndexManager::~TVZBaseIndexManager() = default;

// A temporary index without a temporary page manager fails with 10380 instead of falling back to
// the main file.
TVZPageManager& TVZBaseIndexManager::PageManagerOf(const TVZIndexDef& indexDef) {
  if (indexDef.FTemporary) {
    if (LTemporaryPageManager == nullptr) throw EVZException(10380, "Nil pointer occured");
    return *LTemporaryPageManager;
  }
  return LPageManager;
}

// The key reference is bound to the definition and fields first. Then the full-key source is
// attached so compares can read whole keys from records, and only then is the tree opened at the
// definition's root page.
std::unique_ptr<TVZBaseIndexManager::TIndexTree> TVZBaseIndexManager::MakeTree(
    TVZIndexDef& indexDef) {
  auto tree = std::make_unique<TIndexTree>();
  tree->Def = &indexDef;
  tree->KeyRef.Assign(indexDef, LFieldDefs);
  tree->FullKeySource = std::make_unique<TVZRecordFullKeySource>(
      LRecordManager, tree->KeyRef, LFieldDefs.GetMemoryRecordBufferSize());
  tree->KeyRef.SetFullKeySource(tree->FullKeySource.get());
  tree->Tree = std::make_unique<TVZBTree>(PageManagerOf(indexDef), tree->KeyRef);
  tree->Tree->OpenIndex(indexDef.FRootPageNo);
  return tree;
}

// Trees are built into a local vector and swapped in only after all of them succeed, so a throw
// leaves the old trees in place.
void TVZBaseIndexManager::Refresh() {
  std::vector<std::unique_ptr<TIndexTree>> trees;
  for (int32_t indexNo = 0; indexNo < LIndexDefs.GetCount(); ++indexNo)
    trees.push_back(MakeTree(LIndexDefs.GetIndexDef(indexNo)));
  FTrees = std::move(trees);
}

// Looks trees up linearly by object ID and answers null when none matches. At instead indexes by
// position and throws std::out_of_range when the position is past the end.
TVZBaseIndexManager::TIndexTree* TVZBaseIndexManager::Find(int32_t indexID) {
  for (auto& tree : FTrees) {
    if (tree->Def->FObjectID == indexID) return tree.get();
  }
  return nullptr;
}

TVZBaseIndexManager::TIndexTree& TVZBaseIndexManager::At(int32_t indexNo) {
  return *FTrees.at(static_cast<size_t>(indexNo));
}

TVZBTree* TVZBaseIndexManager::GetTree(int32_t indexID) {
  TIndexTree* tree = Find(indexID);
  return tree != nullptr ? tree->Tree.get() : nullptr;
}

TVZRecordKeyRef* TVZBaseIndexManager::GetKeyRef(int32_t indexID) {
  TIndexTree* tree = Find(indexID);
  return tree != nullptr ? &tree->KeyRef : nullptr;
}

TVZIndexDef* TVZBaseIndexManager::GetIndexDef(int32_t indexID) const {
  return static_cast<TVZIndexDef*>(LIndexDefs.GetDefByObjectId(indexID));
}

// The reference is encoded once for all trees. FNewKey is a reused scratch buffer, resized for
// each index's short-key size.
void TVZBaseIndexManager::InsertEntries(int32_t sessionID, const std::vector<int32_t>& indexNos,
                                        const uint8_t* recordBuffer,
                                        const TVZPageItemID& recordID) {
  uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
  EncodeRecordID(recordID, reference);
  for (const int32_t indexNo : indexNos) {
    TIndexTree& tree = At(indexNo);
    FNewKey.resize(static_cast<size_t>(tree.KeyRef.GetShortKeySize()));
    tree.KeyRef.MakeShortKeyFromRecordBuffer(recordBuffer, FNewKey.data());
    tree.Tree->InsertEntry(sessionID, FNewKey.data(), reference);
    // A split of the root gives the index a new root page.
    tree.Def->FRootPageNo = tree.Tree->GetRootPageNo();
  }
}

// notFoundCode is chosen by the caller, and is raised when a tree has no entry for the key and
// reference.
void TVZBaseIndexManager::DeleteEntries(int32_t sessionID, const std::vector<int32_t>& indexNos,
                                        const uint8_t* recordBuffer, const TVZPageItemID& recordID,
                                        int32_t notFoundCode) {
  uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
  EncodeRecordID(recordID, reference);
  for (const int32_t indexNo : indexNos) {
    TIndexTree& tree = At(indexNo);
    FOldKey.resize(static_cast<size_t>(tree.KeyRef.GetShortKeySize()));
    tree.KeyRef.MakeShortKeyFromRecordBuffer(recordBuffer, FOldKey.data());
    // The record being removed may already be gone from storage: compare by its own key.
    std::vector<uint8_t> fullKey(static_cast<size_t>(tree.KeyRef.GetFullKeySize()));
    tree.KeyRef.MakeFullKeyFromRecordBuffer(recordBuffer, fullKey.data());
    // The search full key points at the local buffer only while DeleteEntry runs, and is cleared
    // on both the normal and the thrown path so no later compare uses it.
    tree.KeyRef.SetSearchFullKey(fullKey.data());
    bool deleted = false;
    try {
      deleted = tree.Tree->DeleteEntry(sessionID, FOldKey.data(), reference);
    } catch (...) {
      tree.KeyRef.SetSearchFullKey(nullptr);
      throw;
    }
    tree.KeyRef.SetSearchFullKey(nullptr);
    if (!deleted)
      throw EVZException(notFoundCode, "Index error: cannot delete entry. Entry not found");
    tree.Def->FRootPageNo = tree.Tree->GetRootPageNo();
  }
}

namespace {

// Example: count 3 gives {0, 1, 2}, meaning every tree.
std::vector<int32_t> AllIndexNos(size_t count) {
  std::vector<int32_t> indexNos(count);
  for (size_t i = 0; i < count; ++i) indexNos[i] = static_cast<int32_t>(i);
  return indexNos;
}

}  // namespace

void TVZBaseIndexManager::InsertRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                       const TVZPageItemID& recordID) {
  InsertEntries(sessionID, AllIndexNos(FTrees.size()), recordBuffer, recordID);
  IncrementTableStates();
}

void TVZBaseIndexManager::DeleteRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                       const TVZPageItemID& recordID, int32_t notFoundCode) {
  DeleteEntries(sessionID, AllIndexNos(FTrees.size()), recordBuffer, recordID, notFoundCode);
  IncrementTableStates();
}

// Example: an update that changes only a field outside every index key gives an empty list, so no
// tree needs touching.
std::vector<int32_t> TVZBaseIndexManager::ChangedIndexes(const uint8_t* oldRecord,
                                                         const uint8_t* newRecord) {
  std::vector<int32_t> changed;
  for (size_t indexNo = 0; indexNo < FTrees.size(); ++indexNo) {
    const TVZRecordKeyRef& keyRef = FTrees[indexNo]->KeyRef;
    FOldKey.resize(static_cast<size_t>(keyRef.GetFullKeySize()));
    FNewKey.resize(static_cast<size_t>(keyRef.GetFullKeySize()));
    keyRef.MakeFullKeyFromRecordBuffer(oldRecord, FOldKey.data());
    keyRef.MakeFullKeyFromRecordBuffer(newRecord, FNewKey.data());
    // Byte equality, not collation: a change of letter case must reach a case-sensitive
    // neighbour order as well as the stored bytes.
    if (FOldKey != FNewKey) changed.push_back(static_cast<int32_t>(indexNo));
  }
  return changed;
}

// Each definition is incremented, including those whose keys did not change.
void TVZBaseIndexManager::IncrementTableStates() {
  for (auto& tree : FTrees) tree->Def->FTableState++;
}

// An unknown ID, or a tree with no root page (root ≤ 0), is a no-op.
void TVZBaseIndexManager::EmptyIndex(int32_t sessionID, int32_t indexID) {
  TIndexTree* tree = Find(indexID);
  if (tree == nullptr || tree->Tree->GetRootPageNo() <= 0) return;
  tree->Tree->EmptyIndex(sessionID);
}

void TVZBaseIndexManager::EmptyAllIndexes(int32_t sessionID) {
  for (auto& tree : FTrees) {
    if (tree->Tree->GetRootPageNo() > 0) tree->Tree->EmptyIndex(sessionID);
  }
}

// The definition's position is also used on FTrees, relying on their parallel order. The tree is
// erased before its definition, so FTrees never holds a Def pointer to a deleted definition.
void TVZBaseIndexManager::DropIndex(int32_t sessionID, int32_t indexID) {
  const int32_t indexNo = LIndexDefs.GetDefNumberByObjectId(indexID);
  if (indexNo < 0) return;
  TIndexTree& tree = At(indexNo);
  if (tree.Tree->GetRootPageNo() > 0) tree.Tree->DropIndex(sessionID);
  FTrees.erase(FTrees.begin() + indexNo);
  LIndexDefs.Delete(indexNo);
}

void TVZBaseIndexManager::DropAllIndexes(int32_t sessionID) {
  while (LIndexDefs.GetCount() > 0) DropIndex(sessionID, LIndexDefs.GetIndexDef(0).FObjectID);
}

// The clone is appended to the definitions before the tree, because MakeTree keeps a pointer to
// the stored definition.
TVZIndexDef& TVZBaseIndexManager::AddIndexAndFill(int32_t sessionID, const TVZIndexDef& indexDef,
                                                  const TRecordWalker& forEachRecord) {
  // A second index of one name would be stored, and the table could not be opened again.
  if (LIndexDefs.GetDefByName(indexDef.FName) != nullptr) {
    throw EVZException(10425, "Index '%s' already exists", {indexDef.FName});
  }
  auto copy = indexDef.Clone();
  auto& added = static_cast<TVZIndexDef&>(*copy);
  LIndexDefs.Add(std::move(copy));
  try {
    FTrees.push_back(MakeTree(added));
    TIndexTree& tree = *FTrees.back();
    // Creates the tree's pages under FOwnerObjectID, then reopens the tree at the new root before
    // filling it.
    added.FRootPageNo = tree.Tree->CreateIndex(sessionID, FOwnerObjectID);
    tree.Tree->OpenIndex(added.FRootPageNo);
    RefillIndex(sessionID, added.FObjectID, forEachRecord);
  } catch (...) {
    // The tree is popped only if it was pushed. Example: 2 definitions become 3 after Add; if
    // MakeTree threw, FTrees still holds 2, which equals 3 − 1, so nothing is popped.
    if (FTrees.size() > static_cast<size_t>(LIndexDefs.GetCount() - 1)) FTrees.pop_back();
    LIndexDefs.Delete(LIndexDefs.GetCount() - 1);
    throw;
  }
  // The reference points into LIndexDefs and stays valid only until that list changes.
  return added;
}

void TVZBaseIndexManager::RefillIndex(int32_t sessionID, int32_t indexID,
                                      const TRecordWalker& forEachRecord) {
  const int32_t indexNo = LIndexDefs.GetDefNumberByObjectId(indexID);
  if (indexNo < 0) return;
  TIndexTree& tree = At(indexNo);
  tree.Tree->EmptyIndex(sessionID);
  // The entries are gathered and sorted, and the tree built from them bottom-up: an insert
  // per record would descend from the root each time. A table whose entries outgrow the
  // batch adds the later batches entry by entry, in order.
  const auto keySize = static_cast<size_t>(tree.KeyRef.GetShortKeySize());
  // Example: a 26-byte short key plus a 6-byte reference gives 32-byte entries, so a 24 MiB batch
  // holds 786,432 entries before it is flushed.
  const size_t entrySize = keySize + TVZRecordKeyRef::kRecordReferenceSize;
  std::vector<uint8_t> entries;
  const auto addBatch = [&] {
    tree.Tree->InsertEntries(sessionID, entries);
    entries.clear();
  };
  forEachRecord([&](const uint8_t* record, const TVZPageItemID& recordID) {
    // Building an index for a sort reads the whole table.
    CheckInterrupt();
    const size_t at = entries.size();
    entries.resize(at + entrySize);
    tree.KeyRef.MakeShortKeyFromRecordBuffer(record, entries.data() + at);
    EncodeRecordID(recordID, entries.data() + at + keySize);
    if (entries.size() >= kRefillBatchBytes) addBatch();
  });
  // Flushes what is left. This call may pass an empty vector when the table is empty or the last
  // batch was just flushed.
  addBatch();
  tree.Def->FRootPageNo = tree.Tree->GetRootPageNo();
}

// Only the column names in the index definitions change; the trees and the stored keys are left as
// they are.
void TVZBaseIndexManager::RenameField(const std::string& fieldName,
                                      const std::string& newFieldName) {
  for (int32_t indexNo = 0; indexNo < LIndexDefs.GetCount(); ++indexNo) {
    for (TVZIndexColumn& column : LIndexDefs.GetIndexDef(indexNo).FIndexColumns) {
      if (SameObjectName(column.FFieldName, fieldName)) column.FFieldName = newFieldName;
    }
  }
}

}  // namespace vz
