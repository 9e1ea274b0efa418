// Cells bound for one sheet's store. Once a sheet has given a few thousand
// cells, they go into the store on a worker thread, in batches, while the
// reader goes on parsing: the insertions and the memory the store takes on
// then cost the reader's thread nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "types/cell_map.h"
#include "types/variant.h"

namespace quorvel {

class CellSink {
 public:
  // The store is the sink's until finish() returns or the sink is gone.
  explicit CellSink(CellMap& cells);
  CellSink(const CellSink&) = delete;
  CellSink& operator=(const CellSink&) = delete;
  // Stops the worker, leaving out what it had not stored yet.
  ~CellSink();

  // Stores a value as store_cell does, in the order given.
  void put(uint32_t row, uint32_t col, Variant value);
  // Every value put is in the store afterwards. Rethrows what the worker threw
  // (running out of memory).
  void finish();

  struct Entry {
    uint32_t row;
    uint32_t col;
    Variant value;
  };
  struct Shared;

 private:
  void start_worker();
  void hand_over();

  CellMap* cells_;
  std::unique_ptr<Shared> shared_;
  std::vector<Entry> batch_;
  uint64_t direct_ = 0;  // cells stored on the caller's thread so far
};

}  // namespace quorvel
