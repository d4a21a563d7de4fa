#include "export/query_row_source.h"

#include "access/query/query.h"

namespace vz {

TQueryRowSource::TQueryRowSource(TVZQuery& query)
    : LQuery(query),
      LId(query.FieldByName("id")),
      LDagsTimi(query.FieldByName("dagstimi")),
      LTexti(query.FieldByName("texti")) {}

bool TQueryRowSource::Next(TExportRow& row) {
  if (FStarted) LQuery.Next();
  FStarted = true;
  if (LQuery.GetEof() || LQuery.IsEmpty()) return false;
  row.Id = LId.IsNull() ? std::nullopt : std::optional<int32_t>(LId.GetAsInteger());
  row.DagsTimi = LDagsTimi.IsNull()
                     ? std::nullopt
                     : std::optional<TVZDateTime>(DateTimeToVZDateTime(LDagsTimi.GetAsDateTime()));
  if (LTexti.IsNull()) {
    row.Texti.reset();
  } else {
    row.Texti = LTexti.GetAsWideString();
  }
  return true;
}

}  // namespace vz
