// Tables of one or two columns for B-tree tests: field definitions, an index definition,
// records made from random values, and for each record an ordering model: a byte string
// that sorts like the index key (NULL first, descending parts inverted, case-insensitive
// strings lower-cased).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/coding.h"
#include "tables/btree/key_ref.h"
#include "tables/meta/meta_object_defs.h"

namespace vz::test {

enum class TShapeKind { skInteger, skDateTime, skCaseInsensitiveString, skTwoColumns };

// Full keys of the records a test has stored, by reference.
class TFullKeyTable : public TVZFullKeySource {
 public:
  // Looks the reference up by its ordinal and copies the stored full key into fullKey, which must
  // be large enough for it. It returns false for a reference that was never Put or has been
  // removed. The session argument is ignored.
  bool ReadFullKey(int32_t, const uint8_t* reference, uint8_t* fullKey) override {
    const auto found = FKeys.find(Ordinal(reference));
    if (found == FKeys.end()) return false;
    std::memcpy(fullKey, found->second.data(), found->second.size());
    return true;
  }
  void Put(const uint8_t* reference, std::vector<uint8_t> fullKey) {
    FKeys[Ordinal(reference)] = std::move(fullKey);
  }
  void Remove(const uint8_t* reference) { FKeys.erase(Ordinal(reference)); }

  // Packs the page number above the 16-bit item, so the result is unique per reference. Page 3,
  // item 5 gives (3 << 16) | 5 = 196613.
  static uint64_t Ordinal(const uint8_t* reference) {
    return (static_cast<uint64_t>(DecodeFixed32(reference)) << 16) | DecodeFixed16(reference + 4);
  }

 private:
  std::unordered_map<uint64_t, std::vector<uint8_t>> FKeys;
};

class TKeyShape {
 public:
  // Offsets must be recalculated before Assign, which reads them to place the key parts.
  explicit TKeyShape(TShapeKind kind) : FKind(kind) {
    switch (kind) {
      case TShapeKind::skInteger:
        AddField("v", TVZAdvancedFieldType::aftInteger, 0);
        FIndex.AssignByNames({"v"}, {"ASC"}, {"CASE"});
        break;
      case TShapeKind::skDateTime:
        AddField("d", TVZAdvancedFieldType::aftDateTime, 0);
        FIndex.AssignByNames({"d"}, {"ASC"}, {"CASE"});
        break;
      case TShapeKind::skCaseInsensitiveString:
        AddField("s", TVZAdvancedFieldType::aftString, 40);
        FIndex.AssignByNames({"s"}, {"ASC"}, {"NO_CASE"});
        break;
      case TShapeKind::skTwoColumns:
        AddField("a", TVZAdvancedFieldType::aftSmallint, 0);
        AddField("d", TVZAdvancedFieldType::aftDateTime, 0);
        FIndex.AssignByNames({"a", "d"}, {"ASC", "DESC"}, {"CASE", "CASE"});
        break;
    }
    FFields.RecalcFieldOffsets();
    FKeyRef.Assign(FIndex, FFields);
  }

  TVZRecordKeyRef& KeyRef() { return FKeyRef; }
  const TVZFieldDefs& Fields() const { return FFields; }
  int32_t RecordSize() const { return FFields.GetMemoryRecordBufferSize(); }

  // A random record and its ordering model.
  std::vector<uint8_t> MakeRecord(std::mt19937& random, std::string& model) const {
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    model.clear();
    switch (FKind) {
      case TShapeKind::skInteger: {
        // Values lie in [-100000, 99999], and this shape's records are never NULL, so the model
        // carries no flag byte.
        const auto value = static_cast<int32_t>(random() % 200000) - 100000;
        EncodeFixed32(record.data() + Offset(0), static_cast<uint32_t>(value));
        AppendOrdered32(model, value);
        break;
      }
      case TShapeKind::skDateTime:
        PutDateTime(random, record.data() + Offset(0), model);
        break;
      case TShapeKind::skCaseInsensitiveString:
        PutString(random, record.data() + Offset(0), model);
        break;
      case TShapeKind::skTwoColumns: {
        // One record in ten leaves a NULL. Its model starts with 0 and a value's model with 1, so
        // NULL sorts before every value.
        if (random() % 10 == 0) {
          record[0] |= 1;  // a is NULL
          model.push_back('\0');
        } else {
          const auto value = static_cast<int16_t>(random() % 50);
          EncodeFixed16(record.data() + Offset(0), static_cast<uint16_t>(value));
          model.push_back('\1');
          // The 16-bit value is widened and stored in the same ordered 32-bit form as integers.
          AppendOrdered32(model, value);
        }
        std::string part;
        part.push_back('\1');
        PutDateTime(random, record.data() + Offset(1), part);
        // d is descending, so its model bytes, including the leading 1, are inverted and larger
        // date-times sort first.
        for (char& c : part) c = static_cast<char>(~static_cast<unsigned char>(c));
        model += part;
        break;
      }
    }
    return record;
  }

 private:
  void AddField(const std::string& name, TVZAdvancedFieldType type, int32_t size) {
    auto& field = static_cast<TVZFieldDef&>(FFields.AddCreated());
    field.FName = name;
    field.SetFieldDefDataType(type, size);
  }
  int32_t Offset(int32_t fieldNo) const { return FFields.GetFieldDef(fieldNo).FMemoryOffset; }

  static void AppendOrdered32(std::string& model, int32_t value) {
    // Flipping the sign bit makes the big-endian bytes sort in signed order. For example, -1
    // becomes 0x7FFFFFFF and 0 becomes 0x80000000.
    const uint32_t flipped = static_cast<uint32_t>(value) ^ 0x80000000u;
    for (int shift = 24; shift >= 0; shift -= 8)
      model.push_back(static_cast<char>(flipped >> shift));
  }
  static void PutDateTime(std::mt19937& random, uint8_t* at, std::string& model) {
    // Days fall in 730000–732999, and milliseconds stay within one day (below 86400000).
    const auto day = static_cast<int32_t>(730000 + random() % 3000);
    const auto milliseconds = static_cast<int32_t>(random() % 86400000);
    EncodeFixed32(at, static_cast<uint32_t>(day));
    EncodeFixed32(at + 4, static_cast<uint32_t>(milliseconds));
    AppendOrdered32(model, day);
    AppendOrdered32(model, milliseconds);
  }
  // Letters only; one in four starts with a 20-letter prefix shared with others (in either
  // case), so that truncated keys tie and only full keys order them.
  static void PutString(std::mt19937& random, uint8_t* at, std::string& model) {
    static const char* const kPrefixes[] = {"abcdefghijklmnopqrst", "AbCdEfGhIjKlMnOpQrSt",
                                            "zyxwvutsrqponmlkjihg", "mmmmmmmmmmmmmmmmmmmm",
                                            "MMMMMMMMMMMMMMMMMMMM", "qwertyuiopasdfghjklz"};
    std::string text;
    if (random() % 4 == 0) text = kPrefixes[random() % 6];
    // A string with a prefix gets 0–11 more letters and one without gets 3–14, so none is empty.
    // The 40-character cap matches the field size.
    const size_t tail = random() % 12 + (text.empty() ? 3 : 0);
    for (size_t i = 0; i < tail && text.size() < 40; ++i) {
      const char letter = static_cast<char>('a' + random() % 26);
      text.push_back(random() % 2 ? letter : static_cast<char>(letter - 'a' + 'A'));
    }
    // No terminator is copied, and the zero-filled record ends the text.
    std::memcpy(at, text.data(), text.size());
    for (const char c : text) {
      // Upper-case letters are lowered, matching the NO_CASE index.
      model.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    // The trailing zero makes a string sort before its extensions: "ab\0" comes before "abc\0".
    model.push_back('\0');
  }

  TShapeKind FKind;
  TVZFieldDefs FFields;
  TVZIndexDef FIndex;
  TVZRecordKeyRef FKeyRef;
};

}  // namespace vz::test
