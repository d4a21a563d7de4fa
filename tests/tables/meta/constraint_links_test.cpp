/*
 * Tests how TVZConstraintDefs ties constraints, which are given by names, to the object ids of
 * fields and indexes. They cover the error code raised for each name that resolves to nothing,
 * constraints derived from unique and primary indexes and removed by index id, and replacing the
 * whole list. The fixture builds two columns and three indexes with fixed object ids, which the
 * expected values below refer to. Name lookups ignore letter case: "NAFN", "PK" and "nafn" all
 * resolve.
 */
#include <gtest/gtest.h>

#include "support/engine_error.h"
#include "tables/meta/meta_object_defs.h"

namespace vz {
namespace {

using test::ErrorCodeOf;

// Columns "id" (object id 11) and "Nafn" (12); unique index "ix" (21) on both, primary
// index "pk" (22) on id and a plain index "plain" (23).
class ConstraintLinks : public ::testing::Test {
 protected:
  ConstraintLinks() {
    // Both columns are 32-bit signed integers, with object ids 11 and 12.
    for (auto [name, id] : {std::pair{"id", 11}, {"Nafn", 12}}) {
      auto& field = static_cast<TVZFieldDef&>(FFields.AddCreated());
      field.FName = name;
      field.FObjectID = id;
      field.SetFieldDefDataType(TVZBaseFieldType::bftSignedInt32, 0);
    }
    // "ix" covers id then Nafn, so its second column links to 12.
    AddIndex("ix", 21, {"id", "Nafn"}).FUnique = true;
    AddIndex("pk", 22, {"id"}).FPrimary = true;
    AddIndex("plain", 23, {"Nafn"});
  }
  TVZIndexDef& AddIndex(const std::string& name, int32_t id,
                        const std::vector<std::string>& columns) {
    auto& index = static_cast<TVZIndexDef&>(FIndexes.AddCreated());
    index.FName = name;
    index.FObjectID = id;
    // Each column is ascending with "CASE", as the test calls AssignByNames.
    index.AssignByNames(columns, std::vector<std::string>(columns.size(), "ASC"),
                        std::vector<std::string>(columns.size(), "CASE"));
    return index;
  }

  TVZFieldDefs FFields;
  TVZIndexDefs FIndexes;
  TVZConstraintDefs FConstraints;
};

TEST_F(ConstraintLinks, LinkingKeepsTheObjectIdsOfIndexesAndColumns) {
  // "NAFN" links to column Nafn (12) despite the different case.
  FConstraints.AddNotNull("nn", "NAFN");
  FConstraints.AddCheck("ck", "id", TVZVariant(), TVZVariant());
  // The index is named "PK" but resolves to "pk" (22).
  FConstraints.AddPK("p", "PK", {"id"});
  FConstraints.AddUnique("u", "ix", {"id", "nafn"});
  // Links every constraint in the list in one pass, in the order they were added.
  FConstraints.LinkObjectIds(FFields, FIndexes);
  EXPECT_EQ(static_cast<TVZConstraintDefNotNull&>(FConstraints.GetConstraintDef(0)).FColumnObjectID,
            12);
  EXPECT_EQ(static_cast<TVZConstraintDefNotNull&>(FConstraints.GetConstraintDef(1)).FColumnObjectID,
            11);
  auto& primary = static_cast<TVZConstraintDefUnique&>(FConstraints.GetConstraintDef(2));
  EXPECT_EQ(primary.FIndexObjectID, 22);
  EXPECT_EQ(primary.Columns.at(0).ColumnObjectID, 11);
  auto& unique = static_cast<TVZConstraintDefUnique&>(FConstraints.GetConstraintDef(3));
  EXPECT_EQ(unique.FIndexObjectID, 21);
  EXPECT_EQ(unique.Columns.at(1).ColumnObjectID, 12);
}

TEST_F(ConstraintLinks, WhatCannotBeLinkedIsAnError) {
  struct Case {
    std::function<void(TVZConstraintDefs&)> add;
    int32_t errorCode;
  };
  // Each case is linked in a fresh list, so a failure in one case cannot affect the next. A
  // missing index gives 30325 for a primary key and 30326 for a unique constraint. A missing
  // column gives 30331 and 30332 for those, and 30027 for not-null and check constraints.
  const Case cases[] = {
      {[](TVZConstraintDefs& c) { c.AddPK("p", "missing", {"id"}); }, 30325},
      {[](TVZConstraintDefs& c) { c.AddPK("p", "pk", {"missing"}); }, 30331},
      {[](TVZConstraintDefs& c) { c.AddUnique("u", "missing", {"id"}); }, 30326},
      {[](TVZConstraintDefs& c) {
         c.AddUnique("u", "ix", {"id", "missing"});
       },
       30332},
      {[](TVZConstraintDefs& c) { c.AddNotNull("n", "missing"); }, 30027},
      {[](TVZConstraintDefs& c) { c.AddCheck("c", "missing", TVZVariant(), TVZVariant()); }, 30027},
      {[](TVZConstraintDefs& c) {
         // A not-null constraint retyped as ctFK cannot be linked and gives 30037.
         c.AddNotNull("f", "id").FConstraintType = TVZConstraintType::ctFK;
       },
       30037},
  };
  for (const Case& c : cases) {
    TVZConstraintDefs constraints;
    c.add(constraints);
    EXPECT_EQ(ErrorCodeOf([&] { constraints.LinkObjectIds(FFields, FIndexes); }), c.errorCode);
  }
}

TEST_F(ConstraintLinks, IndexesBringTheirConstraintsAndTakeThemAlong) {
  FConstraints.AddNotNull("nn", "id");
  TVZConstraintDefUnique* unique =
      FConstraints.AddConstraintFromIndex(FIndexes.GetIndexDef(0), 31, FFields, FIndexes);
  TVZConstraintDefUnique* primary =
      FConstraints.AddConstraintFromIndex(FIndexes.GetIndexDef(1), 32, FFields, FIndexes);
  ASSERT_NE(unique, nullptr);
  ASSERT_NE(primary, nullptr);
  // The derived name is C_Unique$ or C_PK$ followed by the column names joined with $.
  EXPECT_EQ(unique->FName, "C_Unique$id$Nafn");
  EXPECT_EQ(unique->FConstraintType, TVZConstraintType::ctUnique);
  EXPECT_EQ(unique->FObjectID, 31);
  EXPECT_EQ(unique->FIndexObjectID, 21);
  EXPECT_EQ(unique->Columns.at(1).ColumnObjectID, 12);
  EXPECT_EQ(primary->FName, "C_PK$id");
  EXPECT_EQ(primary->FConstraintType, TVZConstraintType::ctPK);
  EXPECT_EQ(primary->FIndexObjectID, 22);

  // Plain and temporary indexes bring none, nor does an index whose column is unknown.
  EXPECT_EQ(FConstraints.AddConstraintFromIndex(FIndexes.GetIndexDef(2), 33, FFields, FIndexes),
            nullptr);
  TVZIndexDef temporary;
  // A copy of the primary index "pk" that differs only in being temporary.
  temporary.Assign(FIndexes.GetIndexDef(1));
  temporary.FTemporary = true;
  EXPECT_EQ(FConstraints.AddConstraintFromIndex(temporary, 34, FFields, FIndexes), nullptr);
  TVZIndexDef& stray = AddIndex("stray", 24, {"gone"});
  stray.FUnique = true;
  EXPECT_EQ(ErrorCodeOf([&] { FConstraints.AddConstraintFromIndex(stray, 35, FFields, FIndexes); }),
            30332);
  // Three constraints: the not-null one plus the unique and primary constraints. The plain,
  // temporary and failed stray cases added none.
  EXPECT_EQ(FConstraints.GetCount(), 3);

  // The first call removes the primary key's constraint. The second finds nothing for 22, and the
  // plain index 23 never had one.
  EXPECT_TRUE(FConstraints.DeleteConstraintForIndexID(22));
  EXPECT_FALSE(FConstraints.DeleteConstraintForIndexID(22));
  EXPECT_FALSE(FConstraints.DeleteConstraintForIndexID(23));
  ASSERT_EQ(FConstraints.GetCount(), 2);
  // The remaining two keep their order: not-null at 0, unique at 1.
  EXPECT_EQ(FConstraints.GetConstraintDef(1).FName, "C_Unique$id$Nafn");
}

TEST_F(ConstraintLinks, ReplacingTheListRefusesForeignKeys) {
  FConstraints.AddNotNull("kept", "id");
  TVZConstraintDefs replacement;
  replacement.AddUnique("u", "ix", {"id"});
  replacement.AddNotNull("f", "id").FConstraintType = TVZConstraintType::ctFK;
  // The replacement holds a foreign key, so it is refused and the old list stays as it was.
  EXPECT_EQ(ErrorCodeOf([&] { FConstraints.ReplaceConstraints(replacement); }), 30058);
  ASSERT_EQ(FConstraints.GetCount(), 1);
  EXPECT_EQ(FConstraints.GetConstraintDef(0).FName, "kept");

  // Removing the foreign key (entry 1) lets the same replacement through, and it takes the old
  // list's place entirely.
  replacement.Delete(1);
  FConstraints.ReplaceConstraints(replacement);
  ASSERT_EQ(FConstraints.GetCount(), 1);
  EXPECT_EQ(FConstraints.GetConstraintDef(0).FName, "u");
}

}  // namespace
}  // namespace vz
