// Ending processes by name and id, uninstall entries of a registry store in
// a scratch folder, the anti-virus services and the document and tool items.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/registry/Registry.h"
#include "runtime/syscheck/AVInfo.h"
#include "runtime/syscheck/ProcessTools.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SystemInfo.h"
#include "tests/syscheck/FakeRoot.h"
#include "tests/syscheck/SysTestLog.h"
#include "tests/support/WaitUntil.h"

namespace {

// Runs the checker's process, uninstall and item functions against things the tests make
// themselves. Copies of sleep with unusual names serve as processes to end, shell scripts in a
// scratch folder as uninstallers, and FakeRoot supplies the service and process files of a made-up
// system. LUMORA_MACHINE_REGISTRY points the machine registry at the scratch folder, so it has to
// be set before a key is created or read. The fixtures end their processes, drop the variable and
// remove the folder when a test is over. Cases that need another user or a new process-id space
// run only where the rights allow it.
const char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A scratch folder any user can enter, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. It
        // creates the folder for its owner alone; the chmod after it lets a probe running as
        // nobody reach its program.
        char pattern[] = "/tmp/lumora-tools-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        ::chmod(m_dir.c_str(), 0755);
    }
    ~ScratchDir() { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    const std::string& Dir() const { return m_dir; }
    std::string Path(const std::string& rel) const { return m_dir + "/" + rel; }
    void Write(const std::string& rel, const std::string& text, mode_t mode = 0644) const {
        const std::string path = Path(rel);
        std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
        // The temporary stream closes the file at the end of this statement, so a script is
        // complete and no longer open for writing when it is started.
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }

private:
    std::string m_dir;
};

// A file that does not exist reads as an empty string, which the uninstall tests use to see that
// the stub has not run.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits up to 30 s for a child to end; true when it did (and was reaped).
bool WaitEnded(pid_t pid, int* status) {
    // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended, so each
    // try returns at once and the last one collects the status.
    return testsupport::WaitUntil([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, 30000, 10);
}

// An ended child still answers signal 0 until it is reaped, so waitpid has to report it as running
// first. If the child has ended, this call reaps it and its status is lost.
bool Alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0 && ::kill(pid, 0) == 0; }

// Starts program with its arguments; the pid, once the program is executing.
pid_t Start(const std::vector<std::string>& args, const std::string& exeName) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Until exec has happened the child still runs the test's program.
    testsupport::WaitUntil([&] {
        char target[4096] = {};
        const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
        // Looking for the probe's own name also covers a start through setpriv, where the link
        // first shows setpriv and only then the probe.
        return n > 0 && std::string(target).find(exeName) != std::string::npos;
    }, 30000, 10);
    return pid;
}

class KillTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::system(("cp /bin/sleep '" + m_dir.Path(kTarget) + "'").c_str());
        std::system(("cp /bin/sleep '" + m_dir.Path(kLonger) + "'").c_str());
    }
    void TearDown() override {
        // Each probe is killed and reaped, so none outlives its test. For one that the test has
        // already reaped, waitpid fails without waiting.
        for (pid_t pid : m_started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t StartProbe(const std::string& name, bool asNobody = false) {
        std::vector<std::string> args;
        // setpriv changes the user and then executes the rest of the arguments in the same
        // process, so the pid stays valid. This needs root, so callers check geteuid first.
        if (asNobody) args = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        args.push_back(m_dir.Path(name));
        args.push_back("1000");
        const pid_t pid = Start(args, name);
        m_started.push_back(pid);
        return pid;
    }

    // At 17 characters this is longer than the 15 that Linux keeps in a process's comm field, so
    // comparing with that field alone could not match the full name.
    static constexpr const char* kTarget = "lumora_probe_kill";
    // Contains kTarget with one more character at each end, so matching by part of the name would
    // end this process too.
    static constexpr const char* kLonger = "xlumora_probe_killx";
    ScratchDir m_dir;
    std::vector<pid_t> m_started;
};

std::vector<std::string> g_boxes;
void RecordBox(const std::string& text, const std::string& caption) { g_boxes.push_back(caption + "|" + text); }

TEST_F(KillTest, ByNameEndsOnlyTheExactNameOfThisUser) {
    const pid_t target = StartProbe(kTarget);
    const pid_t longer = StartProbe(kLonger);
    pid_t other = 0;
    const bool root = ::geteuid() == 0;
    if (root) other = StartProbe(kTarget, true);

    EXPECT_TRUE(IsProcessRunning(kTarget));
    EXPECT_FALSE(IsProcessRunning("LUMORA_PROBE_KILL"));  // names are case-sensitive here
    EXPECT_TRUE(KillAllByName(kTarget));
    int status = 0;
    // Reaping the target here matters for the checks below: what IsProcessRunning still finds
    // under this name is the process of the other user.
    ASSERT_TRUE(WaitEnded(target, &status));
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(Alive(longer));
    if (root) {
        EXPECT_TRUE(Alive(other)) << "a process of another user was ended";
        EXPECT_TRUE(IsProcessRunning(kTarget));  // seen, though not ended
    } else {
        std::printf("not root: the case of another user's process is left out\n");
    }
    EXPECT_FALSE(KillAllByName("lumora_probe"));
}

TEST_F(KillTest, ByIdEndsTheProcessAndRefusesMissingOwnAndForeignIds) {
    const pid_t target = StartProbe(kTarget);
    EXPECT_TRUE(KillProcessById(static_cast<uint32_t>(target)));
    int status = 0;
    ASSERT_TRUE(WaitEnded(target, &status));
    // Reaped: the id is free now.
    EXPECT_FALSE(KillProcessById(static_cast<uint32_t>(target)));
    EXPECT_FALSE(KillProcessById(0));
    EXPECT_FALSE(KillProcessById(static_cast<uint32_t>(::getpid())));
    // As a pid_t this is -1, which kill takes to mean every process the caller may signal; 0 would
    // mean the caller's own process group.
    EXPECT_FALSE(KillProcessById(0xFFFFFFFFu));
    if (::geteuid() == 0) {
        const pid_t other = StartProbe(kTarget, true);
        EXPECT_FALSE(KillProcessById(static_cast<uint32_t>(other)));
        EXPECT_TRUE(Alive(other));
    }
}

// Runs ask in a child of a stand-in process that this test starts; the
// stand-in's exit code is ask's result (0 or 1) plus 10, unless it was ended.
int FromChildOfStandIn(bool (*ask)(), bool newPidSpace, bool* ran) {
    *ran = true;
    const pid_t standIn = ::fork();
    if (standIn == 0) {
        // unshare affects only children forked afterwards, so one more fork is needed to get a
        // process 1. Exit code 3 reports that the new space was denied; no other path uses it.
        if (newPidSpace && ::unshare(CLONE_NEWPID) != 0) ::_exit(3);
        const pid_t first = newPidSpace ? ::fork() : 0;
        if (first > 0) {
            int status = 0;
            ::waitpid(first, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
        }
        // In a new id space this is its process 1.
        const pid_t asker = ::fork();
        // _exit keeps the forked copy from going on with the test run or flushing output buffers
        // inherited from the test.
        if (asker == 0) ::_exit(ask() ? 1 : 0);
        int status = 0;
        ::waitpid(asker, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) + 10 : 2);
    }
    int status = 0;
    if (!WaitEnded(standIn, &status)) {
        ::kill(standIn, SIGKILL);
        ::waitpid(standIn, nullptr, 0);
        return -1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) *ran = false;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(KillTest, ByIdRefusesTheFirstProcessThisOneAndItsParent) {
    struct Case {
        uint32_t id;
        bool may;
    };
    const pid_t self = 4000, parent = 3999;
    // Ids from 0x80000000 up turn negative as a pid_t and would address process groups; 0x7fffffff
    // is the largest that stays positive. 2 and 4001 show that the neighbours of refused ids are
    // allowed.
    const Case cases[] = {{0, false},       {1, false},           {2, true},
                          {3999, false},    {4000, false},        {4001, true},
                          {0x7fffffffu, true}, {0x80000000u, false}, {0xffffffffu, false}};
    for (const Case& c : cases) EXPECT_EQ(MayKillProcess(c.id, self, parent), c.may) << c.id;

    // For real only against processes started here: the asker's parent is a
    // stand-in, and in a new process-id space the stand-in's child is process
    // 1 (which a signal from inside that space cannot end anyway).
    bool ran = false;
    // 10 means that the call returned false and that the parent it was aimed at lived on to report
    // it.
    EXPECT_EQ(FromChildOfStandIn([] { return KillProcessById(static_cast<uint32_t>(::getppid())); }, false, &ran), 10);
    EXPECT_EQ(FromChildOfStandIn([] { return KillProcessById(static_cast<uint32_t>(::getpid())); }, false, &ran), 10);
    const int first = FromChildOfStandIn([] { return KillProcessById(1); }, true, &ran);
    if (ran) {
        EXPECT_EQ(first, 10);
    } else {
        std::printf("no new process-id space here: process 1 is checked by the table only\n");
    }
}

TEST_F(KillTest, PromptTellsTheUserOnlyWhenSomethingRuns) {
    const InfoBoxHandler previous = SetInfoBoxHandler(RecordBox);
    g_boxes.clear();
    EXPECT_TRUE(KillByNameWithPrompt(kTarget, true));
    EXPECT_TRUE(g_boxes.empty());

    const pid_t target = StartProbe(kTarget);
    EXPECT_TRUE(KillByNameWithPrompt(kTarget, true));
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], LoadResString(186) + "|" + ResText(188, kTarget));
    int status = 0;
    EXPECT_TRUE(WaitEnded(target, &status));

    const pid_t again = StartProbe(kTarget);
    EXPECT_TRUE(KillByNameWithPrompt(kTarget, false));
    // Still the one box from before: false suppresses the message, yet the process is ended all
    // the same.
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_TRUE(WaitEnded(again, &status));
    EXPECT_TRUE(KillByNameWithPrompt(nullptr, true));
    SetInfoBoxHandler(previous);
}

// Quotes are removed and join what touches them, so "a b"c becomes the single word a bc, and a
// pair with nothing between gives an empty word. Braces have no special meaning.
TEST(SysCommandLine, QuotesGroupAndBlanksSeparate) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } kCases[] = {
        {"", {}},
        {"   ", {}},
        {"a b", {"a", "b"}},
        {"\"/opt/my app/un.sh\"  /x", {"/opt/my app/un.sh", "/x"}},
        {"/bin/un \"a b\"c \"\"", {"/bin/un", "a bc", ""}},
        {"msiexec.exe /x {1234}", {"msiexec.exe", "/x", "{1234}"}},
    };
    for (const auto& c : kCases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

class UninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMORA_MACHINE_REGISTRY", m_dir.Path("HKLM").c_str(), 1);
        // Writes its own path and then every argument on a line of its own, so a path wrongly
        // split at a blank would show up as extra lines.
        m_dir.Write("my dir/uninst stub.sh",
                    "#!/bin/sh\nfor a in \"$0\" \"$@\"; do echo \"$a\"; done > '" + m_dir.Path("argv.txt") + "'\n", 0755);
        m_dir.Write("my dir/data file", "x");
        // exec keeps the process id, so the number written to hang.pid is also that of the sleep
        // which the time limit has to end.
        m_dir.Write("hang.sh", "#!/bin/sh\necho $$ > '" + m_dir.Path("hang.pid") + "'\nexec sleep 1000\n", 0755);
    }
    void TearDown() override { ::unsetenv("LUMORA_MACHINE_REGISTRY"); }

    void AddKey(const std::string& name, const std::string& command) const {
        plat::RegKey key;
        ASSERT_EQ(plat::RegKey::Create(plat::RegRoot::kLocalMachine, std::string(kUninstall) + "\\" + name, &key),
                  plat::RegResult::kOk);
        ASSERT_EQ(key.SetString("UninstallString", command), plat::RegResult::kOk);
    }
    bool HasKey(const std::string& name) const {
        plat::RegKey key;
        return plat::RegKey::Open(plat::RegRoot::kLocalMachine, std::string(kUninstall) + "\\" + name, &key) ==
               plat::RegResult::kOk;
    }
    // Both paths contain a blank and are quoted. The second has to name an existing file, because
    // UninstallerFilesExist is false for a command with only the script.
    std::string Stub() const { return "\"" + m_dir.Path("my dir/uninst stub.sh") + "\" \"" + m_dir.Path("my dir/data file") + "\""; }

    ScratchDir m_dir;
};

TEST_F(UninstallTest, LikeNameRunsPresentUninstallersAndDeletesOrphans) {
    AddKey("LumoraA 1.0", Stub());
    // The program is absent although the data file exists, so the entry is an orphan and its key
    // is deleted. The msiexec entry loses its key in the same call.
    AddKey("LumoraB", "\"" + m_dir.Path("gone/uninst.exe") + "\" \"" + m_dir.Path("my dir/data file") + "\"");
    AddKey("LumoraMsi", "MsiExec.exe /X{11111111-2222-3333-4444-555555555555}");
    AddKey("Other", Stub());

    std::vector<UninstallEntry> entries;
    EXPECT_EQ(EnumUninstall("Lumora", &entries), 3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].keyName, "LumoraA 1.0");
    EXPECT_EQ(entries[0].uninstallCommand, Stub());
    EXPECT_EQ(EnumUninstall("lumora", &entries), 0);  // case-sensitive
    EXPECT_TRUE(UninstallerFilesExist(Stub()));
    EXPECT_FALSE(UninstallerFilesExist("\"" + m_dir.Path("my dir/uninst stub.sh") + "\""));

    EXPECT_TRUE(UninstallByLikeName("LumoraA;LumoraB;LumoraMsi;"));
    EXPECT_EQ(ReadFile(m_dir.Path("argv.txt")),
              m_dir.Path("my dir/uninst stub.sh") + "\n" + m_dir.Path("my dir/data file") + "\n");
    EXPECT_TRUE(HasKey("LumoraA 1.0"));  // the stub leaves its key
    EXPECT_FALSE(HasKey("LumoraB"));
    EXPECT_FALSE(HasKey("LumoraMsi"));
    EXPECT_TRUE(HasKey("Other"));

    EXPECT_FALSE(UninstallByLikeName(nullptr));
    EXPECT_TRUE(UninstallByLikeName(""));
    EXPECT_TRUE(HasKey("LumoraA 1.0"));
}

TEST_F(UninstallTest, LikeNameRefusesShortAndAmbiguousNamesBeforeRunningAnything) {
    AddKey("LumoraA 1.0", Stub());
    AddKey("LumoraB", "\"" + m_dir.Path("gone/uninst.exe") + "\" \"" + m_dir.Path("my dir/data file") + "\"");
    AddKey("中文名称", "\"" + m_dir.Path("gone/uninst.exe") + "\" x");
    struct Case {
        const char* names;
        const char* refusal;  // empty: taken
    };
    // Each list is refused as a whole: "LumoraB;ra" leaves LumoraB alone although that name is
    // fine by itself. Length counts characters, not bytes, so the two Chinese characters are too
    // short despite taking six bytes in UTF-8. Several refusals are joined with a semicolon.
    const Case refused[] = {
        {"Lu", "\"Lu\" is shorter than 3 characters"},
        {"中文", "\"中文\" is shorter than 3 characters"},
        {"Lumora", "\"Lumora\" matches \"LumoraA 1.0\", \"LumoraB\""},
        {"LumoraB;ra", "\"ra\" is shorter than 3 characters"},
        {"ora;Lum", "\"ora\" matches \"LumoraA 1.0\", \"LumoraB\"; \"Lum\" matches \"LumoraA 1.0\", \"LumoraB\""},
    };
    for (const Case& c : refused) {
        std::string refusal = "stale";
        EXPECT_FALSE(UninstallByLikeName(c.names, &refusal)) << c.names;
        EXPECT_EQ(refusal, c.refusal) << c.names;
    }
    // Nothing ran and nothing was deleted.
    EXPECT_EQ(ReadFile(m_dir.Path("argv.txt")), "");
    for (const char* key : {"LumoraA 1.0", "LumoraB", "中文名称"}) EXPECT_TRUE(HasKey(key)) << key;

    // Three characters suffice; a name matching one entry acts on it alone,
    // once, however many names name it.
    std::string refusal = "stale";
    EXPECT_TRUE(UninstallByLikeName("中文名;nothing-like-it", &refusal));
    EXPECT_EQ(refusal, "");
    EXPECT_FALSE(HasKey("中文名称"));
    // Both names match LumoraB and nothing else, so they count as one entry.
    EXPECT_TRUE(UninstallByLikeName("LumoraB;oraB", &refusal));
    EXPECT_FALSE(HasKey("LumoraB"));
    EXPECT_TRUE(HasKey("LumoraA 1.0"));
    EXPECT_EQ(ReadFile(m_dir.Path("argv.txt")), "");
}

TEST_F(UninstallTest, ByKeyRunsOrDeletesOnlyKeysOfTheStore) {
    AddKey("Run", Stub());
    AddKey("Blank", "   ");
    EXPECT_TRUE(UninstallByKey("Run", true));
    EXPECT_NE(ReadFile(m_dir.Path("argv.txt")).find("data file"), std::string::npos);
    EXPECT_FALSE(UninstallByKey("Blank", true));
    EXPECT_FALSE(UninstallByKey("Missing", true));
    EXPECT_FALSE(UninstallByKey("Missing", false));
    EXPECT_FALSE(UninstallByKey(nullptr, false));
    EXPECT_FALSE(UninstallByKey("", false));
    // Nothing outside the Uninstall key, not even through a path.
    EXPECT_FALSE(UninstallByKey("..\\..\\Run", false));
    EXPECT_FALSE(UninstallByKey("Run/..", false));
    EXPECT_TRUE(HasKey("Run"));
    EXPECT_TRUE(UninstallByKey("Run", false));
    EXPECT_FALSE(HasKey("Run"));
}

TEST_F(UninstallTest, HangingUninstallerIsEndedAtTheTimeLimit) {
    plat::RegKey settings;
    ASSERT_EQ(plat::RegKey::Create(plat::RegRoot::kLocalMachine, "SOFTWARE\\Zentro\\Tessel\\SysChecker", &settings),
              plat::RegResult::kOk);
    // The limit is read from the store. 1500 ms leaves the script time to write its pid and keeps
    // the wait for a sleep of 1000 s short.
    ASSERT_EQ(settings.SetDword("ProcessTimeLimitMs", 1500), plat::RegResult::kOk);
    EXPECT_EQ(ProcessTimeLimitMs(), 1500u);
    AddKey("Hang", "\"" + m_dir.Path("hang.sh") + "\" \"" + m_dir.Path("my dir/data file") + "\"");
    EXPECT_FALSE(UninstallByKey("Hang", true));
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(m_dir.Path("hang.pid")).c_str()));
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and fails once the process is gone. It would succeed for an ended
    // process that nobody has reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "the hanging uninstaller still runs";
    uint32_t code = 99;
    EXPECT_TRUE(RunProcessAndWait("/bin/sh -c \"exit 3\"", &code));
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(RunProcessAndWait(m_dir.Path("no such program")));
}

TEST(SysWindbg, InstallChangesNothing) {
    EXPECT_FALSE(InstallWindbg(nullptr));
    EXPECT_FALSE(InstallWindbg(""));
    EXPECT_FALSE(InstallWindbg("/tmp/dbg_x86.msi"));
}

TEST(SysAntiVirus, SecurityCentreIsAbsentAndServicesAreRecognised) {
    FakeRoot root;
    root.Write("/lib/systemd/system/kav.service", "[Service]\nExecStart=/opt/kav/AVP.EXE -s\n");
    root.Write("/lib/systemd/system/kav2.service", "[Service]\nExecStart=/opt/kav2/avp.exe\n");
    root.Write("/lib/systemd/system/rising.service", "[Service]\nExecStart=/opt/rising/RavMonD.exe\n");
    root.Write("/lib/systemd/system/food.service", "[Service]\nExecStart=/usr/sbin/food\n");
    root.Write("/sys/fs/cgroup/system.slice/rising.service/cgroup.procs", "4242\n");
    root.Link("/proc/4242/exe", "/opt/rising/RavMonD.exe");
    root.Install();

    // Starts with one entry, which the call has to remove even though it finds nothing.
    std::vector<AVProductInfo> products(1);
    ClearSysLogLines();
    EXPECT_EQ(CAVInfo::GetAntVirusTool(&products), 0);
    EXPECT_TRUE(products.empty());
    EXPECT_TRUE(SysLogHas({"Assert failed", "AVInfo", "bret"}));

    EXPECT_EQ(CAVInfo::GetAntVirusToolByService(&products), 3);
    ASSERT_EQ(products.size(), 3u);
    EXPECT_EQ(products[0].displayName, LoadResString(255));
    EXPECT_EQ(products[0].onAccessScanningEnabled, 0);
    EXPECT_EQ(products[1].displayName, LoadResString(255));
    EXPECT_EQ(products[2].displayName, LoadResString(256));
    EXPECT_EQ(products[2].onAccessScanningEnabled, 1);
    for (const AVProductInfo& p : products) EXPECT_EQ(p.bFoundByService, 1);

    SysCheckItem item;
    item.type = 702;
    item.minimum = 2;
    CSystemInfo::CheckItem(&item, nullptr);
    EXPECT_EQ(item.value, 2u);
    EXPECT_TRUE(item.pass);
    EXPECT_EQ(item.infoText, LoadResString(255) + " " + LoadResString(215) + ", " + LoadResString(255) + " " +
                                 LoadResString(215) + ", " + LoadResString(256) + " " + LoadResString(214));
}

SysCheckItem RunItem(int type, uint64_t minimum, const std::string& parameter = "") {
    SysCheckItem item;
    item.type = type;
    item.minimum = minimum;
    item.parameter = parameter;
    CSystemInfo::CheckItem(&item, nullptr);
    return item;
}

TEST(SysToolItems, AbsentToolsTakeTheirFailurePaths) {
    FakeRoot root;
    root.Install();
    const SysCheckItem dump = RunItem(701, 0);
    EXPECT_FALSE(dump.pass);
    EXPECT_EQ(dump.problemText, LoadResString(165));
    EXPECT_EQ(dump.suggestionText, LoadResString(166));

    const SysCheckItem av = RunItem(702, 1);
    EXPECT_EQ(av.value, 0u);
    EXPECT_FALSE(av.pass);
    EXPECT_EQ(av.problemText, LoadResString(156));
    EXPECT_EQ(av.suggestionText, LoadResString(157));

    const SysCheckItem guard = RunItem(703, 1);
    EXPECT_EQ(guard.value, 0u);
    EXPECT_FALSE(guard.pass);
    EXPECT_EQ(guard.problemText, ResText(109, LoadResString(111).c_str(), LoadResString(113).c_str(), LoadResString(123).c_str(),
                                         LoadResString(123).c_str()));
    EXPECT_EQ(guard.suggestionText, LoadResString(114));

    // The same absence passes with minimum 0 and gives an information text, but fails with minimum
    // 1.
    const SysCheckItem debugger = RunItem(704, 0);
    EXPECT_TRUE(debugger.pass);
    EXPECT_EQ(debugger.infoText, LoadResString(231));
    const SysCheckItem wanted = RunItem(704, 1);
    EXPECT_FALSE(wanted.pass);
    EXPECT_EQ(wanted.problemText, LoadResString(228));
    EXPECT_TRUE(wanted.suggestionText.empty());
}

TEST(SysToolItems, SafeguardInstalledButNotMonitoring) {
    FakeRoot root;
    root.Write("/lib/systemd/system/zdfy.service", "[Service]\nExecStart=/opt/360/zhudongfangyu.exe\n");
    root.Install();
    const SysCheckItem guard = RunItem(703, 2);
    // The service file alone gives 1. With no process listed for the service it stays below the
    // minimum of 2, and suggestion 115 takes the place of 114, which is given when nothing is
    // installed.
    EXPECT_EQ(guard.value, 1u);
    EXPECT_FALSE(guard.pass);
    EXPECT_EQ(guard.suggestionText, LoadResString(115));
}

TEST(SysDocItems, OfficeAndWmiFolderFromTheStore) {
    ScratchDir dir;
    ::setenv("LUMORA_MACHINE_REGISTRY", dir.Path("HKLM").c_str(), 1);
    const SysCheckItem unset = RunItem(502, 0);
    EXPECT_FALSE(unset.pass);
    EXPECT_EQ(unset.problemText, LoadResString(140));
    EXPECT_EQ(unset.suggestionText, LoadResString(141));
    plat::RegKey env;
    ASSERT_EQ(plat::RegKey::Create(plat::RegRoot::kLocalMachine,
                                   "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", &env),
              plat::RegResult::kOk);
    env.SetString("Path", "C:\\Windows;C:\\Windows\\SYSTEM32\\Wbem");
    // Passes with value 1 despite a minimum of 5, so the minimum does not decide this item.
    const SysCheckItem set = RunItem(502, 5);
    EXPECT_TRUE(set.pass);
    EXPECT_EQ(set.value, 1u);
    EXPECT_EQ(set.infoText, LoadResString(142));
    ::unsetenv("LUMORA_MACHINE_REGISTRY");

    const SysCheckItem office = RunItem(503, 11);
    EXPECT_EQ(office.value, 0u);
    EXPECT_EQ(office.problemText, LoadResString(148));
    EXPECT_EQ(office.suggestionText, LoadResString(149));
    const SysCheckItem animation = RunItem(504, 12);
    EXPECT_EQ(animation.problemText, LoadResString(143));
    EXPECT_EQ(animation.suggestionText, LoadResString(144));

    const SysCheckItem empty = RunItem(505, 0);
    EXPECT_FALSE(empty.pass);
    EXPECT_EQ(empty.problemText, LoadResString(223));
    EXPECT_EQ(empty.suggestionText, LoadResString(224));
}

}  // namespace
