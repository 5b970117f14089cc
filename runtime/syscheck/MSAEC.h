#pragma once

// The echo-cancellation test: whether software AEC can run in full-duplex
// mode with a named capture device. Only the systems that offered the
// full-duplex effect (NT 5.1 and 5.2) are tested; every other one gives
// status 3, and without the sound library the test gives 0.

#include <cstdint>
#include <string>

enum AecStatus : int {
    kAecNoSoundLibrary = 0,
    kAecEnabled = 1,
    kAecNoRecordDevice = 2,
    kAecWrongSystem = 3,
    kAecEffectUnavailable = 4,
    kAecNotImplemented = 5,
    kAecNoDriver = 6,
    kAecNoAecObject = 7,
    kAecParamsNotSet = 8,
    kAecOtherFailure = 9999,
};

class CMSAEC {
public:
    virtual ~CMSAEC() = default;
    // Serialised by a lock of its own. errorCode receives the result code of
    // a failure that maps to no other status (9999). Never throws.
    static int GetAECStatus(const char* recordDevice, int32_t* errorCode);
};

// The name of a sound result code ("OTHER ERROR CODE" for unknown ones).
std::string DSErrorText(uint32_t result);
// The problem and suggestion text numbers of statuses 2 to 8 (0 for no
// suggestion); false for every other status.
bool AecStatusText(int status, int* problem, int* suggestion);
