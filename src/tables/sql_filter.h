// A cursor's SQL (WHERE) filter as the table data applies it to the records it reads. The
// SQL engine implements it over its expressions, bound to the cursor when the filter is
// set; the table layer only asks, so it never links to the SQL engine.
//
// A record passes the cursor's restrictions in this order: range bounds, component filter,
// SQL filter, record filter callback; an empty filter passes every record.
//
// Index scans: the table layer describes its indexes (TVZSQLFilterIndex) and asks which
// comparisons of an indexed column with a value the filter offers (GetIndexOffers). For
// the offers it takes it reads their key values (GetOfferKeyValue), and while the scan
// runs those comparisons leave the condition (ExtractOffers), as the scan's bounds already
// hold them; ReturnExtractedOffers puts them back. An equality offer on an index of several
// columns grows by the equalities the filter has on the next columns (ExtendOffer), so the
// scan's bounds narrow to the whole equal prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tables/search_condition.h"

namespace vz {

class TVZVariant;

struct TVZSQLFilterIndexColumn {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
};

struct TVZSQLFilterIndex {
  int32_t IndexID = -1;
  std::vector<TVZSQLFilterIndexColumn> Columns;
  // A temporary index another session created: never offered a first column.
  bool IsTemporaryOfOtherSession = false;
};

// One comparison the filter offers to a scan of an index, on the index's first column.
struct TVZSQLFilterOffer {
  int32_t IndexID = -1;
  TVZSearchCondition Condition = TVZSearchCondition::scNone;
  bool PartialCompare = false;
  // The filter's own reference to the comparison; the table layer never looks into it.
  const void* Handle = nullptr;
};

class TVZSQLFilter {
 public:
  virtual ~TVZSQLFilter() = default;
  // True when there is no condition: the table data may skip evaluation and take index
  // entries without reading their records.
  virtual bool IsEmpty() const = 0;
  // True when the record (the cursor's in-memory record layout) satisfies the condition;
  // a condition whose value is NULL does not. Raises the engine errors of evaluation.
  virtual bool Matches(std::span<const uint8_t> recordBuffer) = 0;

  // The comparisons offered to the given indexes (none by default).
  virtual std::vector<TVZSQLFilterOffer> GetIndexOffers(
      const std::vector<TVZSQLFilterIndex>& /*indexes*/) {
    return {};
  }
  // The value the offer compares the column with (NULL for IS [NOT] NULL).
  virtual void GetOfferKeyValue(const TVZSQLFilterOffer& offer, TVZVariant& value);
  // An equality of the index's column `columnNo` (from 0) that extends `offer`, itself an
  // equality on the columns before it; its key value is read like an offer's.
  virtual std::optional<TVZSQLFilterOffer> ExtendOffer(const TVZSQLFilterOffer& /*offer*/,
                                                       int32_t /*columnNo*/) {
    return std::nullopt;
  }
  virtual void ExtractOffers(const std::vector<TVZSQLFilterOffer>& /*offers*/) {}
  virtual void ReturnExtractedOffers() {}
};

}  // namespace vz
