// A comparison's value as the key that bounds an index scan of the compared column.
//
// A value the column cannot hold exactly (2.5 for a whole-number column, a date-time with a
// time of day for a DATE column) becomes the column value next to it, and the condition
// changes so that the scan still visits every key the comparison passes: x < 2.5 is
// x <= 2, x > 2.5 is x >= 3, a DATE d < 2024-03-03 12:00 is d <= 2024-03-03.
#pragma once

#include "tables/search_condition.h"
#include "values/variant.h"

namespace vz {

// `value` (not NULL) becomes the key value in `columnType`, `condition` (in the index's
// order: mirrored for a descending column) the condition on that key. False when the value
// cannot bound the scan: the column's values do not order as the comparison orders them
// (a number compared with text compares as text), no column value lies next to it (a TIME
// column compared with a date-time), or it is an equality no column value meets.
bool MakeKeyBound(TVZVariant& value, TVZBaseFieldType columnType, bool descending,
                  TVZSearchCondition& condition);

}  // namespace vz
