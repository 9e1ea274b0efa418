// Measures the calling thread's real remaining stack, so recursion over
// user-shaped input can stop with a message before the stack runs out, on
// whatever thread the host calls us.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// Bytes left between the current frame and the thread's stack limit.
size_t stack_remaining();

// True when a recursive step should refuse to go deeper.
bool stack_exhausted();

// The frame address below which stack_exhausted() holds on this thread (0
// when unknown), so a hot loop can compare addresses instead of calling it.
uintptr_t stack_floor();

}  // namespace quorvel
