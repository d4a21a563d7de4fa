#include "tables/sql_filter.h"

#include "tables/variant.h"

namespace vz {

void TVZSQLFilter::GetOfferKeyValue(const TVZSQLFilterOffer& /*offer*/, TVZVariant& value) {
  value.Clear(TVZBaseFieldType::bftUnknown);
}

}  // namespace vz
