#pragma once

// Message windows: a process-wide table of notify targets, each bound to the
// message queue of the thread that created it.
//
// - A thread gets a queue on first use (EnsureQueue, CreateMsgWindow,
//   GetMessage, PeekMessage, GetMessageTimeout); the queue and the thread's
//   windows go away when the thread ends. Posted messages still queued then
//   are dropped (a pointer they carry is not freed).
// - Handles are non-zero and never reused within a process.
// - Posting is bounded per queue (SetPostedQueueLimit, default 10000): a post
//   to a full queue, a dead or unknown handle, or a thread without a queue
//   fails and the caller still owns whatever the parameters point to.
// - Posted messages of one queue are handed out in posting order. Messages of
//   a window destroyed meanwhile are dropped, never dispatched.
// - Sent messages (SendMessage from another thread) are not queued behind
//   posted ones: the owner thread runs them inside its next GetMessage /
//   PeekMessage / GetMessageTimeout call, or while it waits in a SendMessage
//   of its own, so two threads sending to each other do not deadlock. A thread
//   that never pumps blocks its senders; use SendMessageTimeout where that can
//   happen.
// - No WM_CREATE / WM_DESTROY are generated; the proc's user data is given at
//   creation.
// Every function may be called from any thread unless it says otherwise.

#include <cstdint>
#include <string>

#include "platform/PlatformApi.h"

namespace plat {

using WindowHandle = std::uintptr_t;  // 0: none
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;
constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// Record behind WM_COPYDATA's lparam (valid only during the call; sent, not posted).
struct CopyDataStruct {
    std::uintptr_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// One message as GetMessage hands it out. wnd is 0 for a thread message.
struct Msg {
    WindowHandle wnd = 0;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    uint32_t time = 0;  // TickCount() when posted
};

// Window procedure; runs on the window's owner thread.
using MsgProc = LResult (*)(WindowHandle wnd, uint32_t message, WParam wParam, LParam lParam,
                            void* userData);

// Creates the calling thread's queue when it has none. Always true.
PLAT_API bool EnsureQueue();

// Registers a target on the calling thread's queue (created if needed).
// className and title are kept for FindMsgWindow; proc must not be null.
// Gives the new handle, or 0 when proc is null.
PLAT_API WindowHandle CreateMsgWindow(const std::string& className, const std::string& title,
                                      MsgProc proc, void* userData);

// Removes the target at once from any thread; its queued messages are dropped
// and later posts fail. A proc already running finishes. False for an unknown
// handle.
PLAT_API bool DestroyMsgWindow(WindowHandle wnd);

// True while the handle names a live target.
PLAT_API bool IsWindow(WindowHandle wnd);

// Owner thread (ThreadId) of a live target, 0 otherwise.
uint32_t GetWindowThreadId(WindowHandle wnd);

// User data given at creation; null for a dead handle.
void* GetWindowUserData(WindowHandle wnd);

// First live target whose class name and title equal the given ones; a null
// pointer matches any. 0 when none.
WindowHandle FindMsgWindow(const char* className, const char* title);

// Queues a message for the target's owner thread. False for a dead or unknown
// handle (0 included) or a full queue.
PLAT_API bool PostMessage(WindowHandle wnd, uint32_t message, WParam wParam, LParam lParam);

// Queues a thread message (wnd 0) for the thread with that ThreadId. False
// when the thread has no queue or its queue is full.
bool PostThreadMessage(uint32_t threadId, uint32_t message, WParam wParam,
                       LParam lParam);

// Calls the target's proc and gives its result. On the owner thread the proc
// runs directly; from another thread the call waits until the owner has run
// it (see above). 0 for a dead handle or when the target dies first.
PLAT_API LResult SendMessage(WindowHandle wnd, uint32_t message, WParam wParam, LParam lParam);

// As SendMessage, but gives up after timeoutMs. True with *result set when
// the proc ran; false for a dead handle, a target that died, or a timeout
// (a timed-out message is withdrawn unless its proc has started, in which
// case the call waits for it to finish).
bool SendMessageTimeout(WindowHandle wnd, uint32_t message, WParam wParam,
                        LParam lParam, uint32_t timeoutMs, LResult* result);

// Calling thread only. Waits for the next posted message (running sent ones
// meanwhile). False when it is WM_QUIT (then *msg holds it, wParam = exit
// code), true otherwise.
bool GetMessage(Msg* msg);

enum class WaitResult { kMessage, kQuit, kTimeout };

// Calling thread only. As GetMessage, waiting at most timeoutMs (0: no wait;
// UINT32_MAX: no limit).
WaitResult GetMessageTimeout(Msg* msg, uint32_t timeoutMs);

// Calling thread only. Runs pending sent messages, then takes (remove) or
// looks at the first posted message without waiting. False when none.
// A pending quit is reported as a WM_QUIT message.
PLAT_API bool PeekMessage(Msg* msg, bool remove = true);

// Calls the proc of msg.wnd when it is a live target of the calling thread
// and gives its result; 0 for thread messages and dead targets.
PLAT_API LResult DispatchMessage(const Msg& msg);

// Default handling of a message a proc does not handle: gives 0.
PLAT_API LResult DefWindowProc(WindowHandle wnd, uint32_t message, WParam wParam, LParam lParam);

// Calling thread only. Sets the queue's quit flag: GetMessage reports WM_QUIT
// once no posted message is left. (A WM_QUIT posted like any other message,
// e.g. by PostMessage from another thread, is reported in its turn.)
void PostQuitMessage(int exitCode);

// Process-wide id of a message name: the same name (case-insensitive) gives
// the same id in [0xC000, 0xFFFF]; 0 for an empty name or a full table.
PLAT_API uint32_t RegisterWindowMessage(const std::string& name);

// Wake-up of a queue that another kind of event loop serves (the Qt bridge):
// fn(context) is called whenever a posted message, a sent message or a quit
// reaches the calling thread's queue, on the thread that queued it, after the
// table's lock is released. The callee only schedules a pump of that queue
// (PeekMessage / DispatchMessage on the owner thread); it must not wait for
// it. A call may still arrive just after the hook is replaced, so context
// must outlive its hook. Null fn removes the hook.
using QueueWakeFn = void (*)(void* context);
PLAT_API void SetQueueWakeHook(QueueWakeFn fn, void* context);

// Bound of every posted queue (existing and future); at least 1. For tests.
void SetPostedQueueLimit(size_t limit);
size_t PostedQueueLimit();

}  // namespace plat
