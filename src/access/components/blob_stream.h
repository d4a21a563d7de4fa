// TVZBLOBStream: the stream through which a BLOB or memo field of a dataset's current row is
// read or written. It asks the cursor for the engine's stream of that field and forwards
// to it; closing it hands a written value back into the row (the cursor writes it into the
// record buffer) and tells the dataset that the field changed.
#pragma once

#include <memory>

#include "access/components/fields.h"
#include "tables/blobs/blob_stream.h"

namespace vz {

class TVZCursor;
class TVZDataSet;

class TVZBLOBStream : public TVZAbstractStream {
 public:
  // Write modes require the dataset to be editing or inserting (10111); "write" empties
  // the value at once. Without an engine stream every operation reports 0.
  TVZBLOBStream(TVZDataSet& dataSet, TVZCursor& cursor, uint8_t* recordBuffer, TField& field,
                TBlobStreamMode mode);
  ~TVZBLOBStream() override;

  int64_t Read(std::span<uint8_t> buffer) override;
  int64_t Write(std::span<const uint8_t> data) override;
  int64_t Seek(int64_t offset, TVZSeekOrigin origin) override;
  int64_t GetSize() const override;
  void SetSize(int64_t size) override;
  int64_t GetPosition() const override;

 private:
  TVZDataSet& FDataSet;
  TVZCursor& LCursor;
  uint8_t* LRecordBuffer;
  TField& FField;
  TVZAbstractStream* FBLOBStream = nullptr;  // the cursor's
  bool FModified = false;
};

}  // namespace vz
