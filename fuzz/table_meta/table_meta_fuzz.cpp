// A table's metadata stream and most updated block come from the file: any bytes must
// give a definition or an engine error. A definition that loads must save and load again
// to the same bytes, and its geometry must let records be converted, given defaults and
// auto-increment values without leaving their buffers.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "sql/expr/sql_default_values.h"
#include "storage/exception.h"
#include "tables/meta/table_definition.h"

namespace {

// Records larger than this are not exercised (a page holds at most 64 KiB anyway).
constexpr int32_t kMaxRecordSize = 1 << 16;

void ExerciseRecords(vz::TVZTableDefinition& definition) {
  vz::TVZBaseFieldManager& fields = definition.GetFieldManager();
  if (fields.GetMemoryRecordBufferSize() > kMaxRecordSize) return;
  std::vector<uint8_t> memory(fields.GetMemoryRecordBufferSize(), 0xFF);
  std::vector<uint8_t> disk(fields.GetDiskRecordBufferSize());
  fields.MemRecordBufferToDiskRecordBuffer(memory, disk);
  fields.DiskRecordBufferToMemRecordBuffer(disk, memory);
  try {
    fields.ApplyDefaultValuesToRecordBuffer(nullptr, memory);
  } catch (const std::runtime_error&) {
  }
  try {
    fields.ApplyAutoincsToRecordBuffer(nullptr, memory);
  } catch (const vz::EVZException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first two bytes split the input: metadata stream, then the most updated block.
  if (size < 2) return 0;
  vz::UseSqlDefaultValues();  // defaults that are expressions are evaluated, as in the engine
  const size_t split = std::min<size_t>(size - 2, data[0] | (data[1] << 8));
  const std::span<const uint8_t> metadata(data + 2, split);
  const std::span<const uint8_t> mostUpdated(data + 2 + split, size - 2 - split);
  vz::TVZTableDefinition definition;
  try {
    definition.LoadMetadata(metadata);
  } catch (const vz::EVZException&) {
    return 0;
  }
  const std::vector<uint8_t> saved = definition.SaveMetadata();
  vz::TVZTableDefinition reloaded;
  reloaded.LoadMetadata(saved);
  if (reloaded.SaveMetadata() != saved) throw std::logic_error("metadata does not round-trip");
  try {
    definition.LoadMostUpdated(mostUpdated);
  } catch (const vz::EVZException&) {
  }
  ExerciseRecords(definition);
  return 0;
}
