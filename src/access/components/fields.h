// Field objects: the named, typed view of one column of a dataset's current row, with its
// text form (AsString) and value forms (AsInteger, AsFloat, AsDateTime, ...).
//
// A field reads the record buffer its owner (the dataset) calls current: the null bit of
// the column's table field number in the buffer's null bitmap, and the value at the
// column's in-memory offset in its record encoding. BLOB and memo columns are read and
// written through a BLOB stream the owner opens. Text is UTF-8.
//
// Text forms of the user's formats: date-time and time-stamp fields give the short date
// format, then (unless the time is exactly midnight) a blank and the long time format;
// date fields the short date, time fields the long time; memo fields all BLOB bytes as
// text in the system code page, wide memo fields as UTF-16. NULL reads as the empty text
// and as 0 through the value forms.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/abstract_stream.h"
#include "tables/meta/meta_object_def.h"
#include "values/field_types.h"
#include "values/variant.h"

namespace vz {

class TField;

enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// What fields read and write through; the dataset implements it.
class TVZFieldOwner {
 public:
  virtual ~TVZFieldOwner() = default;
  // The current row's record buffer; empty when there is none.
  virtual std::span<const uint8_t> GetReadBuffer() const = 0;
  // The record buffer a field value is written into; raises 10007 "Dataset not in edit or
  // insert mode" when the dataset cannot take values now.
  virtual std::span<uint8_t> GetWriteBuffer(const TField& field) = 0;
  virtual std::unique_ptr<TVZAbstractStream> CreateBlobStream(TField& field,
                                                              TBlobStreamMode mode) = 0;
  // All bytes of a BLOB field's value, read through CreateBlobStream unless the owner has
  // a more direct way.
  virtual std::string ReadBlobBytes(TField& field);
  // Told after a value was written.
  virtual void FieldChanged(TField& field) = 0;
};

class TField {
 public:
  // `fieldDef` is the dataset's visible definition of the column; `fieldNo` counts from 1.
  TField(TVZFieldOwner& owner, const TVZFieldDef& fieldDef, TFieldType dataType, int32_t fieldNo);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& GetFieldName() const { return FFieldName; }
  TFieldType GetDataType() const { return FDataType; }
  int32_t GetFieldNo() const { return FFieldNo; }
  int32_t GetSize() const { return FSize; }
  bool GetRequired() const { return FRequired; }
  void SetRequired(bool required) { FRequired = required; }
  TVZBaseFieldType GetBaseType() const { return FBaseType; }
  bool IsBlob() const { return IsBlobType(FBaseType); }

  // True when the current row has no value in this column (or there is no current row).
  virtual bool IsNull() const;
  virtual std::string GetAsString() const;
  virtual std::u16string GetAsWideString() const;
  int32_t GetAsInteger() const;
  int64_t GetAsLargeInt() const;
  double GetAsFloat() const;
  // Days since 1899-12-30, the time of day as the fraction.
  double GetAsDateTime() const;
  bool GetAsBoolean() const;
  // The stored value (a copy); NULL when the field is.
  virtual TVZVariant GetValue() const;
  // The bytes of the stored value in the current row's record, not copied; empty when the
  // field is NULL.
  std::span<const uint8_t> GetStoredBytes() const;

  // Values are converted to the column's type; the empty text stores NULL. Raises 10007
  // outside editing, 20056 "Buffer size exceeded" for a text longer than the column.
  virtual void SetAsString(const std::string& value);
  void SetAsWideString(const std::u16string& value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsDateTime(double value);
  void SetAsBoolean(bool value);
  virtual void SetValue(const TVZVariant& value);
  virtual void Clear();

 protected:
  TVZFieldOwner& LOwner;
  // The stored value linked to the current row (not copied); NULL without one.
  TVZVariant LinkedValue() const;

 private:
  // True when `record` holds a non-NULL value of the field within its bounds.
  bool HasValueIn(std::span<const uint8_t> record) const;

  std::string FFieldName;
  TFieldType FDataType;
  TVZBaseFieldType FBaseType;
  int32_t FFieldNo;
  int32_t FSize;
  bool FRequired = false;
  int32_t FNullBit;
  int32_t FOffset;
  int32_t FDataSize;
};

// Date, time, date-time and time-stamp fields.
class TDateTimeField : public TField {
 public:
  using TField::TField;
  std::string GetAsString() const override;
};

// Memo, wide memo and binary BLOB fields: values travel through BLOB streams.
class TBlobField : public TField {
 public:
  using TField::TField;
  // All bytes of the BLOB.
  std::string GetBlobBytes() const;
  void SetBlobBytes(const std::string& bytes);
  std::string GetAsString() const override;
  // Memo text decoded once, straight to UTF-16.
  std::u16string GetAsWideString() const override;
  TVZVariant GetValue() const override;
  void SetAsString(const std::string& value) override;
  void SetValue(const TVZVariant& value) override;
  void Clear() override;
};

// The field object for a column of the given host type.
std::unique_ptr<TField> CreateField(TVZFieldOwner& owner, const TVZFieldDef& fieldDef,
                                    int32_t fieldNo);

// The fields of a dataset, found by name ignoring case.
class TFields {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(FFields.size()); }
  TField& GetField(int32_t index) const { return *FFields.at(index); }
  void Add(std::unique_ptr<TField> field) { FFields.push_back(std::move(field)); }
  void Clear() { FFields.clear(); }
  // None when no field has the name.
  TField* FindField(const std::string& fieldName) const;

 private:
  std::vector<std::unique_ptr<TField>> FFields;
};

}  // namespace vz
