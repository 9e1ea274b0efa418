#include "types/interrupt.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace quorvel {

namespace {

std::atomic<InterruptCheck> g_check{nullptr};

// A run starts by asking at once; the stride then doubles while questions
// come quicker than the interval and shrinks in proportion when they come
// slower, so one slow step after another is never multiplied by a long
// stride.
constexpr uint32_t kFirstStride = 1;

thread_local constinit uint32_t tl_stride = kFirstStride;
thread_local constinit int64_t tl_last_ask_ns = 0;  // 0: not asked since the reset

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void adapt_stride() {
  const int64_t now = now_ns();
  const int64_t elapsed = tl_last_ask_ns == 0 ? 0 : now - tl_last_ask_ns;
  tl_last_ask_ns = now;
  if (elapsed > kInterruptIntervalNs) {
    const uint64_t scaled = uint64_t{tl_stride} * kInterruptIntervalNs / static_cast<uint64_t>(elapsed);
    tl_stride = static_cast<uint32_t>(std::max<uint64_t>(scaled, 1));
  } else {
    tl_stride = std::min(tl_stride * 2, kInterruptStride);
  }
}

}  // namespace

namespace interrupt_detail {
thread_local constinit uint32_t countdown = kFirstStride;
thread_local constinit bool pending = false;

bool poll_slow() {
  const bool stop = ask_interrupt();
  countdown = countdown_after_ask(stop);
  return stop;
}
}  // namespace interrupt_detail

uint32_t interrupt_stride() { return tl_stride; }

bool ask_interrupt() {
  using interrupt_detail::pending;
  if (!pending) {
    adapt_stride();
    InterruptCheck check = g_check.load(std::memory_order_relaxed);
    // Assigned, not or-ed: host code run by the check may have run (and
    // ended) a run of its own, whose stop is not this one's.
    if (check) pending = check();
  }
  return pending;
}

void set_interrupt_check(InterruptCheck check) { g_check.store(check, std::memory_order_relaxed); }

void stop_from_host() {
  interrupt_detail::pending = true;
  interrupt_detail::countdown = 1;
}

void reset_interrupt() {
  interrupt_detail::pending = false;
  interrupt_detail::countdown = kFirstStride;
  tl_stride = kFirstStride;
  tl_last_ask_ns = 0;
}

}  // namespace quorvel
