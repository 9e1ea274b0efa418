#include "io/part_feed.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "io/quiet_thread.h"

namespace quorvel {

namespace {

// Pieces inflated ahead of the reader: enough to ride out an uneven piece,
// few enough to keep the memory a piece stream promises.
constexpr size_t kAhead = 4;

struct Piece {
  std::string text;
  bool last = false;
};

}  // namespace

struct PartFeed::Shared {
  // The part spends from this copy, so the worker never touches the caller's
  // budget, which the reader may charge meanwhile.
  ReadBudget local;
  uint64_t start_remaining = 0;
  std::optional<ZipPartStream> part;

  std::mutex m;
  std::condition_variable cv;
  std::deque<Piece> ready;
  std::vector<std::string> spare;  // spent pieces, reused for their room
  std::optional<std::string> error;
  std::exception_ptr thrown;
  uint64_t size = 0;
  bool stop = false;
  std::thread thread;

  void work();
};

void PartFeed::Shared::work() {
  std::string carry;  // a cut character, ahead of the next piece
  for (;;) {
    std::string text;
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return stop || ready.size() < kAhead; });
      if (stop) return;
      if (!spare.empty()) {
        text = std::move(spare.back());
        spare.pop_back();
      }
    }
    Piece piece;
    std::optional<std::string> failure;
    std::exception_ptr caught;
    try {
      text.assign(carry);
      if (Result<void> r = part->read_into(text); !r) {
        failure = std::move(r).error();
      } else {
        size_t keep = text.size() - part->held_back();
        carry.assign(text, keep);
        text.resize(keep);
        piece.text = std::move(text);
        piece.last = part->done();
      }
    } catch (...) {
      // Carried to the reader's thread: an exception must not end this one.
      caught = std::current_exception();
    }
    {
      std::lock_guard lock(m);
      size = part->size();
      if (caught) thrown = caught;
      else if (failure) error = std::move(failure);
      else ready.push_back(std::move(piece));
    }
    cv.notify_all();
    if (caught || failure || piece.last) return;
  }
}

PartFeed::PartFeed(std::unique_ptr<Shared> shared, ReadBudget& budget)
    : shared_(std::move(shared)), budget_(&budget) {}

PartFeed::PartFeed(PartFeed&& other) noexcept
    : shared_(std::move(other.shared_)), budget_(other.budget_), done_(other.done_) {}

PartFeed::~PartFeed() {
  if (!shared_ || !shared_->thread.joinable()) return;
  {
    std::lock_guard lock(shared_->m);
    shared_->stop = true;
  }
  shared_->cv.notify_all();
  shared_->thread.join();
}

Result<PartFeed> PartFeed::open(zip* za, std::string_view name, ReadBudget& budget) {
  auto shared = std::make_unique<Shared>();
  shared->local = budget;
  shared->start_remaining = budget.remaining;
  QV_TRY(ZipPartStream part, ZipPartStream::open(za, name, shared->local));
  shared->part.emplace(std::move(part));
  // Without a worker (a small part, or no thread to be had) the part is read
  // on the caller's thread.
  if (shared->part->size_hint() >= kFeedWorkerFrom)
    shared->thread = start_quiet_thread([s = shared.get()] { s->work(); });
  return PartFeed(std::move(shared), budget);
}

void PartFeed::settle() {
  const ReadBudget& local = shared_->local;
  uint64_t spent = shared_->start_remaining - local.remaining;
  budget_->remaining -= std::min(spent, budget_->remaining);
  if (local.exhausted) budget_->exhausted = true;
}

Result<void> PartFeed::read_into(std::string& buf) {
  if (done_) return {};
  Shared& s = *shared_;
  if (!s.thread.joinable()) {
    Result<void> r = s.part->read_into(buf);
    if (!r || s.part->done()) {
      done_ = s.part->done();
      settle();
    }
    return r;
  }
  std::unique_lock lock(s.m);
  s.cv.wait(lock, [&] { return !s.ready.empty() || s.error || s.thrown; });
  if (s.ready.empty()) {
    settle();
    if (s.thrown) std::rethrow_exception(s.thrown);
    return fail(*s.error);
  }
  Piece piece = std::move(s.ready.front());
  s.ready.pop_front();
  lock.unlock();
  s.cv.notify_all();
  buf.append(piece.text);
  if (piece.last) {
    done_ = true;
    settle();
  }
  lock.lock();
  s.spare.push_back(std::move(piece.text));
  return {};
}

size_t PartFeed::held_back() const {
  return shared_->thread.joinable() ? 0 : shared_->part->held_back();
}

uint64_t PartFeed::size() const {
  Shared& s = *shared_;
  if (!s.thread.joinable()) return s.part->size();
  std::lock_guard lock(s.m);
  return s.size;
}

}  // namespace quorvel
