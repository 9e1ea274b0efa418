// A part's text handed out in pieces. Large parts are inflated on a worker
// thread a few pieces ahead of their reader, so inflating and parsing
// overlap; the pieces, their checks and their failures are ZipPartStream's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/handoff.h"
#include "io/zip_archive.h"
#include "types/result.h"

namespace quorvel {

class PartFeed {
 public:
  // Fails as ZipPartStream::open does. While the feed lives the archive is
  // its worker's: the caller reads nothing else from it.
  static Result<PartFeed> open(zip* za, std::string_view name, ReadBudget& budget);
  PartFeed(PartFeed&&) noexcept;
  PartFeed& operator=(PartFeed&&) = delete;
  ~PartFeed();  // stops the worker and waits for it

  // As ZipPartStream::read_into: appends the next piece to buf, whose last
  // held_back() bytes are then the start of a character still cut off.
  Result<void> read_into(std::string& buf);
  bool done() const { return done_; }
  size_t held_back() const;
  // Bytes of the entry handed out so far.
  uint64_t size() const;

  struct Shared;

 private:
  PartFeed(std::unique_ptr<Shared> shared, ReadBudget& budget);
  // Charges the caller's budget with what the part's own copy of it spent.
  void settle();

  std::unique_ptr<Shared> shared_;
  ReadBudget* budget_;
  bool done_ = false;
  uint64_t size_ = 0;  // bytes handed out by the worker
};

}  // namespace quorvel
