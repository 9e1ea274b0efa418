/*
 * Finds the calling thread's stack limits once, caches them per thread, and compares the current
 * frame address with them. This relies on a stack that grows downwards. When the limits cannot be
 * read, low stays 0 and the stack counts as unlimited.
 */
#include "types/stack_guard.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace quorvel {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kFrameScale = 4;  // instrumented frames are much larger
#else
constexpr size_t kFrameScale = 1;
#endif

struct StackBounds {
  uintptr_t low = 0;
  size_t reserve = 0;
};

StackBounds measure() {
  StackBounds b;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
      size_t guard = 0;
      pthread_attr_getguardsize(&attr, &guard);
      // Raised by the guard size, so those bytes do not count as room.
      b.low = reinterpret_cast<uintptr_t>(addr) + guard;
      // Keep an eighth of the stack (at least 64 KiB, at most 256 KiB) for
      // the frames that run after the last check.
      b.reserve = std::clamp<size_t>(size / 8, 64 * 1024, 256 * 1024) * kFrameScale;
      // A small stack or a scaled reserve could leave no usable room: 96 KiB would reserve 64 KiB,
      // and is held to 48.
      if (b.reserve > size / 2) b.reserve = size / 2;
    }
    pthread_attr_destroy(&attr);
  }
  return b;
}

const StackBounds& bounds() {
  thread_local StackBounds b = measure();
  return b;
}

size_t remaining_above(const StackBounds& b, uintptr_t here) {
  // SIZE_MAX against a reserve of 0 keeps stack_exhausted() false when nothing was measured.
  if (b.low == 0) return SIZE_MAX;
  return here > b.low ? here - b.low : 0;
}

}  // namespace

size_t stack_remaining() {
  return remaining_above(bounds(), reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

bool stack_exhausted() {
  const StackBounds& b = bounds();
  return remaining_above(b, reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) < b.reserve;
}

uintptr_t stack_floor() {
  const StackBounds& b = bounds();
  return b.low == 0 ? 0 : b.low + b.reserve;
}

}  // namespace quorvel
