// The relational operators' tables as table components of the query's database and
// session: base tables opened by name, result tables created as temporary tables (in the
// TEMP database, or MEMORY for in-memory queries) and deleted when the operator is freed.
// Rows are copied cursor to cursor, so memo and BLOB values travel whole.
#pragma once

#include <memory>
#include <string>

#include "sql/exec/exec_table.h"

namespace vz {

class TVZComponent;
class TVZTable;

class TVZTableExecEnvironment : public TVZExecEnvironment {
 public:
  // `owner` is where the table components are placed (they find their database through it).
  // The first environment of the process hands the TEMP and MEMORY databases to the list of
  // database-data objects.
  TVZTableExecEnvironment(std::string databaseName, std::string sessionName, TVZComponent* owner);

  std::unique_ptr<TVZExecTable> OpenTable(const std::u16string& databaseName,
                                          const std::u16string& tableName, bool inMemory,
                                          const std::u16string& password) override;
  std::unique_ptr<TVZExecTable> CreateResultTable(const std::vector<TVZExecColumn>& columns,
                                                  const std::vector<TVZExecOrder>& indexes,
                                                  bool inMemory) override;
  std::unique_ptr<TVZExecTable> CreateTable(const std::u16string& databaseName,
                                            const std::u16string& tableName,
                                            const std::vector<TVZExecColumn>& columns,
                                            bool inMemory) override;
  std::unique_ptr<TVZExecSchemaTable> OpenSchemaTable(const TVZSchemaTableName& name) override;
  void StartTransaction() override;
  bool InTransaction() override;
  void Commit(bool flush) override;
  void Rollback() override;

 private:
  // Creates the component's table with these columns and indexes and opens it; unless
  // `keep`, the table is deleted with the returned object.
  std::unique_ptr<TVZExecTable> MakeTable(std::unique_ptr<TVZTable> table,
                                          const std::vector<TVZExecColumn>& columns,
                                          const std::vector<TVZExecOrder>& indexes, bool inMemory,
                                          bool temporary, bool keep);

  std::string FDatabaseName;
  std::string FSessionName;
  TVZComponent* LOwner;
};

}  // namespace vz
