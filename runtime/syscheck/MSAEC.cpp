/*
 * Gives the status of the echo-cancellation test and turns status and sound result codes into
 * texts or text numbers. The test itself only checks its argument and the system version, then
 * reports that there is no sound library. AecStatusText is the next step for a caller that wants
 * to show the status to a user.
 */
#include "runtime/syscheck/MSAEC.h"

#include <mutex>

#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/WinVersion.h"

namespace {

const char kUnit[] = "SysChecker\\MSAEC";

std::mutex g_aecLock;

}  // namespace

int CMSAEC::GetAECStatus(const char* recordDevice, int32_t* errorCode) {
    (void)errorCode;
    std::lock_guard<std::mutex> lock(g_aecLock);
    const char* szRecordDevice = recordDevice;
    SYSCHECK_ASSERT_RET(szRecordDevice, kUnit, kAecNoRecordDevice);
    OsVersionInfoEx info;
    info.dwOSVersionInfoSize = kOsVersionInfoSize;
    // Only versions 5.1 and 5.2 get past this test; a failed version query counts as a wrong
    // system. The device check comes first, so a null device gives status 2 on any system.
    if (!QuerySystemVersion(&info) || info.dwMajorVersion != 5 || (info.dwMinorVersion != 1 && info.dwMinorVersion != 2))
        return kAecWrongSystem;
    // This system has no sound library with capture enumeration and
    // full-duplex creation.
    return kAecNoSoundLibrary;
}

std::string DSErrorText(uint32_t result) {
    switch (result) {
        case 0: return "S_OK";
        case 0x8878000A: return "DSERR_ALLOCATED";
        case 0x88780032: return "DSERR_INVALIDCALL";
        case 0x80070057: return "DSERR_INVALIDPARAM";
        case 0x80040110: return "DSERR_NOAGGREGATION";
        case 0x88780078: return "DSERR_NODRIVER";
        case 0x8007000E: return "DSERR_OUTOFMEMORY";
        case 0x88780096: return "DSERR_BUFFERLOST";
        case 0x88780046: return "DSERR_PRIOLEVELNEEDED";
        default: return "OTHER ERROR CODE";
    }
}

bool AecStatusText(int status, int* problem, int* suggestion) {
    struct Row {
        int status, problem, suggestion;
    };
    static const Row kRows[] = {
        {kAecNoRecordDevice, 232, 0},     {kAecWrongSystem, 233, 234}, {kAecEffectUnavailable, 235, 236},
        {kAecNotImplemented, 237, 238},   {kAecNoDriver, 239, 238},    {kAecNoAecObject, 240, 234},
        {kAecParamsNotSet, 241, 234},
    };
    // Statuses 0, 1 and 9999 have no row, so they return false and leave both outputs untouched.
    for (const Row& row : kRows) {
        if (row.status != status) continue;
        *problem = row.problem;
        *suggestion = row.suggestion;
        return true;
    }
    return false;
}
