#include "types/interrupt.h"

#include <atomic>

namespace quorvel {

namespace {
std::atomic<InterruptCheck> g_check{nullptr};
}  // namespace

namespace interrupt_detail {
thread_local constinit uint32_t countdown = kInterruptStride;
thread_local constinit bool pending = false;

bool poll_slow() {
  countdown = kInterruptStride;
  return ask_interrupt();
}
}  // namespace interrupt_detail

bool ask_interrupt() {
  using interrupt_detail::pending;
  if (!pending) {
    InterruptCheck check = g_check.load(std::memory_order_relaxed);
    // Assigned, not or-ed: host code run by the check may have run (and
    // ended) a run of its own, whose stop is not this one's.
    if (check) pending = check();
  }
  return pending;
}

void set_interrupt_check(InterruptCheck check) { g_check.store(check, std::memory_order_relaxed); }

void reset_interrupt() {
  interrupt_detail::pending = false;
  interrupt_detail::countdown = kInterruptStride;
}

}  // namespace quorvel
