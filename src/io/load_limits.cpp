// The limits every load shares: the memory its cells may take and the
// host's stop.
#include "io/readers.h"
#include "types/interrupt.h"

namespace quorvel {

bool LoadLimits::stopped() {
  if (!halted()) halt = std::string(kInterrupted);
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
