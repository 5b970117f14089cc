/*
 * Checks helpers for digests, text conversion, the session, folders, archives and processes,
 * mostly against real files and programs. A global environment points the per-user folders at a
 * scratch home before the first test runs, and tests that write files work in folders made for
 * them. The session object and the command table are shared by the whole process, so their tests
 * first expect them untouched. Started processes run on their own, so their effects are polled for
 * with a time limit.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "app/core/FolderHelpers.h"
#include "app/core/ProcessHelpers.h"
#include "app/core/StringHelpers.h"
#include "app/core/UserInfo.h"
#include "platform/sys/SysInfo.h"
#include "tests/core/TestDirs.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

// Helpers that reach the per-user folders see a scratch home only.
class ScratchHome : public ::testing::Environment {
public:
    // GoogleTest calls this once, before the first test, and owns the registered object.
    void SetUp() override { core_test::UseFreshHome("home"); }
};
::testing::Environment* const kScratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);
using core_test::FreshDir;
using core_test::ReadFile;
using core_test::WriteFile;

// Gives the digest by the md5sum tool as a reference. Its output begins with 32 hex digits, which
// are cut off and raised to upper case to match the helpers. If the tool cannot start or takes too
// long, the returned text equals no digest, so the comparison fails and cannot pass on two empty
// strings.
std::string Md5sum(const fs::path& file) {
    QProcess md5;
    md5.start(QStringLiteral("md5sum"), {QString::fromStdString(file.string())});
    if (!md5.waitForFinished(10000)) return "md5sum did not run";
    return md5.readAllStandardOutput().left(32).toUpper().toStdString();
}

TEST(Md5, MatchesRfc1321AndMd5sum) {
    EXPECT_EQ(Md5HexUpper(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Md5HexUpper("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5HexUpper("message digest"), "F96B697D7CB7938D525A2F31AAF161D0");

    const fs::path dir = FreshDir("md5");
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Sizes around the 1024-byte read block, plus empty and binary content.
    for (size_t size : {0u, 1u, 1023u, 1024u, 1025u, 70001u}) {
        std::string bytes(size, '\0');
        // The cast keeps the low byte of each number, so any byte value can occur, zeros and line
        // ends included.
        for (char& c : bytes) c = static_cast<char>(random());
        const fs::path file = dir / ("f" + std::to_string(size));
        WriteFile(file, bytes);
        EXPECT_EQ(Md5FileHexUpper(file.string()), Md5sum(file)) << size;
        EXPECT_EQ(Md5FileHexUpper(file.string()), Md5HexUpper(bytes)) << size;
    }
    // A missing file and a folder both give empty text, which differs from the digest of an empty
    // file, D41D8CD9 and so on.
    EXPECT_EQ(Md5FileHexUpper((dir / "missing").string()), "");
    EXPECT_EQ(Md5FileHexUpper(dir.string()), "");
}

TEST(TextConversions, UseGbkForAnsi) {
    // U+4E2D is D6 D0 in GBK and E4 B8 AD in UTF-8, so the same character checks all four
    // directions.
    EXPECT_EQ(WideToAnsi(L"\u4E2D\u6587"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(AnsiToWide("\xD6\xD0\xCE\xC4"), L"\u4E2D\u6587");
    EXPECT_EQ(AnsiToUtf8("\xD6\xD0"), "\xE4\xB8\xAD");
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "\xD6\xD0");
    EXPECT_EQ(WideToAnsi(L""), "");
    EXPECT_EQ(AnsiToWide(""), L"");
}

TEST(TextConversions, StopWhereTheSpecialCasesSay) {
    // A character GBK cannot hold (Thai) ends the ANSI text there.
    EXPECT_EQ(WideToAnsi(L"ab\u0E01cd"), "ab");
    // Embedded zeros end every conversion.
    EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
    // The explicit length keeps the zero and what follows it in the string. Without it the literal
    // would already end at "ab" and the test would prove nothing.
    EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
    // Of the five bytes, D6 D0 before the zero is converted, and the valid pair CE C4 behind it is
    // lost.
    EXPECT_EQ(AnsiToUtf8(std::string("\xD6\xD0\0\xCE\xC4", 5)), "\xE4\xB8\xAD");
    EXPECT_EQ(Utf8ToAnsi(std::string("x\0y", 3)), "x");
    // Unconvertible bytes are replaced in the UTF-8 direction, not dropped.
    EXPECT_EQ(Utf8ToAnsi("a\xE0\xB8\x81z"), "a?z");
}

TEST(NewGuidHex, GivesFreshLowerHex) {
    std::string a;
    std::string b;
    ASSERT_TRUE(NewGuidHex(&a));
    ASSERT_TRUE(NewGuidHex(&b));
    // The 128 bits of a GUID make 32 hex digits, so there is no room for dashes or braces.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(Session, StartsEmptyAndKeepsWhatIsSet) {
    CUserInfo& info = CUserInfo::Instance();
    EXPECT_EQ(&info, &CUserInfo::Instance());
    // These defaults hold only while nothing else in the process has set a value, since every
    // caller shares the one object.
    EXPECT_EQ(info.GetUserId(), "");
    EXPECT_EQ(info.GetUserType(), -1);
    EXPECT_EQ(info.GetRealName(), L"");
    EXPECT_EQ(info.GetCommandLine(), L"");

    info.SetUserId("u42");
    info.SetRealName(L"\u5F20\u4E09");
    info.SetUserType(1);
    info.SetBackUrlBase("https://example.test/back");
    info.SetLoginPassword("secret");
    EXPECT_EQ(CUserInfo::Instance().GetUserId(), "u42");
    EXPECT_EQ(CUserInfo::Instance().GetRealName(), L"\u5F20\u4E09");
    EXPECT_EQ(CUserInfo::Instance().GetUserType(), 1);
    EXPECT_EQ(CUserInfo::Instance().GetBackUrlBase(), "https://example.test/back");
    EXPECT_EQ(CUserInfo::Instance().GetLoginPassword(), "secret");

    // Empty text replaces the old value and is not ignored. The other values set above remain for
    // later tests in this process.
    info.SetUserId("");
    EXPECT_EQ(CUserInfo::Instance().GetUserId(), "");
}

TEST(Folders, AppDirectoryIsTheExecutablesFolder) {
    const std::wstring dir = GetAppDirectory();
    ASSERT_FALSE(dir.empty());
    // The path ends with its separator, so a file name can be appended directly.
    EXPECT_EQ(dir.back(), L'/');
    EXPECT_EQ(fs::path(dir) / plat::ExeFileName(), fs::path(plat::ExePath()));
}

TEST(Folders, UserDataDirCreatesEveryLevel) {
    const fs::path data = core_test::UseFreshHome("datahome");
    const std::wstring dump = GetUserDataDir(L"dump");
    EXPECT_EQ(fs::path(dump), data / "Zentro" / "Lumora" / "dump");
    EXPECT_TRUE(fs::is_directory(data / "Zentro" / "Lumora" / "dump"));

    // A sub-folder name stays one element below the data folder.
    const std::wstring odd = GetUserDataDir(L"../escape");
    // Only the place is fixed here, not the name: whatever "../escape" turns into must lie
    // directly below the data folder.
    EXPECT_EQ(fs::path(odd).parent_path(), data / "Zentro" / "Lumora");
    EXPECT_FALSE(fs::exists(data / "Zentro" / "escape"));
    // Taken as a path, ".." would lead to the folder above; it becomes the plain name "_" instead.
    EXPECT_EQ(fs::path(GetUserDataDir(L"..")), data / "Zentro" / "Lumora" / "_");
}

TEST(Folders, DeleteDirectoryTreeClearsReadOnlyAndKeepsLinkTargets) {
    const fs::path root = FreshDir("deltree");
    const fs::path victim = root / "victim";
    WriteFile(victim / "a.txt", "a");
    WriteFile(victim / "sub" / "deep" / "b.txt", "b");
    WriteFile(victim / "ro" / "c.txt", "c");
    fs::permissions(victim / "a.txt", fs::perms::owner_read, fs::perm_options::replace);
    // Without write permission on the folder, a user other than root cannot remove c.txt from it,
    // so the helper has to restore that right first. The permissions change after the files are
    // written, since writing would otherwise fail in the same way.
    fs::permissions(victim / "ro", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    WriteFile(root / "outside" / "keep.txt", "keep");
    // The link leads out of the tree. Deleting has to remove the link itself, because following it
    // would take keep.txt along.
    fs::create_directory_symlink(root / "outside", victim / "link");

    EXPECT_TRUE(DeleteDirectoryTree(victim.wstring()));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(ReadFile(root / "outside" / "keep.txt"), "keep");

    // An empty path and a folder that does not exist are both reported as failures.
    EXPECT_FALSE(DeleteDirectoryTree(L""));
    EXPECT_FALSE(DeleteDirectoryTree((root / "never").wstring()));
    EXPECT_TRUE(DirectoryExistsA(root.string()));
    EXPECT_FALSE(FileExistsA(root.string()));
    EXPECT_TRUE(FileExistsA((root / "outside" / "keep.txt").string()));
}

// Writes a zip file with the given names and contents. Names go in unchanged, which lets the tests
// build archives with ".." or absolute paths. A failed ASSERT leaves only this function, and the
// calling test goes on.
void MakeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& entry : entries) {
        zip_fileinfo info = {};
        ASSERT_EQ(zipOpenNewFileInZip(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, entry.second.data(), static_cast<unsigned>(entry.second.size())), ZIP_OK);
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

TEST(Unzip, UnpacksUnderTheTargetOnly) {
    const fs::path root = FreshDir("unzip");
    // The entry "dir/" stands for a folder. "dir/inner" has no entry of its own, so unpacking must
    // create it from the path of the leaf.
    MakeZip(root / "good.zip", {{"top.txt", "top"}, {"dir/", ""}, {"dir/inner/leaf.txt", std::string(100000, 'x')}});
    // The old file is longer than the new contents, so overwriting without truncating would leave
    // old text behind "top".
    WriteFile(root / "out" / "top.txt", "old contents that are longer");
    EXPECT_TRUE(UnzipToFolder((root / "good.zip").wstring(), (root / "out").wstring()));
    EXPECT_EQ(ReadFile(root / "out" / "top.txt"), "top");
    EXPECT_EQ(ReadFile(root / "out" / "dir" / "inner" / "leaf.txt"), std::string(100000, 'x'));

    MakeZip(root / "empty.zip", {});
    // A valid archive without entries counts as a success.
    EXPECT_TRUE(UnzipToFolder((root / "empty.zip").wstring(), (root / "out2").wstring()));

    // An archive that cannot be opened is a failure, not an empty success.
    WriteFile(root / "broken.zip", "not a zip");
    EXPECT_FALSE(UnzipToFolder((root / "broken.zip").wstring(), (root / "out3").wstring()));
    EXPECT_FALSE(UnzipToFolder((root / "missing.zip").wstring(), (root / "out3").wstring()));

    MakeZip(root / "evil.zip", {{"fine.txt", "fine"}, {"../escaped.txt", "bad"}});
    // The second entry would climb from out4 into root, and that makes the whole call fail.
    // Whether fine.txt was unpacked before that is left open.
    EXPECT_FALSE(UnzipToFolder((root / "evil.zip").wstring(), (root / "out4").wstring()));
    EXPECT_FALSE(fs::exists(root / "escaped.txt"));
    // When paths are joined with the / operator of std::filesystem, an absolute name replaces the
    // target folder altogether.
    MakeZip(root / "abs.zip", {{"/tmp/lumora-abs-escape.txt", "bad"}});
    EXPECT_FALSE(UnzipToFolder((root / "abs.zip").wstring(), (root / "out5").wstring()));
    EXPECT_FALSE(fs::exists("/tmp/lumora-abs-escape.txt"));
}

bool WaitFor(const std::function<bool()>& done) { return testsupport::WaitUntil(done, 10000, 10); }

TEST(Processes, ParametersArriveAsOneArgumentWithoutAShell) {
    const fs::path dir = FreshDir("spawn");
    const fs::path script = dir / "show-args.sh";
    // The script writes the number of its arguments and then the first one to a file beside
    // itself, so the test can see exactly what arrived.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.out\"\n");
    fs::permissions(script, fs::perms::owner_all);
    // A shell would split this text at the spaces, expand the star and run the touch, which
    // creates "pwned". Passed on directly, it stays one argument.
    const std::wstring params = L"restart#a b; $(touch " + (dir / "pwned").wstring() + L") 'q' \"x\" *";

    RunElevated(script.wstring(), params);
    // The script runs on its own, so its result is polled for. Existence alone would be too early,
    // as the shell creates the output file before printf fills it.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "show-args.sh.out") && fs::file_size(dir / "show-args.sh.out") > 0; }));
    EXPECT_EQ(ReadFile(dir / "show-args.sh.out"),
              "1\nrestart#a b; $(touch " + (dir / "pwned").string() + ") 'q' \"x\" *\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    // The earlier output has to go, or the wait below would be satisfied by it at once.
    fs::remove(dir / "show-args.sh.out");
    EXPECT_TRUE(ShellOpen(script.wstring(), L""));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "show-args.sh.out") && fs::file_size(dir / "show-args.sh.out") > 0; }));
    // Empty parameters mean no argument at all, not an empty one: the count is 0, and the unset $1
    // prints an empty line.
    EXPECT_EQ(ReadFile(dir / "show-args.sh.out"), "0\n\n");
    EXPECT_FALSE(ShellOpen((dir / "missing").wstring(), L""));
}

TEST(Processes, FindAndEndByName) {
    const fs::path dir = FreshDir("kill");
    // A long, unique name: nothing else on the machine is touched.
    const std::string name = "lumora_core_sleeper_" + std::to_string(plat::ProcessId());
    // The name is longer than the 15 characters Linux keeps as a process's short name, so an exact
    // comparison with that short name would not find it.
    fs::copy_file("/bin/sleep", dir / name);
    const std::wstring wide(name.begin(), name.end());

    EXPECT_FALSE(IsProcessRunning(wide));
    EXPECT_FALSE(KillProcessByName(wide));
    // Thirty seconds outlast a 10 s wait, so a sleeper that was not killed would still be seen
    // running. It also ends by itself should the test fail.
    RunElevated((dir / name).wstring(), L"30");
    ASSERT_TRUE(WaitFor([&] { return IsProcessRunning(wide); }));
    // Finding and ending must both ignore case, so the capital form of the name is used for each.
    std::wstring upper = wide;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(IsProcessRunning(upper));
    EXPECT_TRUE(KillProcessByName(upper));
    // A killed process may take a moment to disappear, so the check is repeated.
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(wide); }));
}

TEST(Processes, IntegrityFollowsTheUser) {
    uint32_t rid = 0;
    ASSERT_EQ(GetProcessIntegrityLevel(plat::ProcessId(), &rid), 0u);
    const fs::path dir = FreshDir("medium");
    const fs::path script = dir / "touch.sh";
    WriteFile(script, "#!/bin/sh\necho \"$1\" > \"$0.out\"\n");
    fs::permissions(script, fs::perms::owner_all);
    MediumProcessInfo info;
    const uint32_t result = CreateMediumIntegrityProcess(script.wstring(), L"cmd line", dir.wstring(), &info);
    // The expected result depends on the user running the tests: above the medium level nothing
    // may start, otherwise the script runs and info receives its process id.
    if (rid > kIntegrityMedium) {
        // Running as root: no lowered start is possible, and nothing starts.
        EXPECT_EQ(result, 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a quiet spell: no script may run
        EXPECT_FALSE(fs::exists(dir / "touch.sh.out"));
    } else {
        EXPECT_EQ(result, 0u);
        EXPECT_NE(info.processId, 0u);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(dir / "touch.sh.out"); }));
    }
    // The id 0x7FFFFFF0 lies far above the largest one Linux gives out, so no process can have it
    // and both calls must fail.
    EXPECT_NE(GetProcessIntegrityLevel(0x7FFFFFF0u, &rid), 0u);
    EXPECT_FALSE(KillProcessById(0x7FFFFFF0u));
}

TEST(CommandTableTest, InsertsReplacesAndErases) {
    // A key that is not there reads as empty text, just as it does after the erase below.
    EXPECT_EQ(CommandTable::Get(L"k"), L"");
    CommandTable::Set(L"k", L"v1");
    CommandTable::Set(L"k", L"v2");
    EXPECT_EQ(CommandTable::Get(L"k"), L"v2");
    // The second Set replaced the first value, so one entry is removed and not two; the next call
    // finds none.
    EXPECT_EQ(CommandTable::EraseCount(L"k"), 1u);
    EXPECT_EQ(CommandTable::EraseCount(L"k"), 0u);
    EXPECT_EQ(CommandTable::Get(L"k"), L"");
}

}  // namespace
