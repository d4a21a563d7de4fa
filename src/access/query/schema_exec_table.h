// The data-definition statements' tables as table components: a TVZTable of the query's
// session on the query's database, or on a private database component when the statement
// names a database file.
#pragma once

#include <memory>
#include <string>

#include "sql/exec/exec_schema.h"

namespace vz {

class TVZComponent;

std::unique_ptr<TVZExecSchemaTable> OpenTableSchema(const std::string& sessionName,
                                                    const std::string& databaseName,
                                                    const TVZSchemaTableName& name,
                                                    TVZComponent* owner);

}  // namespace vz
