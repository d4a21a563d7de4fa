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

class TVZCursorFieldSource;
class TVZExprNode;
class TVZExprNodeField;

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

  // A condition that is one comparison of a cursor column with a constant, or an AND of
  // such comparisons (the usual WHERE of a range), is tested on the record's bytes
  // directly: the same comparisons and outcomes as the expression's, without its values.
  struct TDirectComparison {
    TVZExprNodeField* Field = nullptr;
    TVZCursorFieldSource* Source = nullptr;
    int FieldNo = -1;
    const TVZVariant* Constant = nullptr;
    bool ConstantFirst = false;
    TVZDataOperator Operator{};
    bool ThreeValueLogic = false;
    bool CaseInsensitive = false;
  };
  // Fills FDirect from the expression as it stands; false when it is not of that shape.
  bool PlanDirect(TVZExprNode& node);
  // Points the columns at `record` as the expression's AssignCursorBuffer does, and tests.
  bool MatchesDirect(const uint8_t* record);
  void ForgetDirectPlan() { FDirectPlanned = false; }

  TVZExpression& LExpression;
  std::vector<TVZIndexSpec> FIndexSpecs;
  std::vector<TVZIndexConditionOffer> FOffers;
  bool FExtracted = false;
  bool FDirectPlanned = false;
  bool FDirectUsable = false;
  std::vector<TDirectComparison> FDirect;
};

}  // namespace vz
