#include "common/ZnSignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zn {

namespace {

// The stack of this thread, with one inaccessible page below it so that an
// overflow of the handler itself faults instead of writing past it.
struct ThreadSignalStack {
    void* mapping = nullptr;
    size_t mappingSize = 0;

    ~ThreadSignalStack() {
        if (!mapping) return;
        stack_t current{};
        const char* stack = static_cast<char*>(mapping) + (mappingSize - kSignalStackSize);
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            // Still in use (a handler running): leave it mapped.
            if (::sigaltstack(&off, nullptr) != 0) return;
        }
        ::munmap(mapping, mappingSize);
    }
};

thread_local ThreadSignalStack t_stack;

}  // namespace

void EnsureSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kSignalStackSize) {
        return;
    }
    if (t_stack.mapping) return;  // ours, replaced by someone on purpose
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
    const size_t size = kSignalStackSize + guard;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    ::mprotect(mapping, guard, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + guard;
    stack.ss_size = kSignalStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, size);
        return;
    }
    t_stack.mapping = mapping;
    t_stack.mappingSize = size;
}

}  // namespace zn
