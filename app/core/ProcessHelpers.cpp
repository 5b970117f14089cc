/*
 * Starts programs through QProcess::startDetached, finds and ends processes through the nbase
 * helpers, and keeps a text table behind a mutex. RestartWithArgs builds on ShellOpen, and
 * CreateMediumIntegrityProcess first checks the caller's own level with GetProcessIntegrityLevel.
 * Lookups by name walk one process listing, so a process started afterwards is missed.
 */
#include "app/core/ProcessHelpers.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cwctype>

#include "platform/nbase/ProcessUtil.h"
#include "platform/sys/SysInfo.h"
#include "platform/text/GbkCodec.h"

namespace {

QString ToQString(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// Empty text gives no argument at all rather than an empty one; "-a b" stays a single argument
// with its space.
QStringList OneArgument(const std::wstring& params) {
    return params.empty() ? QStringList() : QStringList{ToQString(params)};
}

bool StartDetached(const QString& program, const QStringList& args, const QString& folder, qint64* pid) {
    return QProcess::startDetached(program, args, folder, pid);
}

bool SameNameIgnoringCase(const std::string& utf8Name, const std::wstring& name) {
    const std::wstring a = plat::Utf8ToWide(utf8Name);
    if (a.size() != name.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // towlower follows the current C locale, so letters outside ASCII may match only in the
        // same case.
        if (std::towlower(a[i]) != std::towlower(name[i])) return false;
    }
    return true;
}

}  // namespace

void RunElevated(const std::wstring& program, const std::wstring& params) {
    StartDetached(ToQString(program), OneArgument(params), QString(), nullptr);
}

bool ShellOpen(const std::wstring& program, const std::wstring& params) {
    // A bare or relative name is resolved against the current folder, not searched on PATH.
    const QFileInfo info(ToQString(program));
    // isFile() keeps folders out, which usually carry the execute permission too; they go to the
    // opener.
    if (info.isFile() && info.isExecutable()) {
        return StartDetached(info.absoluteFilePath(), OneArgument(params), QString(), nullptr);
    }
    // Without this check a missing path would still start xdg-open and be reported as opened.
    if (!info.exists()) return false;
    // True means that xdg-open started, not that it found a program for the file; params are not
    // used here.
    return StartDetached(QStringLiteral("xdg-open"), QStringList{info.absoluteFilePath()}, QString(), nullptr);
}

bool RestartWithArgs(const std::wstring& params) {
    const std::string exe = plat::ExePath();
    if (exe.empty()) return false;
    return ShellOpen(plat::Utf8ToWide(exe), params);
}

uint32_t GetProcessIntegrityLevel(uint32_t processId, uint32_t* rid) {
    uint32_t uid = 0;
    // *rid stays untouched on failure.
    if (!nbase::ProcessEffectiveUid(processId, &uid)) return ESRCH;
    *rid = uid == 0 ? kIntegrityHigh : kIntegrityMedium;
    return 0;
}

uint32_t CreateMediumIntegrityProcess(const std::wstring& application, const std::wstring& commandLine,
                                      const std::wstring& workingFolder, MediumProcessInfo* info) {
    uint32_t ownRid = kIntegrityMedium;
    if (GetProcessIntegrityLevel(plat::ProcessId(), &ownRid) == 0 && ownRid > kIntegrityMedium) return 1;
    qint64 pid = 0;
    if (!StartDetached(ToQString(application), OneArgument(commandLine), ToQString(workingFolder), &pid)) {
        // startDetached gives no reason for a failure, so ENOENT stands for whatever went wrong.
        return ENOENT;
    }
    if (info) info->processId = static_cast<uint32_t>(pid);
    return 0;
}

bool IsVistaOrLater() {
    return true;
}

bool IsProcessRunning(const std::wstring& exeName) {
    for (const nbase::ProcessEntry& p : nbase::ListProcesses()) {
        if (SameNameIgnoringCase(p.exeName, exeName)) return true;
    }
    return false;
}

bool KillProcessById(uint32_t processId) {
    return nbase::KillProcess(processId);
}

bool KillProcessByName(const std::wstring& exeName) {
    bool matched = false;
    for (const nbase::ProcessEntry& p : nbase::ListProcesses()) {
        if (!SameNameIgnoringCase(p.exeName, exeName)) continue;
        // Set before the kill, whose result is not looked at: true tells of a match, not of an
        // ended process.
        matched = true;
        nbase::KillProcess(p.pid);
    }
    return matched;
}

CommandTable& CommandTable::Instance() {
    static CommandTable table;
    return table;
}

std::wstring CommandTable::Get(const std::wstring& key) {
    CommandTable& t = Instance();
    std::lock_guard<std::mutex> lock(t.m_mutex);
    auto it = t.m_table.find(key);
    // Returns a copy made under the lock. An empty result may also be an empty text stored by Set.
    return it == t.m_table.end() ? std::wstring() : it->second;
}

void CommandTable::Set(const std::wstring& key, const std::wstring& value) {
    CommandTable& t = Instance();
    std::lock_guard<std::mutex> lock(t.m_mutex);
    t.m_table[key] = value;
}

void CommandTable::Erase(const std::wstring& key) {
    EraseCount(key);
}

size_t CommandTable::EraseCount(const std::wstring& key) {
    CommandTable& t = Instance();
    std::lock_guard<std::mutex> lock(t.m_mutex);
    // Keys are unique in the map, so the count is 0 or 1.
    return t.m_table.erase(key);
}
