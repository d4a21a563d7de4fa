// The SQL engine's side of column defaults (tables/meta/default_value_provider.h): a string
// default is an expression when it parses as one that needs no field and whose value does
// not read back as the same text (a plain number or word stays a constant).
#pragma once

namespace vz {

// Installs the SQL engine as the process's default value provider; calling it again does
// nothing. The engine session calls it before it opens a table.
void UseSqlDefaultValues();

}  // namespace vz
