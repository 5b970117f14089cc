#pragma once

// Exported from libTessel.so, which carries the platform kernel for every
// deliverable of a process: marks the kernel functions the other deliverables
// call. The rest of the kernel stays inside the library (tests reach it
// through tessel_internal).
#define PLAT_API __attribute__((visibility("default")))
