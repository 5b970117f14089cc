#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/include/FunIPC.h"

namespace funipc {

// Writes the call as a wire block into block (capacity bytes). Gives the
// block's length, kFunErrNoMemory when it would pass capacity (nothing is
// written past it) or the argument count passes kFunMaxArgs, and
// kFunErrTooShort when it comes to fewer than 9 bytes.
int MarshalCall(const FunCallParams& params, uint8_t* block, size_t capacity);

// Points params into the block: each argument's data at its bytes in block
// (null for length 0), output flags clear. False for a block shorter than 9
// bytes, an argument count outside 0..kFunMaxArgs, or lengths that run past
// the block's end.
bool DecodeCall(uint8_t* block, size_t length, FunCallParams* params);

// Copies the reply's output arguments back into the caller's record: for
// each output argument the length becomes the reply's length, bounded by the
// caller's own length, and bytes that differ are copied into its buffer.
void CopyBackOutputs(const FunCallParams& reply, FunCallParams* caller);

}  // namespace funipc
