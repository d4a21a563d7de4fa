// The table layer's SQL filter over an expression bound to a cursor (ParseForFilter or
// AssignCursor): evaluation points the expression's columns at the record to test. The
// expression stays its owner's and must outlive the filter.
//
// Index offers are the expression's CreateIndexScanConditions (extended by its
// ExtendMultiFieldIndexCondition); each offer's handle is the
// comparison node that made it, and its key value is the value of the node on the other
// side (a constant or a column of the enclosing query, read when asked).
#pragma once

#include <vector>

#include "sql/expr/expression.h"
#include "tables/sql_filter.h"

namespace vz {

class TVZExpressionFilter : public TVZSQLFilter {
 public:
  explicit TVZExpressionFilter(TVZExpression& expression) : LExpression(expression) {}
  ~TVZExpressionFilter() override;

  bool IsEmpty() const override { return LExpression.IsEmpty(); }
  bool Matches(std::span<const uint8_t> recordBuffer) override;
  std::vector<TVZSQLFilterOffer> GetIndexOffers(
      const std::vector<TVZSQLFilterIndex>& indexes) override;
  void GetOfferKeyValue(const TVZSQLFilterOffer& offer, TVZVariant& value) override;
  std::optional<TVZSQLFilterOffer> ExtendOffer(const TVZSQLFilterOffer& offer,
                                               int32_t columnNo) override;
  void ExtractOffers(const std::vector<TVZSQLFilterOffer>& offers) override;
  void ReturnExtractedOffers() override;

 private:
  const TVZIndexConditionOffer* FindOffer(const TVZSQLFilterOffer& offer) const;

  TVZExpression& LExpression;
  std::vector<TVZIndexSpec> FIndexSpecs;
  std::vector<TVZIndexConditionOffer> FOffers;
  bool FExtracted = false;
};

}  // namespace vz
