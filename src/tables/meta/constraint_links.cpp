// The constraint list's operations that tie constraints to the table's indexes and columns.
#include "storage/exception.h"
#include "tables/meta/meta_object_defs.h"

namespace vz {

namespace {

// True for every constraint kind except a foreign key, the one kind the list cannot yet take over.
bool IsEnforcedKind(TVZConstraintType type) {
  return type == TVZConstraintType::ctPK || type == TVZConstraintType::ctUnique ||
         type == TVZConstraintType::ctNotNull || type == TVZConstraintType::ctCheck;
}

// Resolves a column name to its field's ObjectID; a missing name raises the caller's error code,
// so each constraint kind reports its own number.
int32_t FieldObjectID(const TVZFieldDefs& fields, const std::string& name, int32_t errorCode) {
  const TVZFieldDef* field = fields.GetFieldDefByName(name);
  if (field == nullptr) throw EVZException(errorCode, "Field '%s' not found", {name});
  return field->FObjectID;
}

}  // namespace

// Every source constraint is checked before Assign runs, so a source holding a foreign key raises
// 30058 and leaves this list as it was.
void TVZConstraintDefs::ReplaceConstraints(const TVZConstraintDefs& source) {
  for (int32_t i = 0; i < source.GetCount(); ++i) {
    if (!IsEnforcedKind(source.GetConstraintDef(i).FConstraintType)) {
      throw EVZException(30058, "Not implemented yet");
    }
  }
  Assign(source);
}

// Fills in the ObjectIDs a constraint refers to from its stored names. The static casts rely on
// FConstraintType matching the object's class, as the shown constructors set it; a foreign key
// falls out of the switch to 30037.
void TVZConstraintDefs::LinkObjectId(TVZConstraintDef& constraint, const TVZFieldDefs& fields,
                                     const TVZIndexDefs& indexes) {
  switch (constraint.FConstraintType) {
    case TVZConstraintType::ctPK:
    case TVZConstraintType::ctUnique: {
      const bool primary = constraint.FConstraintType == TVZConstraintType::ctPK;
      auto& unique = static_cast<TVZConstraintDefUnique&>(constraint);
      const TVZIndexDef* index = indexes.GetIndexDefByName(unique.FIndexName);
      if (index == nullptr) {
        throw EVZException(primary ? 30325 : 30326, "Index '%s' not found", {unique.FIndexName});
      }
      // The index ID is written before the columns are resolved, so a missing column (30331 or
      // 30332) leaves the index ID and any earlier columns already updated.
      unique.FIndexObjectID = index->FObjectID;
      for (TVZConstraintColumn& column : unique.Columns) {
        column.ColumnObjectID = FieldObjectID(fields, column.ColumnName, primary ? 30331 : 30332);
      }
      return;
    }
    case TVZConstraintType::ctNotNull:
    case TVZConstraintType::ctCheck: {
      auto& notNull = static_cast<TVZConstraintDefNotNull&>(constraint);
      notNull.FColumnObjectID = FieldObjectID(fields, notNull.FColumnName, 30027);
      return;
    }
    case TVZConstraintType::ctFK:
      break;
  }
  throw EVZException(30037, "Not implemented yet");
}

void TVZConstraintDefs::LinkObjectIds(const TVZFieldDefs& fields, const TVZIndexDefs& indexes) {
  // Links in list order and stops at the first constraint that fails, leaving the ones before it
  // linked.
  for (int32_t i = 0; i < GetCount(); ++i) LinkObjectId(GetConstraintDef(i), fields, indexes);
}

std::string TVZConstraintDefs::ConstraintNameForIndex(const TVZIndexDef& index) {
  // For a primary index on ID and Name the result is C_PK$ID$Name; any other index gets the
  // C_Unique prefix, so callers filter first.
  std::string name = index.FPrimary ? "C_PK" : "C_Unique";
  for (int32_t i = 0; i < index.GetColumnCount(); ++i)
    name += "$" + index.GetIndexColumn(i).FFieldName;
  return name;
}

TVZConstraintDefUnique* TVZConstraintDefs::AddConstraintFromIndex(const TVZIndexDef& index,
                                                                  int32_t objectID,
                                                                  const TVZFieldDefs& fields,
                                                                  const TVZIndexDefs& indexes) {
  // A temporary index, or one that is neither primary nor unique, yields nullptr and adds nothing.
  if (index.FTemporary || !(index.FPrimary || index.FUnique)) return nullptr;
  const std::string name = ConstraintNameForIndex(index);
  std::vector<std::string> columnNames;
  for (int32_t i = 0; i < index.GetColumnCount(); ++i)
    columnNames.push_back(index.GetIndexColumn(i).FFieldName);
  // Linked before it joins the list, so a missing column or index adds nothing.
  std::unique_ptr<TVZConstraintDefUnique> constraint;
  if (index.FPrimary) {
    constraint = std::make_unique<TVZConstraintDefPrimary>();
  } else {
    constraint = std::make_unique<TVZConstraintDefUnique>();
  }
  constraint->FName = name;
  constraint->FObjectID = objectID;
  constraint->FIndexName = index.FName;
  for (const std::string& column : columnNames) constraint->Columns.push_back({column, -1});
  LinkObjectId(*constraint, fields, indexes);
  // The reference is taken before the move, since the unique_ptr is empty afterwards; the returned
  // pointer refers to the object handed to the list.
  TVZConstraintDefUnique& added = *constraint;
  Add(std::move(constraint));
  return &added;
}

// Removes only the first PK or UNIQUE constraint linked to that index and returns at once, so the
// shift caused by Delete never affects the loop; false when none matches.
bool TVZConstraintDefs::DeleteConstraintForIndexID(int32_t indexObjectID) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TVZConstraintDef& constraint = GetConstraintDef(i);
    if (constraint.FConstraintType != TVZConstraintType::ctPK &&
        constraint.FConstraintType != TVZConstraintType::ctUnique) {
      continue;
    }
    if (static_cast<const TVZConstraintDefUnique&>(constraint).FIndexObjectID == indexObjectID) {
      Delete(i);
      return true;
    }
  }
  return false;
}

}  // namespace vz
