// Feeds arbitrary text to the lexer and the expression parser, then evaluates what parsed
// against a small row. Engine and conversion errors are expected outcomes; anything else
// (a crash, a sanitizer report, another exception) is a finding.
//
// Input: one flags byte, then the SQL text. Flags: bit 0 value expression (else condition),
// bit 1 parameters off, bit 2 partial keys, bit 3 case-insensitive, bit 4 text as raw
// UTF-16 code units (else UTF-8).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "sql/expr/expression.h"
#include "sql/lexer/sql_params.h"
#include "storage/exception.h"
#include "values/value_text.h"

namespace {

using namespace vz;

class TFuzzRow : public TVZExprFieldSource {
 public:
  TFuzzRow() {
    FValues[0].SetAsInteger(42);
    FValues[1].SetAsAnsiString("abc");
    FValues[2].SetAsVZDateTime({737426, 1000});
    FValues[3].Clear(TVZBaseFieldType::bftVarchar);
    FValues[4].SetAsDouble(2.5);
  }
  int FindFields(std::u16string_view, std::u16string_view fieldName,
                 std::vector<int>& fieldNumbers) override {
    static const char16_t* const kNames[] = {u"i", u"s", u"d", u"n", u"f"};
    for (int i = 0; i < 5; ++i) {
      if (EqualsIgnoreAsciiCase(fieldName, kNames[i])) {
        fieldNumbers.push_back(i);
        return 1;
      }
    }
    return 0;
  }
  TVZExprFieldInfo GetFieldInfo(int fieldNo) const override {
    TVZExprFieldInfo info;
    info.BaseFieldType = FValues[fieldNo].GetDataType();
    info.FieldSize = 20;
    return info;
  }
  void GetFieldValue(int fieldNo, TVZVariant& value) override {
    value.Assign(FValues[fieldNo], true);
  }

 private:
  TVZVariant FValues[5];
};

void AddParams(TVZSQLParams& params) {
  TVZSQLParam& p = params.AddCreated();
  p.Name = u"p";
  p.SetAsInteger(7);
  TVZSQLParam& s = params.AddCreated();
  s.Name = u"s";
  s.SetAsAnsiString("x%");
  TVZSQLParam& n = params.AddCreated();
  n.Name = u"n";
  n.Clear(TVZBaseFieldType::bftVarchar);
  TVZSQLParam& d = params.AddCreated();
  d.Name = u"d";
  d.SetAsVZDateTime({737426, 0});
  TVZSQLParam& b = params.AddCreated();
  b.Name = u"b";
  b.SetAsBoolean(true);
}

const std::vector<TVZIndexSpec> kIndexes = {
    {1, {{u"i", false, false}, {u"s", false, false}}, false},
    {2, {{u"s", true, true}}, false},
};

std::u16string DecodeText(const uint8_t* data, size_t size, bool rawUnits) {
  if (!rawUnits) return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const uint8_t flags = data[0];
  const std::u16string text = DecodeText(data + 1, size - 1, flags & 0x10);
  TVZSQLParams params;
  AddParams(params);
  TFuzzRow row;
  try {
    TVZLexer lexer(text, &params, flags & 0x02);
    lexer.Test(false, true);
    while (lexer.GetNextCommand()) {
      TVZExpression expression;
      expression.FPartialKey = flags & 0x04;
      expression.FCaseInsensitive = flags & 0x08;
      try {
        if (flags & 0x01) {
          expression.ParseForValueExpression(nullptr, lexer);
        } else {
          expression.ParseForBooleanExpression(nullptr, lexer);
        }
        expression.AssignCursor(&row, nullptr, nullptr);
        expression.GetValue(true);
        for (const auto& offer : expression.CreateIndexScanConditions(kIndexes)) {
          expression.ExtendMultiFieldIndexCondition(1, offer.Condition, kIndexes[0]);
          expression.RemoveExtractedNodes({offer.SourceNode});
        }
        expression.ReturnExtractedNodes();
        if (!expression.IsEmpty()) {
          expression.GetDataType();
          expression.GetDataSize();  // may wrap parts in casts
          expression.GetValue(false);
        }
      } catch (const EVZException&) {
      } catch (const EConvertError&) {
      }
    }
  } catch (const EVZException&) {
  }
  return 0;
}
