#include "storage/compression/ppmd_model.h"

#include <gtest/gtest.h>

#include <cstring>

#include "storage/compression/ppm_test_data.h"

namespace vz {
namespace {

struct TCodedStream {
  std::vector<uint8_t> Bytes;
  uint64_t Restarts;
};

// Codes data plus the end mark in a heap whose stale content is junk.
TCodedStream Encode(const std::vector<uint8_t>& data, int order, uint32_t memory, uint8_t junk) {
  TVZPpmdSubAllocator allocator;
  allocator.Allocate(memory);
  std::memset(allocator.Base(), junk, memory);
  TVZPpmdModel model(allocator);
  model.Start(order);
  TCodedStream stream;
  TVZPpmdRangeEncoder coder(stream.Bytes);
  for (const uint8_t byte : data) model.EncodeSymbol(coder, byte);
  model.EncodeSymbol(coder, TVZPpmdModel::kEndSymbol);
  coder.Flush();
  stream.Restarts = model.GetRestartCount();
  return stream;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& bytes, int order, uint32_t memory,
                            uint8_t junk, uint64_t& restarts) {
  TVZPpmdSubAllocator allocator;
  allocator.Allocate(memory);
  std::memset(allocator.Base(), junk, memory);
  TVZPpmdModel model(allocator);
  model.Start(order);
  TVZPpmdRangeDecoder coder;
  EXPECT_TRUE(coder.Init(bytes));
  std::vector<uint8_t> decoded;
  for (int symbol = model.DecodeSymbol(coder); symbol >= 0; symbol = model.DecodeSymbol(coder)) {
    decoded.push_back(static_cast<uint8_t>(symbol));
  }
  EXPECT_TRUE(coder.AtExactEnd());
  restarts = model.GetRestartCount();
  return decoded;
}

// A small heap fills many times over: both sides must restart their models at the same
// symbol, whatever stale bytes their heaps held before.
TEST(TVZPpmdModel, RestartsInStepWhenTheHeapIsFull) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
    int Order;
  };
  const TCase cases[] = {
      {"text", ppm_test::ReminderText(512 << 10, 11), 16},
      {"random", ppm_test::RandomBytes(100000, 12), 4},
      {"records", ppm_test::BinaryRecords(15000), 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCodedStream stream = Encode(c.Data, c.Order, 1 << 20, 0x00);
    uint64_t decoderRestarts = 0;
    EXPECT_EQ(Decode(stream.Bytes, c.Order, 1 << 20, 0xA5, decoderRestarts), c.Data);
    EXPECT_GT(stream.Restarts, 1u);
    EXPECT_EQ(decoderRestarts, stream.Restarts);
  }
}

// Restarts are for a full heap only: a model with room to spare keeps everything it learnt.
TEST(TVZPpmdModel, NeverRestartsWhileTheHeapHasRoom) {
  const std::vector<uint8_t> text = ppm_test::ReminderText(1 << 20, 13);
  for (int order : {2, 6, 16}) {
    EXPECT_EQ(Encode(text, order, 32 << 20, 0x5A).Restarts, 0u) << "order " << order;
  }
}

}  // namespace
}  // namespace vz
