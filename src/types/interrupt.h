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
// The most steps between two questions to the host. Steps differ in cost, so
// the stride used adapts to keep the questions about kInterruptIntervalNs
// apart: a stop lands within a bounded time, whatever the steps do.
inline constexpr uint32_t kInterruptStride = 65536;
inline constexpr int64_t kInterruptIntervalNs = 2'000'000;

namespace interrupt_detail {
extern thread_local constinit uint32_t countdown;
extern thread_local constinit bool pending;
bool poll_slow();
}  // namespace interrupt_detail

// Cheap enough for every step: asks the host once in interrupt_stride()
// calls. Once the host has reported, stays true until reset_interrupt().
inline bool poll_interrupt() {
  if (--interrupt_detail::countdown != 0) return interrupt_detail::pending;
  return interrupt_detail::poll_slow();
}

// A countdown of steps to the next question after n steps done in one go;
// never below 1, so the next step still counts down to a question.
inline uint32_t countdown_charged(uint32_t left, uint64_t n) {
  return n < left ? left - static_cast<uint32_t>(n) : 1;
}

// Counts n steps of work done in one go (cells walked or copied), so a step
// that does much work brings the next question to the host forward.
inline void charge_interrupt(uint64_t n) {
  interrupt_detail::countdown = countdown_charged(interrupt_detail::countdown, n);
}

// Steps until the next question, as the last questions' timing set it.
uint32_t interrupt_stride();

// The countdown after a question: once stopped, every step asks again (and
// hears the stop at once).
inline uint32_t countdown_after_ask(bool stop) { return stop ? 1 : interrupt_stride(); }

// Asks the host now unless a stop was already reported; for loops that keep
// their own countdown in a plain member (cheaper still than a thread_local).
bool ask_interrupt();

// Whether a stop was reported, without asking the host.
inline bool interrupt_pending() { return interrupt_detail::pending; }

// Records a stop that the host raised outside its check (a failure of code
// the run called into): the run ends as after a reported stop, and no On
// Error of the macro catches it.
void stop_from_host();

// Forgets a reported stop; each run starts clean.
void reset_interrupt();

}  // namespace quorvel
