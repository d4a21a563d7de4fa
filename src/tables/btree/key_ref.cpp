/*
 * Builds the keys of B-tree entries and compares them. TVZRecordKeyRef lays its parts out back to
 * back as AddPart or Assign adds them, copies short and full keys out of memory records, and
 * compares short keys part by part. When a truncated string prefix cannot settle the order, it
 * compares full keys read through a TVZFullKeySource instead. SetCompareFieldCount and
 * SetPartialCompare change later comparisons through FCompareFieldCount and each part's
 * CompareLength, and they also decide whether the memcmp-ordered form of integer, date and time
 * keys is offered. TVZPageKeyRef compares its 4-byte keys as signed numbers.
 */
#include "tables/btree/key_ref.h"

#include <cstring>

#include "platform/collation.h"
#include "storage/coding.h"
#include "storage/exception.h"
#include "values/value_codec.h"
#include "values/value_compare.h"

namespace vz {
namespace {

using enum TVZBaseFieldType;

// Uses only operator<, so it yields exactly -1, 0 or 1.
template <typename T>
int Sign(T left, T right) {
  return left < right ? -1 : right < left ? 1 : 0;
}

// Bits are read low first: field 10 is bit 2 of byte 1.
bool IsNullInRecord(const uint8_t* recordBuffer, int32_t fieldNo) {
  return ((recordBuffer[fieldNo / 8] >> (fieldNo % 8)) & 1) != 0;
}

// Whether the string's bytes run to the end of `size` without a terminator, so that a
// truncated copy may hide a difference.
bool FillsWholePrefix(TVZBaseFieldType type, const uint8_t* value, int32_t size) {
  // Only aligned 2-byte units are checked; with size 5, the units at 0 and 2, and the odd last
  // byte is ignored.
  if (IsWideStringType(type)) {
    for (int32_t i = 0; i + 1 < size; i += 2) {
      if (value[i] == 0 && value[i + 1] == 0) return false;
    }
    return true;
  }
  return std::memchr(value, 0, static_cast<size_t>(size)) == nullptr;
}

// Characters of a non-NULL string column in a record.
int32_t StringLength(TVZBaseFieldType type, const uint8_t* value, int32_t width) {
  int32_t length = 0;
  if (IsWideStringType(type)) {
    // A unit counts only when both of its bytes lie inside width: a width of 7 holds at most 3
    // characters.
    while (length * 2 + 1 < width && (value[length * 2] != 0 || value[length * 2 + 1] != 0))
      ++length;
  } else {
    while (length < width && value[length] != 0) ++length;
  }
  return length;
}

}  // namespace

// The base form has no references, session or full keys, so it compares the keys as short keys.
int TVZBTreeKeyRef::CompareFullKeys(const uint8_t* key1, const uint8_t* key2) const {
  return CompareShortKeys(key1, key2, nullptr, nullptr, -1, false);
}

int TVZBTreeKeyRef::CompareReferences(const uint8_t* reference1, const uint8_t* reference2,
                                      int32_t size) {
  // The page number compares as signed 32-bit, and only on a tie does the 2-byte item number after
  // it decide.
  if (size == 6) {
    const int byPage = Sign(static_cast<int32_t>(DecodeFixed32(reference1)),
                            static_cast<int32_t>(DecodeFixed32(reference2)));
    if (byPage != 0) return byPage;
    return Sign(DecodeFixed16(reference1 + 4), DecodeFixed16(reference2 + 4));
  }
  const int byBytes = std::memcmp(reference1, reference2, static_cast<size_t>(size));
  return byBytes < 0 ? -1 : byBytes > 0 ? 1 : 0;
}

// Short and full keys have the same size, so a page key is never truncated and never needs a full
// key; equal keys are not ordered by reference.
TVZPageKeyRef::TVZPageKeyRef() {
  FShortKeySize = kKeySize;
  FFullKeySize = kKeySize;
  FReferenceSize = kCounterSize;
  FOrderByReference = false;
}

int TVZPageKeyRef::CompareShortKeys(const uint8_t* key1, const uint8_t* key2,
                                    const uint8_t* /*reference2*/, const uint8_t* /*reference1*/,
                                    int32_t /*sessionID*/, bool /*mayUseFullKeys*/) const {
  // References, session and the full-key flag play no part: the whole key is one signed 32-bit
  // page number.
  return Sign(static_cast<int32_t>(DecodeFixed32(key1)), static_cast<int32_t>(DecodeFixed32(key2)));
}

// Key sizes start at 0 and grow with each AddPart.
TVZRecordKeyRef::TVZRecordKeyRef() {
  FReferenceSize = kRecordReferenceSize;
  FOrderByReference = true;
}

void TVZRecordKeyRef::AddPart(int32_t fieldNo, TVZBaseFieldType dataType, int32_t memoryDataSize,
                              int32_t offsetInRecord, int32_t maxIndexedSize, bool descending,
                              bool caseInsensitive) {
  constexpr int32_t kLargestPart = 0x7FFF;
  if (fieldNo < 0 || memoryDataSize <= 0 || memoryDataSize > kLargestPart || offsetInRecord < 0 ||
      maxIndexedSize < 0) {
    throw EVZException(20078, "Index error: invalid params");
  }
  TVZKeyPart part;
  part.FieldNo = fieldNo;
  part.DataType = dataType;
  part.OffsetInRecordBuffer = offsetInRecord;
  part.Descending = descending;
  part.CaseInsensitive = caseInsensitive;
  // One marker byte plus the column's full width.
  part.FullSize = memoryDataSize + 1;
  // A truncated part keeps a marker, maxIndexedSize bytes and 2 zero bytes: width 41 with
  // maxIndexedSize 20 gives ShortSize 23 and FullSize 42. Any maxIndexedSize at or above the width
  // leaves the part whole.
  if (maxIndexedSize < memoryDataSize) {
    part.ShortSize = maxIndexedSize + 3;
    part.AddedSize = 2;
  } else {
    part.ShortSize = memoryDataSize + 1;
  }
  // Parts sit back to back in the order added: an INTEGER part (width 4, short 5) at 0 puts the
  // next part at offset 5.
  part.OffsetInShortKeyBuffer = FShortKeySize;
  part.OffsetInFullKeyBuffer = FFullKeySize;
  FShortKeySize += part.ShortSize;
  FFullKeySize += part.FullSize;
  FParts.push_back(part);
  // Recomputed on every part, so it holds only while exactly one part exists.
  FSingleInt32Key = IsSingleInt32Key();
}

void TVZRecordKeyRef::Assign(const TVZIndexDef& indexDef, const TVZFieldDefs& fieldDefs) {
  // Cleared first so a second Assign does not stack parts; on a raise, the parts added before the
  // bad column remain.
  ClearParts();
  for (const TVZIndexColumn& column : indexDef.FIndexColumns) {
    const int32_t fieldNo = fieldDefs.GetDefNumberByName(column.FFieldName);
    if (fieldNo < 0) throw EVZException(20043, "Cannot find index field '%s'", {column.FFieldName});
    const TVZFieldDef& field = fieldDefs.GetFieldDef(fieldNo);
    if (field.IsBlob()) {
      throw EVZException(20295,
                         "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not "
                         "supported yet, please use CAST(blob_field, string) function to convert "
                         "BLOB field to a string expression before indexing.",
                         {field.FName});
    }
    AddPart(fieldNo, field.FBaseFieldType, field.FMemoryDataSize, field.FMemoryOffset,
            column.FMaxIndexedSize, column.FDescending, column.FCaseInsensitive);
  }
}

void TVZRecordKeyRef::ClearParts() {
  FParts.clear();
  FShortKeySize = 0;
  FFullKeySize = 0;
  // Also resets the compare count to all parts; reference size and the order-by-reference flag
  // stay unchanged.
  FCompareFieldCount = -1;
  FSingleInt32Key = false;
}

void TVZRecordKeyRef::MakeShortKeyFromRecordBuffer(const uint8_t* recordBuffer,
                                                   uint8_t* keyBuffer) const {
  for (const TVZKeyPart& part : FParts) {
    uint8_t* at = keyBuffer + part.OffsetInShortKeyBuffer;
    // Zeroing the whole part leaves a NULL part as marker 1 followed by zeros and keeps a
    // truncated part's 2 added bytes zero, so equal records give byte-equal keys.
    std::memset(at, 0, static_cast<size_t>(part.ShortSize));
    if (IsNullInRecord(recordBuffer, part.FieldNo)) {
      at[0] = 1;
      continue;
    }
    // Copies maxIndexedSize bytes for a truncated part and the full width otherwise.
    std::memcpy(at + 1, recordBuffer + part.OffsetInRecordBuffer,
                static_cast<size_t>(part.ShortSize - part.AddedSize - 1));
  }
}

void TVZRecordKeyRef::MakeFullKeyFromRecordBuffer(const uint8_t* recordBuffer,
                                                  uint8_t* keyBuffer) const {
  for (const TVZKeyPart& part : FParts) {
    uint8_t* at = keyBuffer + part.OffsetInFullKeyBuffer;
    std::memset(at, 0, static_cast<size_t>(part.FullSize));
    if (IsNullInRecord(recordBuffer, part.FieldNo)) {
      at[0] = 1;
      continue;
    }
    std::memcpy(at + 1, recordBuffer + part.OffsetInRecordBuffer,
                static_cast<size_t>(part.FullSize - 1));
  }
}

void TVZRecordKeyRef::SetPartialCompare(const uint8_t* recordBuffer, bool partialCompare) {
  for (TVZKeyPart& part : FParts) {
    // Every part is reset first, so a call with partialCompare false clears earlier limits.
    part.CompareLength = -1;
    if (!partialCompare || !IsStringType(part.DataType) ||
        IsNullInRecord(recordBuffer, part.FieldNo)) {
      continue;
    }
    // Counted in characters: "ab" in a 10-byte narrow column gives 2.
    part.CompareLength =
        StringLength(part.DataType, recordBuffer + part.OffsetInRecordBuffer, part.FullSize - 1);
  }
}

int32_t TVZRecordKeyRef::PartsCompared() const {
  const auto count = static_cast<int32_t>(FParts.size());
  // -1, or a count at or above the number of parts, means all parts; 0 compares none, so any two
  // keys are equal. With 3 parts and a count of 2, only 2 are compared.
  return FCompareFieldCount >= 0 && FCompareFieldCount < count ? FCompareFieldCount : count;
}

bool TVZRecordKeyRef::IsSingleInt32Key() const {
  if (FParts.size() != 1) return false;
  const TVZKeyPart& part = FParts.front();
  const bool int32Stored =
      part.DataType == bftSignedInt32 || part.DataType == bftDate || part.DataType == bftTime;
  // ShortSize 5 is the marker plus 4 bytes, so only a 4-byte column qualifies.
  return int32Stored && part.AddedSize == 0 && part.ShortSize == 5;
}

int TVZRecordKeyRef::CompareSingleInt32Keys(const uint8_t* key1, const uint8_t* key2) const {
  const bool null1 = key1[0] != 0;
  const bool null2 = key2[0] != 0;
  // Any nonzero marker means NULL; NULL sorts before any value, and two NULLs are equal.
  const int result = null1 || null2 ? (null1 == null2 ? 0
                                       : null1        ? -1
                                                      : 1)
                                    : Sign(static_cast<int32_t>(DecodeFixed32(key1 + 1)),
                                           static_cast<int32_t>(DecodeFixed32(key2 + 1)));
  // Negated after the NULL test, so a descending key puts NULL last.
  return FParts.front().Descending ? -result : result;
}

int TVZRecordKeyRef::ComparePart(const TVZKeyPart& part, const uint8_t* value1,
                                 const uint8_t* value2, int32_t size, int32_t characterLimit) {
  switch (part.DataType) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime:
      // A part shorter than the type's fixed width (a truncated one) falls through to the general
      // value comparison.
      if (size >= kFixedTypeWidth[static_cast<uint8_t>(part.DataType)]) {
        const TVZBytes bytes1(value1, static_cast<size_t>(size));
        const TVZBytes bytes2(value2, static_cast<size_t>(size));
        return Sign(DecodeInteger(part.DataType, bytes1), DecodeInteger(part.DataType, bytes2));
      }
      break;
    case bftDateTime:
      // The first 4 bytes decide, as a signed number; the second 4 decide only on a tie.
      if (size >= 8) {
        const int byDay = Sign(static_cast<int32_t>(DecodeFixed32(value1)),
                               static_cast<int32_t>(DecodeFixed32(value2)));
        if (byDay != 0) return byDay;
        return Sign(static_cast<int32_t>(DecodeFixed32(value1 + 4)),
                    static_cast<int32_t>(DecodeFixed32(value2 + 4)));
      }
      break;
    default:
      break;
  }
  const TVZValueRef left{part.DataType, TVZBytes(value1, static_cast<size_t>(size)), false};
  const TVZValueRef right{part.DataType, TVZBytes(value2, static_cast<size_t>(size)), false};
  // Strings, floating values and everything else go through the value comparison, limited to
  // characterLimit characters when it is not -1.
  return CompareValuesToInt(left, right, characterLimit, part.CaseInsensitive);
}

bool TVZRecordKeyRef::ReadFullKeys(const uint8_t* reference1, const uint8_t* reference2,
                                   int32_t sessionID) const {
  // Without a source or the second key's reference no full keys can be had; the first key needs
  // either the search key or its own reference.
  if (LFullKeySource == nullptr || reference2 == nullptr) return false;
  if (LSearchFullKey == nullptr && reference1 == nullptr) return false;
  FFullKey1.resize(static_cast<size_t>(FFullKeySize));
  FFullKey2.resize(static_cast<size_t>(FFullKeySize));
  // A search full key replaces the first key's lookup, and reference1 is then ignored.
  if (LSearchFullKey != nullptr) {
    std::memcpy(FFullKey1.data(), LSearchFullKey, FFullKey1.size());
  } else if (!LFullKeySource->ReadFullKey(sessionID, reference1, FFullKey1.data())) {
    // A record that cannot be read raises 20170 instead of returning false.
    throw EVZException(20170, "Cannot retrieve record for index");
  }
  if (!LFullKeySource->ReadFullKey(sessionID, reference2, FFullKey2.data())) {
    throw EVZException(20170, "Cannot retrieve record for index");
  }
  return true;
}

int TVZRecordKeyRef::CompareStoredPart(const TVZKeyPart& part, const uint8_t* part1,
                                       const uint8_t* part2, int32_t size) {
  const bool null1 = part1[0] != 0;
  const bool null2 = part2[0] != 0;
  int result = 0;
  if (null1 || null2) {
    // A nonzero marker means NULL; NULL sorts first.
    result = null1 == null2 ? 0 : null1 ? -1 : 1;
  } else {
    result = ComparePart(part, part1 + 1, part2 + 1, size, part.CompareLength);
  }
  // Negation covers the NULL order too.
  return part.Descending ? -result : result;
}

bool TVZRecordKeyRef::OrderMayLieBeyondPrefix(const TVZKeyPart& part, const uint8_t* part1,
                                              const uint8_t* part2, int prefixOrder) {
  // Only a truncated part with two values can hide its order.
  if (part.AddedSize == 0 || part1[0] != 0 || part2[0] != 0) return false;
  const int32_t prefixSize = part.ShortSize - part.AddedSize - 1;
  const int32_t prefixCharacters = IsWideStringType(part.DataType) ? prefixSize / 2 : prefixSize;
  // A partial search that stops within the kept prefix is decided by the prefix: with a 20-byte
  // narrow prefix, a CompareLength of 5 returns false.
  if (part.CompareLength >= 0 && part.CompareLength <= prefixCharacters) return false;
  if (!FillsWholePrefix(part.DataType, part1 + 1, prefixSize) &&
      !FillsWholePrefix(part.DataType, part2 + 1, prefixSize)) {
    return false;  // both strings end inside the prefix: the prefix is the whole value
  }
  if (prefixOrder == 0) return true;
  // A difference of case or accents inside the prefixes decides only when the letters of the
  // whole values are the same: "Abc...a" sorts before "abc...c".
  const TCollator& collator = TCollator::UserDefault();
  if (IsWideStringType(part.DataType)) {
    return collator.EqualAtPrimaryUtf16LE(part1 + 1, static_cast<size_t>(prefixCharacters),
                                          part2 + 1, static_cast<size_t>(prefixCharacters));
  }
  return collator.EqualAtPrimaryAnsi(
      std::string_view(reinterpret_cast<const char*>(part1 + 1), static_cast<size_t>(prefixSize)),
      std::string_view(reinterpret_cast<const char*>(part2 + 1), static_cast<size_t>(prefixSize)));
}

int TVZRecordKeyRef::CompareShortKeys(const uint8_t* key1, const uint8_t* key2,
                                      const uint8_t* reference2, const uint8_t* reference1,
                                      int32_t sessionID, bool mayUseFullKeys) const {
  // A compare count of 0 skips this path, and the empty loop below then returns 0.
  if (FSingleInt32Key && FCompareFieldCount != 0) return CompareSingleInt32Keys(key1, key2);
  const int32_t compared = PartsCompared();
  for (int32_t i = 0; i < compared; ++i) {
    const TVZKeyPart& part = FParts[static_cast<size_t>(i)];
    const uint8_t* at1 = key1 + part.OffsetInShortKeyBuffer;
    const uint8_t* at2 = key2 + part.OffsetInShortKeyBuffer;
    const int result = CompareStoredPart(part, at1, at2, part.ShortSize - 1);
    // The prefix order stands whenever it cannot hide a difference; an equal part moves on to the
    // next part.
    if (!OrderMayLieBeyondPrefix(part, at1, at2, result)) {
      if (result != 0) return result;
      continue;
    }
    // Without full keys, an undecided prefix counts as equal and is never broken by reference
    // here.
    if (!mayUseFullKeys) return 0;
    // Here reference1 and reference2 are passed in their own order, although this signature takes
    // reference2 first.
    if (!ReadFullKeys(reference1, reference2, sessionID)) return 0;
    // The full keys are compared from the first part, not from the part that stopped here.
    return CompareFullKeys(FFullKey1.data(), FFullKey2.data());
  }
  return 0;
}

namespace {

// Each part of an ordered key: a byte telling NULL (0) from a value (1), then 8 bytes.
constexpr int32_t kOrderedPartSize = 9;

bool HasOrderedForm(const TVZKeyPart& part) {
  // The same conditions under which ComparePart decodes numbers, so the ordered form and
  // CompareShortKeys agree; truncated parts and partial limits have none.
  if (part.AddedSize != 0 || part.CompareLength >= 0) return false;
  const int32_t size = part.ShortSize - 1;
  switch (part.DataType) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime:
      return size >= kFixedTypeWidth[static_cast<uint8_t>(part.DataType)];
    case bftDateTime:
      return size >= 8;
    default:
      return false;
  }
}

// Big-endian with the sign bit flipped: unsigned byte order is then signed number order.
void PutOrdered64(int64_t value, uint8_t* at) {
  // Biased this way, -1 becomes 0x7FFFFFFFFFFFFFFF, 0 becomes 0x8000000000000000 and 1 becomes
  // 0x8000000000000001, so bytes compare as the numbers do.
  const uint64_t biased = static_cast<uint64_t>(value) ^ (uint64_t{1} << 63);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(biased >> (56 - 8 * i));
}

void PutOrdered32(int32_t value, uint8_t* at) {
  // The same bias on 32 bits: -1 gives 7F FF FF FF and 1 gives 80 00 00 01.
  const uint32_t biased = static_cast<uint32_t>(value) ^ (uint32_t{1} << 31);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(biased >> (24 - 8 * i));
}

}  // namespace

int32_t TVZRecordKeyRef::GetOrderedBytesSize() const {
  // The ordered form covers every part, so it is not offered while the compare count limits the
  // parts.
  if (FParts.empty() || PartsCompared() != static_cast<int32_t>(FParts.size())) return 0;
  for (const TVZKeyPart& part : FParts) {
    if (!HasOrderedForm(part)) return 0;
  }
  // Two qualifying parts give 18 bytes.
  return static_cast<int32_t>(FParts.size()) * kOrderedPartSize;
}

void TVZRecordKeyRef::MakeOrderedBytes(const uint8_t* key, uint8_t* bytes) const {
  for (const TVZKeyPart& part : FParts) {
    const uint8_t* at = key + part.OffsetInShortKeyBuffer;
    // A NULL part stays all zero, so it sorts before any value, whose ordered marker is 1.
    std::memset(bytes, 0, kOrderedPartSize);
    if (at[0] == 0) {
      bytes[0] = 1;
      if (part.DataType == bftDateTime) {
        // The two 32-bit halves keep their own order: the first decides, then the second, as in
        // ComparePart.
        PutOrdered32(static_cast<int32_t>(DecodeFixed32(at + 1)), bytes + 1);
        PutOrdered32(static_cast<int32_t>(DecodeFixed32(at + 5)), bytes + 5);
      } else {
        // Every other qualifying type is widened to 64 bits, so parts of different widths share
        // one 9-byte form.
        PutOrdered64(
            DecodeInteger(part.DataType, TVZBytes(at + 1, static_cast<size_t>(part.ShortSize - 1))),
            bytes + 1);
      }
    }
    // Descending: every byte inverted reverses the order, NULL included (it comes last).
    if (part.Descending) {
      for (int32_t i = 0; i < kOrderedPartSize; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    }
    // `bytes` must hold GetOrderedBytesSize bytes.
    bytes += kOrderedPartSize;
  }
}

// Full parts are never truncated, so no prefix check is needed; the compare count and partial
// limits still apply.
int TVZRecordKeyRef::CompareFullKeys(const uint8_t* key1, const uint8_t* key2) const {
  const int32_t compared = PartsCompared();
  for (int32_t i = 0; i < compared; ++i) {
    const TVZKeyPart& part = FParts[static_cast<size_t>(i)];
    const uint8_t* at1 = key1 + part.OffsetInFullKeyBuffer;
    const uint8_t* at2 = key2 + part.OffsetInFullKeyBuffer;
    const int result = CompareStoredPart(part, at1, at2, part.FullSize - 1);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace vz
