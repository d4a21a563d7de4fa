// Prints every row of a table, one line per row, the fields' text separated by tabs.
// Usage: read_table_example DATABASE-FILE TABLE
#include <cstdio>
#include <exception>

#include "access/components/components.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_table_example DATABASE-FILE TABLE\n");
    return 2;
  }
  try {
    vz::TVZDatabase database;
    database.SetDatabaseName("QL");
    database.SetDatabaseFileName(argv[1]);
    database.SetReadOnly(true);
    database.Open();

    vz::TVZTable table;
    table.SetDatabaseName("QL");
    table.SetTableName(argv[2]);
    for (table.Open(); !table.GetEof(); table.Next()) {
      for (int32_t i = 0; i < table.GetFieldCount(); ++i) {
        std::printf("%s%s", i > 0 ? "\t" : "", table.GetField(i).GetAsString().c_str());
      }
      std::printf("\n");
    }
    return 0;
  } catch (const std::exception& error) {
    std::printf("Error: %s\n", error.what());
    return 1;
  }
}
