#pragma once

#include <functional>

namespace nbase {

// A unit of work posted to a thread's message loop.
using StdClosure = std::function<void()>;

}  // namespace nbase
