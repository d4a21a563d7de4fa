/*
 * Tests TField and TFields over TTestRow, a single in-memory record that acts as the field owner.
 * Fields read their bytes from the record buffer and write through GetWriteBuffer, which refuses
 * while Editing is false. BLOB values are reached through streams over a map kept beside the
 * record. The tests cover the text and value forms of each field kind, NULL handling, date-time
 * text with and without a time part, memo code pages, writes that must leave the old value, and
 * lookup by name.
 */
#include "access/components/fields.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/code_page.h"
#include "storage/compression/memory_stream.h"
#include "support/engine_error.h"
#include "tables/meta/field_manager.h"
#include "values/date_time.h"
#include "values/value_text.h"

namespace vz {
namespace {

using enum TVZAdvancedFieldType;

// A record of one row over the given columns, with BLOB values kept beside it.
class TTestRow : public TVZFieldOwner {
 public:
  struct TColumn {
    const char* Name;
    TVZAdvancedFieldType Type;
    int32_t Size;
  };

  // Defines every column and lays out the offsets before sizing the zeroed record; each field
  // starts NULL and gets a 1-based field number, which CreateBlobStream turns back into the
  // 0-based BLOB key.
  explicit TTestRow(std::initializer_list<TColumn> columns) {
    for (const TColumn& column : columns) {
      auto& def = static_cast<TVZFieldDef&>(FDefs.AddCreated());
      def.FName = column.Name;
      def.SetFieldDefDataType(column.Type, column.Size);
    }
    FDefs.RecalcFieldOffsets();
    FRecord.assign(FDefs.GetMemoryRecordBufferSize(), 0);
    for (int32_t i = 0; i < FDefs.GetCount(); ++i) {
      SetFieldNull(FRecord, i, true);
      FFields.Add(CreateField(*this, FDefs.GetFieldDef(i), i + 1));
    }
  }

  TField& Field(const std::string& name) { return *FFields.FindField(name); }
  TFields& Fields() { return FFields; }

  std::span<const uint8_t> GetReadBuffer() const override { return FRecord; }
  // Every write asks for this buffer, so clearing Editing makes setters throw 10007 before the
  // record changes.
  std::span<uint8_t> GetWriteBuffer(const TField&) override {
    if (!Editing) throw EVZException(10007, "Dataset not in edit or insert mode");
    return FRecord;
  }
  std::unique_ptr<TVZAbstractStream> CreateBlobStream(TField& field,
                                                      TBlobStreamMode mode) override {
    return std::make_unique<TBlobStream>(*this, field.GetFieldNo() - 1, mode);
  }
  void FieldChanged(TField&) override { Changes++; }

  bool Editing = true;
  int Changes = 0;

 private:
  // Reads the row's BLOB value; a writing stream stores its content back when it closes.
  class TBlobStream : public TVZMemoryStream {
   public:
    // A write-only stream starts empty, and any other mode starts from the stored bytes;
    // std::map's operator[] adds an empty entry for a BLOB never written. Every mode except bmRead
    // writes back.
    TBlobStream(TTestRow& row, int32_t fieldNo, TBlobStreamMode mode)
        : TVZMemoryStream(mode == TBlobStreamMode::bmWrite ? std::span<const uint8_t>()
                                                           : row.FBlobs[fieldNo]),
          LRow(row),
          FFieldNo(fieldNo),
          FWriting(mode != TBlobStreamMode::bmRead) {}
    // The bytes are stored and the NULL flag cleared only when the stream is destroyed, so the
    // value shows in the row only after that.
    ~TBlobStream() override {
      if (!FWriting) return;
      LRow.FBlobs[FFieldNo].assign(Memory().begin(), Memory().end());
      SetFieldNull(LRow.FRecord, FFieldNo, false);
    }

   private:
    TTestRow& LRow;
    int32_t FFieldNo;
    bool FWriting;
  };

  TVZFieldDefs FDefs;
  std::vector<uint8_t> FRecord;
  // BLOB bytes by 0-based field index, kept outside the record buffer.
  std::map<int32_t, std::vector<uint8_t>> FBlobs;
  TFields FFields;
};

// Builds a host date-time from a civil date's day number and milliseconds after midnight, e.g.
// 13*3600000 + 5*60000 + 9000 = 47109000 ms for 13:05:09.
double HostDateTime(int year, int month, int day, int32_t milliseconds) {
  return VZDateTimeToDateTime(
      {static_cast<int32_t>(DayNumberFromCivil({year, month, day})), milliseconds});
}

TEST(Fields, TextAndValueFormsOfEachKind) {
  TTestRow row({{"Name", aftString, 20},
                {"Wide", aftWideString, 10},
                {"Small", aftShortint, 0},
                {"Count", aftInteger, 0},
                {"Big", aftLargeint, 0},
                {"Ratio", aftDouble, 0},
                {"Price", aftCurrency, 0},
                {"Flag", aftBoolean, 0},
                {"Day", aftDate, 0},
                {"Clock", aftTime, 0},
                {"DagsTimi", aftDateTime, 0}});
  row.Field("Name").SetAsString("Jón Þór");
  row.Field("Wide").SetAsString("Ωmega");
  row.Field("Small").SetAsInteger(-12);
  row.Field("Count").SetAsString("42");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the exact round trip
  // below would fail if the value passed through a double.
  row.Field("Big").SetAsLargeInt(9007199254740993);
  row.Field("Ratio").SetAsFloat(2.5);
  // A currency shows four decimals: 12.34567 becomes 12.3457.
  row.Field("Price").SetAsFloat(12.34567);
  row.Field("Flag").SetAsBoolean(true);
  row.Field("Day").SetAsDateTime(HostDateTime(2024, 2, 29, 0));
  row.Field("Clock").SetAsDateTime(HostDateTime(1899, 12, 30, 13 * 3600000 + 5 * 60000 + 9000));
  row.Field("DagsTimi").SetAsDateTime(HostDateTime(2026, 12, 13, 8 * 3600000 + 30 * 60000));

  struct Case {
    const char* Field;
    const char* Text;
    TFieldType Type;
  };
  const Case cases[] = {
      {"Name", "Jón Þór", TFieldType::ftString},
      {"Wide", "Ωmega", TFieldType::ftWideString},
      {"Small", "-12", TFieldType::ftSmallint},
      {"Count", "42", TFieldType::ftInteger},
      {"Big", "9007199254740993", TFieldType::ftLargeint},
      {"Ratio", "2.5", TFieldType::ftFloat},
      {"Price", "12.3457", TFieldType::ftCurrency},
      {"Flag", "True", TFieldType::ftBoolean},
      {"Day", "2024-02-29", TFieldType::ftDate},
      {"Clock", "13:05:09", TFieldType::ftTime},
      {"DagsTimi", "2026-12-13 08:30:00", TFieldType::ftDateTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    EXPECT_EQ(row.Field(c.Field).GetAsString(), c.Text);
    EXPECT_EQ(row.Field(c.Field).GetDataType(), c.Type);
    EXPECT_FALSE(row.Field(c.Field).IsNull());
  }
  EXPECT_EQ(row.Field("Count").GetAsInteger(), 42);
  EXPECT_EQ(row.Field("Big").GetAsLargeInt(), 9007199254740993);
  EXPECT_DOUBLE_EQ(row.Field("Ratio").GetAsFloat(), 2.5);
  EXPECT_DOUBLE_EQ(row.Field("Count").GetAsFloat(), 42.0);
  EXPECT_DOUBLE_EQ(row.Field("DagsTimi").GetAsDateTime(),
                   HostDateTime(2026, 12, 13, 8 * 3600000 + 30 * 60000));
  EXPECT_EQ(row.Field("Name").GetSize(), 20);
  EXPECT_EQ(row.Field("Count").GetSize(), 0);
}

TEST(Fields, NullReadsAsEmptyTextAndZero) {
  TTestRow row({{"Name", aftString, 5},
                {"Count", aftInteger, 0},
                {"DagsTimi", aftDateTime, 0},
                {"Texti", aftMemo, 0}});
  for (int32_t i = 0; i < row.Fields().GetCount(); ++i) {
    TField& field = row.Fields().GetField(i);
    SCOPED_TRACE(field.GetFieldName());
    EXPECT_TRUE(field.IsNull());
    EXPECT_EQ(field.GetAsString(), "");
    EXPECT_EQ(field.GetAsInteger(), 0);
    EXPECT_EQ(field.GetAsDateTime(), 0.0);
  }
  // Storing a value and clearing it again, and storing the empty text, both give NULL.
  row.Field("Count").SetAsInteger(7);
  row.Field("Count").Clear();
  row.Field("Name").SetAsString("");
  EXPECT_TRUE(row.Field("Count").IsNull());
  EXPECT_TRUE(row.Field("Name").IsNull());
}

// The text drops the time part only at exactly midnight; 1 ms later the time shows, to whole
// seconds, as 00:00:00.
TEST(Fields, MidnightHasNoTimePartOneMillisecondLaterItHas) {
  TTestRow row({{"DagsTimi", aftDateTime, 0}});
  TField& field = row.Field("dagstimi");
  field.SetAsDateTime(HostDateTime(2026, 1, 2, 0));
  EXPECT_EQ(field.GetAsString(), "2026-01-02");
  field.SetAsDateTime(HostDateTime(2026, 1, 2, 1));
  EXPECT_EQ(field.GetAsString(), "2026-01-02 00:00:00");
}

TEST(Fields, MemoTextInTheCodePageAndWideMemoTheSame) {
  // Both memos and the BLOB give back the text they were given; the BLOB keeps even a zero byte.
  TTestRow row({{"Texti", aftMemo, 0}, {"WideTexti", aftWideMemo, 0}, {"Data", aftBlob, 0}});
  const std::string text = "Kæri Þórður,\r\nfundur á mánudag – kl. 10";
  row.Field("Texti").SetAsString(text);
  row.Field("WideTexti").SetAsString(text);
  row.Field("Data").SetAsString(std::string("\0\x01\xff", 3));
  EXPECT_EQ(row.Field("Texti").GetAsString(), text);
  EXPECT_EQ(row.Field("WideTexti").GetAsString(), text);
  EXPECT_EQ(row.Field("Data").GetAsString(), std::string("\0\x01\xff", 3));
  // The memo's bytes are the code page's: one byte per character, "–" as 0x96.
  auto& memo = static_cast<TBlobField&>(row.Field("Texti"));
  EXPECT_EQ(memo.GetBlobBytes(), UnicodeToAnsi(Utf8ToUtf16(text)));
  // Equal sizes mean each UTF-16 unit became one byte in the memo.
  EXPECT_EQ(memo.GetBlobBytes().size(), Utf8ToUtf16(text).size());
  EXPECT_EQ(row.Field("Texti").GetDataType(), TFieldType::ftMemo);
  EXPECT_EQ(row.Field("WideTexti").GetDataType(), TFieldType::ftWideMemo);
}

// A too-long string (4 characters into size 3), a text that is no number, and a write while not
// editing each throw and leave the stored value as it was.
TEST(Fields, WritesThatCannotBeTakenLeaveTheValue) {
  TTestRow row({{"Name", aftString, 3}, {"Count", aftInteger, 0}});
  row.Field("Name").SetAsString("abc");
  row.Field("Count").SetAsInteger(5);
  test::ExpectEngineError([&] { row.Field("Name").SetAsString("abcd"); }, 20056,
                          "Buffer size exceeded");
  EXPECT_EQ(row.Field("Name").GetAsString(), "abc");
  try {
    row.Field("Count").SetAsString("many");
    ADD_FAILURE() << "a text that is no number was taken";
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'many' is not a valid integer value");
  }
  EXPECT_EQ(row.Field("Count").GetAsInteger(), 5);
  row.Editing = false;
  test::ExpectEngineError([&] { row.Field("Count").SetAsInteger(6); }, 10007,
                          "Dataset not in edit or insert mode");
  EXPECT_EQ(row.Field("Count").GetAsInteger(), 5);
}

// Lookup ignores case and gives nullptr for an unknown name.
TEST(Fields, FoundByNameIgnoringCase) {
  TTestRow row({{"DagsTimi", aftDateTime, 0}, {"Texti", aftMemo, 0}});
  EXPECT_EQ(row.Fields().FindField("dagstimi"), &row.Fields().GetField(0));
  EXPECT_EQ(row.Fields().FindField("TEXTI"), &row.Fields().GetField(1));
  EXPECT_EQ(row.Fields().FindField("Texti2"), nullptr);
}

}  // namespace
}  // namespace vz
