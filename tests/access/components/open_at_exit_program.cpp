// Ends with a database still open, as a program that forgets to close does: the default
// session closes it while the process's static objects go away.
// Usage: open_at_exit_program DATABASE-FILE
#include <cstdio>
#include <exception>

#include "access/components/components.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    auto* database = new vz::TVZDatabase;  // owned by nobody: the session closes it at exit
    database->SetDatabaseName("QL");
    database->SetDatabaseFileName(argv[1]);
    database->SetReadOnly(true);
    database->Open();
    return 0;
  } catch (const std::exception& error) {
    std::printf("Error: %s\n", error.what());
    return 1;
  }
}
