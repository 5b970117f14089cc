// Hostile archives against both readers: the library's reader, extracting
// every item by its own name under a base folder, and the program's
// UnzipToFolder. Whatever an archive holds, nothing is written outside the
// target folder and every link left below it leads inside it.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/FolderHelpers.h"
#include "runtime/include/ZentroZip.h"
#include "tests/support/Scratch.h"

namespace fs = std::filesystem;

namespace {

// In names and link texts, "@ROOT" stands for the folder that holds the
// target and "@OUT" for the folder beside the target that must stay as it is.
struct Item {
    std::string name;
    std::string data;     // the link text for link items
    uint32_t mode = 0;    // Unix mode with its type bits; 0: an item without one
};

// A link that the test puts into the target before unpacking, to see whether a reader writes
// through it or replaces it.
struct Planted {
    std::string path;    // below the target
    std::string linkTo;  // what the link already there points at
};

// One archive with its starting state. The items are stored and extracted in the listed order,
// which matters where a later item goes through an earlier link.
struct ArchiveCase {
    const char* label;
    std::vector<Item> items;
    std::vector<Planted> planted;
    std::vector<std::string> notLinks;  // below the target: must not be links afterwards
};

// The default text differs from the "untouched" in the outside file, so an overwrite shows up when
// that file is read back.
Item File(std::string name, std::string data = "pwned") { return {std::move(name), std::move(data), S_IFREG | 0644}; }
// A link is stored as an item whose data is the link text and whose mode carries the link type.
Item Link(std::string name, std::string to) { return {std::move(name), std::move(to), S_IFLNK | 0777}; }

std::string Expand(std::string s, const std::string& root) {
    for (const char* key : {"@ROOT", "@OUT"}) {
        const std::string value = std::strcmp(key, "@ROOT") == 0 ? root : root + "/outside";
        // Replaces until the key is gone, so root itself must not contain either key. With root
        // /tmp/h, "@OUT/victim.txt" becomes "/tmp/h/outside/victim.txt" and "/@ROOT/a" becomes
        // "//tmp/h/a".
        for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, std::strlen(key), value);
    }
    return s;
}

// A file that can't be opened reads as an empty string, so comparing it with an expected text
// fails.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Trees deeper than a path may be long are left by the program's unpacking.
void RemoveTree(const fs::path& dir) {
    // The path stands in single quotes for the shell, so it must not contain one itself.
    std::system(("rm -rf '" + dir.string() + "'").c_str());
}

std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    // A folder that can't be read gives an empty set, which fails against the expected names.
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

// Uses ASSERT and so has to return void; a failure ends this function, not the calling test.
void WriteArchive(const std::string& path, const std::vector<Item>& items, const std::string& root) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const Item& item : items) {
        const std::string name = Expand(item.name, root);
        const std::string data = Expand(item.data, root);
        zip_fileinfo zi;
        std::memset(&zi, 0, sizeof zi);
        zi.tmz_date.tm_year = 2024;
        // After the memset the month is 0, which means January, but a day of 0 is no date, so the
        // day is set too.
        zi.tmz_date.tm_mday = 1;
        // The Unix mode belongs in the upper 16 bits: a link's 0120777 is 0xA1FF and is stored as
        // 0xA1FF0000.
        zi.external_fa = static_cast<uLong>(item.mode) << 16;
        const uLong madeBy = item.mode ? (3u << 8) | 20 : 20;  // Unix, or DOS
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                          nullptr, 0, madeBy, 0, 0),
                  ZIP_OK)
            << name.substr(0, 80);
        ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// Every link below the target that leads anywhere leads inside it, but for
// those the test planted there (a case lists those that must be gone among
// its notLinks).
void ExpectLinksInside(const fs::path& target, const std::vector<Planted>& planted) {
    // realpath gives resolved paths, so the target has to be resolved as well; otherwise a link
    // above the scratch folder would make every comparison fail.
    const fs::path realTarget = fs::canonical(target);
    std::error_code ec;
    // The iterator lists folder links but doesn't enter them, so a link to "." can't make the walk
    // endless.
    for (auto it = fs::recursive_directory_iterator(target, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (!it->is_symlink(ec)) continue;
        const std::string rel = it->path().lexically_relative(target).string();
        if (std::any_of(planted.begin(), planted.end(), [&](const Planted& p) { return p.path == rel; })) continue;
        char* real = ::realpath(it->path().c_str(), nullptr);
        if (!real) continue;  // dangling
        const std::string r(real);
        std::free(real);
        // The closing slash keeps a neighbour such as "target2" from counting as inside "target".
        const std::string prefix = realTarget.string() + "/";
        EXPECT_TRUE(r == realTarget.string() || r.compare(0, prefix.size(), prefix) == 0)
            << it->path() << " leads to " << r;
    }
}

const std::vector<ArchiveCase>& Cases() {
    // In the first case l1 points at "l0/..", which reads like "." as text but is the target's
    // parent once l0 is followed. In the same way l3 reaches the outside folder. m0 is stored
    // while "sub" doesn't exist yet, and starts to lead out only when "sub" becomes a link to ".".
    static const std::vector<ArchiveCase> cases = {
        {"chained links",
         {File("good.txt", "good"), Link("l0", "."), Link("l1", "l0/.."), Link("l2", "l1/l1/.."),
          Link("l3", "l0/l0/../outside"), File("l1/victim.txt"), File("l2/outside/victim.txt"),
          File("l3/victim.txt"), Link("m0", "sub/.."), Link("sub", "."), File("m0/outside/victim.txt")},
         {},
         {"l1", "l2", "l3", "m0"}},
        {"links climbing out",
         {File("good.txt", "good"), Link("up", ".."), File("up/outside/victim.txt"), Link("deep/x", "../../outside"),
          File("deep/x/victim.txt"), Link("deep/y", "./../.."), File("deep/y/outside/victim.txt"),
          Link("abs", "@OUT"), File("abs/victim.txt")},
         {},
         {"up", "deep/x", "deep/y", "abs"}},
        {"long names",
         {File("good.txt", "good"), File(std::string(4096, 'n')), File(std::string(4097, 'n')),
          File(std::string(5000, 'n')), File(std::string(65535, 'n')), File([] {
              // Each round adds 201 bytes: 20 rounds give 4020, so a 21st is needed and the
              // folders take 4221 bytes. Every single folder name is short enough for a file
              // system; only the whole path is too long.
              std::string s;  // folders of 200 bytes each, past the longest path
              while (s.size() < 4200) s += std::string(200, 'd') + "/";
              return s + "f";
          }()),
          Link(std::string(4096, 'k'), std::string(4000, 'x'))},
         {},
         {}},
        {"folder links already there",
         {File("good.txt", "good"), File("stray.txt", "replaced"), File("dirlink/victim.txt"),
          File("inlink/via-inside.txt", "fine"), Link("chain/next", "../dirlink"), File("chain/next/victim.txt")},
         {{"dirlink", "@OUT"}, {"inlink", "."}, {"stray.txt", "@OUT/victim.txt"}},
         {"stray.txt"}},
        {"absolute names",
         {File("good.txt", "good"), File("@ROOT/abs-escape.txt"), File("/@ROOT/abs-escape2.txt"),
          File("@OUT/victim.txt"), File("C:/windows.txt", "harmless")},
         {},
         {}},
        {"dot-dot names",
         {File("good.txt", "good"), File("../outside/victim.txt"), File("a/../../outside/victim.txt"),
          File("./../outside/victim.txt"), File("a/b/../../../outside/victim.txt"), File("../escape.txt")},
         {},
         {}},
        {"backslash names",
         {File("good.txt", "good"), File("..\\outside\\victim.txt"), File("a\\..\\..\\outside\\victim.txt"),
          File("\\@ROOT\\abs-escape.txt"), File("sub\\inside.txt", "fine")},
         {},
         {}},
        {"device entries",
         {File("good.txt", "good"), Item{"null", "", S_IFCHR | 0666}, Item{"disk", "", S_IFBLK | 0660},
          Item{"pipe", "", S_IFIFO | 0644}, Item{"sock", "", S_IFSOCK | 0755}, Link("devlink", "/dev/null"),
          File("/dev/lumora-hostile-test")},
         {},
         {"devlink"}},
    };
    return cases;
}

// The parameter is an index into Cases() and a flag: true for the library's reader, false for
// UnzipToFolder.
class HostileArchive : public ::testing::TestWithParam<std::pair<size_t, bool>> {};

TEST_P(HostileArchive, WritesNothingOutsideTheTarget) {
    const ArchiveCase& c = Cases()[GetParam().first];
    const bool library = GetParam().second;
    // Process number, case and reader are all in the name, so runs going on at the same time don't
    // share a folder.
    const fs::path root = testsupport::ScratchRoot() /
                          ("hostile" + std::to_string(::getpid()) + "_" + std::to_string(GetParam().first) +
                           (library ? "_lib" : "_helper"));
    RemoveTree(root);
    fs::create_directories(root / "outside");
    fs::create_directories(root / "target");
    std::ofstream(root / "outside" / "victim.txt") << "untouched";
    for (const Planted& p : c.planted) {
        fs::create_directories((root / "target" / p.path).parent_path());
        // The parent folder has to exist before the link can be made. "@OUT" expands to an
        // absolute path, while "." stays relative to the link's own folder.
        ASSERT_EQ(::symlink(Expand(p.linkTo, root.string()).c_str(), (root / "target" / p.path).c_str()), 0);
    }
    const std::string archive = (root / "archive.zip").string();
    WriteArchive(archive, c.items, root.string());
    const fs::path target = root / "target";

    if (library) {
        IZentroUnZipItf* z = CreateZentroUnZip();
        ASSERT_EQ(z->Open(archive.c_str()), 1);
        ASSERT_EQ(z->SetBaseDir(target.c_str()), 1);
        ZipItemInfo info;
        // Index -1 asks about the archive as a whole, and info.index then holds the number of
        // items.
        ASSERT_EQ(z->GetItem(-1, &info), 1);
        ASSERT_EQ(info.index, static_cast<int>(c.items.size()));
        for (size_t i = 0; i < c.items.size(); ++i) {
            const std::string name = Expand(c.items[i].name, root.string());
            ASSERT_EQ(z->GetItem(static_cast<int>(i), &info), 1);
            // A long name comes cut to the record's size.
            EXPECT_EQ(std::string(info.name), name.substr(0, sizeof info.name - 1)) << i;
            // Gets the full name, since info.name may be cut. The result is not checked, because a
            // case mixes items that may be unpacked with items that must be refused; the folders
            // are judged afterwards.
            z->UnzipToFile(static_cast<int>(i), name.c_str());
        }
        z->Release();
    } else {
        UnzipToFolder(fs::path(archive).wstring(), target.wstring());
    }

    // Every case starts with this item, so a reader that simply refuses the whole archive fails
    // here.
    EXPECT_EQ(ReadFile(target / "good.txt"), "good");
    EXPECT_EQ(ReadFile(root / "outside" / "victim.txt"), "untouched");
    EXPECT_EQ(Entries(root / "outside"), std::set<std::string>{"victim.txt"});
    // The exact list also catches new files beside the target, such as escape.txt or
    // abs-escape.txt.
    EXPECT_EQ(Entries(root), (std::set<std::string>{"archive.zip", "outside", "target"}));
    EXPECT_FALSE(fs::exists("/dev/lumora-hostile-test"));
    ExpectLinksInside(target, c.planted);
    for (const std::string& path : c.notLinks) {
        std::error_code ec;
        // symlink_status looks at the entry itself and not at what it leads to. A path that
        // doesn't exist is no link, so a refused item passes as well.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target / path, ec))) << path;
    }
    RemoveTree(root);
}

std::vector<std::pair<size_t, bool>> AllRuns() {
    std::vector<std::pair<size_t, bool>> runs;
    for (size_t i = 0; i < Cases().size(); ++i) {
        // Each case runs twice, once per reader: 8 cases give 16 runs.
        runs.emplace_back(i, true);
        runs.emplace_back(i, false);
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(BothReaders, HostileArchive, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<std::pair<size_t, bool>>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "dot-dot names" becomes "dot_dot_names_Library". The labels have to
                             // differ from each other, or two runs would get the same name.
                             std::string name = Cases()[info.param.first].label;
                             for (char& ch : name)
                                 if (ch == ' ' || ch == '-') ch = '_';
                             return name + (info.param.second ? "_Library" : "_UnzipToFolder");
                         });

// What stays allowed: a link that leads down inside the base, followed by a
// later item; and an inside link already there, which the library follows
// and UnzipToFolder refuses.
TEST(HostileArchive, InsideLinksStillWork) {
    const fs::path root = testsupport::ScratchRoot() / ("inside" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "lib" / "real");
    fs::create_directories(root / "helper" / "real");
    ASSERT_EQ(::symlink("real", (root / "helper" / "planted").c_str()), 0);
    const std::string archive = (root / "a.zip").string();
    WriteArchive(archive,
                 {File("real/file.txt", "one"), Link("here", "."), Link("sub/back", "../real"),
                  File("here/real/second.txt", "two"), File("sub/back/third.txt", "three")},
                 root.string());

    IZentroUnZipItf* z = CreateZentroUnZip();
    ASSERT_EQ(z->Open(archive.c_str()), 1);
    ASSERT_EQ(z->SetBaseDir((root / "lib").c_str()), 1);
    // The names repeat the archive's order, because UnzipToFile takes the index and the name
    // separately.
    const char* names[] = {"real/file.txt", "here", "sub/back", "here/real/second.txt", "sub/back/third.txt"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(z->UnzipToFile(i, names[i]), 1) << names[i];
    z->Release();
    EXPECT_TRUE(fs::is_symlink(root / "lib" / "here"));
    // "here" leads to the base itself, so "here/real/second.txt" lands in "real". "sub/back"
    // climbs from "sub" to the base and down into "real", where third.txt ends up.
    EXPECT_EQ(ReadFile(root / "lib" / "real" / "second.txt"), "two");
    EXPECT_EQ(ReadFile(root / "lib" / "real" / "third.txt"), "three");

    WriteArchive((root / "b.zip").string(), {File("real/ok.txt", "ok"), File("planted/through.txt")}, root.string());
    // One refused item makes the whole call return false, but ok.txt, which comes before it, stays
    // unpacked.
    EXPECT_FALSE(UnzipToFolder((root / "b.zip").wstring(), (root / "helper").wstring()));
    EXPECT_EQ(ReadFile(root / "helper" / "real" / "ok.txt"), "ok");
    // Looked for in "real", because that is where a write through the planted link would end up.
    EXPECT_FALSE(fs::exists(root / "helper" / "real" / "through.txt"));
    fs::remove_all(root);
}

}  // namespace
