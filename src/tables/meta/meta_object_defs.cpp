/*
 * Implements the owning definition lists: lookup by locale-insensitive name or by object id,
 * reordering, deep copy with a duplicate-name check, and reading and writing the metadata stream.
 * The base list makes its items through CreateDef, and each derived list adjusts that behaviour.
 * Field lists recompute record geometry after Assign and LoadFromStream, index lists leave
 * temporary indexes out when saving, and constraint lists write a type byte before each item and
 * choose the concrete class from it when loading. Assign and every LoadFromStream fill a local
 * vector and replace FItems only at the end, so a throw leaves the list as it was.
 */
#include "tables/meta/meta_object_defs.h"

#include <random>
#include <unordered_set>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/text_case.h"
#include "storage/exception.h"

namespace vz {

namespace {

// Always throws; callers go on only when the lengths match.
void RaiseListLengths(int32_t errorCode, size_t first, size_t second) {
  throw EVZException(errorCode, "Error - different list lengths. L1 = %d, L2 = %d",
                     {static_cast<int64_t>(first), static_cast<int64_t>(second)});
}

// The ANSI name is converted to UTF-16 before the locale upper-casing, so every name comparison in
// this code follows the same case rule.
std::u16string UpperName(const std::string& name) { return UpperCaseLocale(AnsiToUnicode(name)); }

}  // namespace

// Fast path: same length and equal ignoring ASCII case returns true without converting. Any other
// pair, including names of different byte length, falls back to the locale upper-case comparison.
bool SameObjectName(const std::string& left, const std::string& right) {
  if (left.size() == right.size() && EqualsIgnoreAsciiCase(left, right)) return true;
  return UpperName(left) == UpperName(right);
}

// --- TVZMetaObjectDefs -----------------------------------------------------------------

void TVZMetaObjectDefs::SetDef(int32_t index, std::unique_ptr<TVZMetaObjectDef> def) {
  // at() throws std::out_of_range for a bad index; the move assignment destroys the definition
  // being replaced.
  FItems.at(index) = std::move(def);
}

// The search name is upper-cased once, but each item's name is converted again on every call. The
// scan returns the first match in order, so of two equal names the lower index wins.
int32_t TVZMetaObjectDefs::GetDefNumberByName(const std::string& name) const {
  const std::u16string upper = UpperName(name);
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (UpperName(FItems[i]->FName) == upper) return static_cast<int32_t>(i);
  }
  return -1;
}

TVZMetaObjectDef* TVZMetaObjectDefs::GetDefByName(const std::string& name) const {
  const int32_t index = GetDefNumberByName(name);
  return index < 0 ? nullptr : FItems[index].get();
}

int32_t TVZMetaObjectDefs::GetDefNumberByObjectId(int32_t objectID) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i]->FObjectID == objectID) return static_cast<int32_t>(i);
  }
  return -1;
}

TVZMetaObjectDef* TVZMetaObjectDefs::GetDefByObjectId(int32_t objectID) const {
  const int32_t index = GetDefNumberByObjectId(objectID);
  return index < 0 ? nullptr : FItems[index].get();
}

// Erasing destroys the definition, and every later index shifts down by one.
void TVZMetaObjectDefs::Delete(int32_t index) {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("definition index");
  FItems.erase(FItems.begin() + index);
}

void TVZMetaObjectDefs::Insert(int32_t index, std::unique_ptr<TVZMetaObjectDef> def) {
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > GetCount()) throw std::out_of_range("definition index");
  FItems.insert(FItems.begin() + index, std::move(def));
}

// newIndex counts positions after the item is removed. For example, with 4 items, Move(0, 3)
// leaves 3 items after the erase and inserts at 3, so the item ends up last.
void TVZMetaObjectDefs::Move(int32_t curIndex, int32_t newIndex) {
  if (curIndex < 0 || curIndex >= GetCount() || newIndex < 0 || newIndex >= GetCount()) {
    throw std::out_of_range("definition index");
  }
  std::unique_ptr<TVZMetaObjectDef> item = std::move(FItems[curIndex]);
  FItems.erase(FItems.begin() + curIndex);
  FItems.insert(FItems.begin() + newIndex, std::move(item));
}

void TVZMetaObjectDefs::Assign(const TVZMetaObjectDefs& source) {
  if (&source == this) return;
  // Clones collect here, and FItems is replaced only after every clone and name check succeeds, so
  // a duplicate leaves this list unchanged.
  std::vector<std::unique_ptr<TVZMetaObjectDef>> items;
  items.reserve(source.FItems.size());
  // A hash set keeps the check linear in the number of definitions.
  std::unordered_set<std::u16string> names;
  for (const auto& item : source.FItems) {
    items.push_back(item->Clone());
    // Empty names skip the check, so any number of unnamed items may be copied.
    if (item->FName.empty()) continue;  // named later (constraints)
    // Names are compared in upper-cased form, so "Id" and "ID" count as duplicates.
    if (!names.insert(UpperName(item->FName)).second)
      throw EVZException(10424, "Duplicate field name %s", {item->FName});
  }
  FItems = std::move(items);
}

TVZMetaObjectDef& TVZMetaObjectDefs::AddCreated() {
  FItems.push_back(CreateDef());
  return *FItems.back();
}

void TVZMetaObjectDefs::LoadFromStream(TVZMetaReader& stream) {
  // ReadCount refuses a negative count, or one whose count × MinStoredItemSize exceeds the bytes
  // left, before reserve runs. A damaged count therefore cannot force a huge allocation.
  const int32_t count = stream.ReadCount(CountErrorCode(), MinStoredItemSize());
  std::vector<std::unique_ptr<TVZMetaObjectDef>> items;
  items.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    items.push_back(CreateDef());
    // Each item reads its own part; if one item fails, the exception leaves FItems as it was.
    items.back()->LoadFromStream(stream);
  }
  FItems = std::move(items);
}

void TVZMetaObjectDefs::SaveToStream(TVZMetaWriter& stream) const {
  // The count comes first, matching what LoadFromStream reads back.
  stream.WriteInt32(GetCount());
  for (const auto& item : FItems) item->SaveToStream(stream);
}

// --- TVZFieldDefs ----------------------------------------------------------------------

std::unique_ptr<TVZMetaObjectDef> TVZFieldDefs::CreateDef() const {
  return std::make_unique<TVZFieldDef>();
}

void TVZFieldDefs::Assign(const TVZMetaObjectDefs& source) {
  // FMemoryRecordSize and FDiskRecordSize belong to this list and are not copied by the base
  // Assign, so the offsets and sizes are rebuilt from the copied fields.
  TVZMetaObjectDefs::Assign(source);
  RecalcFieldOffsets();
}

void TVZFieldDefs::LoadFromStream(TVZMetaReader& stream) {
  TVZMetaObjectDefs::LoadFromStream(stream);
  RecalcFieldOffsets();
}

// Running offsets are kept in int64 so that overflow can be detected. For example, with 10 fields
// the bitmap takes 2 bytes, the first field starts at offset 2, and a field with a memory size of
// 8 puts the next one at 10 in memory. Memory and disk offsets are tracked separately because the
// two sizes can differ.
void TVZFieldDefs::RecalcFieldOffsets() {
  const int64_t bitmapSize = GetNullBitmapSize();
  int64_t memoryOffset = bitmapSize;
  int64_t diskOffset = bitmapSize;
  for (const auto& item : FItems) {
    auto& field = static_cast<TVZFieldDef&>(*item);
    // Once either offset passes INT32_MAX, the remaining fields keep their old offsets and the
    // check after the loop throws 10643.
    if (memoryOffset > INT32_MAX || diskOffset > INT32_MAX) break;
    field.FMemoryOffset = static_cast<int32_t>(memoryOffset);
    field.FDiskOffset = static_cast<int32_t>(diskOffset);
    memoryOffset += field.FMemoryDataSize;
    diskOffset += field.FDiskDataSize;
  }
  if (memoryOffset > INT32_MAX || diskOffset > INT32_MAX) {
    throw EVZException(10643, "Record size %d is too large", {memoryOffset});
  }
  FMemoryRecordSize = static_cast<int32_t>(memoryOffset);
  FDiskRecordSize = static_cast<int32_t>(diskOffset);
}

bool TVZFieldDefs::BlobFieldsPresent() const {
  for (const auto& item : FItems) {
    // Returns true at the first BLOB field; an empty list returns false.
    if (static_cast<const TVZFieldDef&>(*item).IsBlob()) return true;
  }
  return false;
}

// --- TVZIndexDefs ----------------------------------------------------------------------

std::unique_ptr<TVZMetaObjectDef> TVZIndexDefs::CreateDef() const {
  return std::make_unique<TVZIndexDef>();
}

void TVZIndexDefs::SaveToStream(TVZMetaWriter& stream) const {
  // Non-temporary items are counted first, so the stored count matches the items written and the
  // base LoadFromStream reads them back exactly.
  int32_t stored = 0;
  for (const auto& item : FItems) {
    if (!static_cast<const TVZIndexDef&>(*item).FTemporary) ++stored;
  }
  stream.WriteInt32(stored);
  for (const auto& item : FItems) {
    if (!static_cast<const TVZIndexDef&>(*item).FTemporary) item->SaveToStream(stream);
  }
}

// Indexes are tried in list order, and the object id of the first suitable one is returned, not
// its position. An index with more columns than requested qualifies when the requested names match
// its leading columns. For example, an index on (A DESC, B) suits {"a"}, {"DESC"}, {""}. A
// direction word other than "ASC" or "DESC", including an empty one, accepts either direction.
int32_t TVZIndexDefs::FindIndex(const std::vector<std::string>& fieldNames,
                                const std::vector<std::string>& ascDescList,
                                const TVZFieldDefs& fieldDefs, int32_t sessionID,
                                const std::vector<std::string>& caseSensitivityList) const {
  if (fieldNames.size() != ascDescList.size()) {
    RaiseListLengths(10276, fieldNames.size(), ascDescList.size());
  }
  if (fieldNames.size() != caseSensitivityList.size()) {
    RaiseListLengths(10277, fieldNames.size(), caseSensitivityList.size());
  }
  for (const auto& item : FItems) {
    const auto& index = static_cast<const TVZIndexDef&>(*item);
    if (static_cast<size_t>(index.GetColumnCount()) < fieldNames.size()) continue;
    // A temporary index is visible only to the session that owns it.
    if (index.FTemporary && index.FSessionID != sessionID) continue;
    bool suitable = true;
    for (size_t i = 0; i < fieldNames.size() && suitable; ++i) {
      const TVZIndexColumn& column = index.FIndexColumns[i];
      if (!SameObjectName(column.FFieldName, fieldNames[i])) {
        suitable = false;
      } else if (EqualsIgnoreAsciiCase(ascDescList[i], "ASC") && column.FDescending) {
        suitable = false;
      } else if (EqualsIgnoreAsciiCase(ascDescList[i], "DESC") && !column.FDescending) {
        suitable = false;
      } else if (EqualsIgnoreAsciiCase(caseSensitivityList[i], "NO_CASE")) {
        suitable = column.FCaseInsensitive;
      } else if (EqualsIgnoreAsciiCase(caseSensitivityList[i], "CASE")) {
        const TVZFieldDef* field = fieldDefs.GetFieldDefByName(column.FFieldName);
        if (field != nullptr && IsStringType(field->FBaseFieldType) && column.FCaseInsensitive) {
          suitable = false;
        }
      }
    }
    if (suitable) return index.FObjectID;
  }
  return -1;
}

// --- TVZConstraintDefs -----------------------------------------------------------------

std::unique_ptr<TVZMetaObjectDef> TVZConstraintDefs::CreateDef() const {
  // AddCreated on this list therefore yields a NOT NULL constraint; LoadFromStream does not use
  // this and builds items from the stored type byte instead.
  return std::make_unique<TVZConstraintDefNotNull>();
}

TVZConstraintDefNotNull& TVZConstraintDefs::AddNotNull(const std::string& name,
                                                       const std::string& columnName) {
  auto def = std::make_unique<TVZConstraintDefNotNull>();
  def->FName = name;
  def->FColumnName = columnName;
  // The reference is taken before the move; the object stays on the heap and owned by the list, so
  // the reference remains usable.
  auto& result = *def;
  Add(std::move(def));
  return result;
}

TVZConstraintDefCheck& TVZConstraintDefs::AddCheck(const std::string& name,
                                                   const std::string& columnName,
                                                   const TVZVariant& minValue,
                                                   const TVZVariant& maxValue) {
  auto def = std::make_unique<TVZConstraintDefCheck>();
  def->FName = name;
  def->FColumnName = columnName;
  def->FMinValue.Assign(minValue, true);
  def->FMaxValue.Assign(maxValue, true);
  auto& result = *def;
  Add(std::move(def));
  return result;
}

namespace {

// Shared by AddPK and AddUnique. Each column name is paired with -1 until LinkObjectId fills it
// in.
template <typename TDef>
TDef& FillUnique(std::unique_ptr<TDef>& def, const std::string& name, const std::string& indexName,
                 const std::vector<std::string>& columnNames) {
  def->FName = name;
  def->FIndexName = indexName;
  for (const std::string& column : columnNames) def->Columns.push_back({column, -1});
  return *def;
}

}  // namespace

TVZConstraintDefPrimary& TVZConstraintDefs::AddPK(const std::string& name,
                                                  const std::string& indexName,
                                                  const std::vector<std::string>& columnNames) {
  auto def = std::make_unique<TVZConstraintDefPrimary>();
  auto& result = FillUnique(def, name, indexName, columnNames);
  Add(std::move(def));
  return result;
}

TVZConstraintDefUnique& TVZConstraintDefs::AddUnique(const std::string& name,
                                                     const std::string& indexName,
                                                     const std::vector<std::string>& columnNames) {
  auto def = std::make_unique<TVZConstraintDefUnique>();
  auto& result = FillUnique(def, name, indexName, columnNames);
  Add(std::move(def));
  return result;
}

void TVZConstraintDefs::FillConstraintAutoNames(const std::string& tableName) {
  // One generator per thread, seeded once from std::random_device.
  static thread_local std::minstd_rand generator{std::random_device{}()};
  for (const auto& item : FItems) {
    auto& constraint = static_cast<TVZConstraintDef&>(*item);
    // Named constraints keep their names. If an unnamed primary or unique constraint raises 30038,
    // the constraints named earlier in this loop keep their new names.
    if (!constraint.FName.empty()) continue;
    const bool notNull = constraint.FConstraintType == TVZConstraintType::ctNotNull;
    if (!notNull && constraint.FConstraintType != TVZConstraintType::ctCheck) {
      throw EVZException(30038, "Not implemented yet");
    }
    const std::string base = std::string(notNull ? "$C_NotNull$" : "$C_Check$") + tableName + "$" +
                             static_cast<TVZConstraintDefNotNull&>(constraint).FColumnName;
    std::string name = base;
    std::uniform_int_distribution<int> suffix(0, 65534);
    while (GetDefNumberByName(name) >= 0) name = base + std::to_string(suffix(generator));
    constraint.FName = name;
  }
}

void TVZConstraintDefs::LoadFromStream(TVZMetaReader& stream) {
  const int32_t count = stream.ReadCount(CountErrorCode(), MinStoredItemSize());
  std::vector<std::unique_ptr<TVZMetaObjectDef>> items;
  items.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    // A missing type byte raises 10647; the class built depends on that byte.
    std::unique_ptr<TVZConstraintDef> def = CreateConstraintDef(stream.ReadUInt8(10647));
    def->LoadFromStream(stream);
    items.push_back(std::move(def));
  }
  FItems = std::move(items);
}

void TVZConstraintDefs::SaveToStream(TVZMetaWriter& stream) const {
  stream.WriteInt32(GetCount());
  for (const auto& item : FItems) {
    // The type byte comes before each item so that LoadFromStream can choose the class before the
    // item reads its fields.
    stream.WriteUInt8(
        static_cast<uint8_t>(static_cast<const TVZConstraintDef&>(*item).FConstraintType));
    item->SaveToStream(stream);
  }
}

}  // namespace vz
