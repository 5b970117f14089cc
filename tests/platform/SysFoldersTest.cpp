/*
 * Exercises the plat helpers against the running system: process and thread facts, clocks, folder
 * lookup, folder creation and the user behind a local socket. The folder tests point environment
 * variables at scratch directories, and a guard puts the old values back when its scope ends.
 * Environment, umask and process ids belong to the whole process, so the tests count on running
 * one after another on the main thread. The socket test goes furthest, forking a child that
 * connects under another user id.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/folders/KnownFolders.h"
#include "platform/sys/SysInfo.h"
#include "tests/support/Scratch.h"

namespace {

TEST(SysInfo, ExecutablePathAndFolder) {
    const std::string& path = plat::ExePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path[0]);
    // Ties the test to its executable's file name, so renaming the binary breaks this line.
    EXPECT_EQ("plat_sys_test", plat::ExeFileName());
    EXPECT_EQ(plat::ExeDir() + "/", plat::ExeDirSlash());
    // ExeDir carries no trailing slash and ExeDirSlash adds exactly one, so plain concatenation
    // must rebuild the full path.
    EXPECT_EQ(path, plat::ExeDirSlash() + plat::ExeFileName());
    EXPECT_NE('/', plat::ExeDir().back());
}

TEST(SysInfo, TickCountsAreMonotonicMilliseconds) {
    uint64_t start = plat::TickCount64();
    uint32_t start32 = plat::TickCount();
    uint64_t prev = start;
    // Twenty sleeps of at least 2 ms each give the lower bound of 40. The upper bound leaves room
    // for a slow machine but still catches a wrong unit: microseconds would give at least 40000.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        uint64_t now = plat::TickCount64();
        EXPECT_GE(now, prev);
        prev = now;
    }
    EXPECT_GE(prev - start, 40u);
    EXPECT_LT(prev - start, 10000u);
    // The 32-bit count is the low half of the same clock.
    uint32_t elapsed32 = plat::TickCount() - start32;
    // Unsigned subtraction stays right even if the 32-bit count wraps between the reads: from
    // 0xFFFFFFF0 to 0x20 gives 0x30, or 48.
    EXPECT_GE(elapsed32, 40u);
    EXPECT_LT(elapsed32, 10000u);
}

TEST(SysInfo, ProcessAndThreadIds) {
    EXPECT_EQ(static_cast<uint32_t>(getpid()), plat::ProcessId());
    // The main thread's kernel id equals the process id.
    EXPECT_EQ(plat::ProcessId(), plat::ThreadId());
    uint32_t other = 0;
    // The join comes before the reads of other, so the thread's write is finished and visible.
    std::thread([&] { other = plat::ThreadId(); }).join();
    EXPECT_NE(0u, other);
    EXPECT_NE(plat::ThreadId(), other);
}

// Sets or clears environment variables for one test and restores them after.
class EnvGuard {
public:
    // A null value removes the variable, while an empty string sets it to empty; the folder cases
    // use both.
    void Set(const char* name, const char* value) {
        // Only the first Set of a name saves the old value. A second Set would otherwise save the
        // test's own value and restore that.
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::make_pair(true, std::string(old)) : std::make_pair(false, std::string());
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvGuard() {
        for (auto& kv : m_saved) {
            if (kv.second.first) {
                setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
            } else {
                unsetenv(kv.first.c_str());
            }
        }
    }

private:
    // The bool tells a variable that was unset from one that was set but empty, so the destructor
    // knows whether to unset or set it.
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

TEST(KnownFolders, MappingUnderFakeEnvironment) {
    std::string root = testsupport::FreshDir("folders").string();
    std::string home = root + "/home";
    std::string cfg = root + "/cfg";
    std::filesystem::create_directories(cfg);

    struct Case {
        const char* xdgData;
        const char* xdgConfig;
        const char* common;
        const char* tmp;
        std::string expectData, expectConfig, expectCommon, expectTemp;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, home + "/.local/share", home + "/.config", "/var/lib", "/tmp"},
        {"/data/x/", cfg.c_str(), "/srv/common/", "/var/tmp/", "/data/x", cfg, "/srv/common", "/var/tmp"},
        // Relative XDG values do not count.
        {"rel/data", "rel/cfg", "", "", home + "/.local/share", home + "/.config", "/var/lib", "/tmp"},
    };
    for (const Case& c : cases) {
        // Constructed inside the loop, so each case is undone before the next one begins.
        EnvGuard env;
        // The trailing slash must be gone from HomeDir and from the paths built on it. The home
        // folder itself is never created here.
        env.Set("HOME", (home + "/").c_str());
        env.Set("XDG_DATA_HOME", c.xdgData);
        env.Set("XDG_CONFIG_HOME", c.xdgConfig);
        env.Set("LUMORA_COMMON_APPDATA", c.common);
        env.Set("TMPDIR", c.tmp);
        SCOPED_TRACE(c.expectData);
        EXPECT_EQ(home, plat::HomeDir());
        EXPECT_EQ(c.expectData, plat::LocalAppDataDir());
        EXPECT_EQ(c.expectConfig, plat::ConfigHomeDir());
        EXPECT_EQ(c.expectCommon, plat::CommonAppDataDir());
        EXPECT_EQ(c.expectTemp, plat::TempDir());
    }
}

TEST(KnownFolders, VideosFolderFromUserDirs) {
    std::string root = testsupport::FreshDir("videos").string();
    std::string home = root + "/home";
    std::string cfg = root + "/cfg";
    std::filesystem::create_directories(cfg);
    EnvGuard env;
    env.Set("HOME", home.c_str());
    env.Set("XDG_CONFIG_HOME", cfg.c_str());

    struct Case {
        const char* fileText;  // null: no user-dirs.dirs
        std::string expect;
    } cases[] = {
        {nullptr, home + "/Videos"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", home + "/Filme"},
        {"XDG_VIDEOS_DIR=\"/media/videos/\"\r\n", "/media/videos"},
        {"XDG_VIDEOS_DIR=\"$HOME/\"\n", home + "/Videos"},  // disabled: points at home
        {"XDG_VIDEOS_DIR=\"relative\"\n", home + "/Videos"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", home + "/Videos"},
    };
    // The file is rewritten between calls in one process, so the expectations hold only if
    // VideosDir reads it afresh each time.
    for (const Case& c : cases) {
        std::string file = cfg + "/user-dirs.dirs";
        std::filesystem::remove(file);
        if (c.fileText) {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before VideosDir looks for it.
            std::ofstream(file) << c.fileText;
        }
        EXPECT_EQ(c.expect, plat::VideosDir()) << (c.fileText ? c.fileText : "(none)");
    }
}

TEST(KnownFolders, MakeDirsCreatesMissingFoldersAndKeepsBlockingFiles) {
    std::string root = testsupport::FreshDir("makedirs").string();
    // Starts at a value that is not success, so the check for 0 proves that MakeDirs wrote it.
    int err = -1;
    EXPECT_TRUE(plat::MakeDirs(root + "/a/b/c/", &err));
    EXPECT_EQ(0, err);
    EXPECT_TRUE(plat::DirExists(root + "/a/b/c"));
    struct stat st {};
    ASSERT_EQ(0, stat((root + "/a/b").c_str(), &st));
    // umask can only be read by setting it, hence the second call to put it back. With a mask of
    // 022 the folder has mode 0755, with 077 it has 0700.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0755u & ~mask, st.st_mode & 0777);
    EXPECT_TRUE(plat::MakeDirs(root + "/a/b/c"));  // already there

    // A plain file in the way: failure, and the file survives.
    std::ofstream(root + "/a/blocker") << "keep";
    // The error tells the two obstacles apart: ENOTDIR when the file stands in the middle of the
    // path, EEXIST when it is the last component.
    EXPECT_FALSE(plat::MakeDirs(root + "/a/blocker/x/y", &err));
    EXPECT_EQ(ENOTDIR, err);
    EXPECT_FALSE(plat::MakeDirs(root + "/a/blocker", &err));
    EXPECT_EQ(EEXIST, err);
    EXPECT_TRUE(plat::FileExists(root + "/a/blocker"));
    EXPECT_FALSE(plat::DirExists(root + "/a/blocker"));

    EXPECT_FALSE(plat::MakeDirs("", &err));
    EXPECT_FALSE(plat::FileExists(root + "/a"));
    EXPECT_FALSE(plat::DirExists(root + "/missing"));
}

}  // namespace

// ---- peer credentials of local sockets ----

TEST(SocketPeer, SameUserAcceptedOtherUserRefused) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends of a socketpair belong to this process, so the peer is the same user.
    EXPECT_TRUE(plat::SocketPeerIsSameUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(plat::SocketPeerIsSameUser(-1));

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/lumora-peer-%d.sock", int(::getpid()));
    ::unlink(address.sun_path);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::chmod(address.sun_path, 0777);
    // Listening before the fork lets the child's connect queue up even if accept has not been
    // reached. The mode change above lets an unprivileged user connect to the socket file.
    ASSERT_EQ(::listen(server, 1), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The user id is dropped before connecting, because the kernel records the peer's
        // credentials at connect. The child leaves through _exit, so it never runs the parent's
        // test code or exit handlers; codes 2 and 3 name the failed step.
        if (::setuid(65534) != 0) ::_exit(2);
        int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        char c;
        // Keeps the child alive and connected while the parent checks its credentials.
        ssize_t n = ::read(client, &c, 1);  // until the server closes
        (void)n;
        ::_exit(0);
    }
    const int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(plat::SocketPeerIsSameUser(accepted));
    ::close(accepted);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(server);
    ::unlink(address.sun_path);
}
