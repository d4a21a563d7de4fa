// Creates a reminder database as the export reads it: the file with table "verk" of
// id (integer, primary index), DagsTimi (date-time) and Texti (memo), filled with
// made-up reminders, optionally with an index on DagsTimi.
#pragma once

#include <cstdint>
#include <string>

namespace vz {

struct TSampleDatabaseOptions {
  int64_t Rows = 300;
  int32_t FirstDay = 0;  // day number of the span's first day
  int32_t Days = 60;
  uint64_t Seed = 1;
  bool DagsTimiIndex = false;
  // Rows stored in date order, a few days either way (as a file grows), not at random.
  bool DateOrdered = false;
};

// Creates `path`, which must not exist yet (an engine error otherwise), and closes it
// again once every row is stored.
void CreateSampleDatabase(const std::string& path, const TSampleDatabaseOptions& options);

}  // namespace vz
