/*
 * Checks how the crash dump writer is set up, with each set-up made in a forked child. Handlers,
 * the data folder variable and a crash then affect the child alone. The parent judges by the
 * child's wait status, by the files in a fresh data folder and by the results of Init, which come
 * back through a pipe.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/core/DumpWriterMgr.h"
#include "tests/support/Scratch.h"

namespace fs = std::filesystem;

namespace {

fs::path FreshDataHome(const std::string& name) {
    return testsupport::FreshDir("dump-setup-" + name);
}

// With an error code the iterator does not throw on a missing folder, and the list stays empty.
std::vector<fs::path> DumpFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".dmp") files.push_back(entry.path());
    return files;
}

// Runs body in a child process whose data folder is dataHome; its wait status.
template <typename Body>
int RunChild(const fs::path& dataHome, Body body) {
    // The child leaves through _exit, so it neither goes on with the parent's tests nor runs the
    // exit handlers it inherited.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// A real fault: not turned into a report of its own by the undefined
// behaviour checks.
__attribute__((no_sanitize_undefined, noinline)) void WriteThroughNull() {
    // Both the pointer and its target are volatile, so the compiler has to load the null and carry
    // out the write.
    volatile int* volatile p = nullptr;
    *p = 1;
}

void PipeWrite(int fd, int value) {
    const ssize_t n = ::write(fd, &value, sizeof value);
    (void)n;
}

}  // namespace

TEST(DumpSetup, CrashOnAWorkerThreadLeavesOneDumpOfTheProgramsType) {
    const fs::path home = FreshDataHome("crash");
    const int status = RunChild(home, [] {
        CDumpWriterMgr::Instance().Init();
        std::thread(WriteThroughNull).join();
    });
    ASSERT_TRUE(WIFEXITED(status));
    // SIGSEGV is 11 on Linux, so the code is 139. Together with WIFEXITED it shows that the
    // process exited by itself and was not killed by the signal.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);

    const auto files = DumpFiles(home / "Zentro" / "Lumora" / "dump");
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("dump type: 0x00001825\n"), std::string::npos);
}

TEST(DumpSetup, SecondInitRepeatsTheSettingsAndReportsHandlersInPlace) {
    const fs::path home = FreshDataHome("twice");
    int fds[2];
    // The pipe must exist before the fork so that both processes share it. Two ints fit in its
    // buffer, so the child can finish before the parent reads.
    ASSERT_EQ(::pipe(fds), 0);
    const int status = RunChild(home, [&] {
        PipeWrite(fds[1], CDumpWriterMgr::Instance().Init());
        PipeWrite(fds[1], CDumpWriterMgr::Instance().Init());
    });
    ::close(fds[1]);
    // The parent's write end is closed by now, so a child that sent nothing causes an end of file
    // here and not an endless wait.
    int first = -1, second = -1;
    ASSERT_EQ(::read(fds[0], &first, sizeof first), ssize_t(sizeof first));
    ASSERT_EQ(::read(fds[0], &second, sizeof second), ssize_t(sizeof second));
    ::close(fds[0]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(first, 0);   // nothing was installed before
    EXPECT_EQ(second, 1);  // ours are
    EXPECT_TRUE(fs::is_directory(home / "Zentro" / "Lumora" / "dump"));
}

TEST(DumpSetup, WithoutAWriterNothingIsSetAndNoFolderMade) {
    const fs::path home = FreshDataHome("nowriter");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int status = RunChild(home, [&] {
        // Set inside the child, so the changed factory disappears with it.
        SetDumpWriterFactoryForTest([]() -> IDumpWriter* { return nullptr; });
        PipeWrite(fds[1], CDumpWriterMgr::Instance().Init());
    });
    ::close(fds[1]);
    int result = -1;
    ASSERT_EQ(::read(fds[0], &result, sizeof result), ssize_t(sizeof result));
    ::close(fds[0]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(home / "Zentro" / "Lumora" / "dump"));
}
