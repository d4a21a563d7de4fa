/*
 * By default an offer's key value is cleared to the unknown type.
 */
#include "tables/sql_filter.h"

#include "values/variant.h"

namespace vz {

void TVZSQLFilter::GetOfferKeyValue(const TVZSQLFilterOffer& /*offer*/, TVZVariant& value) {
  value.Clear(TVZBaseFieldType::bftUnknown);
}

}  // namespace vz
