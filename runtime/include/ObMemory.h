#pragma once

#include "TesselApi.h"

#include <cstddef>

// Pooled allocators of libTessel.so for code that allocates and frees many
// blocks of similar size. Any thread may call any of them; a block may be freed
// on another thread than the one that allocated it.
//
// pool_malloc / pool_free: blocks from the C run-time heap in size classes of
// 256 bytes, with a per-thread cache of freed blocks per class.
// ob_malloc / ob_free: the product-line pool, the same scheme with pools of its
// own and the tag in front of each block (the trace log and the packets
// allocate from it).
// overlap_malloc / overlap_free: fixed 2400-byte blocks cut from 2 MB chunks.
//
// pool_malloc and ob_malloc give at least size bytes, aligned to 8, zero-filled
// when fresh from the heap (a block out of the thread's cache keeps its old
// bytes), or null when no memory is left. Their frees give 0 for null and 1
// otherwise; a block that none of these allocators tagged goes to free().
// A request of n bytes takes a block of the smallest multiple of 256 that is
// greater than n + 8.

TESSEL_CAPI void* pool_malloc(size_t size);
TESSEL_CAPI int pool_free(void* block);

TESSEL_CAPI void* ob_malloc(size_t size);
TESSEL_CAPI int ob_free(void* block);

// A zero-filled block of 2400 bytes (aligned to 4; meant for byte buffers), or
// null when no memory is left. overlap_free ignores null.
TESSEL_CAPI void* overlap_malloc();
TESSEL_CAPI void overlap_free(void* block);
