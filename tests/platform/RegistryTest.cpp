/*
 * Tests a registry kept as directories and files, with both roots redirected into a scratch folder
 * through environment variables. Keys are created or opened below a root, values are written and
 * read through a RegKey, and several tests then look at the directories themselves to see what was
 * really stored. The last test forks writers and a reader onto one value, using Pattern to build
 * contents and IsPattern to recognise a damaged one.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "tests/support/Scratch.h"

namespace {

using plat::RegKey;
using plat::RegResult;
using plat::RegRoot;
using plat::RegType;

class RegistryTest : public ::testing::Test {
protected:
    // Must run before any registry call of the test, because the roots are taken from these
    // variables. The folder is named after the running test, so tests do not see each other's
    // keys.
    void SetUp() override {
        m_dir = testsupport::FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name()).string();
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
        // The slash at the end is deliberate: RootsFollowEnvironment expects the root without it.
        setenv("LUMORA_MACHINE_REGISTRY", (m_dir + "/machine/").c_str(), 1);
    }
    std::string m_dir;
};

TEST_F(RegistryTest, RootsFollowEnvironment) {
    EXPECT_EQ(m_dir + "/config/Zentro/registry/HKCU", plat::RegRootDir(RegRoot::kCurrentUser));
    EXPECT_EQ(m_dir + "/machine", plat::RegRootDir(RegRoot::kLocalMachine));
    RegKey k;
    // Nothing has been created under this root yet, and opening does not create it.
    EXPECT_EQ(RegResult::kNotFound, RegKey::Open(RegRoot::kCurrentUser, "", &k));
    EXPECT_EQ(RegResult::kOk, RegKey::Create(RegRoot::kLocalMachine, "SOFTWARE\\Zentro", &k));
    // Key names become lower-case directories, which is how differently spelled paths meet in the
    // same place.
    EXPECT_TRUE(std::filesystem::is_directory(m_dir + "/machine/software/zentro"));
}

TEST_F(RegistryTest, TypedValuesRoundTripCaseInsensitively) {
    RegKey key;
    ASSERT_EQ(RegResult::kOk,
              RegKey::Create(RegRoot::kCurrentUser, "Software\\Zentro\\Orbique\\DataStore", &key));
    RegKey same;
    // Another spelling of the same path: other case, both kinds of separator, a doubled one and
    // one at the end.
    ASSERT_EQ(RegResult::kOk, RegKey::Open(RegRoot::kCurrentUser, "software/ZENTRO//orbique\\datastore\\", &same));
    EXPECT_EQ(key.Dir(), same.Dir());

    EXPECT_EQ(RegResult::kOk, key.SetString("LastUser", "\xD0\xC7\xB7\xAB"));
    EXPECT_EQ(RegResult::kOk, key.SetDword("Count", 0xFFFFFFFEu));
    const char bin[] = {0, 1, 2, '\xFF', 0};
    // The blob has zero bytes inside and at its end, so the length must come from sizeof; treating
    // it as a C string would store nothing.
    EXPECT_EQ(RegResult::kOk, key.SetBinary("Blob", bin, sizeof bin));
    EXPECT_EQ(RegResult::kOk, key.SetString("", "default"));

    std::string s;
    uint32_t d = 0;
    EXPECT_EQ(RegResult::kOk, same.GetString("lastuser", &s));
    EXPECT_EQ("\xD0\xC7\xB7\xAB", s);
    EXPECT_EQ(RegResult::kOk, same.GetDword("COUNT", &d));
    EXPECT_EQ(0xFFFFFFFEu, d);
    EXPECT_EQ(RegResult::kOk, same.GetBinary("blob", &s));
    EXPECT_EQ(std::string(bin, sizeof bin), s);
    EXPECT_EQ(RegResult::kOk, same.GetString("", &s));
    EXPECT_EQ("default", s);

    EXPECT_EQ(RegResult::kWrongType, key.GetDword("LastUser", &d));
    EXPECT_EQ(RegResult::kWrongType, key.GetString("Count", &s));
    EXPECT_EQ(RegResult::kNotFound, key.GetString("missing", &s));
    RegType type = RegType::kNone;
    EXPECT_EQ(RegResult::kOk, key.QueryValue("count", &type, &s));
    EXPECT_EQ(RegType::kDword, type);
    // The raw form of a dword is four bytes, lowest first, so 0xFFFFFFFE starts with FE.
    EXPECT_EQ(std::string("\xFE\xFF\xFF\xFF", 4), s);

    // Overwrite with another type.
    EXPECT_EQ(RegResult::kOk, key.SetDword("lastuser", 5));
    EXPECT_EQ(RegResult::kOk, key.GetDword("LASTUSER", &d));
    EXPECT_EQ(5u, d);

    EXPECT_EQ(RegResult::kOk, key.DeleteValue("BLOB"));
    EXPECT_EQ(RegResult::kNotFound, key.DeleteValue("blob"));
    EXPECT_EQ(RegResult::kNotFound, key.GetBinary("Blob", &s));
}

TEST_F(RegistryTest, NamesCannotLeaveTheRoot) {
    RegKey key;
    ASSERT_EQ(RegResult::kOk, RegKey::Create(RegRoot::kCurrentUser, "Store", &key));
    // Names that would mean something to a file system or to an escaping scheme: parent steps, an
    // absolute path, dot files, separators, percent signs and control characters. Each is stored
    // with itself as its value, so a mix-up between two names shows when it is read back.
    const char* names[] = {"..", "../../escape", "/etc/passwd", ".lock", ".name", "a\\b/c", "%2e%2e",
                           "@", "x.v", "\n\t*?"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        ASSERT_EQ(RegResult::kOk, key.SetString(n, n));
        std::string back;
        ASSERT_EQ(RegResult::kOk, key.GetString(n, &back));
        EXPECT_EQ(n, back);
    }
    // Value names with separators are single values; "x.v" does not clash with anything.
    std::vector<plat::RegValueInfo> values;
    ASSERT_EQ(RegResult::kOk, key.EnumValues(&values));
    // As many values as names means that no two of them fell onto the same stored value.
    EXPECT_EQ(sizeof names / sizeof names[0], values.size());

    // Key paths: ".." is a plain name, separators split.
    RegKey dots;
    ASSERT_EQ(RegResult::kOk, RegKey::Create(RegRoot::kCurrentUser, "Store\\..\\..\\x", &dots));
    // find returning 0 means the directory starts with the Store key's path, so the two ".." parts
    // became keys below it instead of steps upwards.
    EXPECT_EQ(0u, dots.Dir().find(plat::RegRootDir(RegRoot::kCurrentUser) + "/store/"));
    // Nothing was written outside the root.
    std::string rootParent = m_dir + "/config/Zentro/registry";
    for (const auto& e : std::filesystem::directory_iterator(rootParent)) {
        EXPECT_EQ("HKCU", e.path().filename().string());
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/escape"));
}

TEST_F(RegistryTest, SubKeysEnumerateAndDeleteRecursively) {
    RegKey base;
    ASSERT_EQ(RegResult::kOk, RegKey::Create(RegRoot::kCurrentUser, "Software\\Zentro", &base));
    RegKey k;
    ASSERT_EQ(RegResult::kOk, base.CreateSubKey("Orbique\\DataStore", &k));
    ASSERT_EQ(RegResult::kOk, k.SetString("v", "1"));
    ASSERT_EQ(RegResult::kOk, base.CreateSubKey("Lumora", &k));
    ASSERT_EQ(RegResult::kOk, base.CreateSubKey("LUMORA", &k));  // same key
    ASSERT_EQ(RegResult::kOk, base.SetDword("Lumora", 1));       // a value may share a key's name

    std::vector<std::string> names;
    ASSERT_EQ(RegResult::kOk, base.EnumSubKeys(&names));
    // Lumora appears once, spelled as first created, and comes before Orbique although it was made
    // later.
    EXPECT_EQ((std::vector<std::string>{"Lumora", "Orbique"}), names);
    std::vector<plat::RegValueInfo> values;
    ASSERT_EQ(RegResult::kOk, base.EnumValues(&values));
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ("Lumora", values[0].name);
    EXPECT_EQ(RegType::kDword, values[0].type);

    // DataStore and its value go along with the key, as the failing open below confirms.
    EXPECT_EQ(RegResult::kOk, base.DeleteSubKey("orbique"));
    EXPECT_EQ(RegResult::kNotFound, base.DeleteSubKey("orbique"));
    EXPECT_EQ(RegResult::kNotFound, base.OpenSubKey("Orbique\\DataStore", &k));
    ASSERT_EQ(RegResult::kOk, base.EnumSubKeys(&names));
    EXPECT_EQ((std::vector<std::string>{"Lumora"}), names);
    EXPECT_EQ(RegResult::kInvalidName, base.DeleteSubKey(""));
    // This removes the parent of base while base is still open, which sets up the checks on a key
    // deleted under its holder.
    EXPECT_EQ(RegResult::kOk, plat::RegDeleteKey(RegRoot::kCurrentUser, "SOFTWARE"));
    // Writing into a deleted key fails instead of bringing it back.
    EXPECT_EQ(RegResult::kNotFound, base.SetString("x", "y"));
    EXPECT_EQ(RegResult::kNotFound, base.CreateSubKey("again", &k));
    EXPECT_FALSE(std::filesystem::exists(base.Dir()));
}

// Content that tells itself apart from a torn or mixed write: a writer tag,
// a length and a body of one repeated character.
std::string Pattern(char tag, int round) {
    // Lengths run from 100 to at most 6099 and change with the round: round 1 gives 137, round 200
    // gives 7400 % 6000 + 100 = 1500. Successive writes thus differ in size, and a short one over
    // a long one would leave a visible tail.
    size_t len = 100 + static_cast<size_t>(round * 37 % 6000);
    return std::string(1, tag) + ":" + std::to_string(len) + ":" + std::string(len, tag);
}

// Accepts a string only if its size agrees with the stated length and the whole body repeats the
// tag. A cut-off value fails on the size, a blend of two writers on the characters.
bool IsPattern(const std::string& s) {
    if (s.size() < 4 || s[1] != ':') {
        return false;
    }
    size_t colon = s.find(':', 2);
    if (colon == std::string::npos) {
        return false;
    }
    size_t len = std::strtoul(s.substr(2, colon - 2).c_str(), nullptr, 10);
    return s.size() == colon + 1 + len && s.find_first_not_of(s[0], colon + 1) == std::string::npos;
}

TEST_F(RegistryTest, ConcurrentProcessesNeverSeeTornValues) {
    const char* path = "Software\\Zentro\\Orbique\\DataStore";
    RegKey key;
    ASSERT_EQ(RegResult::kOk, RegKey::Create(RegRoot::kCurrentUser, path, &key));
    // Gives the reader a well-formed value to find even if it runs before either writer.
    ASSERT_EQ(RegResult::kOk, key.SetString("Shared", Pattern('a', 0)));

    // Two writer processes and one reader process on the same value.
    auto spawn = [&](int role) {
        // The parent gets the child's id back, or -1 on failure, which the caller asserts against.
        // The child must leave through _exit: returning would make it carry on with the rest of
        // the test run as a second copy.
        pid_t pid = fork();
        if (pid != 0) {
            return pid;
        }
        RegKey k;
        if (RegKey::Open(RegRoot::kCurrentUser, path, &k) != RegResult::kOk) {
            _exit(10);
        }
        int bad = 0;
        for (int i = 0; i < 300; ++i) {
            if (role < 2) {
                if (k.SetString("Shared", Pattern(role == 0 ? 'w' : 'x', i)) != RegResult::kOk) {
                    ++bad;
                }
            } else {
                std::string v;
                if (k.GetString("Shared", &v) != RegResult::kOk || !IsPattern(v)) {
                    ++bad;
                }
            }
        }
        // Exit code 20 means a failed write or a damaged read, 10 that the key could not be
        // opened, so the parent's message tells them apart.
        _exit(bad == 0 ? 0 : 20);
    };
    std::vector<pid_t> kids;
    for (int role = 0; role < 3; ++role) {
        pid_t pid = spawn(role);
        ASSERT_GT(pid, 0);
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(0, WEXITSTATUS(status)) << "child " << pid;
    }
    std::string last;
    ASSERT_EQ(RegResult::kOk, key.GetString("Shared", &last));
    EXPECT_TRUE(IsPattern(last));
    // The seed's tag is 'a', so this shows that a writer's value replaced it.
    EXPECT_TRUE(last[0] == 'w' || last[0] == 'x');
    // No temporary files were left behind.
    for (const auto& e : std::filesystem::directory_iterator(key.Dir())) {
        // rfind with position 0 looks at the start of the name alone and gives 0 just when it
        // begins with ".tmp".
        EXPECT_NE(0u, e.path().filename().string().rfind(".tmp", 0)) << e.path();
    }
}

}  // namespace
