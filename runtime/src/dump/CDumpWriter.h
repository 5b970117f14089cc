#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/include/DumpWriter.h"
#include "runtime/src/dump/DumpFormat.h"

// The process's dump writer. WriteDump and everything it calls are
// async-signal-safe: what they need of the process (program path, its folder,
// the local-time offset) is worked out beforehand in ordinary context.
class CDumpWriter final : public IDumpWriter {
public:
    // Built on first use; never destroyed.
    static CDumpWriter& Instance();

    int InstallHandlers() override;
    int SetDumpDir(const char* dir) override;
    int SetDumpType(int type) override;
    int UninstallHandlers() override;
    void SetSink(IDumpWriterSink* sink) override { m_sink.store(sink); }
    const char* GetDumpFileName() override { return m_lastFileName; }
    const DumpExceptionRecord* GetExceptionRecord() override { return &m_exceptionRecord; }
    int DumpNow(const char* tag) override;

    // The body shared by the crash handler and DumpNow: asks the sink, creates
    // the file, writes the dump, tells the sink. context is a ucontext_t of the
    // failing or requesting thread. withTag: the name carries the tag of
    // DumpNow. Always gives 1 (the handler ends the process afterwards).
    int WriteDump(const DumpExceptionRecord& record, const void* context, bool withTag);

    // Keeps the data segments of a module? Only those of modules in the
    // executable's folder are kept.
    bool DumpCallback(const char* modulePath) const;

    // The local-time offset the crash handler uses, re-read now.
    void RefreshUtcOffset();

private:
    CDumpWriter();

    // Creates the file for the next dump; false (name still recorded when one
    // could be built) when no folder is set or the file cannot be created.
    bool CreateDumpFile(int* fd, bool withTag, dump::LocalTime* time, uint32_t* tick);
    bool WriteContent(int fd, const DumpExceptionRecord& record, const void* context,
                      bool withTag, const dump::LocalTime& time, uint32_t tick);
    bool WriteMemoryBlocks(int fd, int type, uint64_t stackPointer);

    std::atomic<int> m_dumpType{0};
    std::atomic<const char*> m_dumpDir{nullptr};
    std::vector<char*> m_oldDumpDirs;  // replaced folders, kept: a dump may be reading one
    std::atomic<IDumpWriterSink*> m_sink{nullptr};
    char m_lastFileName[dump::kMaxPath] = {};
    DumpExceptionRecord m_exceptionRecord;
    char m_tag[64] = {};

    char m_exePath[dump::kMaxPath] = {};
    char m_exeName[256] = {};
    char m_exeDir[dump::kMaxPath] = {};
    std::atomic<long> m_utcOffset{0};
};
