// The bounded hand-off between a reader's thread and its worker: one side
// puts items, the other takes them in order, at most `capacity` waiting.
// Spent items go back as spares, so their room is reused; an exception on
// either side is carried to the other, and either side can stop the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// The readers' worker threads, by their thresholds.
// Part feed (part_feed.h): a part declared at least kFeedWorkerFrom bytes
// is inflated on a worker, kFeedAhead pieces ahead of the parser at most:
// enough to ride out an uneven piece, few enough to keep the memory a piece
// stream promises.
// Cell sink (cell_sink.h): a sheet's first kSinkDirectCells cells go into
// the store directly, so small sheets never pay for a thread; after that
// they go to a worker in batches of kSinkBatch, at most kSinkQueued batches
// waiting, which bounds the memory in flight.
inline constexpr uint64_t kFeedWorkerFrom = 1u << 20;
inline constexpr size_t kFeedAhead = 4;
inline constexpr uint64_t kSinkDirectCells = 8192;
inline constexpr size_t kSinkBatch = 4096;
inline constexpr size_t kSinkQueued = 4;

template <class T>
class Handoff {
 public:
  explicit Handoff(size_t capacity) : capacity_(capacity) {}
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  // The putting side: waits until an item fits. False once stopped or
  // failed, when nothing more is taken.
  bool wait_for_room() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return stopped_ || thrown_ || queue_.size() < capacity_; });
    return !stopped_ && !thrown_;
  }
  // Queues an item (after wait_for_room: one side puts).
  void put(T item) {
    {
      std::lock_guard lock(m_);
      queue_.push_back(std::move(item));
    }
    cv_.notify_all();
  }
  // The taking side: the next item, once there is one. Nothing once stopped
  // (whatever is queued), or once closed or failed and every item taken.
  std::optional<T> take() {
    std::optional<T> item;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return stopped_ || closed_ || thrown_ || !queue_.empty(); });
      if (stopped_ || queue_.empty()) return std::nullopt;
      item.emplace(std::move(queue_.front()));
      queue_.pop_front();
    }
    cv_.notify_all();
    return item;
  }

  // A spent item to fill again, if one was given back.
  std::optional<T> spare() {
    std::lock_guard lock(m_);
    if (spares_.empty()) return std::nullopt;
    std::optional<T> item(std::move(spares_.back()));
    spares_.pop_back();
    return item;
  }
  void give_back(T item) {
    std::lock_guard lock(m_);
    spares_.push_back(std::move(item));
  }

  // No more items: take gives what is queued, then nothing.
  void close() { set([&] { closed_ = true; }); }
  // Both sides stop waiting now; what is queued is left.
  void stop() { set([&] { stopped_ = true; }); }
  // Carries what one side threw to the other, which stops waiting for it.
  void fail(std::exception_ptr thrown) { set([&] { thrown_ = std::move(thrown); }); }
  std::exception_ptr failure() const {
    std::lock_guard lock(m_);
    return thrown_;
  }

 private:
  template <class F>
  void set(F&& change) {
    {
      std::lock_guard lock(m_);
      change();
    }
    cv_.notify_all();
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> queue_;
  std::vector<T> spares_;  // spent items, kept for their room
  std::exception_ptr thrown_;
  const size_t capacity_;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace quorvel
