/*
 * Reads the export's rows from an open TVZQuery, copying the three fields looked up at
 * construction into each TExportRow. Next advances the query only from its second call on, so the
 * query's current row at construction is the first row returned.
 */
#include "export/query_row_source.h"

#include "access/components/fields.h"
#include "access/query/query.h"
#include "platform/code_page.h"

namespace vz {
namespace {

int MemoCodePage(const TField& field) {
  switch (field.GetDataType()) {
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
      // Only a memo that is a TBlobField hands its raw bytes, tagged with the ANSI code page;
      // every other field gets 0 and is read as wide text.
      return dynamic_cast<const TBlobField*>(&field) != nullptr ? AnsiCodePage() : 0;
    default:
      return 0;
  }
}

}  // namespace

TQueryRowSource::TQueryRowSource(TVZQuery& query)
    : LQuery(query),
      LId(query.FieldByName("id")),
      LDagsTimi(query.FieldByName("dagstimi")),
      LTexti(query.FieldByName("texti")),
      FTextiCodePage(MemoCodePage(LTexti)) {}

bool TQueryRowSource::Next(TExportRow& row) {
  if (FStarted) LQuery.Next();
  FStarted = true;
  // An exhausted query and one without rows both end the source.
  if (LQuery.GetEof() || LQuery.IsEmpty()) return false;
  row.Id = LId.IsNull() ? std::nullopt : std::optional<int32_t>(LId.GetAsInteger());
  row.DagsTimi = LDagsTimi.IsNull()
                     ? std::nullopt
                     : std::optional<TVZDateTime>(DateTimeToVZDateTime(LDagsTimi.GetAsDateTime()));
  // Both memo forms are cleared each call because row is reused; otherwise a NULL memo would keep
  // the previous row's text.
  row.Texti.reset();
  row.TextiBytes.reset();
  row.TextiCodePage = FTextiCodePage;
  if (LTexti.IsNull()) return true;
  if (FTextiCodePage != 0) {
    // The cast holds because MemoCodePage returns nonzero only for a TBlobField.
    row.TextiBytes = static_cast<TBlobField&>(LTexti).GetBlobBytes();
  } else {
    row.Texti = LTexti.GetAsWideString();
  }
  return true;
}

}  // namespace vz
