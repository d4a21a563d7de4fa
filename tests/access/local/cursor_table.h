// The model table of the tests, reached only through the engine's session and cursor:
// creating it, storing, changing and deleting rows (memos through BLOB streams), and reading
// them back in storage order or in the order of an index.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "access/local/local_cursor.h"
#include "model_table.h"
#include "values/variant.h"

namespace vz::test {

// These are the column numbers in the order Create adds them (id 0, grp 1, name 2, memo 3, when
// 4). They are passed as field numbers to the cursor's value and BLOB calls.
enum TModelField : int32_t { mfId, mfGroup, mfName, mfMemo, mfWhen };

// Wraps one cursor on a table that Create has already made. Each helper moves that cursor, so
// Seek, for example, leaves it on ById and on the found row.
class TCursorTable {
 public:
  // The table is opened by name alone. The field definitions are loaded right after, so the field
  // numbers above resolve in value calls.
  TCursorTable(TVZLocalSession& session, const std::string& tableName) : FCursor(session) {
    FCursor.SetTableName(tableName);
    FCursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
    FCursor.InternalInitFieldDefs();
  }

  // Columns id, grp, name, memo, when; unique index ById, ByGroup, ByName.
  static void Create(TVZLocalSession& session, const std::string& tableName) {
    TVZFieldDefs fields;
    const std::pair<const char*, TVZAdvancedFieldType> columns[] = {
        {"id", TVZAdvancedFieldType::aftInteger},
        {"grp", TVZAdvancedFieldType::aftInteger},
        {"name", TVZAdvancedFieldType::aftString},
        {"memo", TVZAdvancedFieldType::aftMemo},
        {"when", TVZAdvancedFieldType::aftDateTime}};
    for (const auto& [name, type] : columns) {
      auto& field = static_cast<TVZFieldDef&>(fields.AddCreated());
      field.FName = name;
      // Only the string column gets a width, 16. RecalcFieldOffsets after the loop lays out the
      // record from these types.
      field.SetFieldDefDataType(type, type == TVZAdvancedFieldType::aftString ? 16 : 0);
    }
    fields.RecalcFieldOffsets();
    TVZIndexDefs indexes;
    const std::pair<TModelIndex, const char*> keys[] = {
        {TModelIndex::miId, "id"}, {TModelIndex::miGroup, "grp"}, {TModelIndex::miName, "name"}};
    for (const auto& [index, column] : keys) {
      auto& def = static_cast<TVZIndexDef&>(indexes.AddCreated());
      def.FName = IndexName(index);
      def.AssignByNames({column}, {"ASC"}, {"CASE"});
      // Only ById is unique, so several rows may share a group or a name.
      def.FUnique = index == TModelIndex::miId;
    }
    TVZConstraintDefs constraints;
    // The unique constraint on id rests on the ById index. Insert and Update check it before
    // storing.
    constraints.AddUnique("UniqueId", IndexName(TModelIndex::miId), {"id"});
    // A separate short-lived cursor creates the table. TCursorTable objects open it afterwards
    // through their own cursor.
    TVZLocalCursor cursor(session);
    cursor.SetTableName(tableName);
    cursor.CreateTable(fields, indexes, constraints);
  }

  TVZLocalCursor& Cursor() { return FCursor; }

  // False (FErrorCode set) when the cursor refuses the row.
  // The constraints are checked first, as a dataset does: a second row with an id raises
  // the unique constraint's error.
  bool Insert(const TModelRow& row) {
    // The current record buffer is reset before values are written, so nothing of a previously
    // read row is left in the new one.
    FCursor.InternalInitRecord(FCursor.GetCurrentRecordBuffer(), true);
    SetValues(row, false);
    FCursor.CheckConstraints(true);
    return FCursor.InternalInsert();
  }
  // Makes the row with `id` current; false when there is none.
  bool Seek(int32_t id) {
    // FindKey searches the active index, so ById is selected first. The key buffer is then
    // cleared, the id is written at the id field's place and only one key field is compared.
    FCursor.SetIndexName(IndexName(TModelIndex::miId));
    FCursor.InternalInitKeyBuffer(FCursor.GetKeyBuffer());
    FCursor.SetFieldValue(IntValue(id), mfId, FCursor.GetKeyBuffer(), false);
    FCursor.SetKeyFieldCount(1);
    if (!FCursor.FindKey(TVZSearchCondition::scEqual)) return false;
    // After the search the found row is fetched as the current record. Seek is true only when both
    // steps succeed.
    return FCursor.GetRecordBuffer(TVZGetRecordMode::grmCurrent) == TVZGetRecordResult::grrOK;
  }
  bool Update(int32_t id, const TModelRow& row) {
    // The edit starts only when Seek found the row, because && stops at the first false.
    if (!Seek(id) || !FCursor.InternalEdit()) return false;
    // Passing true for editing changes the first two flags of the memo stream that SetValues
    // opens.
    SetValues(row, true);
    FCursor.CheckConstraints(false);
    return FCursor.InternalPost();
  }
  bool Delete(int32_t id) { return Seek(id) && FCursor.InternalDelete(); }

  // Every row in the order of `index` (storage order for miNone).
  std::vector<TModelRow> Rows(TModelIndex index = TModelIndex::miNone) {
    // miNone selects storage order. InternalFirst positions before the first row, so the first
    // grmNext returns that row, and on an empty table the loop ends at once.
    FCursor.SetIndexName(IndexName(index));
    FCursor.InternalFirst();
    std::vector<TModelRow> rows;
    // The loop stops on any result other than grrOK, whether that is the end of the data or an
    // error.
    while (FCursor.GetRecordBuffer(TVZGetRecordMode::grmNext) == TVZGetRecordResult::grrOK)
      rows.push_back(Current());
    return rows;
  }
  // The keys of `index` in the order the cursor delivers them.
  std::vector<std::string> Keys(TModelIndex index) {
    FCursor.SetIndexName(IndexName(index));
    FCursor.InternalFirst();
    std::vector<std::string> keys;
    while (FCursor.GetRecordBuffer(TVZGetRecordMode::grmNext) == TVZGetRecordResult::grrOK) {
      TModelRow row;
      TVZVariant value;
      // Only the columns the key needs are read: name for ByName, id and group otherwise. The rest
      // of the row keeps its defaults for IndexKey.
      FCursor.GetFieldValue(value, index == TModelIndex::miName ? mfName : mfId, false);
      if (index == TModelIndex::miName) {
        row.Name = value.GetAsAnsiString();
      } else {
        row.Id = value.GetAsInteger();
        FCursor.GetFieldValue(value, mfGroup, false);
        row.Group = value.GetAsInteger();
      }
      keys.push_back(IndexKey(row, index));
    }
    return keys;
  }
  TModelRow Current() {
    TModelRow row;
    TVZVariant value;
    FCursor.GetFieldValue(value, mfId, false);
    row.Id = value.GetAsInteger();
    FCursor.GetFieldValue(value, mfGroup, false);
    row.Group = value.GetAsInteger();
    FCursor.GetFieldValue(value, mfName, false);
    row.Name = value.GetAsAnsiString();
    FCursor.GetFieldValue(value, mfWhen, false);
    // The stored date-time splits into a day and milliseconds, the same pair SetValues writes.
    const TVZDateTime when = value.GetAsVZDateTime();
    row.Day = when.Date;
    row.Milliseconds = when.Time;
    FCursor.GetFieldValue(value, mfMemo, false);
    // A NULL memo leaves row.Memo empty, so a row stored without a memo compares equal to its
    // model.
    if (!value.IsNull()) row.Memo = ReadMemo();
    return row;
  }

 private:
  static TVZVariant IntValue(int32_t number) {
    TVZVariant value;
    value.SetAsInteger(number);
    return value;
  }
  void SetValues(const TModelRow& row, bool editing) {
    // The values go straight into the current record buffer, which Insert has reset or the edit
    // has filled with the row.
    uint8_t* record = FCursor.GetCurrentRecordBuffer();
    FCursor.SetFieldValue(IntValue(row.Id), mfId, record, false);
    FCursor.SetFieldValue(IntValue(row.Group), mfGroup, record, false);
    TVZVariant text;
    text.SetAsAnsiString(row.Name);
    FCursor.SetFieldValue(text, mfName, record, false);
    TVZVariant when;
    when.SetAsVZDateTime({row.Day, row.Milliseconds});
    FCursor.SetFieldValue(when, mfWhen, record, false);
    // A row without a memo stores a CLOB-typed variant instead of opening a stream. Current reads
    // it back as NULL.
    if (!row.Memo) {
      FCursor.SetFieldValue(TVZVariant(TVZBaseFieldType::bftClob), mfMemo, record, false);
      return;
    }
    // The stream opens in write mode on the memo field. The first two flags swap between a new
    // record and an edit.
    TVZStream* stream = FCursor.InternalCreateBlobStream(!editing, editing, false,
                                                         TVZBLOBOpenMode::bomWrite, mfMemo);
    if (stream == nullptr) throw std::runtime_error("no BLOB stream for writing");
    // Truncating first means the value keeps no bytes past the new memo, even when the old one was
    // longer.
    stream->SetSize(0);
    stream->Write({reinterpret_cast<const uint8_t*>(row.Memo->data()), row.Memo->size()});
    // The field's stream is closed before the caller inserts or posts, so the next write on the
    // memo can open one.
    FCursor.InternalCloseBLOB(mfMemo);
  }
  std::string ReadMemo() {
    TVZStream* stream =
        FCursor.InternalCreateBlobStream(false, false, true, TVZBLOBOpenMode::bomRead, mfMemo);
    if (stream == nullptr) throw std::runtime_error("no BLOB stream for reading");
    // The buffer is sized from the stream's length and trimmed to the bytes Read reports, so a
    // short read leaves no trailing zeros.
    std::string memo(static_cast<size_t>(stream->GetSize()), '\0');
    // Reading starts from the beginning, whatever position the stream was left at.
    stream->Seek(0, TVZSeekOrigin::soBeginning);
    const int64_t read = stream->Read({reinterpret_cast<uint8_t*>(memo.data()), memo.size()});
    FCursor.InternalCloseBLOB(mfMemo);
    memo.resize(static_cast<size_t>(read));
    return memo;
  }

  TVZLocalCursor FCursor;
};

}  // namespace vz::test
