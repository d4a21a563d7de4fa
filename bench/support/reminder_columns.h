// The reminders table's three columns as a table definition, for benchmarks that make the
// table below the SQL and component layers.
#pragma once

#include <string>

#include "tables/meta/table_definition.h"

namespace vz::bench {

inline void DefineReminderColumns(TVZTableDefinition& definition) {
  const auto add = [&](const std::string& name, TVZAdvancedFieldType type) {
    auto& field = static_cast<TVZFieldDef&>(definition.GetFieldDefs().AddCreated());
    field.FName = name;
    field.SetFieldDefDataType(type, 0);
  };
  add("id", TVZAdvancedFieldType::aftInteger);
  add("DagsTimi", TVZAdvancedFieldType::aftDateTime);
  add("Texti", TVZAdvancedFieldType::aftMemo);
  definition.GetFieldDefs().RecalcFieldOffsets();
}

}  // namespace vz::bench
