// What comparisons and IS [NOT] NULL tests offer to index scans. The table layer describes
// an index by TVZIndexSpec (from its index definition and the asking session) and turns each
// offer into a scan condition with a key buffer; the nodes behind the chosen offers leave
// their expression while the scan runs (TVZExpression::RemoveExtractedNodes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tables/search_condition.h"

namespace vz {

class TVZExprNode;
class TVZExprNodeField;

struct TVZIndexColumnSpec {
  std::u16string ColumnName;
  bool Descending = false;
  bool CaseInsensitive = false;
};

struct TVZIndexSpec {
  int32_t IndexID = -1;
  std::vector<TVZIndexColumnSpec> Columns;
  // A temporary index that another session created: never used for a first column.
  bool IsTemporaryOfOtherSession = false;
};

struct TVZIndexConditionOffer {
  int32_t IndexID = -1;
  TVZSearchCondition Condition = TVZSearchCondition::scNone;
  // The column side, bound to the cursor whose record buffer takes the key.
  TVZExprNodeField* Column = nullptr;
  // The node whose value is the key (a constant or the enclosing query's column); null
  // for IS [NOT] NULL, whose key is NULL.
  TVZExprNode* KeyNode = nullptr;
  bool PartialCompare = false;
  // The comparison or IS [NOT] NULL node that made the offer.
  TVZExprNode* SourceNode = nullptr;
};

}  // namespace vz
