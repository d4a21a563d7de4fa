// Feeds arbitrary scripts to the statement parser through the processor, then walks every
// parsed command tree (subqueries included). Engine and conversion errors are expected
// outcomes; anything else (a crash, a sanitizer report, another exception, a hang) is a
// finding.
//
// Input: one flags byte, then the script as UTF-8. Flags: bit 0 the query is in memory.
#include <cstdint>
#include <string>

#include "platform/code_page.h"
#include "sql/expr/other_nodes.h"
#include "sql/parser/parse_context.h"
#include "sql/parser/sql_processor.h"
#include "sql/parser/sql_union.h"
#include "storage/exception.h"
#include "values/value_text.h"

namespace {

using namespace vz;

// The dataset the processor parses for: fixed database and session names, and the in-memory flag
// taken from bit 0 of the flags byte.
class TFuzzQuery : public TVZExprDataset {
 public:
  explicit TFuzzQuery(bool inMemory) : FInMemory(inMemory) {}
  std::u16string GetDatabaseName() const override { return u"QL"; }
  std::u16string GetSessionName() const override { return u"Default"; }
  bool GetInMemory() const override { return FInMemory; }

 private:
  bool FInMemory;
};

// Four named parameters of different types, x a null varchar, so scripts that refer to them reach
// parameter binding.
void AddParams(TVZSQLParams& params) {
  TVZSQLParam& n = params.AddCreated();
  n.Name = u"n";
  n.SetAsInteger(7);
  TVZSQLParam& s = params.AddCreated();
  s.Name = u"s";
  s.SetAsAnsiString("\"db\".verk");
  TVZSQLParam& x = params.AddCreated();
  x.Name = u"x";
  x.Clear(TVZBaseFieldType::bftVarchar);
  TVZSQLParam& d = params.AddCreated();
  d.Name = u"d";
  d.SetAsVZDateTime({737426, 0});
}

// Declared ahead because expression nodes recurse into subqueries and table references into nested
// queries.
size_t Walk(const TVZSQLUnion& query);

// Every walk returns a count only so each part of the tree is read; the caller discards the total.
size_t Walk(const TVZExprNode* node) {
  if (node == nullptr) return 0;
  size_t count = 1;
  if (const auto* subquery = dynamic_cast<const TVZExprNodeSubquery*>(node))
    count += Walk(dynamic_cast<const TVZSQLSubquery&>(subquery->GetSubquery()).GetQuery());
  for (const auto& child : node->Children) count += Walk(child.get());
  return count;
}

size_t Walk(const TVZExpression* expression) {
  return expression == nullptr ? 0 : Walk(expression->GetRoot());
}

// Name lengths are added so both strings are read; join condition, joined tables and a derived
// table are walked in turn.
size_t Walk(const TVZTableReference& reference) {
  size_t count = reference.TableName.size() + reference.Pseudonym.size() +
                 Walk(reference.SearchCondition.get());
  if (reference.LeftTable) count += Walk(*reference.LeftTable);
  if (reference.RightTable) count += Walk(*reference.RightTable);
  if (reference.SubQuery) count += Walk(*reference.SubQuery);
  if (reference.UsingFields) count += reference.UsingFields->size();
  return count;
}

size_t Walk(const TVZQueryExprNode& node) {
  // Any node that is not a select counts 1 and walks both operands.
  if (node.NodeType != TVZQueryExprType::qetSelect) return 1 + Walk(*node.Left) + Walk(*node.Right);
  const TVZSQLSelect& select = *node.SelectCommand;
  size_t count = Walk(select.SearchCondition.get()) + Walk(select.HavingCondition.get()) +
                 select.GroupByFields.size() + select.OrderBySpecs.size();
  for (const auto& item : select.SelectList)
    count += item.FieldName.size() + Walk(item.ValueExpr.get());
  for (const auto& reference : select.FromTables) count += Walk(*reference);
  return count;
}

size_t Walk(const TVZSQLUnion& query) {
  // HasInto and AllConditionsApplied add 0 or 1 each.
  return Walk(*query.FRootNode) + query.OrderBySpecs.size() + query.FRootNode->HasInto() +
         query.AllConditionsApplied();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 4096 bytes are skipped to bound the work per run.
  if (size == 0 || size > 4096) return 0;
  const uint8_t flags = data[0];
  const std::u16string text =
      Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  TFuzzQuery query(flags & 0x01);
  TVZSQLProcessor processor(&query);
  AddParams(processor.SQLParams());
  // PrepareStatement is outside the try, so an engine error it raises is not caught here.
  processor.PrepareStatement(text);
  try {
    processor.StartRun();
    // Each parsed command is walked only if it is a query union; other commands are parsed and
    // left alone.
    while (processor.ParseNextCommand()) {
      if (const auto* statement = dynamic_cast<const TVZSQLUnion*>(processor.GetCommand()))
        Walk(*statement);
    }
  } catch (const EVZException&) {
  } catch (const EConvertError&) {
  }
  return 0;
}
