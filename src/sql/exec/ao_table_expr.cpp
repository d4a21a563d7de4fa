#include "sql/exec/ao_table_expr.h"

#include "platform/code_page.h"
#include "sql/exec/ao_table.h"
#include "storage/exception.h"

namespace vz {

TVZAOTableExpr::TVZAOTableExpr(TVZExecEnvironment& environment, std::unique_ptr<TVZAO> input)
    : TVZAO(environment, std::move(input)) {
  LinkInputColumns(*FLeftAO);
}

void TVZAOTableExpr::Execute(bool isRootAO) {
  // An order the base table has no index for is made on our (smaller) result instead.
  auto* leaf = dynamic_cast<TVZAOTable*>(FLeftAO.get());
  if (leaf != nullptr && !leaf->GetOrder().empty() &&
      (leaf->OrderHasBlob(leaf->GetOrder()) ||
       !leaf->GetTable().HasIndexFor(leaf->GetOrderNames()))) {
    TakeOverOrder(*leaf);
  }
  TVZAO::Execute(isRootAO);
}

void TVZAOTableExpr::TakeOverOrder(TVZAOTable& leaf) {
  std::vector<TVZAOOrderItem> order;
  for (TVZAOOrderItem item : leaf.GetOrder()) {
    const int32_t own = OwnFieldOf(leaf, item.FieldNo);
    if (own < 0 || FFieldLinks[own].IsHidden) {
      const TVZFieldLink& link = leaf.GetFieldLink(item.FieldNo);
      throw EVZException(10314,
                         "Cannot access hidden field: table name = %s, field name = %s, "
                         "display name = %s, FieldNo = %d",
                         {Utf16ToUtf8(leaf.FTableName), Utf16ToUtf8(link.FieldName),
                          Utf16ToUtf8(link.DisplayName), item.FieldNo});
    }
    item.FieldNo = own;
    order.push_back(item);
  }
  FOrder = std::move(order);
  leaf.ClearOrder();
}

void TVZAOSQLTopRowCount::Execute(bool isRootAO) {
  // A base table cannot be read in the order of a memo: the rows are sorted here, and the
  // TOP rows counted in that order.
  auto* leaf = dynamic_cast<TVZAOTable*>(FLeftAO.get());
  if (leaf != nullptr && leaf->OrderHasBlob(leaf->GetOrder())) TakeOverOrder(*leaf);
  TVZAO::Execute(isRootAO);
}

TVZAOSQLTopRowCount::TVZAOSQLTopRowCount(TVZExecEnvironment& environment,
                                         std::unique_ptr<TVZAO> input)
    : TVZAOTableExpr(environment, std::move(input)) {
  ShowInputResultFields(*FLeftAO);
}

void TVZAOSQLTopRowCount::SetTopRowCount(int64_t firstRowNo, int64_t topRowCount) {
  TVZAO::SetTopRowCount(firstRowNo, topRowCount);
  // The input may stop once it holds every row we could keep, but it must skip none:
  // skipping is ours, and skipping twice would lose rows.
  if (topRowCount >= 0) {
    const int64_t first = firstRowNo < 1 ? 1 : firstRowNo;
    FLeftAO->SetTopRowCount(1, first - 1 + topRowCount);
  }
}

}  // namespace vz
