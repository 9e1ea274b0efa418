// A request from the host to stop a long run (Ctrl-C in Python). The
// libraries stay free of the host: the host installs a check, and the
// statement loop and the formula engine's long loops poll it every few
// thousand steps.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel {

// Reports whether the run should stop; called with whatever the host needs
// (the Python layer holds the GIL throughout a run).
using InterruptCheck = bool (*)();

// Installs the host's check (nullptr: never interrupted).
void set_interrupt_check(InterruptCheck check);

inline constexpr std::string_view kInterrupted = "Interrupted";
inline constexpr uint32_t kInterruptStride = 4096;

namespace interrupt_detail {
extern thread_local constinit uint32_t countdown;
extern thread_local constinit bool pending;
bool poll_slow();
}  // namespace interrupt_detail

// Cheap enough for every step: asks the host once in kInterruptStride calls.
// Once the host has reported, stays true until reset_interrupt().
inline bool poll_interrupt() {
  if (--interrupt_detail::countdown != 0) return interrupt_detail::pending;
  return interrupt_detail::poll_slow();
}

// Asks the host now unless a stop was already reported; for loops that keep
// their own countdown in a plain member (a thread_local read costs a call
// inside a shared library).
bool ask_interrupt();

// Whether a stop was reported, without asking the host.
inline bool interrupt_pending() { return interrupt_detail::pending; }

// Forgets a reported stop; each run starts clean.
void reset_interrupt();

}  // namespace quorvel
