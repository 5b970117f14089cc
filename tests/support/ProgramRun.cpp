/*
 * Runs copies of the built programs as child processes, in a user environment that lies inside the
 * test's root folder. Prepare fills the app folder and builds the environment, Launch starts a
 * copy from both, and StopAll ends what still runs. Prepare has to succeed before the first
 * Launch, which relies on the members set there.
 */
#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

bool ProgramRun::Prepare(const fs::path& root, const std::vector<std::string>& programs) {
    const char* bin = std::getenv("LUMORA_BIN_DIR");
    if (!bin || !*bin) return false;
    m_root = root;
    m_app = root / "app";
    std::error_code ec;
    fs::create_directories(m_app, ec);
    fs::create_directories(root / "run", ec);
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return false;
    for (const std::string& program : programs) {
        if (!fs::copy_file(fs::path(bin) / program, m_app / program, fs::copy_options::overwrite_existing, ec))
            return false;
    }
    m_env = QProcessEnvironment::systemEnvironment();
    // A platform plugin chosen for the test process must not carry over to the programs.
    m_env.remove("QT_QPA_PLATFORM");
    m_env.insert("HOME", QString::fromStdString(root.string()));
    m_env.insert("XDG_DATA_HOME", QString::fromStdString((root / "data").string()));
    m_env.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    m_env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));
    m_env.insert("LD_LIBRARY_PATH", QString::fromLocal8Bit(bin));
    return true;
}

QProcess* ProgramRun::Launch(const std::string& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QString::fromStdString((m_app / program).string()), arguments);
    EXPECT_TRUE(process->waitForStarted(5000)) << program;
    // The list holds pointers, so a process keeps its address when the vector grows and earlier
    // results of Launch stay usable.
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

void ProgramRun::StopAll() {
    // Stopped processes stay in the list, so their pointers remain valid until this object goes.
    for (auto& p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

}  // namespace testsupport
