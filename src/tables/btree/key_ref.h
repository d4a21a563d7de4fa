// Key descriptions of a B-tree: how big its keys and references are and how two keys
// compare. `TVZPageKeyRef` serves the page indexes (a signed 32-bit page number, no
// marker, 2-byte counters as references); `TVZRecordKeyRef` serves table indexes (one
// part per index column, each a NULL marker byte and the column's bytes, 6-byte record
// identifiers as references).
//
// Record key part layout (short key; the full key has the same parts untruncated):
//   OFFSET  SIZE               DESCRIPTION
//   0       1                  1 when the column is NULL, else 0
//   1       ShortSize - 1      the column's memory bytes; a truncated string keeps its
//                              first FMaxIndexedSize bytes followed by 2 zero bytes
#pragma once

#include <cstdint>
#include <vector>

#include "tables/meta/meta_object_def.h"
#include "tables/meta/meta_object_defs.h"
#include "values/field_types.h"

namespace vz {

// Builds the full key of the record a reference names (the record layer implements it),
// so that keys whose stored prefixes agree can still be ordered.
class TVZFullKeySource {
 public:
  virtual ~TVZFullKeySource() = default;
  // False when the record cannot be read.
  virtual bool ReadFullKey(int32_t sessionID, const uint8_t* reference, uint8_t* fullKey) = 0;
};

class TVZBTreeKeyRef {
 public:
  virtual ~TVZBTreeKeyRef() = default;

  int32_t GetShortKeySize() const { return FShortKeySize; }
  int32_t GetFullKeySize() const { return FFullKeySize; }
  int32_t GetReferenceSize() const { return FReferenceSize; }
  // Whether equal keys of a leaf are kept in the order of their references (record
  // indexes); the page indexes have unique keys and counters as references.
  bool GetOrderByReference() const { return FOrderByReference; }
  // Only the first `count` key parts take part in comparisons (range estimates); -1 for all.
  void SetCompareFieldCount(int32_t count) { FCompareFieldCount = count; }
  int32_t GetCompareFieldCount() const { return FCompareFieldCount; }

  // <0, 0 or >0 as key1 sorts before, with or after key2. References (either may be null)
  // are only used to read full keys of truncated parts, never as a tie-break here.
  virtual int CompareShortKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* reference2,
                               const uint8_t* reference1, int32_t sessionID,
                               bool mayUseFullKeys) const = 0;
  virtual int CompareFullKeys(const uint8_t* key1, const uint8_t* key2) const;
  // Bytes of a form of the key whose byte order (memcmp) is the key order, or 0 when the
  // key has none (strings, floating values): many keys sort faster in that form.
  virtual int32_t GetOrderedBytesSize() const { return 0; }
  virtual void MakeOrderedBytes(const uint8_t* /*key*/, uint8_t* /*bytes*/) const {}
  // 6-byte references by page number, then item number; other sizes byte by byte.
  static int CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size);

  std::vector<uint8_t> AllocShortKeyBuffer() const {
    return std::vector<uint8_t>(static_cast<size_t>(FShortKeySize));
  }
  std::vector<uint8_t> AllocFullKeyBuffer() const {
    return std::vector<uint8_t>(static_cast<size_t>(FFullKeySize));
  }

 protected:
  int32_t FShortKeySize = 0;
  int32_t FFullKeySize = 0;
  int32_t FReferenceSize = 0;
  bool FOrderByReference = false;
  int32_t FCompareFieldCount = -1;
};

// Keys of the record page index and the BLOB page index.
class TVZPageKeyRef : public TVZBTreeKeyRef {
 public:
  static constexpr int32_t kKeySize = 4;
  static constexpr int32_t kCounterSize = 2;

  TVZPageKeyRef();
  int CompareShortKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* reference2,
                       const uint8_t* reference1, int32_t sessionID,
                       bool mayUseFullKeys) const override;
};

struct TVZKeyPart {
  int32_t OffsetInShortKeyBuffer = 0;
  int32_t OffsetInFullKeyBuffer = 0;
  int32_t OffsetInRecordBuffer = 0;
  int32_t FieldNo = 0;
  int32_t ShortSize = 0;
  int32_t FullSize = 0;
  int32_t AddedSize = 0;  // 2 when truncated in the short key
  TVZBaseFieldType DataType = TVZBaseFieldType::bftUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
  int32_t CompareLength = -1;  // characters compared (-1: all); set by partial comparison
};

class TVZRecordKeyRef : public TVZBTreeKeyRef {
 public:
  static constexpr int32_t kRecordReferenceSize = 6;

  TVZRecordKeyRef();

  // Appends a part for a column of `memoryDataSize` bytes at `offsetInRecord` of the memory
  // record; `maxIndexedSize` below the width truncates the part. Raises 20078 for sizes that
  // cannot form a key.
  void AddPart(int32_t fieldNo, TVZBaseFieldType dataType, int32_t memoryDataSize,
               int32_t offsetInRecord, int32_t maxIndexedSize, bool descending,
               bool caseInsensitive);
  void ClearParts();
  // One part per index column, from the column's field definition. Raises 20043 "Cannot
  // find index field '%s'" for a column naming no field and 20295 for a BLOB column.
  void Assign(const TVZIndexDef& indexDef, const TVZFieldDefs& fieldDefs);
  const std::vector<TVZKeyPart>& GetParts() const { return FParts; }

  void SetFullKeySource(TVZFullKeySource* source) { LFullKeySource = source; }
  // The full key of the record being positioned on, used for the first key of a
  // comparison in place of reading it through its reference; null to clear.
  void SetSearchFullKey(const uint8_t* fullKey) { LSearchFullKey = fullKey; }

  // Keys from a memory record: null bitmap at its start, bit FieldNo set for NULL.
  void MakeShortKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
  void MakeFullKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
  // With `partialCompare`, each non-NULL string part of the record compares only as many
  // characters as the record's string has, so a search finds keys starting with it.
  void SetPartialCompare(const uint8_t* recordBuffer, bool partialCompare);

  int CompareShortKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* reference2,
                       const uint8_t* reference1, int32_t sessionID,
                       bool mayUseFullKeys) const override;
  int CompareFullKeys(const uint8_t* key1, const uint8_t* key2) const override;
  // Keys of whole-number, date, time and date-time parts, compared on every part.
  int32_t GetOrderedBytesSize() const override;
  void MakeOrderedBytes(const uint8_t* key, uint8_t* bytes) const override;

 private:
  // Compares one part's value bytes (marker excluded) of `size` bytes each.
  static int ComparePart(const TVZKeyPart& part, const uint8_t* value1, const uint8_t* value2,
                         int32_t size, int32_t characterLimit);
  // Compares one stored part (NULL marker, then `size` bytes of value): NULL first, the
  // order reversed for a descending part.
  static int CompareStoredPart(const TVZKeyPart& part, const uint8_t* part1, const uint8_t* part2,
                               int32_t size);
  // Whether the order of two stored parts, `prefixOrder` by their stored bytes, may be
  // decided beyond a truncated prefix: both hold a string, one fills the prefix, and the
  // prefixes are equal or differ only in case or accents.
  static bool OrderMayLieBeyondPrefix(const TVZKeyPart& part, const uint8_t* part1,
                                      const uint8_t* part2, int prefixOrder);
  int32_t PartsCompared() const;
  // The key is one untruncated part stored as a signed 32-bit value (INTEGER, DATE, TIME):
  // the commonest unique index, compared without the per-part dispatch.
  bool IsSingleInt32Key() const;
  int CompareSingleInt32Keys(const uint8_t* key1, const uint8_t* key2) const;
  // Fills FFullKey1 and FFullKey2; false when full keys cannot be had.
  bool ReadFullKeys(const uint8_t* reference1, const uint8_t* reference2, int32_t sessionID) const;

  std::vector<TVZKeyPart> FParts;
  bool FSingleInt32Key = false;
  TVZFullKeySource* LFullKeySource = nullptr;
  const uint8_t* LSearchFullKey = nullptr;
  mutable std::vector<uint8_t> FFullKey1;  // scratch of ReadFullKeys
  mutable std::vector<uint8_t> FFullKey2;
};

}  // namespace vz
