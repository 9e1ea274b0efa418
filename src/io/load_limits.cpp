// The limits every load shares: the memory its cells may take and the
// host's stop.
#include <chrono>

#include "io/readers.h"

namespace quorvel {

namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool LoadLimits::keep_going() {
  if (halted()) return false;
  const int64_t now = now_ns();
  if (now - last_ask_ns_ < kStopAskNs) return true;
  last_ask_ns_ = now;
  if (!ask_interrupt()) return true;
  halt = std::string(kInterrupted);
  return false;
}

bool LoadLimits::over_memory() {
  if (!halted()) {
    halt = std::to_string(cells) + " cells read need more memory than a load may take: " +
           std::to_string(memory >> 20) + " MiB (half this machine's memory, or the room its address-space limit " +
           "leaves; " + std::to_string(kLoadBytesPerCell) + " bytes a cell) (os error 12)";
  }
  return false;
}

std::string part_failure(std::string_view part, std::string message) {
  std::string prefix = std::string(part) + ": ";
  if (message.starts_with(prefix)) return message;
  return prefix + message;
}

}  // namespace quorvel
