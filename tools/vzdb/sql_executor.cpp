#include "sql_executor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "access/components/database.h"
#include "access/components/fields.h"
#include "access/components/session.h"
#include "access/query/query.h"
#include "byte_runs.h"
#include "export/export_text.h"
#include "platform/code_page.h"
#include "platform/guid.h"
#include "statement_kind.h"
#include "storage/exception.h"
#include "storage/interrupt.h"
#include "values/date_time.h"
#include "values/value_codec.h"

namespace vz {

namespace {

// 8-bit memo text straight to UTF-8 through a table of the code page's characters, without
// the detour through UTF-16 that costs more than reading the row.
class TAnsiToUtf8 {
 public:
  explicit TAnsiToUtf8(int codePage) {
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      const std::string text = Utf16ToUtf8(DecodeCodePage(std::string_view(&c, 1), codePage));
      // One character of a single-byte code page is one UTF-16 unit: at most 3 bytes.
      FTable[byte].Length = static_cast<uint8_t>(std::min(text.size(), sizeof FTable[byte].Bytes));
      std::memcpy(FTable[byte].Bytes, text.data(), FTable[byte].Length);
    }
  }
  // Appends the UTF-8 text of `bytes` to `text`, written straight into its buffer.
  void Append(std::string& text, std::string_view bytes) const {
    const size_t start = text.size();
    text.resize(start + bytes.size() * sizeof(TUtf8Character::Bytes));
    char* out = text.data() + start;
    const auto marks = [](TByteVector vector) { return vector > 0x7f; };
    const auto ends = [](unsigned char byte) { return byte > 0x7f; };
    size_t i = 0;
    while (i < bytes.size()) {
      // ASCII runs are copied whole.
      const size_t run = RunEnd(bytes, i, marks, ends);
      std::memcpy(out, bytes.data() + i, run - i);
      out += run - i;
      if (run == bytes.size()) break;
      const TUtf8Character& character = FTable[static_cast<unsigned char>(bytes[run])];
      std::memcpy(out, character.Bytes, sizeof character.Bytes);
      out += character.Length;
      i = run + 1;
    }
    text.resize(static_cast<size_t>(out - text.data()));
  }

 private:
  struct TUtf8Character {
    char Bytes[4] = {};
    uint8_t Length = 0;
  };
  std::array<TUtf8Character, 256> FTable;
};

// How one column's values become shell values; chosen once per result.
enum class TValueKind {
  vkLogical,
  vkInteger,
  vkSingle,
  vkFloat,
  vkDateTime,
  vkDateOrTime,
  vkBytes,
  vkAnsiMemo,
  vkText
};

TValueKind KindOf(const TField& field) {
  using enum TVZBaseFieldType;
  switch (field.GetBaseType()) {
    case bftLogical:
      return TValueKind::vkLogical;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
      return TValueKind::vkInteger;
    case bftSingle:
      return TValueKind::vkSingle;
    case bftDouble:
    case bftExtended:
    case bftCurrency:
      return TValueKind::vkFloat;
    case bftDateTime:
      return TValueKind::vkDateTime;
    case bftDate:
    case bftTime:
      return TValueKind::vkDateOrTime;
    case bftBlob:
    case bftBytes:
    case bftVarBytes:
      return TValueKind::vkBytes;
    case bftClob:
      return dynamic_cast<const TBlobField*>(&field) != nullptr &&
                     IsSingleByteCodePage(AnsiCodePage())
                 ? TValueKind::vkAnsiMemo
                 : TValueKind::vkText;
    default:
      return TValueKind::vkText;
  }
}

// The rows of the open query, read as the shell asks for them.
class TVzdbQueryResult : public TVzdbResult {
 public:
  explicit TVzdbQueryResult(TVZQuery& query) : LQuery(query) {
    const TVZFieldDefs& defs = query.GetVZFieldDefs();
    for (int32_t i = 0; i < query.GetFieldCount(); ++i) {
      TField& field = query.GetField(i);
      FColumns.push_back(
          {field.GetFieldName(), AdvancedTypeName(defs.GetFieldDef(i).FAdvancedFieldType)});
      LFields.push_back(&field);
      FKinds.push_back(KindOf(field));
      if (FKinds.back() == TValueKind::vkAnsiMemo && !FAnsi) FAnsi.emplace(AnsiCodePage());
    }
  }

  const std::vector<TVzdbColumn>& Columns() const override { return FColumns; }

  bool NextRow(std::vector<TVzdbValue>& row) override {
    // Rows written as they come stop at Ctrl-C too, not only the scan behind them.
    CheckInterrupt();
    if (FStarted) LQuery.Next();
    FStarted = true;
    if (LQuery.GetEof() || LQuery.IsEmpty()) return false;
    row.resize(LFields.size());
    for (size_t i = 0; i < LFields.size(); ++i) StoreValue(row[i], *LFields[i], FKinds[i]);
    return true;
  }

 private:
  // The value of `field` into `slot`; text goes into the string the slot holds from the row
  // before, so that its memory is reused instead of allocated for every value.
  void StoreValue(TVzdbValue& slot, TField& field, TValueKind kind) {
    if (field.IsBlob() || kind == TValueKind::vkText || kind == TValueKind::vkBytes) {
      if (field.IsNull()) {
        slot = std::monostate{};
      } else if (kind == TValueKind::vkAnsiMemo) {
        FAnsi->Append(EmptyText(slot), static_cast<TBlobField&>(field).GetBlobBytes());
      } else if (kind == TValueKind::vkBytes) {
        const std::string bytes = field.GetAsString();
        slot = TVzdbBytes{{bytes.begin(), bytes.end()}};
      } else if (field.IsBlob()) {
        EmptyText(slot) = Utf16ToUtf8(field.GetAsWideString());
      } else {
        // Already UTF-8: no detour through UTF-16.
        EmptyText(slot) = field.GetAsString();
      }
      return;
    }
    // The other kinds read the record's bytes in place: no copy, no conversion.
    const TVZBytes bytes = field.GetStoredBytes();
    if (bytes.empty()) {
      slot = std::monostate{};
      return;
    }
    // A value for the kinds that convert (linked to the record as well).
    const auto value = [&] {
      TVZVariant linked;
      linked.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), field.GetBaseType(), false);
      return linked;
    };
    switch (kind) {
      case TValueKind::vkLogical:
        slot = DecodeLogical(bytes);
        return;
      case TValueKind::vkInteger:
        slot = DecodeInteger(field.GetBaseType(), bytes);
        return;
      case TValueKind::vkSingle:
        slot = static_cast<float>(value().GetAsDouble());
        return;
      case TValueKind::vkFloat:
        slot = value().GetAsDouble();
        return;
      case TValueKind::vkDateTime:
        // The engine's text form (the user's date and time formats), with the formats read
        // once for the result instead of once a value.
        FDateTimeForm.AppendText(EmptyText(slot), DecodeDateTime(bytes));
        return;
      default:
        EmptyText(slot) = Utf16ToUtf8(value().GetAsWideString());
    }
  }

  static std::string& EmptyText(TVzdbValue& slot) {
    std::string* text = std::get_if<std::string>(&slot);
    if (text == nullptr) return slot.emplace<std::string>();
    text->clear();
    return *text;
  }

  TVZQuery& LQuery;
  std::vector<TVzdbColumn> FColumns;
  std::vector<TField*> LFields;
  std::vector<TValueKind> FKinds;
  TDateTimeTextForm FDateTimeForm = TDateTimeTextForm::User();
  std::optional<TAnsiToUtf8> FAnsi;
  bool FStarted = false;
};

// A statement without rows: only its count.
class TVzdbChangeResult : public TVzdbResult {
 public:
  explicit TVzdbChangeResult(int64_t rowsAffected) : FRowsAffected(rowsAffected) {}
  const std::vector<TVzdbColumn>& Columns() const override { return FColumns; }
  bool NextRow(std::vector<TVzdbValue>&) override { return false; }
  int64_t RowsAffected() const override { return FRowsAffected; }

 private:
  std::vector<TVzdbColumn> FColumns;
  int64_t FRowsAffected;
};

THostVariant HostValue(const TVzdbValue& value) {
  using enum THostVariantKind;
  if (const auto* flag = std::get_if<bool>(&value)) return {hvBoolean, *flag};
  if (const auto* whole = std::get_if<int64_t>(&value)) return {hvInt64, *whole};
  if (const auto* number = std::get_if<double>(&value)) return {hvDouble, *number};
  if (const auto* single = std::get_if<float>(&value)) return {hvDouble, double{*single}};
  if (const auto* text = std::get_if<std::string>(&value)) return {hvUString, Utf8ToUtf16(*text)};
  if (const auto* bytes = std::get_if<TVzdbBytes>(&value))
    return {hvString, std::string(bytes->Data.begin(), bytes->Data.end())};
  return {hvNull, {}};
}

}  // namespace

bool TVzdbNameLess::operator()(const std::string& a, const std::string& b) const {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

TVzdbEngineExecutor::TVzdbEngineExecutor(TVzdbShellDatabase& database) : LDatabase(database) {}

TVzdbEngineExecutor::~TVzdbEngineExecutor() {
  try {
    Close();
    // The session keeps the TEMP database of result tables connected; it goes now, while
    // the engine's lists still exist.
    Sessions().GetSessionByName("Default").DropConnections();
  } catch (...) {
    // Leaving the shell cannot fail.
  }
}

void TVzdbEngineExecutor::Close() {
  FQuery.reset();
  FDatabase.reset();
  FOpenFileName.clear();
}

void TVzdbEngineExecutor::OpenIfNeeded(const std::string& fileName) {
  if (FDatabase != nullptr && FOpenFileName == fileName) return;
  Close();
  auto database = std::make_unique<TVZDatabase>();
  database->SetDatabaseName("vzdb" + NewGuidText());
  database->SetDatabaseFileName(fileName);
  database->SetPassword(LDatabase.Password().Password);
  database->SetCryptoAlgorithm(LDatabase.Password().CryptoAlgorithm);
  database->SetSilentMode(true);
  try {
    database->Open();
  } catch (const EVZException&) {
    // A file that cannot be written (its permissions, its medium) can still be read.
    database->SetReadOnly(true);
    database->Open();
  }
  FDatabase = std::move(database);
  FOpenFileName = fileName;
  FQuery = std::make_unique<TVZQuery>();
  FQuery->SetDatabaseName(FDatabase->GetDatabaseName());
}

void TVzdbEngineExecutor::BindParameters() {
  // Without the check the list is not rebuilt for the new text: it is not this statement's.
  if (!FQuery->GetParamCheck()) return;
  for (TVZParam& param : FQuery->Params()) {
    const auto value = FParameters.find(param.GetName());
    // The engine's own error for a marker without a value, which it raises when the shell
    // binds none.
    if (value == FParameters.end())
      throw EVZException(30358, "Value for parameter '%s' not found", {param.GetName()});
    param.SetValue(HostValue(value->second));
  }
}

std::unique_ptr<TVzdbResult> TVzdbEngineExecutor::Execute(const std::string& statement) {
  const TVzdbStatementKind kind = ClassifyStatement(statement);
  const bool created = kind.Changes && LDatabase.Create();
  bool hasRows = false;
  try {
    OpenIfNeeded(LDatabase.ReadFileName());
    FQuery->Close();
    // Rows straight from the table's cursor where the statement allows, instead of a copy
    // of the whole result made before the first row can be written; the shell only reads
    // a result, it never edits through one.
    FQuery->SetRequestLive(kind.PlainTableRead);
    // Without parameters set, a statement's text is run as written: the engine reports a
    // ":name" it meets.
    FQuery->SetParamCheck(!FParameters.empty());
    FQuery->SetSQL({statement});
    BindParameters();
    hasRows = FQuery->Run();
  } catch (...) {
    if (created) {
      Close();
      LDatabase.Discard();
    }
    throw;
  }
  if (!hasRows) return std::make_unique<TVzdbChangeResult>(FQuery->GetRowsAffected());
  return std::make_unique<TVzdbQueryResult>(*FQuery);
}

}  // namespace vz
