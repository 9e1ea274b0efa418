// How the files' long loops hear the host's stop (Ctrl-C): they count their
// work, look at the clock every few thousand steps, and ask the host
// (ask_interrupt) once kStopAskNs have passed since they last did. A load or
// a save runs without the interpreter lock, so each question costs the host
// a moment with it; the clock keeps them a few milliseconds apart.
#pragma once

#include <cstdint>

namespace quorvel {

inline constexpr uint64_t kStepsPerStopLook = 4096;
inline constexpr int64_t kStopAskNs = 20'000'000;

class StopPoll {
 public:
  // Counts n steps; false once the host has asked for a stop.
  bool step(uint64_t n = 1) {
    if (n < countdown_) {
      countdown_ -= n;
      return !stopped_;
    }
    countdown_ = kStepsPerStopLook;
    return keep_going();
  }
  // Asks the host now if kStopAskNs have passed since the last question (or
  // whatever the time, with `now`: before a step that cannot be undone);
  // false once it has asked for a stop.
  bool keep_going(bool now = false);
  bool stopped() const { return stopped_; }

 private:
  uint64_t countdown_ = kStepsPerStopLook;
  int64_t last_ask_ns_ = 0;
  bool stopped_ = false;
};

}  // namespace quorvel
