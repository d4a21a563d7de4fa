// Constraint definitions of a table. In the metadata stream each follows its type byte
// and the common header (name, ObjectID):
//
// NOT NULL, CHECK:   TableSchemaObjectID, TableObjectID, ColumnObjectID (Int32 each);
//                    for TableSchemaName, TableName, ColumnName: a byte holding n + 1,
//                    then the short string (n, n characters); CHECK then MinValue and
//                    MaxValue as serialized TVZVariant values
// UNIQUE, PRIMARY:   TableSchemaObjectID, TableObjectID, IndexObjectID (Int32 each);
//                    for TableSchemaName, TableName, IndexName: Int32 holding n + 1, then
//                    the short string; column count (Int32); per column: ObjectID (Int32),
//                    Int32 holding n + 1, the short string
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tables/meta/meta_object_def.h"

namespace vz {

enum class TVZConstraintType : uint8_t {
  ctPK = 0,
  ctFK = 1,
  ctUnique = 2,
  ctNotNull = 3,
  ctCheck = 4
};

class TVZConstraintDef : public TVZMetaObjectDef {
 public:
  explicit TVZConstraintDef(TVZConstraintType constraintType) : FConstraintType(constraintType) {}
  void Assign(const TVZMetaObjectDef& source) override;

  TVZConstraintType FConstraintType;
  std::string FTableSchemaName;
  int32_t FTableSchemaObjectID = -1;
  std::string FTableName;
  int32_t FTableObjectID = -1;
};

class TVZConstraintDefNotNull : public TVZConstraintDef {
 public:
  TVZConstraintDefNotNull() : TVZConstraintDef(TVZConstraintType::ctNotNull) {}
  std::unique_ptr<TVZMetaObjectDef> Clone() const override;
  void Assign(const TVZMetaObjectDef& source) override;
  void LoadFromStream(TVZMetaReader& stream) override;
  void SaveToStream(TVZMetaWriter& stream) const override;

  std::string FColumnName;
  int32_t FColumnObjectID = -1;

 protected:
  explicit TVZConstraintDefNotNull(TVZConstraintType constraintType)
      : TVZConstraintDef(constraintType) {}
};

class TVZConstraintDefCheck : public TVZConstraintDefNotNull {
 public:
  TVZConstraintDefCheck() : TVZConstraintDefNotNull(TVZConstraintType::ctCheck) {}
  std::unique_ptr<TVZMetaObjectDef> Clone() const override;
  void Assign(const TVZMetaObjectDef& source) override;
  void LoadFromStream(TVZMetaReader& stream) override;
  void SaveToStream(TVZMetaWriter& stream) const override;

  TVZVariant FMinValue;  // NULL when there is no lower bound
  TVZVariant FMaxValue;  // NULL when there is no upper bound
};

struct TVZConstraintColumn {
  std::string ColumnName;
  int32_t ColumnObjectID = -1;
};

class TVZConstraintDefUnique : public TVZConstraintDef {
 public:
  TVZConstraintDefUnique() : TVZConstraintDef(TVZConstraintType::ctUnique) {}
  std::unique_ptr<TVZMetaObjectDef> Clone() const override;
  void Assign(const TVZMetaObjectDef& source) override;
  void LoadFromStream(TVZMetaReader& stream) override;
  void SaveToStream(TVZMetaWriter& stream) const override;

  std::string FIndexName;
  int32_t FIndexObjectID = -1;
  std::vector<TVZConstraintColumn> Columns;

 protected:
  explicit TVZConstraintDefUnique(TVZConstraintType constraintType)
      : TVZConstraintDef(constraintType) {}
};

class TVZConstraintDefPrimary : public TVZConstraintDefUnique {
 public:
  TVZConstraintDefPrimary() : TVZConstraintDefUnique(TVZConstraintType::ctPK) {}
  std::unique_ptr<TVZMetaObjectDef> Clone() const override;
};

// A new empty definition for a stored type byte; 30316 "Unknown Constraint Type: '%d'"
// for any byte but 0, 2, 3 and 4.
std::unique_ptr<TVZConstraintDef> CreateConstraintDef(uint8_t constraintType);

}  // namespace vz
