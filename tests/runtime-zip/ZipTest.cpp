// Zip interface of the library against Info-ZIP's zip and unzip: archives they
// write are read correctly, archives we write pass their test, and names that
// would leave the base folder are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/include/ZentroZip.h"
#include "tests/support/Scratch.h"

namespace {

std::string TmpRoot() { return testsupport::ScratchRoot().string(); }

// The process id and the static counter keep folder names apart between runs and between calls: in
// process 4321 two calls with "src" ask for "src4321_1" and then "src4321_2".
std::string Fresh(const char* label) {
    static int n = 0;
    return testsupport::FreshDir(label + std::to_string(::getpid()) + "_" + std::to_string(++n)).string();
}

// The temporary stream is destroyed at the end of the statement, so the data is flushed and the
// file closed before any shell command looks at it. A failed open goes unreported and shows only
// in a later check.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// A file that cannot be opened reads as an empty string, so a comparison with "" cannot tell a
// missing file from an empty one. Use Exists() for that.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// lstat looks at the path itself and does not follow a link, so a dangling link still counts as
// existing.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// About one byte in seven is arbitrary and the rest are letters from a to d, so the data
// compresses but not to almost nothing. The seed fixes the sequence, which makes a failure
// repeatable.
std::string Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
    return s;
}

// The result is the raw status from std::system, not an exit code, so compare it only with 0.
int Shell(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

bool HaveInfoZip() {
    return Shell("command -v zip") == 0 && Shell("command -v unzip") == 0;
}

// Owns one unzip interface. The destructor also runs when a failed ASSERT returns early from a
// test. Pass it by reference, since a copy would call Release a second time on the same pointer.
struct Reader {
    IZentroUnZipItf* z = CreateZentroUnZip();
    ~Reader() { z->Release(); }
    IZentroUnZipItf* operator->() { return z; }
};

// Owns one zip interface on the same terms as Reader. Tests that read their archive back call
// Close() first and check its result, rather than leaving the end of the archive to Release.
struct Writer {
    IZentroZipItf* z = CreateZentroZip();
    ~Writer() { z->Release(); }
    IZentroZipItf* operator->() { return z; }
};

// Names of an open archive by index.
std::map<std::string, int> Names(Reader& r) {
    std::map<std::string, int> names;
    ZipItemInfo info;
    // Index -1 asks about the archive as a whole, and the number of items comes back in
    // info.index. With no archive open the call gives 0 and the map stays empty.
    if (!r->GetItem(-1, &info)) return names;
    // The count is copied out because the loop reuses info and overwrites it. Two items of the
    // same name would share one map entry holding the later index, so a test that checks the map's
    // size also checks for distinct names.
    const int count = info.index;
    for (int i = 0; i < count; ++i)
        if (r->GetItem(i, &info)) names[info.name] = i;
    return names;
}

}  // namespace

TEST(Zip, ReadsInfoZipArchives) {
    if (!HaveInfoZip()) GTEST_SKIP() << "Info-ZIP zip/unzip not installed";
    const std::string src = Fresh("src");
    std::system(("mkdir -p '" + src + "/tree/sub/deep'").c_str());
    const std::string big = Random(300000, 1);
    WriteFile(src + "/tree/a.txt", "alpha\n");
    WriteFile(src + "/tree/sub/b.bin", big);
    WriteFile(src + "/tree/sub/deep/c.txt", "");
    const std::string zipPath = src + "/infozip.zip";
    // Changing into the folder first makes zip store names relative to it, such as "tree/a.txt",
    // which the lookups below rely on.
    ASSERT_EQ(Shell("cd '" + src + "' && zip -r -q infozip.zip tree"), 0);

    for (bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "memory" : "file");
        // Declared before the reader, so it is destroyed after it and the memory stays valid for
        // as long as the reader could use it.
        const std::string bytes = ReadFile(zipPath);
        Reader r;
        ASSERT_EQ(fromMemory ? r->OpenFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()))
                             : r->Open(zipPath.c_str()),
                  1);
        ZipItemInfo info;
        ASSERT_EQ(r->GetItem(-1, &info), 1);
        // tree/, tree/a.txt, tree/sub/, tree/sub/b.bin, tree/sub/deep/, tree/sub/deep/c.txt
        EXPECT_EQ(info.index, 6);
        std::map<std::string, int> names = Names(r);
        ASSERT_EQ(names.size(), 6u);
        // operator[] on a missing name would insert it with index 0 and the checks below would
        // then quietly look at the first item, so presence is asserted first.
        ASSERT_TRUE(names.count("tree/sub/b.bin"));
        ASSERT_TRUE(names.count("tree/sub/"));

        ASSERT_EQ(r->GetItem(names["tree/sub/b.bin"], &info), 1);
        EXPECT_EQ(info.uncompressedSize, big.size());
        EXPECT_LT(info.compressedSize, big.size());
        EXPECT_EQ(info.attr & kZipAttrDirectory, 0u);
        // Stamped within a day of now (100 ns ticks since 1601).
        const double secs = info.writeTime / 1e7 - 11644473600.0;
        // Dividing by 1e7 turns ticks into seconds and the subtraction moves the start from 1601
        // to 1970, where time() counts from. A whole day of tolerance also covers a time zone
        // offset in the stamp.
        EXPECT_LT(std::abs(secs - static_cast<double>(::time(nullptr))), 86400.0);
        ASSERT_EQ(r->GetItem(names["tree/sub/"], &info), 1);
        EXPECT_NE(info.attr & kZipAttrDirectory, 0u);

        std::string buf(big.size(), '\0');
        ASSERT_EQ(r->UnzipToMemory(names["tree/sub/b.bin"], &buf[0], static_cast<uint32_t>(buf.size())), 1);
        EXPECT_EQ(buf, big);
        std::string small(100, '\0');
        // A buffer that is too small gives 0 but is still filled as far as it goes, so callers
        // must judge by the result and not by whether bytes arrived.
        EXPECT_EQ(r->UnzipToMemory(names["tree/sub/b.bin"], &small[0], 100), 0);  // does not fit
        EXPECT_EQ(small, big.substr(0, 100));

        // Every item by its own name under a base folder: slashes make folders.
        const std::string out = Fresh("out");
        ASSERT_EQ(r->SetBaseDir(out.c_str()), 1);
        // The map is sorted, so "tree/" comes before "tree/a.txt" and each folder item is
        // extracted before the files in it.
        for (const auto& item : names) EXPECT_EQ(r->UnzipToFile(item.second, item.first.c_str()), 1) << item.first;
        EXPECT_EQ(ReadFile(out + "/tree/a.txt"), "alpha\n");
        EXPECT_EQ(ReadFile(out + "/tree/sub/b.bin"), big);
        EXPECT_TRUE(Exists(out + "/tree/sub/deep/c.txt"));
        EXPECT_EQ(r->Close(), 1);
        // The first Close() ended the archive, so a second one has nothing to close and gives 0.
        EXPECT_EQ(r->Close(), 0);
    }
}

TEST(Zip, OurArchivesPassUnzipTest) {
    if (!HaveInfoZip()) GTEST_SKIP() << "Info-ZIP zip/unzip not installed";
    const std::string dir = Fresh("write");
    const std::string big = Random(500000, 2);
    WriteFile(dir + "/source.bin", big);
    ::chmod((dir + "/source.bin").c_str(), 0750);
    const std::string zipPath = dir + "/ours.zip";
    {
        Writer w;
        ASSERT_EQ(w->Create(zipPath.c_str()), 1);
        EXPECT_EQ(w->AddFolder("docs"), 1);
        EXPECT_EQ(w->AddFromMemory("docs/readme.txt", "hello zip\n", 10), 1);
        // A null pointer is accepted when the length is 0 and makes an empty item.
        EXPECT_EQ(w->AddFromMemory("empty.txt", nullptr, 0), 1);
        // The backslash is stored as a forward slash: the listing below expects "data/source.bin".
        // In the same way the folder added as "docs" is listed as "docs/".
        EXPECT_EQ(w->AddFile("data\\source.bin", (dir + "/source.bin").c_str()), 1);
        EXPECT_EQ(w->AddFromMemory("名字.txt", "gbk?", 4), 1);
        // A source that cannot be found fails this one call only. It leaves no entry behind, as
        // the listing of five names shows, and the archive can still be closed properly.
        EXPECT_EQ(w->AddFile("missing.bin", (dir + "/nope").c_str()), 0);
        EXPECT_EQ(w->Close(), 1);
        EXPECT_EQ(w->Close(), 0);
    }
    EXPECT_EQ(Shell("unzip -t -q '" + zipPath + "'"), 0);

    // unzip's own listing and extraction agree.
    const std::string listPath = dir + "/list.txt";
    // This calls std::system directly because Shell() would add its own redirection to /dev/null
    // after this one and the list would stay empty.
    ASSERT_EQ(std::system(("unzip -Z1 '" + zipPath + "' > '" + listPath + "'").c_str()), 0);
    std::set<std::string> listed;
    std::istringstream lines(ReadFile(listPath));
    for (std::string line; std::getline(lines, line);) listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{"docs/", "docs/readme.txt", "empty.txt", "data/source.bin",
                                             "名字.txt"}));
    const std::string x = dir + "/x";
    ASSERT_EQ(Shell("unzip -q '" + zipPath + "' -d '" + x + "'"), 0);
    EXPECT_EQ(ReadFile(x + "/data/source.bin"), big);
    EXPECT_EQ(ReadFile(x + "/docs/readme.txt"), "hello zip\n");
    struct stat st;
    ASSERT_EQ(::stat((x + "/data/source.bin").c_str(), &st), 0);
    // The mask drops the file type bits. Getting 0750 back means the source file's permissions
    // travelled through the archive.
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    Reader r;
    ASSERT_EQ(r->Open(zipPath.c_str()), 1);
    std::map<std::string, int> names = Names(r);
    ASSERT_EQ(names.size(), 5u);
    std::string buf(big.size(), '\0');
    EXPECT_EQ(r->UnzipToMemory(names["data/source.bin"], &buf[0], static_cast<uint32_t>(buf.size())), 1);
    EXPECT_EQ(buf, big);
}

TEST(Zip, ExtractsOverAReadOnlyFile) {
    const std::string dir = Fresh("ro");
    const std::string zipPath = dir + "/a.zip";
    {
        Writer w;
        ASSERT_EQ(w->Create(zipPath.c_str()), 1);
        ASSERT_EQ(w->AddFromMemory("sub/f.txt", "new", 3), 1);
        ASSERT_EQ(w->Close(), 1);
    }
    const std::string base = dir + "/out";
    std::system(("mkdir -p '" + base + "/sub'").c_str());
    // The old text is longer than the new one, 12 bytes against 3, so a file overwritten in place
    // without being cut short would show a leftover tail.
    WriteFile(base + "/sub/f.txt", "old contents");
    ::chmod((base + "/sub/f.txt").c_str(), 0444);
    Reader r;
    ASSERT_EQ(r->Open(zipPath.c_str()), 1);
    ASSERT_EQ(r->SetBaseDir(base.c_str()), 1);
    // The target name comes from the caller and not from the archive, and a backslash in it
    // separates folders just as a slash does.
    EXPECT_EQ(r->UnzipToFile(0, "sub\\f.txt"), 1);
    EXPECT_EQ(ReadFile(base + "/sub/f.txt"), "new");
    struct stat st;
    ASSERT_EQ(::stat((base + "/sub/f.txt").c_str(), &st), 0);
    // The extracted file is writable by its owner, so the mode 0444 of the old file was not
    // carried over.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST(Zip, NamesLeavingTheBaseFolderAreRefused) {
    if (!HaveInfoZip()) GTEST_SKIP() << "Info-ZIP zip/unzip not installed";
    const std::string dir = Fresh("slip");
    const std::string outside = dir + "/outside";
    std::system(("mkdir -p '" + outside + "'").c_str());
    WriteFile(outside + "/victim.txt", "untouched");

    // Hostile names, and link items made by Info-ZIP (-y keeps links).
    const std::string zipPath = dir + "/evil.zip";
    {
        Writer w;
        // The writer takes these names as they are. The refusal is expected from the reader, at
        // the moment of extraction.
        ASSERT_EQ(w->Create(zipPath.c_str()), 1);
        ASSERT_EQ(w->AddFromMemory("../outside/victim.txt", "pwned", 5), 1);
        ASSERT_EQ(w->AddFromMemory("/tmp/abs-evil.txt", "pwned", 5), 1);
        ASSERT_EQ(w->AddFromMemory("ok/../../outside/victim.txt", "pwned", 5), 1);
        ASSERT_EQ(w->AddFromMemory("dirlink/victim.txt", "pwned", 5), 1);
        ASSERT_EQ(w->AddFromMemory("stray/victim.txt", "pwned", 5), 1);
        ASSERT_EQ(w->Close(), 1);
    }
    const std::string linkSrc = dir + "/links";
    std::system(("mkdir -p '" + linkSrc + "/in'").c_str());
    WriteFile(linkSrc + "/in/real.txt", "real");
    // The target is relative to the link's own folder: from "linkbase/in" two steps up reach the
    // test folder, so once extracted the link would point at the real victim file.
    ASSERT_EQ(::symlink("../../outside/victim.txt", (linkSrc + "/in/out-link").c_str()), 0);
    ASSERT_EQ(::symlink("real.txt", (linkSrc + "/in/in-link").c_str()), 0);
    ASSERT_EQ(Shell("cd '" + linkSrc + "' && zip -y -q -r ../links.zip in"), 0);

    const std::string base = dir + "/base";
    std::system(("mkdir -p '" + base + "'").c_str());
    // A folder link already in the base that leads out, and a file link at a
    // target.
    ASSERT_EQ(::symlink(outside.c_str(), (base + "/dirlink").c_str()), 0);
    std::system(("mkdir -p '" + base + "/stray'").c_str());
    ASSERT_EQ(::symlink((outside + "/victim.txt").c_str(), (base + "/stray/victim.txt").c_str()), 0);

    Reader r;
    ASSERT_EQ(r->Open(zipPath.c_str()), 1);
    ASSERT_EQ(r->SetBaseDir(base.c_str()), 1);
    std::map<std::string, int> names = Names(r);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(r->UnzipToFile(names["../outside/victim.txt"], "../outside/victim.txt"), 0);
    EXPECT_EQ(r->UnzipToFile(names["/tmp/abs-evil.txt"], "/tmp/abs-evil.txt"), 0);
    // The first ".." only cancels "ok" and the second one leaves the base, so looking at the start
    // of the name is not enough.
    EXPECT_EQ(r->UnzipToFile(names["ok/../../outside/victim.txt"], "ok/../../outside/victim.txt"), 0);
    // This name has no ".." at all. It leaves the base only through the folder link already on
    // disk, so the refusal has to take the existing folders into account.
    EXPECT_EQ(r->UnzipToFile(names["dirlink/victim.txt"], "dirlink/victim.txt"), 0);
    EXPECT_EQ(r->UnzipToFile(0, "..\\outside\\victim.txt"), 0);
    // The link standing at the target is replaced, not written through.
    EXPECT_EQ(r->UnzipToFile(names["stray/victim.txt"], "stray/victim.txt"), 1);
    struct stat st;
    ASSERT_EQ(::lstat((base + "/stray/victim.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(outside + "/victim.txt"), "untouched");
    // Some other program may own a file of this name, so only one holding the archived text counts
    // as a failure.
    EXPECT_FALSE(Exists("/tmp/abs-evil.txt") && ReadFile("/tmp/abs-evil.txt") == "pwned");

    Reader links;
    ASSERT_EQ(links.z->Open((dir + "/links.zip").c_str()), 1);
    const std::string linkBase = dir + "/linkbase";
    // The folder does not exist yet. Setting it as the base succeeds all the same, and extraction
    // creates it.
    ASSERT_EQ(links->SetBaseDir(linkBase.c_str()), 1);
    std::map<std::string, int> linkNames = Names(links);
    ASSERT_TRUE(linkNames.count("in/out-link"));
    ASSERT_TRUE(linkNames.count("in/in-link"));
    EXPECT_EQ(links->UnzipToFile(linkNames["in/real.txt"], "in/real.txt"), 1);
    EXPECT_EQ(links->UnzipToFile(linkNames["in/out-link"], "in/out-link"), 0);
    EXPECT_FALSE(Exists(linkBase + "/in/out-link"));
    // A link that stays inside is made as a link.
    EXPECT_EQ(links->UnzipToFile(linkNames["in/in-link"], "in/in-link"), 1);
    ASSERT_EQ(::lstat((linkBase + "/in/in-link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Reading follows the link, so this needs "in/real.txt" to have been extracted beforehand.
    EXPECT_EQ(ReadFile(linkBase + "/in/in-link"), "real");
    EXPECT_EQ(ReadFile(outside + "/victim.txt"), "untouched");
}

// Calls made without an open archive give 0 instead of crashing, and a failed open leaves the
// object in that same state, which the second Close() confirms.
TEST(Zip, OperationsWithoutAnArchive) {
    Reader r;
    ZipItemInfo info;
    char buf[8];
    EXPECT_EQ(r->GetItem(-1, &info), 0);
    EXPECT_EQ(r->GetItem(0, &info), 0);
    EXPECT_EQ(r->SetBaseDir("/tmp"), 0);
    EXPECT_EQ(r->UnzipToMemory(0, buf, sizeof buf), 0);
    EXPECT_EQ(r->UnzipToFile(0, "x"), 0);
    EXPECT_EQ(r->Close(), 0);
    EXPECT_EQ(r->Open((TmpRoot() + "/does-not-exist.zip").c_str()), 0);
    EXPECT_EQ(r->OpenFromMemory("not a zip", 9), 0);
    EXPECT_EQ(r->Close(), 0);

    Writer w;
    EXPECT_EQ(w->AddFromMemory("a", "b", 1), 0);
    EXPECT_EQ(w->AddFolder("f"), 0);
    EXPECT_EQ(w->AddFile("a", "/etc/hostname"), 0);
    EXPECT_EQ(w->Close(), 0);
    // Create does not make missing parent folders.
    EXPECT_EQ(w->Create((TmpRoot() + "/no/such/folder/x.zip").c_str()), 0);
}

TEST(Zip, DamagedItemsFail) {
    const std::string dir = Fresh("crc");
    const std::string zipPath = dir + "/d.zip";
    const std::string data = Random(20000, 3);
    {
        Writer w;
        ASSERT_EQ(w->Create(zipPath.c_str()), 1);
        ASSERT_EQ(w->AddFromMemory("d.bin", data.data(), static_cast<uint32_t>(data.size())), 1);
        ASSERT_EQ(w->Close(), 1);
    }
    std::string bytes = ReadFile(zipPath);
    // A local header has 30 fixed bytes, followed by the 5 of "d.bin", so this changes byte 235 of
    // the archive, 200 bytes into the data.
    bytes[30 + 5 + 200] ^= 0x55;  // inside the compressed data
    Reader r;
    // Opening still succeeds, because the list of items is intact. The damage is found only when
    // the item is unpacked, both to memory and to a file.
    ASSERT_EQ(r->OpenFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    ZipItemInfo info;
    EXPECT_EQ(r->GetItem(0, nullptr), 0);  // logged as an assertion
    ASSERT_EQ(r->GetItem(0, &info), 1);
    std::string out(info.uncompressedSize, '\0');
    EXPECT_EQ(r->UnzipToMemory(0, &out[0], static_cast<uint32_t>(out.size())), 0);
    ASSERT_EQ(r->SetBaseDir(dir.c_str()), 1);
    EXPECT_EQ(r->UnzipToFile(0, "d.bin"), 0);
}
