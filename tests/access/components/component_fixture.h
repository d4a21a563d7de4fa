// Databases for the component tests, made through the component API only: the reminder
// table "verk" (id, DagsTimi, Texti) with chosen rows, optionally encrypted.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "access/components/components.h"
#include "values/date_time.h"

namespace vz::test {

struct TVerkRow {
  int32_t Id;
  std::optional<double> DagsTimi;  // host date-time; none for NULL
  std::string Texti;
};

// Host date-time of a civil date and milliseconds since midnight.
inline double HostDateTime(int year, int month, int day, int32_t milliseconds = 0) {
  return VZDateTimeToDateTime(
      {static_cast<int32_t>(DayNumberFromCivil({year, month, day})), milliseconds});
}

inline void DefineVerk(TVZTable& table,
                       TVZCompressionAlgorithm memoCompression = TVZCompressionAlgorithm::acaNone) {
  using enum TVZAdvancedFieldType;
  table.SetTableName("verk");
  table.AdvFieldDefs().clear();
  table.AdvFieldDefs().push_back({.Name = "id", .DataType = aftInteger, .Required = true});
  table.AdvFieldDefs().push_back({.Name = "DagsTimi", .DataType = aftDateTime});
  table.AdvFieldDefs().push_back({.Name = "Texti",
                                  .DataType = aftMemo,
                                  .BLOBCompressionAlgorithm = memoCompression,
                                  .BLOBCompressionMode = 5});
  table.AdvIndexDefs().clear();
  table.AdvIndexDefs().push_back(
      {.Name = "idxId", .Columns = {{.FFieldName = "id"}}, .Primary = true});
}

inline void InsertVerk(TVZTable& table, const std::vector<TVerkRow>& rows) {
  for (const TVerkRow& row : rows) {
    table.Insert();
    table.FieldByName("id").SetAsInteger(row.Id);
    if (row.DagsTimi) table.FieldByName("DagsTimi").SetAsDateTime(*row.DagsTimi);
    if (!row.Texti.empty()) table.FieldByName("Texti").SetAsString(row.Texti);
    table.Post();
  }
}

// Creates the file with table verk holding `rows`; everything is closed afterwards.
inline void CreateVerkDatabase(
    const std::string& path, const std::vector<TVerkRow>& rows, const std::string& password = {},
    TVZCompressionAlgorithm memoCompression = TVZCompressionAlgorithm::acaNone) {
  TVZDatabase database;
  database.SetDatabaseName("VerkBuilder");
  database.SetDatabaseFileName(path);
  database.SetPassword(password);
  database.SetSilentMode(true);
  database.CreateDatabase();
  database.Open();
  TVZTable table;
  table.SetDatabaseName("VerkBuilder");
  DefineVerk(table, memoCompression);
  table.CreateTable();
  table.Open();
  InsertVerk(table, rows);
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Content and modification time, to show that a file was not written.
struct TFileState {
  std::string Bytes;
  struct timespec ModifiedAt {};
  bool operator==(const TFileState& other) const {
    return Bytes == other.Bytes && ModifiedAt.tv_sec == other.ModifiedAt.tv_sec &&
           ModifiedAt.tv_nsec == other.ModifiedAt.tv_nsec;
  }
};

inline TFileState FileStateOf(const std::string& path) {
  TFileState state;
  state.Bytes = FileBytes(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) state.ModifiedAt = info.st_mtim;
  return state;
}

// Every row of an open dataset as "field|field|..." lines.
inline std::vector<std::string> RowsOf(TVZDataSet& dataSet) {
  std::vector<std::string> rows;
  for (dataSet.First(); !dataSet.GetEof(); dataSet.Next()) {
    std::string line;
    for (int32_t i = 0; i < dataSet.GetFieldCount(); ++i) {
      if (i > 0) line += "|";
      line += dataSet.GetField(i).GetAsString();
    }
    rows.push_back(line);
  }
  return rows;
}

}  // namespace vz::test
