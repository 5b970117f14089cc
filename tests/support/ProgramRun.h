#pragma once

// Real processes of the deliverables, each test's own: copies of the programs
// in a folder of the test (so that their program folder, trace logs and
// settings are the test's), run as a user with a home, data, config and
// runtime folder of its own, on the test display. Processes still running
// when the object goes are killed and reaped.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class ProgramRun {
public:
    ProgramRun() = default;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() { StopAll(); }

    // Below root (which must exist): app/ with copies of programs from
    // LUMORA_BIN_DIR, run/ (owner only), and the environment of the user.
    bool Prepare(const std::filesystem::path& root, const std::vector<std::string>& programs);

    const std::filesystem::path& Root() const { return m_root; }
    const std::filesystem::path& AppDir() const { return m_app; }
    QProcessEnvironment& Environment() { return m_env; }

    // Starts the copy of program with arguments, its output forwarded to the
    // test's (a start that fails is a test failure); the process, which this
    // object owns.
    QProcess* Launch(const std::string& program, const QStringList& arguments);

    // Kills and reaps every process still running.
    void StopAll();

private:
    std::filesystem::path m_root;
    std::filesystem::path m_app;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

}  // namespace testsupport
