/*
 * Checks where the runtime's folder functions point and how its directory helper deals with
 * obstacles. The folder tests compare full paths with the environment set up by storetest::Root(),
 * changing a variable for one scope where a special value is needed. The directory tests call the
 * helper directly for plain cases, and through a probe process where the log lines matter, since
 * this process writes no log file.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/include/Folders.h"
#include "tests/runtime-log/ProbeProcess.h"
#include "tests/runtime-store/StoreTestEnv.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Copies the old value before setenv, which may invalidate the pointer getenv returned. Only
    // the pointer to the name is kept, so the name must outlive the object, as a literal does.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        const char* old = std::getenv(name);
        if (old) m_old = old;
        m_had = old != nullptr;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset is removed again rather than set to an empty string, a
        // difference m_old alone could not show.
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

struct SubDirCase {
    const char* name;
    const char* subDir;
    const char* suffix;
};

class OBFolders : public ::testing::TestWithParam<SubDirCase> {};

TEST_P(OBFolders, SubFolderJoinsWithOneSlashAndIsCreated) {
    const SubDirCase& c = GetParam();
    const std::string root = storetest::Root().string();
    // Pairs each function with the base expected for it; the public folder has no Zentro level.
    // Every sub-folder case runs against all three.
    const struct {
        std::string (*get)(const std::string&);
        std::string base;
    } folders[] = {{&GetOBLocalDir, root + "/data/Zentro/Orbique"},
                   {&GetOBPublicDir, root + "/common/Orbique"},
                   {&GetOBTempDir, root + "/tmp/Zentro/Orbique"}};
    for (const auto& f : folders) {
        std::string path = f.get(c.subDir);
        EXPECT_EQ(path, f.base + c.suffix);
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
}

// gtest allows no empty test names and no slashes in them, so each case carries a separate name
// beside its sub-folder.
INSTANTIATE_TEST_SUITE_P(SubDirs, OBFolders,
                         ::testing::Values(SubDirCase{"Empty", "", ""},
                                           SubDirCase{"LeadingSlash", "/ConveneIni", "/ConveneIni"},
                                           SubDirCase{"NoLeadingSlash", "ConveneIni", "/ConveneIni"},
                                           SubDirCase{"Nested", "a/b", "/a/b"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OBFolders, TempDirWithTrailingSlashGivesNoDoubleSlash) {
    ScopedEnv tmp("TMPDIR", (storetest::Root() / "tmp").string() + "/");
    std::string path = GetOBTempDir("");
    EXPECT_EQ(path, (storetest::Root() / "tmp").string() + "/Zentro/Orbique");
    EXPECT_EQ(path.find("//"), std::string::npos);
}

TEST(OBFolders, RuntimeRootIsNotTheProgramsFolder) {
    std::string path = GetOBLocalDir("");
    EXPECT_EQ(path.find("Lumora"), std::string::npos);
    EXPECT_NE(path.find("/Zentro/Orbique"), std::string::npos);
}

TEST(OBFolders, PathIsGivenEvenWhenItCannotBeCreated) {
    // Nothing can be created under /proc/self, not even by root, so creation fails and the
    // function must still return the joined path.
    ScopedEnv data("XDG_DATA_HOME", "/proc/self/no-such-folder");
    EXPECT_EQ(GetOBLocalDir("x"), "/proc/self/no-such-folder/Zentro/Orbique/x");
}

class MakeSurePath : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the running test, so no test finds files or logs of another.
        m_dir = probe::FreshDir(std::string("mkdirs-") + info->name());
    }
    // Runs the probe's mkdirs and gives its exit code and its log lines.
    int RunMkdirs(const std::string& path, std::string* log) {
        probe::Process p("STORE_PROBE", m_dir, "storeprobe");
        EXPECT_TRUE(p.Ok());
        probe::Result r = p.Run({"mkdirs", path}, {}, {"XDG_CONFIG_HOME=" + (m_dir / "cfg").string()});
        // Joins every .log file directly in the test's folder, where the probe leaves its lines,
        // and drops whatever the caller's string held before.
        log->clear();
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.path().extension() == ".log") *log += testsupport::ReadFile(e.path());
        return r.exitCode;
    }
    fs::path m_dir;
};

TEST_F(MakeSurePath, CreatesMissingFoldersAndAcceptsExistingOnes) {
    fs::path target = m_dir / "x" / "y" / "z";
    EXPECT_EQ(Tql_MakeSureDirectoryPathExists(target.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(target));
    // A trailing slash on a folder that already exists is still a success, while an empty or null
    // path gives 0.
    EXPECT_EQ(Tql_MakeSureDirectoryPathExists((target.string() + "/").c_str()), 1);
    EXPECT_EQ(Tql_MakeSureDirectoryPathExists(""), 0);
    EXPECT_EQ(Tql_MakeSureDirectoryPathExists(nullptr), 0);
}

TEST_F(MakeSurePath, PlainFileInTheWayIsDeletedAndSecondTrySucceeds) {
    fs::create_directories(m_dir / "work");
    // The file takes the place of the first missing folder, so the first try fails there. The
    // helper deletes it and the second try builds a, b and c.
    testsupport::WriteFile(m_dir / "work" / "a", "stands where a folder belongs");
    fs::path target = m_dir / "work" / "a" / "b" / "c";
    std::string log;
    ASSERT_EQ(RunMkdirs(target.string(), &log), 0) << log;
    EXPECT_TRUE(fs::is_directory(target));

    // The logged path ends in a slash although the argument has none, so the expected lines need
    // it added.
    const std::string withSlash = target.string() + "/";
    size_t step1 = log.find("ERR-tessel - Tql_MakeSureDirectoryPathExists step1 failed! path=" + withSlash +
                            " lasterr=");
    size_t removal = log.find("INF-tessel - DeletePathFile path=" + withSlash);
    size_t created = log.find("INF-tessel - Tql_MakeSureDirectoryPathExists new folder create successfully path=" +
                              withSlash);
    ASSERT_NE(step1, std::string::npos) << log;
    ASSERT_NE(removal, std::string::npos) << log;
    ASSERT_NE(created, std::string::npos) << log;
    // Positions in the log give the order of events: failure, then removal, then creation. A
    // missing line is caught by the asserts above, since npos would confuse the comparison.
    EXPECT_LT(step1, removal);
    EXPECT_LT(removal, created);
    EXPECT_EQ(log.find("step2 failed!"), std::string::npos);
}

TEST_F(MakeSurePath, FailureOfBothTriesIsLogged) {
    std::string log;
    // No file stands in the way here, so the second try fails like the first, and the probe
    // reports it with a non-zero exit code.
    EXPECT_NE(RunMkdirs("/proc/self/no-such/folder", &log), 0);
    EXPECT_NE(log.find("step1 failed! path=/proc/self/no-such/folder/"), std::string::npos) << log;
    EXPECT_NE(log.find("step2 failed! path=/proc/self/no-such/folder/"), std::string::npos) << log;
    EXPECT_EQ(log.find("new folder create successfully"), std::string::npos) << log;
}

}  // namespace
