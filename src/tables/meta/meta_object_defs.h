// Ordered lists of definitions that own their items: columns, indexes and constraints of
// one table. Lookup by name ignores case (both names upper-cased with the locale's
// rules); lookups scan in order and answer the first match.
//
// In the metadata stream a list is its count (Int32) followed by its items; a constraint
// item is preceded by its type byte. A count the remaining bytes cannot hold is refused
// before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tables/meta/constraint_def.h"
#include "tables/meta/meta_object_def.h"

namespace vz {

class TVZMetaObjectDefs {
 public:
  TVZMetaObjectDefs() = default;
  virtual ~TVZMetaObjectDefs() = default;
  TVZMetaObjectDefs(const TVZMetaObjectDefs&) = delete;
  TVZMetaObjectDefs& operator=(const TVZMetaObjectDefs&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TVZMetaObjectDef& GetDef(int32_t index) const { return *FItems.at(index); }
  // Frees the replaced definition.
  void SetDef(int32_t index, std::unique_ptr<TVZMetaObjectDef> def);
  int32_t GetDefNumberByName(const std::string& name) const;  // -1 when absent
  TVZMetaObjectDef* GetDefByName(const std::string& name) const;
  int32_t GetDefNumberByObjectId(int32_t objectID) const;  // -1 when absent
  TVZMetaObjectDef* GetDefByObjectId(int32_t objectID) const;
  void Delete(int32_t index);
  void Insert(int32_t index, std::unique_ptr<TVZMetaObjectDef> def);
  void Add(std::unique_ptr<TVZMetaObjectDef> def) { FItems.push_back(std::move(def)); }
  void Clear() { FItems.clear(); }
  void Move(int32_t curIndex, int32_t newIndex);
  // Deep copy; 10424 "Duplicate field name %s" when a name occurs twice in `source`.
  virtual void Assign(const TVZMetaObjectDefs& source);
  // Appends a new empty definition of the list's kind.
  TVZMetaObjectDef& AddCreated();
  virtual void LoadFromStream(TVZMetaReader& stream);
  virtual void SaveToStream(TVZMetaWriter& stream) const;

 protected:
  virtual std::unique_ptr<TVZMetaObjectDef> CreateDef() const = 0;
  // The fewest stream bytes one stored item takes.
  virtual int32_t MinStoredItemSize() const = 0;
  virtual int32_t CountErrorCode() const = 0;

  std::vector<std::unique_ptr<TVZMetaObjectDef>> FItems;
};

// Names are equal ignoring case by the locale's rules.
bool SameObjectName(const std::string& left, const std::string& right);

class TVZFieldDefs : public TVZMetaObjectDefs {
 public:
  TVZFieldDef& GetFieldDef(int32_t index) const { return static_cast<TVZFieldDef&>(GetDef(index)); }
  TVZFieldDef* GetFieldDefByName(const std::string& name) const {
    return static_cast<TVZFieldDef*>(GetDefByName(name));
  }
  void Assign(const TVZMetaObjectDefs& source) override;
  // Recomputes the geometry after loading.
  void LoadFromStream(TVZMetaReader& stream) override;

  // Null bitmap of ceil(n / 8) bytes, then the fields in order. A record larger than
  // 2^31 - 1 bytes raises 10643.
  void RecalcFieldOffsets();
  int32_t GetNullBitmapSize() const { return (GetCount() + 7) / 8; }
  int32_t GetMemoryRecordBufferSize() const { return FMemoryRecordSize; }
  int32_t GetDiskRecordBufferSize() const { return FDiskRecordSize; }
  bool BlobFieldsPresent() const;

 protected:
  std::unique_ptr<TVZMetaObjectDef> CreateDef() const override;
  int32_t MinStoredItemSize() const override { return 46; }
  int32_t CountErrorCode() const override { return 10644; }

 private:
  int32_t FMemoryRecordSize = 0;
  int32_t FDiskRecordSize = 0;
};

class TVZIndexDefs : public TVZMetaObjectDefs {
 public:
  TVZIndexDef& GetIndexDef(int32_t index) const { return static_cast<TVZIndexDef&>(GetDef(index)); }
  TVZIndexDef* GetIndexDefByName(const std::string& name) const {
    return static_cast<TVZIndexDef*>(GetDefByName(name));
  }
  // Temporary indexes are not stored.
  void SaveToStream(TVZMetaWriter& stream) const override;

  // The object id of the first index usable for the columns, words "ASC"/"DESC" and
  // "CASE"/"NO_CASE"; -1 when none. Lists of different lengths raise 10276 or 10277.
  int32_t FindIndex(const std::vector<std::string>& fieldNames,
                    const std::vector<std::string>& ascDescList, const TVZFieldDefs& fieldDefs,
                    int32_t sessionID, const std::vector<std::string>& caseSensitivityList) const;
  bool IsIndexExists(const std::vector<std::string>& fieldNames,
                     const std::vector<std::string>& ascDescList, const TVZFieldDefs& fieldDefs,
                     int32_t sessionID, const std::vector<std::string>& caseSensitivityList) const {
    return FindIndex(fieldNames, ascDescList, fieldDefs, sessionID, caseSensitivityList) != -1;
  }

 protected:
  std::unique_ptr<TVZMetaObjectDef> CreateDef() const override;
  int32_t MinStoredItemSize() const override { return 16; }
  int32_t CountErrorCode() const override { return 10645; }
};

class TVZConstraintDefs : public TVZMetaObjectDefs {
 public:
  TVZConstraintDef& GetConstraintDef(int32_t index) const {
    return static_cast<TVZConstraintDef&>(GetDef(index));
  }
  TVZConstraintDefNotNull& AddNotNull(const std::string& name, const std::string& columnName);
  TVZConstraintDefCheck& AddCheck(const std::string& name, const std::string& columnName,
                                  const TVZVariant& minValue, const TVZVariant& maxValue);
  TVZConstraintDefPrimary& AddPK(const std::string& name, const std::string& indexName,
                                 const std::vector<std::string>& columnNames);
  TVZConstraintDefUnique& AddUnique(const std::string& name, const std::string& indexName,
                                    const std::vector<std::string>& columnNames);
  // Names the NOT NULL and CHECK constraints that have none: "$C_NotNull$" or "$C_Check$",
  // the table name, "$" and the column name, followed by a random number from 0 to 65534
  // while that name is taken. An unnamed constraint of another kind raises 30038.
  void FillConstraintAutoNames(const std::string& tableName);

  // Replaces the list by a copy of `source`; a foreign key or any kind this engine does not
  // enforce raises 30058, leaving the list as it was.
  void ReplaceConstraints(const TVZConstraintDefs& source);
  // Looks the constraint's index and columns up by name and keeps their object ids: for a
  // primary key 30325 (index) or 30331 (column) when missing, for a unique constraint 30326
  // or 30332, for NOT NULL and CHECK 30027; a foreign key raises 30037.
  static void LinkObjectId(TVZConstraintDef& constraint, const TVZFieldDefs& fields,
                           const TVZIndexDefs& indexes);
  void LinkObjectIds(const TVZFieldDefs& fields, const TVZIndexDefs& indexes);
  // The name of the constraint a primary or unique index brings: "C_PK" or "C_Unique",
  // then "$" and the column name per index column.
  static std::string ConstraintNameForIndex(const TVZIndexDef& index);
  // The constraint a stored primary or unique index brings, named so, with `objectID`,
  // linked. Null (nothing added) for
  // a temporary index or one that is neither primary nor unique.
  TVZConstraintDefUnique* AddConstraintFromIndex(const TVZIndexDef& index, int32_t objectID,
                                                 const TVZFieldDefs& fields,
                                                 const TVZIndexDefs& indexes);
  // Deletes the first primary key or unique constraint linked to the index; false when none.
  bool DeleteConstraintForIndexID(int32_t indexObjectID);
  // Each item preceded by its type byte; 30316 for an unknown one.
  void LoadFromStream(TVZMetaReader& stream) override;
  void SaveToStream(TVZMetaWriter& stream) const override;

 protected:
  std::unique_ptr<TVZMetaObjectDef> CreateDef() const override;
  int32_t MinStoredItemSize() const override { return 21; }
  int32_t CountErrorCode() const override { return 10646; }
};

}  // namespace vz
