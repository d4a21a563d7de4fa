// A cursor's SQL (WHERE) filter as the table data applies it to the records it reads. The
// SQL engine implements it over its expressions, bound to the cursor when the filter is
// set; the table layer only asks, so it never links to the SQL engine.
//
// A record passes the cursor's restrictions in this order: range bounds, component filter,
// SQL filter, record filter callback; an empty filter passes every record.
#pragma once

#include <cstdint>
#include <span>

namespace vz {

class TVZSQLFilter {
 public:
  virtual ~TVZSQLFilter() = default;
  // True when there is no condition: the table data may skip evaluation and take index
  // entries without reading their records.
  virtual bool IsEmpty() const = 0;
  // True when the record (the cursor's in-memory record layout) satisfies the condition;
  // a condition whose value is NULL does not. Raises the engine errors of evaluation.
  virtual bool Matches(std::span<const uint8_t> recordBuffer) = 0;
};

}  // namespace vz
