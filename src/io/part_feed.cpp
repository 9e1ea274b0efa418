#include "io/part_feed.h"

#include <cxxabi.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "io/quiet_thread.h"

namespace quorvel {

namespace {

// A piece of the part's text, or the failure that ended the reading.
struct Piece {
  std::string text;
  bool last = false;
  std::optional<std::string> error;
};

}  // namespace

struct PartFeed::Shared {
  // The part spends from this copy, so the worker never touches the caller's
  // budget, which the reader may charge meanwhile.
  ReadBudget local;
  uint64_t start_remaining = 0;
  std::optional<ZipPartStream> part;
  Handoff<Piece> pieces{kFeedAhead};
  std::thread thread;

  void work();
};

void PartFeed::Shared::work() {
  std::string carry;  // a cut character, ahead of the next piece
  for (;;) {
    if (!pieces.wait_for_room()) return;
    // A spent piece is filled again for its room.
    Piece piece = pieces.spare().value_or(Piece());
    piece.last = false;
    try {
      piece.text.assign(carry);
      if (Result<void> r = part->read_into(piece.text); !r) {
        piece.error = std::move(r).error();
      } else {
        size_t keep = piece.text.size() - part->held_back();
        carry.assign(piece.text, keep);
        piece.text.resize(keep);
        piece.last = part->done();
      }
    } catch (abi::__forced_unwind&) {
      throw;  // the thread is being ended: passed on at once, as the runtime requires
    } catch (...) {
      // Carried to the reader's thread: an exception must not end this one.
      pieces.fail(std::current_exception());
      return;
    }
    bool end = piece.last || piece.error;
    pieces.put(std::move(piece));
    if (end) return;
  }
}

PartFeed::PartFeed(std::unique_ptr<Shared> shared, ReadBudget& budget)
    : shared_(std::move(shared)), budget_(&budget) {}

PartFeed::PartFeed(PartFeed&& other) noexcept
    : shared_(std::move(other.shared_)), budget_(other.budget_), done_(other.done_), size_(other.size_) {}

PartFeed::~PartFeed() {
  if (!shared_ || !shared_->thread.joinable()) return;
  shared_->pieces.stop();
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
  std::optional<Piece> piece = s.pieces.take();
  if (!piece || piece->error) {
    settle();
    if (piece) return fail(std::move(*piece->error));
    if (std::exception_ptr thrown = s.pieces.failure()) std::rethrow_exception(thrown);
    return fail("the part's reader stopped");
  }
  buf.append(piece->text);
  size_ += piece->text.size();
  if (piece->last) {
    done_ = true;
    settle();
  }
  s.pieces.give_back(std::move(*piece));
  return {};
}

size_t PartFeed::held_back() const {
  return shared_->thread.joinable() ? 0 : shared_->part->held_back();
}

uint64_t PartFeed::size() const { return shared_->thread.joinable() ? size_ : shared_->part->size(); }

}  // namespace quorvel
