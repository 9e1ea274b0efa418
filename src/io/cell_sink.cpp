#include "io/cell_sink.h"

#include <cxxabi.h>

#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "io/handoff.h"
#include "io/quiet_thread.h"
#include "io/readers.h"

namespace quorvel {

struct CellSink::Shared {
  CellMap* cells = nullptr;
  Handoff<std::vector<Entry>> batches{kSinkQueued};
  std::thread thread;

  void work() {
    while (std::optional<std::vector<Entry>> batch = batches.take()) {
      try {
        for (Entry& e : *batch) store_cell(*cells, e.row, e.col, std::move(e.value));
      } catch (abi::__forced_unwind&) {
        throw;  // the thread is being ended: passed on at once, as the runtime requires
      } catch (...) {
        // Carried to the reader's thread: an exception must not end this one.
        batches.fail(std::current_exception());
        return;
      }
      batch->clear();
      batches.give_back(std::move(*batch));
    }
  }
};

CellSink::CellSink(CellMap& cells) : cells_(&cells) {}

CellSink::~CellSink() {
  if (!shared_ || !shared_->thread.joinable()) return;
  shared_->batches.stop();
  shared_->thread.join();
}

void CellSink::start_worker() {
  auto shared = std::make_unique<Shared>();
  shared->cells = cells_;
  shared->thread = start_quiet_thread([s = shared.get()] { s->work(); });
  if (shared->thread.joinable()) {  // else cells keep going in directly
    shared_ = std::move(shared);
    batch_.reserve(kSinkBatch);
  }
}

void CellSink::put(uint32_t row, uint32_t col, Variant value) {
  if (!shared_) {
    // Once finished, a sink stores directly and starts no worker again.
    store_cell(*cells_, row, col, std::move(value));
    if (++direct_ == kSinkDirectCells) start_worker();
    return;
  }
  batch_.push_back(Entry{row, col, std::move(value)});
  if (batch_.size() == kSinkBatch) hand_over();
}

void CellSink::hand_over() {
  Handoff<std::vector<Entry>>& batches = shared_->batches;
  // Only the worker's failure stops the wait while the reader goes on.
  if (!batches.wait_for_room()) std::rethrow_exception(batches.failure());
  batches.put(std::move(batch_));
  batch_ = batches.spare().value_or(std::vector<Entry>());
  batch_.reserve(kSinkBatch);
}

void CellSink::finish() {
  if (!shared_ || !shared_->thread.joinable()) return;
  if (!batch_.empty()) hand_over();
  Shared& s = *shared_;
  s.batches.close();
  s.thread.join();
  std::exception_ptr thrown = s.batches.failure();
  shared_.reset();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace quorvel
