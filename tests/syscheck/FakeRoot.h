#pragma once

// A fake /proc, /sys and /etc tree in a scratch folder, installed as the
// checker's source for the life of the object.

#include <memory>
#include <string>

#include "runtime/syscheck/SysSource.h"

class FakeRoot {
public:
    FakeRoot();
    ~FakeRoot();

    const std::string& Dir() const { return m_dir; }
    void Write(const std::string& rel, const std::string& content) const;
    void Link(const std::string& rel, const std::string& target) const;
    void Mkdir(const std::string& rel) const;
    void Remove(const std::string& rel) const;
    // Installs the tree (with the given hooks) as the source.
    void Install(syscheck::SysSource source = syscheck::SysSource());

private:
    std::string m_dir;
    std::unique_ptr<syscheck::ScopedSysSource> m_scope;
};
