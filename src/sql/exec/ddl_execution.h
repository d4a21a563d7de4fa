// Carrying out the data-definition statements: each becomes the column and index
// definitions of a schema table (sql/exec/exec_schema.h) and one of its operations. None
// has a result or a count of rows.
#pragma once

#include "sql/exec/exec_table.h"
#include "sql/parser/sql_command.h"

namespace vz {

// Runs the command when it is a data-definition statement; false for any other command.
bool ExecuteDDL(TVZSQLCommand& command, TVZExecEnvironment& environment);

}  // namespace vz
