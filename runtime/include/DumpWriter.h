#pragma once

#include <cstdint>

#include "TesselApi.h"

// Crash dumps of the process. Once the handlers are installed, a fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT: so also abort(), failed run-time
// checks and uncaught C++ exceptions) or a call of a pure virtual function
// writes one dump file into the dump folder and ends the process at once with
// exit code 128 + signal number, leaving no core file. DumpNow writes a dump
// of the running process and lets it go on.
//
// Dump file: "<folder>/<exe>_<pid>_<date>_@<tick>.dmp" for a crash, where date
// is year, month and day without padding ("2024105" for 5 October 2024);
// "<folder>/<exe>_<tag>_<pid>_<time>_@<tick>.dmp" for DumpNow with a tag, time
// being the 17 digits yyyyMMddhhmmsszzz; tick is the monotonic clock in ms
// (32 bits). Mode 0600; an existing file of that name is replaced. The content
// is a format of our own: a text header (program, ids, signal, dump type),
// registers, backtrace and memory map, then raw memory blocks, each announced
// by a "memory <label> 0x<start> <bytes>" line (the stack of the failing
// thread; data segments with dump type bit 0x1; all readable memory with bit
// 0x2). With bit 0x1 the data segments of modules outside the executable's
// folder are left out, except for the dump types 0 and 2.

// Dump stages told to the sink.
constexpr int kDumpStageBefore = 0;   // a dump is about to be written; 0 cancels it
constexpr int kDumpStageWritten = 1;  // the dump file was written
constexpr int kDumpStageFailed = 2;   // the dump could not be written

// Dump type bits that change what is written; the whole type is recorded.
constexpr int kDumpWithDataSegs = 0x1;
constexpr int kDumpWithFullMemory = 0x2;

// What caused the last dump.
struct DumpExceptionRecord {
    uint32_t signal = 0;              // SIGSEGV ...; SIGTRAP for DumpNow
    int32_t code = 0;                 // the signal's si_code
    uint64_t faultAddress = 0;        // si_addr of the signal
    uint64_t instructionAddress = 0;  // program counter at the fault or request
    uint32_t threadId = 0;            // kernel thread id of the failing thread
    uint32_t pureCall = 0;            // 1 when a pure virtual function was called
};

// Told of each dump. The crash handler calls it from the signal handler of the
// failing thread: it must be async-signal-safe there (no allocation, no
// stdio, no locks).
class IDumpWriterSink {
public:
    // Only the answer at kDumpStageBefore counts: 0 cancels the dump.
    virtual int OnDumpWritten(int stage) = 0;

protected:
    ~IDumpWriterSink() = default;
};

// The process's one dump writer; never deleted by its users. The setters are
// meant for start-up, before InstallHandlers.
class IDumpWriter {
public:
    // Installs the crash handlers (and an alternate signal stack for the
    // calling thread, so a stack overflow there is caught too). 1 when a
    // handler of one of the signals was in place before (ours included), else 0.
    virtual int InstallHandlers() = 0;
    // Copies the folder (used as given, not created here). 0 for null, keeping
    // the old folder; else 1.
    virtual int SetDumpDir(const char* dir) = 0;
    virtual int SetDumpType(int type) = 0;  // gives 1
    // Restores the default action of the signals; the pure-call handler
    // stays. Gives 1.
    virtual int UninstallHandlers() = 0;
    // Not owned; null removes it.
    virtual void SetSink(IDumpWriterSink* sink) = 0;
    // Full name of the last dump file, also when it could not be created;
    // empty before the first dump.
    virtual const char* GetDumpFileName() = 0;
    // Cause of the last written or failed dump, copied only while a sink is
    // set; zero-filled before.
    virtual const DumpExceptionRecord* GetExceptionRecord() = 0;
    // Writes a dump of the running process now with tag in the file name
    // ('/' becomes '_', at most 63 characters) and gives 1; the process goes
    // on. Serialised with other DumpNow calls.
    virtual int DumpNow(const char* tag) = 0;

protected:
    ~IDumpWriter() = default;
};

// The process-wide writer; every call gives the same object.
TESSEL_CAPI IDumpWriter* CreateDumpWriter();
