// Search keys and ranges of a table component on its current index. Each of the three
// keys (the search key, the range start and the range end) is a record buffer of the
// cursor's layout that the dataset edits through its fields while the key is being set,
// with whether its bound is left out of a range and how many index fields count.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/data/cursor.h"
#include "tables/search_condition.h"
#include "values/variant.h"

namespace vz {

class TVZTable;

class TVZTableKeys {
 public:
  explicit TVZTableKeys(TVZTable& table) : FTable(table) {}
  TVZTableKeys(const TVZTableKeys&) = delete;
  TVZTableKeys& operator=(const TVZTableKeys&) = delete;

  void SetKey() { Begin(TKeyKind::kkSearch, true); }
  void EditKey() { Begin(TKeyKind::kkSearch, false); }
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<TVZVariant>& keyValues);
  void FindNearest(const std::vector<TVZVariant>& keyValues);

  void SetRangeStart() { Begin(TKeyKind::kkRangeStart, true); }
  void SetRangeEnd() { Begin(TKeyKind::kkRangeEnd, true); }
  void EditRangeStart() { Begin(TKeyKind::kkRangeStart, false); }
  void EditRangeEnd() { Begin(TKeyKind::kkRangeEnd, false); }
  void SetRange(const std::vector<TVZVariant>& startValues,
                const std::vector<TVZVariant>& endValues);
  void ApplyRange();
  void CancelRange();

  bool GetKeyExclusive() const { return Edited().Exclusive; }
  void SetKeyExclusive(bool exclusive) { Edited().Exclusive = exclusive; }
  int32_t GetKeyFieldCount() const { return Edited().FieldCount; }
  void SetKeyFieldCount(int32_t count);

  // Gives the key buffers back to the cursor before it closes.
  void FreeBuffers();

 private:
  enum class TKeyKind : uint8_t { kkSearch, kkRangeStart, kkRangeEnd };
  struct TKeyState {
    TVZLentRecordBuffer Buffer;
    bool Exclusive = false;
    bool Set = false;
    int32_t FieldCount = 0;
  };

  TKeyState& Key(TKeyKind kind) { return FKeys[static_cast<int>(kind)]; }
  TKeyState& Edited() { return Key(FEditedKey); }
  const TKeyState& Edited() const { return FKeys[static_cast<int>(FEditedKey)]; }
  void Begin(TKeyKind kind, bool clear);
  // Sets the first fields of the current index to `values` in the key being set.
  void SetKeyValues(const std::vector<TVZVariant>& values);
  // The current index's field numbers (from 0), in key order.
  std::vector<int32_t> IndexFieldNos() const;
  int32_t KeyFieldCountOf(const TKeyState& key) const;
  // Hands the search key to the cursor and makes the row it finds current.
  bool Seek(TVZSearchCondition condition);

  TVZTable& FTable;
  TKeyState FKeys[3];
  TKeyKind FEditedKey = TKeyKind::kkSearch;
};

}  // namespace vz
