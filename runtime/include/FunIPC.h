#pragma once

#include "TesselApi.h"

#include <cstdint>

// Function-call IPC between processes of one user on this machine. A server
// opens a named endpoint with a callback; a client calls it by name with up
// to ten byte-string arguments, some marked as outputs. The arguments travel
// in one block of at most kFunBlockSize bytes:
//   function number (4 bytes LE), argument count (4), then per argument its
//   length (4) and that many bytes.
// The server's callback sees the arguments in place and may overwrite output
// bytes; the client copies changed outputs back into its own buffers.
//
// Names that begin with "ucp:" (any case) are UDP servers on 127.0.0.1, the
// port being the decimal number between "ucp:" and the first '#'
// ("ucp:5200#label" serves port 5200; 1 to 32767). Any other name is a local
// stream endpoint: a Unix domain socket in a folder of the user (mode 0700),
// so only processes of the same user reach it. One server per name on the
// machine: a lock file in that folder stands for the name.

constexpr int kFunMaxArgs = 10;
constexpr int kFunBlockSize = 6144;

// Result codes.
constexpr int kFunOk = 0;
constexpr int kFunErrName = -2;          // no name, or a bad UDP port
constexpr int kFunErrNoMemory = -9;      // no work block, or the block would pass kFunBlockSize
constexpr int kFunErrTimeout = -10;      // no answer within the time-out
constexpr int kFunErrTooShort = -11;     // the call marshals to fewer than 9 bytes
constexpr int kFunErrBadReply = -12;     // the reply is no valid block
constexpr int kFunErrNotNt = -15;        // kept for the code table; never given here
constexpr int kFunErrNameInUse = -16;    // another server holds the name, or its endpoint can't be bound
constexpr int kFunErrNoServer = -17;     // no server object / unknown name

struct FunCallArg {
    int32_t length;   // bytes at data; the client's buffer size on the way out
    char* data;       // null or length <= 0: sent with length 0
    int32_t isOutput; // non-zero: copy the server's bytes back (client side only)
};

struct FunCallParams {
    uint32_t funcId;  // passed through unchanged
    int32_t argCount; // 0 to kFunMaxArgs
    FunCallArg args[kFunMaxArgs];
};

// Called for each valid request with the server's name and the decoded call,
// whose argument data point into the request block; output flags are clear.
// Pipe servers with several threads call it concurrently. The result is not
// used.
typedef int (*FunServerCallback)(const char* name, FunCallParams* params);

// Opens the server of name with threadCount serving threads (clamped to 1 to
// 255; UDP servers have one) and a time-out in ms for a connected client to
// send its request. 0 on success or when already open; kFunErrName,
// kFunErrNameInUse, kFunErrNoServer. Any thread.
TESSEL_CAPI int IFUN_OpenServer(const char* name, FunServerCallback callback, int threadCount,
                                int timeoutMs);

// Closes the server, waiting for calls in progress. 0; kFunErrName for no
// name, kFunErrNoServer for a name never opened. Not from its own callback.
TESSEL_CAPI int IFUN_CloseServer(const char* name);

// 1 when the server of name is open in this process; 0 otherwise.
TESSEL_CAPI int IFUN_IsOpen(const char* name);

// Calls the server of name. Retries every 10 ms while no server answers, and
// gives kFunErrTimeout once timeoutMs have passed since the start. A stream
// call that reached its server waits for the reply until the time-out, and at
// least one second; a UDP call waits as long as the server keeps reporting
// the request queued or in progress, and one second after that stops.
// For each output argument the caller's length becomes the reply's length
// for it (never more than the caller's own length) and changed bytes are
// copied into the caller's buffer. Blocks the calling thread.
TESSEL_CAPI int IFUN_FunCall(const char* name, FunCallParams* params, uint32_t timeoutMs);
