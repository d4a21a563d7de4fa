// Parses the SQL text of standard input through the statement processor and prints the
// dump of each statement for the parser's script tests; statements are separated by a ";"
// line, and an error ends the output with "E<code>: <message>". The parameters :dagsfra,
// :dagstil (March 2024), :n (5), :tab ("verk"), :qtab and :pw are set.
//
//   sql_parse_dump < SQL
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "sql/expr/expr_test_support.h"
#include "sql/parser/command_dump.h"
#include "sql/parser/sql_processor.h"
#include "storage/exception.h"

namespace vz::test {
namespace {

class TQuery : public TVZExprDataset {
 public:
  std::u16string GetDatabaseName() const override { return u"QL"; }
  std::u16string GetSessionName() const override { return u"Default"; }
  bool GetInMemory() const override { return false; }
};

void AddParameters(TVZSQLParams& params) {
  const std::vector<TNamedValue> values = {
      {u"dagsfra", DateTime(2024, 3, 1, 0)},
      {u"dagstil", DateTime(2024, 3, 31, 86399999)},
      {u"n", Int(5)},
      {u"tab", Str("verk")},
      {u"qtab", Str("\"other.vzdb\".verk")},
      {u"pw", Str("secret")},
  };
  for (const auto& value : values) {
    TVZSQLParam& param = params.AddCreated();
    param.Name = value.Name;
    param.Assign(value.Value, true);
  }
}

std::string ParseScript(const std::string& sql) {
  TQuery query;
  TVZSQLProcessor processor(&query);
  AddParameters(processor.SQLParams());
  processor.PrepareStatement(Utf8ToUtf16(sql));
  std::string output;
  try {
    processor.StartRun();
    while (processor.ParseNextCommand())
      output += (output.empty() ? "" : "\n;\n") + DescribeCommand(*processor.GetCommand());
  } catch (const EVZException& error) {
    output += (output.empty() ? "" : "\n") + std::string("E") +
              std::to_string(error.NativeError()) + ": " + error.what();
  }
  return output;
}

}  // namespace
}  // namespace vz::test

int main() {
  std::string sql(std::istreambuf_iterator<char>(std::cin), {});
  // The script's last line break is not part of the statement text.
  if (sql.ends_with('\n')) sql.pop_back();
  const std::string dump = vz::test::ParseScript(sql);
  if (!dump.empty()) std::cout << dump << "\n";
  return 0;
}
