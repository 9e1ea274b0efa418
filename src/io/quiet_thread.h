// Worker threads of the readers. They start with every signal blocked, so
// signals (Ctrl-C) still reach the caller's thread as they would without
// them; where no thread can be had, the result is not joinable and the
// caller does the work itself.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

namespace quorvel {

template <class F>
std::thread start_quiet_thread(F&& f) {
  sigset_t all, old;
  sigfillset(&all);
  bool masked = pthread_sigmask(SIG_SETMASK, &all, &old) == 0;
  std::thread t;
  try {
    t = std::thread(std::forward<F>(f));
  } catch (const std::system_error&) {
    // Left not joinable: the caller works alone.
  }
  if (masked) pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

}  // namespace quorvel
