#pragma once

// What xcb hands back to be freed by its caller (replies, errors, events),
// owned: freed with std::free when the owner goes. Header only.

#include <cstdlib>
#include <memory>

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;
