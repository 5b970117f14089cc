#pragma once

#include <cstddef>

namespace zn {

// Size of the alternate signal stacks given to the program's threads: room
// for the crash-dump writer to run after a thread's own stack overflowed.
constexpr size_t kSignalStackSize = 256 * 1024;

// Gives the calling thread an alternate signal stack, unless it has one of at
// least kSignalStackSize already. Called first thing on every thread the
// program starts; the stack is freed when the thread ends.
void EnsureSignalStack();

}  // namespace zn
