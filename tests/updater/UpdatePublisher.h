#pragma once

// The publishing side of an update for the tests: packages made with the zip
// command from a tree of published items, put into the local object store,
// and the update-information file (GBK) with its [sha256] and [size] sections, signed
// with the test key, written where the recording program's check leaves it
// (the per-user update folder). Also the installed side: a program folder
// holding a tree and its "lumora_cur_info.ini", and the digest of a tree.

#include <filesystem>
#include <map>
#include <string>

#include "tests/oss/LocalStore.h"
#include "tests/oss/UpdateSigning.h"

namespace update_test {

namespace fs = std::filesystem;

// The local object store of this test program, with the HTTP layer set up:
// started on first use, stopped by its pid when the program ends.
oss_test::LocalStore& SharedStore();

// Writes dir/rel (UTF-8), its folders made, readable, executable when exec.
void PutFile(const fs::path& dir, const std::string& rel, const std::string& content, bool exec = false);

// The zip command's package of tree/<name> (a file, or a folder with its
// content, links stored as links), names relative to tree.
std::string ZipItem(const fs::path& tree, const std::string& name);

// A zip made by Python's zipfile with the given entries: name -> bytes, and
// the Unix mode (0 for none) per entry.
struct RawEntry {
    std::string name;
    std::string data;
    unsigned mode = 0;
};
std::string RawZip(const std::vector<RawEntry>& entries);

enum class Signing { kGood, kNone, kStranger, kOtherBytes };

struct Publication {
    std::string version = "2.0.0";
    std::string prefix = "pkg/";               // [conf] alyun_address
    std::map<std::string, std::string> items;  // [files]: name -> revision
    std::map<std::string, std::string> packages;  // name -> package bytes put into the store
    std::map<std::string, std::string> digests;   // [sha256] overrides; "" leaves the item out
    bool sizes = true;                            // [size]: each package's byte count beside its digest
    std::map<std::string, long long> sizeOverrides;  // [size] overrides
    std::string content = "修复问题&新增功能";
    std::string versionInfo = "Lumora&2.0.0&Zentro";
    std::string forceUpdate;
    Signing signing = Signing::kGood;
};

// The information file's text (UTF-8; written in GBK).
std::string InfoText(const Publication& p);

// Puts the packages into the store (bucket "kelvo", objects prefix + name +
// ".zip") and writes the information file and its signature into updateDir.
bool Publish(const oss_test::LocalStore& store, const Publication& p, const oss_test::SigningKey& key,
             const fs::path& updateDir);

// Puts one object into the store's bucket "kelvo".
bool PutObject(const oss_test::LocalStore& store, const std::string& key, const std::string& data);

// The installed state: "lumora_cur_info.ini" of appDir with these items
// under [files] and [conf] ver.
void WriteCurrentInfo(const fs::path& appDir, const std::string& version,
                      const std::map<std::string, std::string>& items);

// Every entry below root (relative path -> kind, executable bit and content
// digest), leaving out the programs' trace logs.
std::map<std::string, std::string> TreeDigest(const fs::path& root);

// Copies the tree below from into to (links kept as links).
void CopyTree(const fs::path& from, const fs::path& to);

}  // namespace update_test
