#pragma once

// Exported from libTessel.so, which carries the platform kernel for every
// deliverable of a process.
#define PLAT_API __attribute__((visibility("default")))
