/*
 * Once ask_interrupt has reported a stop, later calls return false without another question; until
 * then the steady clock, or `now`, decides whether to ask.
 */
#include "io/stop_poll.h"

#include <chrono>

#include "types/interrupt.h"

namespace quorvel {

bool StopPoll::keep_going(bool now) {
  if (stopped_) return false;
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  if (!now && ns - last_ask_ns_ < kStopAskNs) return true;
  last_ask_ns_ = ns;
  stopped_ = ask_interrupt();
  return !stopped_;
}

}  // namespace quorvel
