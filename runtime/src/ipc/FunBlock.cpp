/*
 * Packs a function call into a flat byte block, unpacks it, and carries results back to the
 * caller. A block is the function id, the argument count, then a length and the bytes for each
 * argument, with all numbers 32-bit little-endian. Output flags are not sent, so CopyBackOutputs
 * relies on those in the caller's own record.
 */
#include "runtime/src/ipc/FunBlock.h"

#include <cstring>

namespace funipc {

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The header alone takes 8 bytes, so a call without arguments is refused on both sides; one empty
// argument makes 12.
constexpr size_t kMinBlock = 9;

}  // namespace

int MarshalCall(const FunCallParams& params, uint8_t* block, size_t capacity) {
    if (params.argCount > kFunMaxArgs) return kFunErrNoMemory;
    const int count = params.argCount > 0 ? params.argCount : 0;
    size_t pos = 8;
    if (capacity < pos) return kFunErrNoMemory;
    PutU32(block, params.funcId);
    PutU32(block + 4, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        const FunCallArg& arg = params.args[i];
        const size_t len = (arg.data && arg.length > 0) ? static_cast<size_t>(arg.length) : 0;
        // pos never passes capacity, and the 4 length bytes are checked first, so neither
        // subtraction can wrap.
        if (capacity - pos < 4 || capacity - pos - 4 < len) return kFunErrNoMemory;
        PutU32(block + pos, static_cast<uint32_t>(len));
        pos += 4;
        if (len) std::memcpy(block + pos, arg.data, len);
        pos += len;
    }
    // Arguments "abc" and an empty one give 8 + 4 + 3 + 4 = 19 bytes.
    if (pos < kMinBlock) return kFunErrTooShort;
    return static_cast<int>(pos);
}

bool DecodeCall(uint8_t* block, size_t length, FunCallParams* params) {
    if (!block || !params || length < kMinBlock) return false;
    // Filled locally and copied out at the end, so a bad block leaves *params untouched. The data
    // pointers refer to the block, which must outlive their use.
    FunCallParams out;
    std::memset(&out, 0, sizeof out);
    out.funcId = GetU32(block);
    const uint32_t count = GetU32(block + 4);
    if (count > static_cast<uint32_t>(kFunMaxArgs)) return false;
    out.argCount = static_cast<int32_t>(count);
    size_t pos = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (length - pos < 4) return false;
        const uint32_t len = GetU32(block + pos);
        pos += 4;
        // Compared with what is left instead of adding to pos, so a huge length cannot wrap past
        // the check.
        if (len > length - pos) return false;
        out.args[i].length = static_cast<int32_t>(len);
        out.args[i].data = len ? reinterpret_cast<char*>(block + pos) : nullptr;
        out.args[i].isOutput = 0;
        pos += len;
    }
    *params = out;
    return true;
}

void CopyBackOutputs(const FunCallParams& reply, FunCallParams* caller) {
    const int count = caller->argCount < kFunMaxArgs ? caller->argCount : kFunMaxArgs;
    for (int i = 0; i < count; ++i) {
        FunCallArg& mine = caller->args[i];
        if (!mine.isOutput) continue;
        // An output argument absent from the reply ends up with length 0.
        const int32_t theirs = i < reply.argCount ? reply.args[i].length : 0;
        // The caller's buffer holds what it sent; a longer reply is cut to it.
        const int32_t room = (mine.data && mine.length > 0) ? mine.length : 0;
        // With 16 bytes of room, a 20-byte reply is cut to 16 and a 5-byte one sets the length to
        // 5. That becomes the room for the next call unless the caller sets the length again.
        const int32_t len = theirs < room ? theirs : room;
        mine.length = len;
        if (len > 0 && reply.args[i].data &&
            std::memcmp(mine.data, reply.args[i].data, static_cast<size_t>(len)) != 0)
            std::memcpy(mine.data, reply.args[i].data, static_cast<size_t>(len));
    }
}

}  // namespace funipc
