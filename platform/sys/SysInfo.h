#pragma once

// Process facts and clocks: the executable's location, monotonic tick counts,
// process and thread identifiers. Every function may be called from any thread.

#include <cstdint>
#include <string>

#include "platform/PlatformApi.h"

namespace plat {

// Full path of the running executable (/proc/self/exe, symlinks resolved);
// empty when it cannot be read. Worked out once and kept.
PLAT_API const std::string& ExePath();

// Folder of the executable without a trailing '/' ("/" for the root folder;
// empty when the path is unknown).
PLAT_API std::string ExeDir();

// Folder of the executable ending in '/' (empty when the path is unknown), so
// callers can append file names directly.
PLAT_API std::string ExeDirSlash();

// File name of the executable (the part after the last '/').
PLAT_API std::string ExeFileName();

// Milliseconds of CLOCK_MONOTONIC, wrapping at 2^32 (about 49.7 days) like a
// 32-bit tick count; compare two ticks by unsigned difference.
PLAT_API uint32_t TickCount();

// Milliseconds of CLOCK_MONOTONIC without wrapping.
PLAT_API uint64_t TickCount64();

// Identifier of this process (getpid).
PLAT_API uint32_t ProcessId();

// Kernel identifier of the calling thread (gettid); unique across the system
// while the thread runs. The message queues of msgwin are keyed by it.
uint32_t ThreadId();

// True when the peer of the connected local socket fd runs as this process's
// user (the kernel's peer credentials); false when they cannot be read.
PLAT_API bool SocketPeerIsSameUser(int fd);

}  // namespace plat
