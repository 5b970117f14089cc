/*
 * Writes a dump file of the process when a fatal signal arrives, a pure virtual function is called
 * or DumpNow asks for one. The signal handler and DumpNow each fill a DumpExceptionRecord and pass
 * it to WriteDump, which asks the sink, creates the file, has WriteContent fill it and reports the
 * outcome to the sink. Program paths, dump folder and UTC offset are prepared beforehand, so that
 * the crash path can work from fixed buffers and plain system calls. DumpNow and the pure-call
 * handler share a lock, while the signal handler itself takes none. As long as the dump folder is
 * null, no file is made.
 */
#include "runtime/src/dump/CDumpWriter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "common/ZnSignalStack.h"
#include "platform/sys/SysInfo.h"
#include "runtime/include/TraceLog.h"
#include "runtime/src/store/AutoCritSec.h"

using dump::TextBuf;

namespace {

// SIGABRT must stay in this list: myPurecallHandler raises it to reach the crash handler.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Stack block of the failing thread: from just below its stack pointer (the
// red zone) up to this many bytes.
constexpr uint64_t kStackRedZone = 256;
// Also the greatest distance below a region at which a stack pointer still counts as having
// overflowed that stack.
constexpr uint64_t kStackBlockMax = 1u << 20;
// Full-memory dumps stop adding regions past this many bytes.
constexpr uint64_t kFullMemoryBudget = 2ull << 30;

CCritSec g_dumpLock;  // serialises DumpNow and the pure-call handler
// Lets the signal handler reach the writer without running the guarded initialisation in Instance;
// while it is null, a crash writes no dump.
CDumpWriter* g_writer = nullptr;
std::atomic<bool> g_pureCallHandler{false};
// Thread that is in a pure virtual call, 0 for none. OnCrashSignal compares it with its own thread
// to tell such an abort from any other.
std::atomic<int> g_pureCallTid{0};
// Threads inside the crash handler: a second fault there ends the process.
std::atomic<int> g_crashTids[16];

int CurrentTid() { return static_cast<int>(::syscall(SYS_gettid)); }

// False when this thread already holds a slot, which means it faulted again while dumping. 0 marks
// a free slot, as no thread has that id. Slots are not given back, because the handler ends the
// process.
bool ClaimCrashSlot(int tid) {
    for (auto& slot : g_crashTids) {
        if (slot.load() == tid) return false;
    }
    for (auto& slot : g_crashTids) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, tid)) break;
    }
    return true;
}

const char* SignalName(uint32_t sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "SIG?";
    }
}

const ucontext_t* AsContext(const void* context) { return static_cast<const ucontext_t*>(context); }

uint64_t ContextPc(const void* context) {
    if (!context) return 0;
#if defined(__x86_64__)
    return static_cast<uint64_t>(AsContext(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uint64_t>(AsContext(context)->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return AsContext(context)->uc_mcontext.pc;
#else
    return 0;
#endif
}

// A result of 0 makes WriteMemoryBlocks leave out the stack block.
uint64_t ContextSp(const void* context) {
    if (!context) return 0;
#if defined(__x86_64__)
    return static_cast<uint64_t>(AsContext(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    return static_cast<uint64_t>(AsContext(context)->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
    return AsContext(context)->uc_mcontext.sp;
#else
    return 0;
#endif
}

bool WriteRegisters(int fd, const void* context) {
    char buffer[128];
    TextBuf line(buffer, sizeof buffer);
    if (!context) return true;
#if defined(__x86_64__)
    // The names must stand in the order of the platform's REG_ indexes, since one index picks both
    // the name and the value.
    static const char* const kNames[NGREG] = {
        "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15",    "rdi", "rsi",     "rbp", "rbx",
        "rdx", "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    const greg_t* regs = AsContext(context)->uc_mcontext.gregs;
    for (int i = 0; i < NGREG; ++i) {
        line.Clear();
        line.Str(kNames[i]).Char(' ').Hex(static_cast<uint64_t>(regs[i])).Char('\n');
        if (!dump::WriteText(fd, line)) return false;
    }
#elif defined(__aarch64__)
    const mcontext_t& mc = AsContext(context)->uc_mcontext;
    for (int i = 0; i < 31; ++i) {
        line.Clear();
        line.Char('x').Dec(static_cast<uint64_t>(i)).Char(' ').Hex(mc.regs[i]).Char('\n');
        if (!dump::WriteText(fd, line)) return false;
    }
    line.Clear();
    line.Str("sp ").Hex(mc.sp).Str("\npc ").Hex(mc.pc).Str("\npstate ").Hex(mc.pstate).Char('\n');
    if (!dump::WriteText(fd, line)) return false;
#else
    line.Str("pc ").Hex(ContextPc(context)).Str("\nsp ").Hex(ContextSp(context)).Char('\n');
    if (!dump::WriteText(fd, line)) return false;
#endif
    return true;
}

// Reads until the end instead of asking for a size, because files under /proc report none. A read
// error just ends the copy; only a failed write gives false.
bool CopyFile(int fd, const char* path) {
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return true;  // nothing to copy is no write error
    char buffer[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!dump::WriteAll(fd, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

// "memory <label> 0x<start> <bytes>[ <path>]", the bytes, and a line end.
bool WriteBlock(int fd, const char* label, uint64_t start, uint64_t size, const char* path) {
    char buffer[128];
    TextBuf head(buffer, sizeof buffer);
    head.Str("memory ").Str(label).Char(' ').Hex(start).Char(' ').Dec(size);
    if (!dump::WriteText(fd, head)) return false;
    if (path && *path) {
        // The path goes out on its own because it can be longer than the head buffer.
        if (!dump::WriteAll(fd, " ", 1) || !dump::WriteAll(fd, path, std::strlen(path))) return false;
    }
    return dump::WriteAll(fd, "\n", 1) && dump::WriteMemory(fd, start, size) &&
           dump::WriteAll(fd, "\n", 1);
}

// Regions never read: kernel pages that fault on access and device memory.
bool SkippedRegion(const char* path) {
    // Comparing five characters without the closing bracket covers "[vvar]" and also longer names
    // such as "[vvar_vclock]".
    return std::strncmp(path, "[vvar", 5) == 0 || std::strcmp(path, "[vsyscall]") == 0 ||
           std::strncmp(path, "/dev/", 5) == 0;
}

// Never returns, since returning from a real fault would run the failing instruction again. The
// exit status is 128 plus the signal number, the way shells report it: SIGSEGV, which is 11, gives
// 139.
void OnCrashSignal(int sig, siginfo_t* info, void* context) {
    const int tid = CurrentTid();
    if (!ClaimCrashSlot(tid)) ::_exit(128 + sig);  // a fault inside this thread's own dump
    // No core file, whatever happens from here on.
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    DumpExceptionRecord record;
    record.signal = static_cast<uint32_t>(sig);
    record.code = info ? info->si_code : 0;
    // si_addr means something only for faults the kernel raised.
    const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
    // A positive si_code marks a signal raised by the kernel. One sent by kill or raise has zero
    // or a negative code, and the address is then recorded as 0.
    record.faultAddress = info && fault && info->si_code > 0 ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    record.instructionAddress = ContextPc(context);
    record.threadId = static_cast<uint32_t>(tid);
    record.pureCall = g_pureCallTid.load() == tid ? 1 : 0;
    // No tag is used here: m_tag belongs to DumpNow, which may be changing it on another thread at
    // this moment.
    if (g_writer) g_writer->WriteDump(record, context, false);
    ::_exit(128 + sig);
}

}  // namespace

// The writer is built once and never deleted, so the installed handlers can still use it while the
// process shuts down.
CDumpWriter& CDumpWriter::Instance() {
    static CDumpWriter* writer = [] {
        CDumpWriter* w = new CDumpWriter;
        g_writer = w;
        return w;
    }();
    return *writer;
}

// The paths are copied into fixed arrays now, so that a dump need not build strings in a heap that
// may be damaged.
CDumpWriter::CDumpWriter() {
    TextBuf(m_exePath, sizeof m_exePath).Str(plat::ExePath().c_str());
    TextBuf(m_exeName, sizeof m_exeName).Str(plat::ExeFileName().c_str());
    TextBuf(m_exeDir, sizeof m_exeDir).Str(plat::ExeDir().c_str());
    RefreshUtcOffset();
}

// localtime_r may take locks and read time zone files, which a signal handler must not do, so
// dumps use this stored offset. A clock change is noticed only at the next refresh; if the
// conversion fails, the earlier offset stays.
void CDumpWriter::RefreshUtcOffset() {
    time_t now = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local)) m_utcOffset.store(local.tm_gmtoff);
}

// Gives 1 when at least one of the signals already had a handler, this writer's own included on a
// second call, and 0 otherwise.
int CDumpWriter::InstallHandlers() {
    RefreshUtcOffset();
    // backtrace loads the unwinder on its first call, which allocates: do it now.
    void* frames[2];
    ::backtrace(frames, 2);
    // The handler needs about 30 KiB (buffers, unwinder) of the signal stack.
    zn::EnsureSignalStack();

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &OnCrashSignal;
    sigemptyset(&action.sa_mask);
    // NODEFER: a fault inside the handler re-enters it and ends the process at once.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    int before = 0;
    for (int sig : kCrashSignals) {
        struct sigaction old;
        std::memset(&old, 0, sizeof old);
        // On Linux sa_handler and sa_sigaction share storage, so this test recognises handlers of
        // both kinds.
        if (::sigaction(sig, &action, &old) == 0 && old.sa_handler != SIG_DFL &&
            old.sa_handler != SIG_IGN) {
            before = 1;
        }
    }
    // Set after the signal handlers are in place, so that the abort raised for a pure virtual call
    // finds them.
    g_pureCallHandler.store(true);
    return before;
}

int CDumpWriter::SetDumpDir(const char* dir) {
    if (!dir) return 0;
    char* copy = ::strdup(dir);
    if (!copy) return 0;
    // The old copy is kept: a dump on another thread may be reading it.
    CAutoCritSec lock(&g_dumpLock);
    // The folder changes in one atomic step, so a dump running without the lock sees either the
    // whole old path or the whole new one.
    const char* old = m_dumpDir.exchange(copy);
    if (old) {
        // If the list cannot grow, the old string simply stays allocated; freeing it could take it
        // away from a running dump.
        try {
            m_oldDumpDirs.push_back(const_cast<char*>(old));
        } catch (const std::bad_alloc&) {
        }
    }
    RefreshUtcOffset();
    return 1;
}

int CDumpWriter::SetDumpType(int type) {
    m_dumpType.store(type);
    return 1;
}

// Restores the default actions, not earlier handlers, because InstallHandlers keeps only the fact
// that there were some.
int CDumpWriter::UninstallHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : kCrashSignals) ::sigaction(sig, &action, nullptr);
    return 1;
}

// Dumps the running process and lets it go on. The record is made up as a breakpoint trap at this
// point, and the lock protects the tag until the dump is written.
int CDumpWriter::DumpNow(const char* tag) {
    CAutoCritSec lock(&g_dumpLock);
    TextBuf(m_tag, sizeof m_tag).Str(tag ? tag : "");
    // The tag is part of a file name in the dump folder, never a path.
    for (char* c = m_tag; *c; ++c) {
        if (*c == '/') *c = '_';
    }
    RefreshUtcOffset();
    ucontext_t context;
    // Captures this thread's registers, from which WriteContent later takes the stack pointer that
    // selects the stack block.
    std::memset(&context, 0, sizeof context);
    ::getcontext(&context);
    DumpExceptionRecord record;
    record.signal = SIGTRAP;
    record.code = TRAP_BRKPT;
    record.instructionAddress = ContextPc(&context);
    record.threadId = static_cast<uint32_t>(CurrentTid());
    WriteDump(record, &context, true);
    m_tag[0] = '\0';
    return 1;
}

// Gives 1 in every case; success or failure is told only to the sink. A sink that answers 0 to the
// first stage prevents the dump, and no further stage is reported.
int CDumpWriter::WriteDump(const DumpExceptionRecord& record, const void* context, bool withTag) {
    IDumpWriterSink* sink = m_sink.load();
    if (sink && sink->OnDumpWritten(kDumpStageBefore) == 0) return 1;
    int fd = -1;
    dump::LocalTime time;
    uint32_t tick = 0;
    if (!CreateDumpFile(&fd, withTag, &time, &tick)) {
        if (sink) sink->OnDumpWritten(kDumpStageFailed);
        return 1;
    }
    bool ok = WriteContent(fd, record, context, withTag, time, tick);
    // Some file systems report a failed write only on close, so an error here also counts as a
    // failed dump.
    if (::close(fd) != 0) ok = false;
    if (sink) {
        // The record is stored before the sink is told, so it already describes this dump during
        // the call.
        m_exceptionRecord = record;
        sink->OnDumpWritten(ok ? kDumpStageWritten : kDumpStageFailed);
    }
    return 1;
}

// Time and tick are handed back so that the file name and the header inside carry the same values.
bool CDumpWriter::CreateDumpFile(int* fd, bool withTag, dump::LocalTime* time, uint32_t* tick) {
    const char* dir = m_dumpDir.load();
    if (!dir) return false;
    *time = dump::NowLocal(m_utcOffset.load());
    *tick = dump::TickCount();
    char name[dump::kMaxPath];
    bool fits = dump::BuildDumpFileName(name, sizeof name, dir, m_exeName, withTag ? m_tag : nullptr,
                                        static_cast<uint32_t>(::getpid()), *time, *tick);
    // The name is kept even when it does not fit or the file cannot be created.
    TextBuf(m_lastFileName, sizeof m_lastFileName).Str(name);
    if (!fits) return false;
    // Replace an existing file; never write through a link left in its place.
    ::unlink(name);
    // O_EXCL makes the open fail if anything, even a link, has appeared at the name since the
    // unlink. Only the owner gets access, because the dump holds process memory.
    int file = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) return false;
    ::fchmod(file, 0600);  // whatever the umask
    *fd = file;
    return true;
}

bool CDumpWriter::DumpCallback(const char* modulePath) const {
    return dump::SameFolder(modulePath, m_exeDir);
}

// Writes the sections in a fixed order: header, registers, backtrace, maps, memory and the end
// mark. The first failed write stops it, so a file without the "[end]" line is incomplete.
bool CDumpWriter::WriteContent(int fd, const DumpExceptionRecord& record, const void* context,
                               bool withTag, const dump::LocalTime& t, uint32_t tick) {
    const int type = m_dumpType.load();
    char buffer[512];
    TextBuf head(buffer, sizeof buffer);
    head.Str("LUMORA CRASH DUMP 1\nprogram: ");
    // The program path bypasses the 512-byte head buffer, which it could overflow.
    if (!dump::WriteText(fd, head) || !dump::WriteAll(fd, m_exePath, std::strlen(m_exePath))) return false;
    head.Clear();
    head.Str("\npid: ").Dec(static_cast<uint64_t>(::getpid()));
    head.Str("\ntid: ").Dec(record.threadId);
    head.Str("\ntime: ").Dec(static_cast<uint64_t>(t.year), 4).Char('-');
    head.Dec(static_cast<uint64_t>(t.month), 2).Char('-').Dec(static_cast<uint64_t>(t.day), 2).Char(' ');
    head.Dec(static_cast<uint64_t>(t.hour), 2).Char(':').Dec(static_cast<uint64_t>(t.minute), 2).Char(':');
    head.Dec(static_cast<uint64_t>(t.second), 2).Char('.').Dec(static_cast<uint64_t>(t.millisecond), 3);
    head.Str("\ntick: ").Dec(tick).Char('\n');
    if (withTag && m_tag[0]) head.Str("tag: ").Str(m_tag).Char('\n');
    head.Str("dump type: ").Hex(static_cast<uint32_t>(type), 8).Char('\n');
    head.Str("reason: ")
        .Str(record.pureCall ? "pure virtual function call" : withTag ? "requested" : "signal")
        .Char('\n');
    head.Str("signal: ").Dec(record.signal).Char(' ').Str(SignalName(record.signal)).Char('\n');
    head.Str("code: ").SDec(record.code).Char('\n');
    head.Str("fault address: ").Hex(record.faultAddress).Char('\n');
    head.Str("instruction: ").Hex(record.instructionAddress).Char('\n');
    head.Str("[registers]\n");
    if (!dump::WriteText(fd, head) || !WriteRegisters(fd, context)) return false;

    if (!dump::WriteAll(fd, "[backtrace]\n", 12)) return false;
    void* frames[64];
    // At most 64 frames are taken. Their symbols go straight to the file, because
    // backtrace_symbols_fd, unlike backtrace_symbols, does not allocate the result.
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);

    if (!dump::WriteAll(fd, "[maps]\n", 7) || !CopyFile(fd, "/proc/self/maps")) return false;
    if (!dump::WriteAll(fd, "[memory]\n", 9) || !WriteMemoryBlocks(fd, type, ContextSp(context)))
        return false;
    return dump::WriteAll(fd, "[end]\n", 6);
}

// Goes through the memory map line by line. With the full-memory flag it writes every readable
// region that is not skipped and fits the budget; otherwise it writes one stack block and, if
// asked, the modules' writable data. If the map cannot be opened, the section stays empty and this
// counts as success.
bool CDumpWriter::WriteMemoryBlocks(int fd, int type, uint64_t stackPointer) {
    int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return true;
    const bool full = (type & kDumpWithFullMemory) != 0;
    const bool dataSegs = (type & kDumpWithDataSegs) != 0;
    // The dump types 0 and 2 take every data segment, the others only ours.
    const bool callback = type != 0 && type != 2;

    dump::LineReader reader(maps);
    char line[dump::kMaxPath + 128];
    char dataPath[dump::kMaxPath] = {};
    uint64_t dataEnd = 0;  // end of the last module data segment, for its bss
    bool dataKept = false;
    uint64_t budget = kFullMemoryBudget;
    bool stackDone = false;
    bool ok = true;
    while (ok && reader.Next(line, sizeof line)) {
        dump::MapRegion region;
        if (!dump::ParseMapsLine(line, &region)) continue;
        const bool readable = region.perms[0] == 'r';
        const uint64_t size = region.end - region.start;
        if (full) {
            if (!readable || SkippedRegion(region.path)) continue;
            // A region too large for the remaining budget is named and left out whole, while
            // later, smaller ones may still fit. After 1.5 GiB of the 2 GiB are used, a 1 GiB
            // region is skipped but a following one of 100 MiB is written.
            if (size > budget) {
                char buffer[128];
                TextBuf skipped(buffer, sizeof buffer);
                skipped.Str("skipped ").Hex(region.start).Char(' ').Dec(size).Char('\n');
                ok = dump::WriteText(fd, skipped);
                continue;
            }
            budget -= size;
            ok = WriteBlock(fd, "full", region.start, size, region.path);
            continue;
        }
        // The stack: the region holding the stack pointer, or after an
        // overflow (pointer in the guard gap) the region right above it.
        if (!stackDone && stackPointer && readable && stackPointer < region.end &&
            (stackPointer >= region.start || region.start - stackPointer <= kStackBlockMax)) {
            stackDone = true;
            // With the pointer at 0x7000500 in a region from 0x7000000 to 0x7200000, the block
            // starts at 0x7000400 and is cut at 0x7100400. A pointer below the region gives the
            // region's own start.
            uint64_t low = stackPointer > region.start + kStackRedZone ? stackPointer - kStackRedZone
                                                                       : region.start;
            uint64_t high = region.end - low > kStackBlockMax ? low + kStackBlockMax : region.end;
            ok = WriteBlock(fd, "stack", low, high - low, nullptr);
            if (!ok) break;
        }
        // Writable and private mappings hold the process's own copy of the data; read-only and
        // shared ones are left out.
        if (dataSegs && readable && region.perms[1] == 'w' && region.perms[3] == 'p') {
            if (region.path[0] == '/') {
                dataKept = !callback || DumpCallback(region.path);
                TextBuf(dataPath, sizeof dataPath).Str(region.path);
                // Remembered even when the segment is not kept, so that the zero-filled region
                // behind it is recognised and left out too.
                dataEnd = region.end;
                if (dataKept) ok = WriteBlock(fd, "data", region.start, size, region.path);
                continue;
            }
            if (region.path[0] == '\0' && dataEnd && region.start == dataEnd) {
                // The module's zero-filled data right behind its data segment.
                if (dataKept) ok = WriteBlock(fd, "bss", region.start, size, dataPath);
                dataEnd = 0;
                continue;
            }
        }
        // Any other region breaks the link: after data ending at 0x6000, an unnamed region counts
        // as bss only if it is the next one and starts at 0x6000.
        dataEnd = 0;
    }
    ::close(maps);
    return ok;
}

// ---- pure virtual calls

namespace {

// Logs, then breaks into the crash handler with the dump lock held.
void myPurecallHandler() {
    ForceWrite(nullptr, TRC_LEVEL_ERROR, "tessel - myPurecallHandler a pure virtual function is called.");
    // Waits for a DumpNow in progress and then keeps the lock for good, as the crash handler ends
    // the process.
    g_dumpLock.Enter();
    // Must come before the raise: the signal is delivered to this same thread, and the handler
    // then finds its own id here.
    g_pureCallTid.store(CurrentTid());
    ::raise(SIGABRT);
}

}  // namespace

// Replaces the run time's own: every call of a pure virtual function in the
// process ends up here. Before InstallHandlers it behaves as the run time's.
extern "C" TESSEL_API __attribute__((noreturn)) void __cxa_pure_virtual() {
    if (g_pureCallHandler.load()) myPurecallHandler();
    static const char kMessage[] = "pure virtual method called\n";
    // The size less one leaves out the string's closing zero.
    ssize_t written = ::write(2, kMessage, sizeof kMessage - 1);
    (void)written;
    std::terminate();
}

// Every caller gets the same writer, which lives as long as the process.
IDumpWriter* CreateDumpWriter() { return &CDumpWriter::Instance(); }
