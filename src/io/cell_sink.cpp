#include "io/cell_sink.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "io/quiet_thread.h"
#include "io/readers.h"

namespace quorvel {

namespace {

// Small sheets never pay for a thread.
constexpr uint64_t kDirectCells = 8192;
constexpr size_t kBatch = 4096;
// Batches waiting for the worker at most: bounds the memory in flight.
constexpr size_t kQueued = 4;

}  // namespace

struct CellSink::Shared {
  CellMap* cells = nullptr;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::vector<Entry>> queue;
  std::vector<std::vector<Entry>> spare;  // emptied batches, kept for their room
  std::exception_ptr thrown;
  bool closing = false;  // no more batches: store what is queued, then end
  bool stop = false;     // end now
  std::thread thread;

  void work() {
    for (;;) {
      std::vector<Entry> batch;
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return stop || closing || !queue.empty(); });
        if (stop || queue.empty()) return;
        batch = std::move(queue.front());
        queue.pop_front();
      }
      cv.notify_all();
      try {
        for (Entry& e : batch) store_cell(*cells, e.row, e.col, std::move(e.value));
      } catch (...) {
        // Carried to the reader's thread: an exception must not end this one.
        std::lock_guard lock(m);
        thrown = std::current_exception();
        cv.notify_all();
        return;
      }
      batch.clear();
      std::lock_guard lock(m);
      spare.push_back(std::move(batch));
    }
  }
};

CellSink::CellSink(CellMap& cells) : cells_(&cells) {}

CellSink::~CellSink() {
  if (!shared_ || !shared_->thread.joinable()) return;
  {
    std::lock_guard lock(shared_->m);
    shared_->stop = true;
  }
  shared_->cv.notify_all();
  shared_->thread.join();
}

void CellSink::start_worker() {
  auto shared = std::make_unique<Shared>();
  shared->cells = cells_;
  shared->thread = start_quiet_thread([s = shared.get()] { s->work(); });
  if (shared->thread.joinable()) {  // else cells keep going in directly
    shared_ = std::move(shared);
    batch_.reserve(kBatch);
  }
}

void CellSink::put(uint32_t row, uint32_t col, Variant value) {
  if (!shared_) {
    // Once finished, a sink stores directly and starts no worker again.
    store_cell(*cells_, row, col, std::move(value));
    if (++direct_ == kDirectCells) start_worker();
    return;
  }
  batch_.push_back(Entry{row, col, std::move(value)});
  if (batch_.size() == kBatch) hand_over();
}

void CellSink::hand_over() {
  Shared& s = *shared_;
  std::unique_lock lock(s.m);
  s.cv.wait(lock, [&] { return s.queue.size() < kQueued || s.thrown; });
  if (s.thrown) std::rethrow_exception(s.thrown);
  s.queue.push_back(std::move(batch_));
  if (!s.spare.empty()) {
    batch_ = std::move(s.spare.back());
    s.spare.pop_back();
  } else {
    batch_ = {};
    batch_.reserve(kBatch);
  }
  lock.unlock();
  s.cv.notify_all();
}

void CellSink::finish() {
  if (!shared_ || !shared_->thread.joinable()) return;
  if (!batch_.empty()) hand_over();
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.m);
    s.closing = true;
  }
  s.cv.notify_all();
  s.thread.join();
  std::exception_ptr thrown = s.thrown;
  shared_.reset();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace quorvel
