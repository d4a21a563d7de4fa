// Short ways to build engine values in tests, and to check engine errors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/exception.h"
#include "support/engine_error.h"
#include "values/variant.h"

namespace vz::test {

// Each builder default-constructs a TVZVariant, fills it through one typed setter and returns it
// by value.
inline TVZVariant Int8(int8_t v) {
  TVZVariant r;
  r.SetAsShortint(v);
  return r;
}
inline TVZVariant Int16(int16_t v) {
  TVZVariant r;
  r.SetAsSmallint(v);
  return r;
}
inline TVZVariant Int32(int32_t v) {
  TVZVariant r;
  r.SetAsInteger(v);
  return r;
}
inline TVZVariant Int64(int64_t v) {
  TVZVariant r;
  r.SetAsInt64(v);
  return r;
}
inline TVZVariant UInt8(uint8_t v) {
  TVZVariant r;
  r.SetAsByte(v);
  return r;
}
inline TVZVariant UInt16(uint16_t v) {
  TVZVariant r;
  r.SetAsWord(v);
  return r;
}
inline TVZVariant UInt32(uint32_t v) {
  TVZVariant r;
  r.SetAsCardinal(v);
  return r;
}
inline TVZVariant Single(float v) {
  TVZVariant r;
  r.SetAsSingle(v);
  return r;
}
inline TVZVariant Double(double v) {
  TVZVariant r;
  r.SetAsDouble(v);
  return r;
}
// Extended and Currency values are given as double, so test values are limited to what a double
// holds.
inline TVZVariant Extended(double v) {
  TVZVariant r;
  r.SetAsExtended(v);
  return r;
}
inline TVZVariant Currency(double v) {
  TVZVariant r;
  r.SetAsCurrency(v);
  return r;
}
inline TVZVariant Logical(bool v) {
  TVZVariant r;
  r.SetAsBoolean(v);
  return r;
}
// Takes a day number such as the one Day() returns.
inline TVZVariant Date(int32_t day) {
  TVZVariant r;
  r.SetAsVZDate(day);
  return r;
}
// Takes milliseconds. The tests also pass negative values.
inline TVZVariant Time(int32_t ms) {
  TVZVariant r;
  r.SetAsVZTime(ms);
  return r;
}
// Stores the day and the milliseconds as one pair. Out-of-day milliseconds are passed through
// unchanged.
inline TVZVariant DateTime(int32_t day, int32_t ms) {
  TVZVariant r;
  r.SetAsVZDateTime({day, ms});
  return r;
}
inline TVZVariant Ansi(std::string_view text) {
  TVZVariant r;
  r.SetAsAnsiString(text);
  return r;
}
inline TVZVariant Wide(std::u16string_view text) {
  TVZVariant r;
  r.SetAsWideString(text);
  return r;
}
// Has a type but no value, which is what the null comparisons rely on.
inline TVZVariant Null(TVZBaseFieldType type) { return TVZVariant(type); }

// A value of `type` holding exactly `bytes` (CLOBs, BLOBs, fixed CHAR fields, odd sizes).
inline TVZVariant Raw(TVZBaseFieldType type, const std::string& bytes) {
  // Stores the bytes as given, so sizes that do not fit the type can be built for the error tests.
  TVZVariant r;
  r.SetData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
            type, true);
  return r;
}

// Copies exactly GetDataSize() bytes, so embedded zeros are kept.
inline std::string BytesOf(const TVZVariant& value) {
  return std::string(reinterpret_cast<const char*>(value.GetData()),
                     static_cast<size_t>(value.GetDataSize()));
}

// Day number of a calendar date.
inline int32_t Day(int64_t year, int month, int day) {
  // The day number is narrowed to int32_t, so only dates whose number fits are usable.
  return static_cast<int32_t>(DayNumberFromCivil({year, month, day}));
}

}  // namespace vz::test
