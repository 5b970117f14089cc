// Second process of the crash-dump tests: sets up the writer as told, then
// runs a list of actions, most of which end the process in a particular way.
//
//   DumpProbe <action>[,<action>...] [dir=<folder>] [type=<n>] [sink=<file>]
//             [veto] [noinstall] [thread|framework]
//
// thread runs the actions on a worker thread of the program's thread base,
// framework on one of its message-loop threads.
//
// Actions: segv bus ill fpe abrt purecall overflow uncaught (crashes),
// dumpnow:<tag>, install (again), uninstall, exit. Results go to stdout as
// key=value lines. The sink appends each stage number to its file.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ZnThread.h"
#include "platform/nbase/FrameworkThread.h"
#include "runtime/include/DumpWriter.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default"), noinline))

namespace {

class FileSink : public IDumpWriterSink {
public:
    FileSink(int fd, int answer) : m_fd(fd), m_answer(answer) {}
    int OnDumpWritten(int stage) override {
        char c = static_cast<char>('0' + stage);
        ssize_t n = ::write(m_fd, &c, 1);
        (void)n;
        return stage == kDumpStageBefore ? m_answer : 1;
    }

private:
    int m_fd;
    int m_answer;
};

struct Base {
    Base();
    virtual ~Base() = default;
    virtual void Work() = 0;
};

__attribute__((noinline)) void CallWork(Base* volatile base) { base->Work(); }

// Calls Work while only Base is built: the pure function is called.
Base::Base() { CallWork(this); }

struct Derived : Base {
    void Work() override {}
};

// Runs one action on a worker thread and waits for it.
class ActionThread final : public zn::CThread {
public:
    explicit ActionThread(std::function<void()> action) : m_action(std::move(action)) {}
    ~ActionThread() { Stop(true, 60000); }

protected:
    void Execute() override { m_action(); }

private:
    std::function<void()> m_action;
};

}  // namespace

PROBE_EXPORT void CrashBySegv() {
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

PROBE_EXPORT void CrashByBus() {
    int fd = ::open("bus.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, 4096) != 0) std::abort();
    volatile char* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::abort();
    char c = page[0];
    (void)c;
}

PROBE_EXPORT void CrashByIll() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("ud2");
#else
    ::raise(SIGILL);
#endif
}

PROBE_EXPORT void CrashByFpe() {
    volatile int zero = 0;
    volatile int one = 1;
    volatile int result = one / zero;
    (void)result;
    ::raise(SIGFPE);  // where division by zero does not trap
}

volatile int g_afterAbort = 0;

// Through a pointer, so the call is not the function's last instruction and
// its return address still lies inside it.
PROBE_EXPORT void CrashByAbort() {
    void (*volatile abortFn)() = &std::abort;
    abortFn();
    g_afterAbort = 1;
}

PROBE_EXPORT void CrashByPureCall() { Derived derived; }

// Never reached: the stack ends long before.
volatile int g_recursionLimit = 1 << 30;

PROBE_EXPORT int CrashByRecursion(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_recursionLimit) return 0;
    return CrashByRecursion(depth + 1) + frame[0];
}

PROBE_EXPORT void CrashByUncaught() { throw std::runtime_error("not caught"); }

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    // Let a crash leave a core file, so a test sees when the writer failed to stop one.
    struct rlimit core;
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = core.rlim_max;
        setrlimit(RLIMIT_CORE, &core);
    }
    if (argc < 2) return 2;
    std::string actions = argv[1];
    const char* dir = nullptr;
    const char* sinkPath = nullptr;
    int type = -1;
    bool veto = false, install = true, onThread = false, onFramework = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("dir=", 0) == 0) dir = argv[i] + 4;
        else if (arg.rfind("type=", 0) == 0) type = std::atoi(argv[i] + 5);
        else if (arg.rfind("sink=", 0) == 0) sinkPath = argv[i] + 5;
        else if (arg == "veto") veto = true;
        else if (arg == "noinstall") install = false;
        else if (arg == "thread") onThread = true;
        else if (arg == "framework") onFramework = true;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("sanitizer=1\n");
#endif

    IDumpWriter* writer = CreateDumpWriter();
    if (!writer || writer != CreateDumpWriter()) return 3;
    if (dir) writer->SetDumpDir(dir);
    if (type >= 0) writer->SetDumpType(type);
    if (sinkPath) {
        int fd = ::open(sinkPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
        writer->SetSink(new FileSink(fd, veto ? 0 : 1));
    }
    if (install) std::printf("install=%d\n", writer->InstallHandlers());

    std::vector<std::string> list;
    for (size_t start = 0; start <= actions.size();) {
        size_t comma = actions.find(',', start);
        if (comma == std::string::npos) comma = actions.size();
        list.push_back(actions.substr(start, comma - start));
        start = comma + 1;
    }
    auto run = [&](const std::string& action) {
        if (action == "segv") CrashBySegv();
        else if (action == "bus") CrashByBus();
        else if (action == "ill") CrashByIll();
        else if (action == "fpe") CrashByFpe();
        else if (action == "abrt") CrashByAbort();
        else if (action == "purecall") CrashByPureCall();
        else if (action == "overflow") std::printf("%d\n", CrashByRecursion(0));
        else if (action == "uncaught") CrashByUncaught();
    };
    for (const std::string& action : list) {
        if (action.rfind("dumpnow:", 0) == 0) {
            int result = writer->DumpNow(action.c_str() + 8);
            std::printf("dumpnow=%d\nfile=%s\nsignal=%u\n", result, writer->GetDumpFileName(),
                        writer->GetExceptionRecord()->signal);
        } else if (action == "install") {
            std::printf("install=%d\n", writer->InstallHandlers());
        } else if (action == "uninstall") {
            std::printf("uninstall=%d\n", writer->UninstallHandlers());
        } else if (action == "exit") {
            std::printf("file=%s\n", writer->GetDumpFileName());
            return 0;
        } else if (onThread) {
            ActionThread worker([&] { run(action); });
            worker.Start();
            worker.Stop(true, 60000);
        } else if (onFramework) {
            nbase::FrameworkThread worker("probe");
            worker.Start();
            worker.PostTask([&] { run(action); });
            worker.Stop();
        } else {
            run(action);
        }
    }
    std::printf("survived\n");
    return 0;
}
