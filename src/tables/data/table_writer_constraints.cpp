// The constraints a record must meet before it is stored: NOT NULL, CHECK, UNIQUE and
// PRIMARY KEY.
#include <algorithm>
#include <iterator>

#include "storage/coding.h"
#include "storage/exception.h"
#include "tables/data/key_guard.h"
#include "tables/data/table_data.h"
#include "tables/data/table_writer.h"

namespace vz {

namespace {

using enum TVZSearchCondition;

}  // namespace
// Searches the index for entries equal to the record's key and walks them in key order. On insert
// the first such entry is a duplicate; on update, entries belonging to the cursor's current record
// are passed over.
bool TVZTableWriter::HasDuplicateKey(TVZCursor& cursor, const TVZIndexDef& index, bool insertMode) {
  TVZBTree* tree = FTable.GetIndexManager().GetTree(index.FObjectID);
  TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(index.FObjectID);
  // Without a tree, or with a root page number of zero or less, the index holds no entries, so
  // nothing can collide.
  if (tree == nullptr || keyRef == nullptr || tree->GetRootPageNo() <= 0) return false;
  const uint8_t* record = cursor.GetCurrentRecordBuffer();
  // This span is only read for the NULL flags of the key fields.
  const std::span<const uint8_t> nulls{record, static_cast<size_t>(FTable.GetRecordBufferSize())};
  // NULL is no value: keys holding it never collide (a primary key's columns are NOT NULL).
  if (!index.FPrimary) {
    for (const TVZKeyPart& part : keyRef->GetParts()) {
      if (IsFieldNull(nulls, part.FieldNo)) return false;
    }
  }
  const int32_t sessionID = TVZTableData::SessionOf(cursor);
  TVZScanBound bound;
  bound.Present = true;
  bound.Condition = scEqual;
  bound.KeyFieldCount = -1;
  // The bound's key is built from the cursor's record, so the search looks for entries with that
  // record's key.
  TVZTableScanPlanner::MakeBoundKey(*keyRef, record, bound);
  TVZKeyPath path;
  bool found = TVZTableScanPlanner::FindWithBound(sessionID, *tree, *keyRef, bound, true, path);
  // Sized per call, since different indexes have different short key sizes.
  FEntryKey.resize(static_cast<size_t>(keyRef->GetShortKeySize()));
  while (found) {
    uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
    tree->ReadEntry(sessionID, path, FEntryKey.data(), reference);
    // Entries are in key order, so the first one that fails the equal bound ends the run of equal
    // keys: no duplicate was found.
    if (!TVZTableScanPlanner::SatisfiesBound(sessionID, *keyRef, bound, FEntryKey.data(),
                                             reference))
      return false;
    // The entry's reference names its record: 4 bytes of page number, then 2 bytes of item number.
    const TVZPageItemID owner{static_cast<int32_t>(DecodeFixed32(reference)),
                              DecodeFixed16(reference + 4)};
    // On update the record's own stored entry carries the same key; for example, updating a record
    // without changing its key finds only its own entry and answers false.
    if (insertMode || !(owner == cursor.GetCurrentRecordID())) return true;
    found = tree->Next(sessionID, path);
  }
  return false;
}

bool TVZTableWriter::HasDuplicateEntries(int32_t sessionID, const TVZIndexDef& index) {
  TVZBTree* tree = FTable.GetIndexManager().GetTree(index.FObjectID);
  TVZRecordKeyRef* keyRef = FTable.GetIndexManager().GetKeyRef(index.FObjectID);
  if (tree == nullptr || keyRef == nullptr || tree->GetRootPageNo() <= 0) return false;
  // A nonzero byte at a key part's offset in the short key is taken as that part being NULL.
  const auto holdsNull = [&](const uint8_t* key) {
    for (const TVZKeyPart& part : keyRef->GetParts()) {
      if (key[part.OffsetInShortKeyBuffer] != 0) return true;
    }
    return false;
  };
  const auto keySize = static_cast<size_t>(keyRef->GetShortKeySize());
  std::vector<uint8_t> previousKey(keySize);
  std::vector<uint8_t> key(keySize);
  uint8_t previousReference[TVZRecordKeyRef::kRecordReferenceSize];
  uint8_t reference[TVZRecordKeyRef::kRecordReferenceSize];
  bool hasPrevious = false;
  TVZKeyPath path;
  // Equal keys are neighbours in index order.
  for (bool found = tree->GetFirstPosition(sessionID, path); found;
       found = tree->Next(sessionID, path)) {
    tree->ReadEntry(sessionID, path, key.data(), reference);
    // A skipped entry does not become the previous one, so the next entry is compared with the
    // last entry that was kept.
    if (!index.FPrimary && holdsNull(key.data())) continue;
    if (hasPrevious && keyRef->CompareShortKeys(previousKey.data(), key.data(), reference,
                                                previousReference, sessionID, true) == 0) {
      return true;
    }
    // The swap reuses the old previous buffer for the next read instead of copying the key.
    previousKey.swap(key);
    std::copy(std::begin(reference), std::end(reference), previousReference);
    hasPrevious = true;
  }
  return false;
}

// Checks the unique and primary indexes in definition order and names the first one that reports a
// duplicate. `indexName` is left untouched when the answer is false.
bool TVZTableWriter::IsUniqueConstraintFailed(TVZCursor& cursor, bool insertMode,
                                              std::string& indexName) {
  auto lock = FTable.Lock();
  if (cursor.GetCurrentRecordBuffer() == nullptr) throw EVZException(10016, "Nil pointer occured");
  for (int32_t i = 0; i < FTable.GetIndexDefs().GetCount(); ++i) {
    const TVZIndexDef& index = FTable.GetIndexDefs().GetIndexDef(i);
    // Temporary indexes are never checked.
    if (!(index.FUnique || index.FPrimary) || index.FTemporary) continue;
    if (HasDuplicateKey(cursor, index, insertMode)) {
      indexName = index.FName;
      return true;
    }
  }
  return false;
}

// Checks the constraints in definition order; the first one broken raises its error, and the
// method returns normally when all pass.
void TVZTableWriter::CheckConstraints(TVZCursor& cursor, bool insertMode) {
  auto lock = FTable.Lock();
  if (cursor.GetCurrentRecordBuffer() == nullptr) throw EVZException(10016, "Nil pointer occured");
  const TVZFieldDefs& fields = FTable.GetFieldDefs();
  const std::span<const uint8_t> record{cursor.GetCurrentRecordBuffer(),
                                        static_cast<size_t>(FTable.GetRecordBufferSize())};
  for (int32_t i = 0; i < FTable.GetConstraintDefs().GetCount(); ++i) {
    const TVZConstraintDef& constraint = FTable.GetConstraintDefs().GetConstraintDef(i);
    switch (constraint.FConstraintType) {
      case TVZConstraintType::ctNotNull:
      case TVZConstraintType::ctCheck: {
        const auto& column = static_cast<const TVZConstraintDefNotNull&>(constraint);
        const int32_t fieldNo = fields.GetDefNumberByName(column.FColumnName);
        // The column is found by name; when the name is missing, the error quotes the column's
        // object id.
        if (fieldNo < 0) throw EVZException(30024, "Field #%d not found", {column.FColumnObjectID});
        const TVZFieldDef& field = fields.GetFieldDef(fieldNo);
        if (constraint.FConstraintType == TVZConstraintType::ctNotNull) {
          if (IsFieldNull(record, fieldNo)) {
            throw EVZException(30026,
                               "Constraint '%s' violated. Value in field '%s' cannot be null",
                               {constraint.FName, field.FName});
          }
          break;
        }
        // CHECK passes for a NULL value and for a BLOB field: only a present, non-BLOB value is
        // compared with the bounds.
        if (IsFieldNull(record, fieldNo) || field.IsBlob()) break;
        const auto& check = static_cast<const TVZConstraintDefCheck&>(constraint);
        TVZVariant value;
        // The value is read from the field's bytes at its offset in the memory record.
        value.SetData(record.data() + field.FMemoryOffset, field.FMemoryDataSize,
                      field.FBaseFieldType, false);
        // A NULL bound is absent, so a check may have a minimum, a maximum or both. Equal values
        // pass: with the bounds 1 and 10, the value 0 raises 30029, while 10 passes.
        if (!check.FMinValue.IsNull() &&
            value.Compare(check.FMinValue, false, false, false) == TVZCompareResult::cmprLower) {
          throw EVZException(
              30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
              {constraint.FName, field.FName, check.FMinValue.GetAsAnsiString()});
        }
        if (!check.FMaxValue.IsNull() &&
            value.Compare(check.FMaxValue, false, false, false) == TVZCompareResult::cmprGreater) {
          throw EVZException(
              30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
              {constraint.FName, field.FName, check.FMaxValue.GetAsAnsiString()});
        }
        break;
      }
      case TVZConstraintType::ctPK:
      case TVZConstraintType::ctUnique: {
        const auto& unique = static_cast<const TVZConstraintDefUnique&>(constraint);
        // The index is looked up by object id, then by name; when neither finds it, the constraint
        // is not checked.
        const TVZIndexDef* index = FTable.GetIndexManager().GetIndexDef(unique.FIndexObjectID);
        if (index == nullptr) index = FTable.GetIndexDefs().GetIndexDefByName(unique.FIndexName);
        if (index != nullptr && HasDuplicateKey(cursor, *index, insertMode)) {
          throw EVZException(30320, "Constraint unique '%s' violated. Duplicate found.",
                             {constraint.FName});
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace vz
