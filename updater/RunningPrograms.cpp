/*
 * Finds processes by executable path and effective user, then signals them. A process whose path
 * or user cannot be matched is left out, and if this process's own user is unknown the list stays
 * empty.
 */
#include "updater/RunningPrograms.h"

#include "platform/nbase/ProcessUtil.h"
#include "platform/sys/SysInfo.h"

std::vector<uint32_t> OwnProcessesOf(const std::string& exePath) {
    std::vector<uint32_t> pids;
    const uint32_t self = plat::ProcessId();
    uint32_t ownUid = 0;
    if (!nbase::ProcessEffectiveUid(self, &ownUid)) return pids;
    for (const nbase::ProcessEntry& p : nbase::ListProcesses()) {
        if (p.pid == self || nbase::ProcessExePath(p.pid) != exePath) continue;
        uint32_t uid = 0;
        if (nbase::ProcessEffectiveUid(p.pid, &uid) && uid == ownUid) pids.push_back(p.pid);
    }
    return pids;
}

bool EndOwnProcessesOf(const std::string& exePath) {
    bool any = false;
    // KillProcess stands left of ||, so an earlier success does not skip the remaining processes.
    for (uint32_t pid : OwnProcessesOf(exePath)) any = nbase::KillProcess(pid) || any;
    return any;
}
