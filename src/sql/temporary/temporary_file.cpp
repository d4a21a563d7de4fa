/*
 * Opens the temporary file on first need, leaving an open one alone; failed creation raises 10104.
 */
#include "sql/temporary/temporary_file.h"

#include "storage/exception.h"

namespace vz {

void TVZTemporaryFile::EnsureCreated() {
  if (FFile.IsOpen()) return;
  FFile = TPlatformFile::CreateTemporary("VOR", FFileName);
  if (!FFile.IsOpen()) throw EVZException(10104, "Cannot create file. FileName = %s", {FFileName});
}

}  // namespace vz
