// Runs the parse scripts of this folder. A record is a "parse" line, the SQL text (one or
// more lines), a "----" line and the expected dump, ending at a blank line; lines starting
// with "#" between records are comments. Each statement of the text is parsed through the
// processor and dumped; statements are separated by a ";" line, and an error ends the
// output with "E<code>: <message>".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "sql/expr/expr_test_support.h"
#include "sql/parser/command_dump.h"
#include "sql/parser/sql_processor.h"
#include "storage/exception.h"

namespace vz::test {
namespace {

// One record of a script file. Line is the line number of its "parse" marker and appears in
// failure messages. Sql and Expected hold their lines joined by "\n", with no final line break.
struct TRecord {
  int Line = 0;
  std::string Sql;
  std::string Expected;
};

// Reads the file as a three-state machine: outside a record, inside its SQL, inside its expected
// dump. Outside a record, a line that is not "parse", blank or a "#" comment is reported as a test
// failure, and reading goes on. A record cut off by the end of the file is still returned. An
// unreadable file yields no records, which the test rejects.
std::vector<TRecord> ReadRecords(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::vector<TRecord> records;
  std::string line;
  int lineNo = 0;
  enum { kOutside, kSql, kExpected } state = kOutside;
  while (std::getline(file, line)) {
    lineNo++;
    if (state == kOutside) {
      if (line == "parse") {
        records.push_back({lineNo, "", ""});
        state = kSql;
      } else if (!line.empty() && line[0] != '#') {
        ADD_FAILURE() << path << ":" << lineNo << ": unexpected line " << line;
      }
    } else if (state == kSql) {
      if (line == "----") {
        state = kExpected;
      } else {
        // A line break is added only between lines, so the SQL lines "select a" and "from t"
        // become "select a\nfrom t".
        records.back().Sql += (records.back().Sql.empty() ? "" : "\n") + line;
      }
    } else if (line.empty()) {
      state = kOutside;
    } else {
      records.back().Expected += (records.back().Expected.empty() ? "" : "\n") + line;
    }
  }
  return records;
}

// Tables are parsed as not in memory unless the SQL says otherwise, since GetInMemory returns
// false.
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

// Each record gets its own query, processor and parameters, so nothing carries over between
// records. Dumps are joined by a ";" line. If an EVZException is thrown, its "E<code>: <message>"
// line follows the dumps already made, and no later statement is parsed.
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

class ParserScriptTest : public testing::TestWithParam<std::string> {};

// EXPECT_EQ lets the loop go on after a mismatch, so every record of the file is checked. Each
// failure names the file, the record's "parse" line and its SQL.
TEST_P(ParserScriptTest, ParsesAsExpected) {
  const std::filesystem::path path = std::filesystem::path(QL_PARSER_SCRIPTS) / GetParam();
  const std::vector<TRecord> records = ReadRecords(path);
  ASSERT_FALSE(records.empty()) << path;
  for (const TRecord& record : records) {
    EXPECT_EQ(ParseScript(record.Sql), record.Expected)
        << GetParam() << ":" << record.Line << ": " << record.Sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ParserScriptTest,
                         testing::Values("select.test", "joins.test", "set_operations.test",
                                         "subqueries.test", "dispatch.test", "errors.test",
                                         "ddl.test"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Keeps the text before the first dot, so "set_operations.test" becomes
                           // the test name suffix "set_operations".
                           return info.param.substr(0, info.param.find('.'));
                         });

}  // namespace
}  // namespace vz::test
