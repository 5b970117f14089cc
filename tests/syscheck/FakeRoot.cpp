/*
 * Builds a throwaway directory tree for a test and makes it the checker's source, then ends that
 * source and deletes the tree.
 */
#include "FakeRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/Scratch.h"

namespace fs = std::filesystem;

FakeRoot::FakeRoot() {
    std::string pattern = (testsupport::ScratchRoot() / "sysroot.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    m_dir = pattern;
}

FakeRoot::~FakeRoot() {
    // The source must end before its folder is deleted.
    m_scope.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

void FakeRoot::Write(const std::string& rel, const std::string& content) const {
    // Plain joining of texts, so rel has to start with a slash.
    const fs::path path = m_dir + rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void FakeRoot::Link(const std::string& rel, const std::string& target) const {
    const fs::path path = m_dir + rel;
    fs::create_directories(path.parent_path());
    std::error_code ec;
    // A symlink can't be created over an existing name.
    fs::remove(path, ec);
    fs::create_symlink(target, path);
}

void FakeRoot::Mkdir(const std::string& rel) const { fs::create_directories(m_dir + rel); }

void FakeRoot::Remove(const std::string& rel) const {
    std::error_code ec;
    fs::remove_all(m_dir + rel, ec);
}

void FakeRoot::Install(syscheck::SysSource source) {
    source.root = m_dir;
    // Without this reset the assignment would build the new scope while the old one still stands,
    // and end the old one last.
    m_scope.reset();
    m_scope = std::make_unique<syscheck::ScopedSysSource>(std::move(source));
}
