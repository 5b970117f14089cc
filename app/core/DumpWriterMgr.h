#pragma once

// The program's crash-dump policy: dumps go to the "dump" folder of the
// per-user data folder, with data segments, handle data, unloaded modules,
// full memory info and thread info, and no dump is ever vetoed.

#include "runtime/include/DumpWriter.h"

class CDumpWriterSink : public IDumpWriterSink {
public:
    // Runs on the crashing thread: touches no state.
    int OnDumpWritten(int stage) override;
    virtual ~CDumpWriterSink() = default;
};

class CDumpWriterMgr {
public:
    static CDumpWriterMgr& Instance();

    // Sets the writer up and installs its handlers; the handlers' result, or 0
    // when the library gives no writer. Called first thing in main, on the GUI
    // thread; a second call repeats the settings on the same writer.
    int Init();

    virtual ~CDumpWriterMgr() = default;

private:
    CDumpWriterMgr() = default;
    CDumpWriterMgr(const CDumpWriterMgr&) = delete;
    CDumpWriterMgr& operator=(const CDumpWriterMgr&) = delete;

    IDumpWriter* m_writer = nullptr;    // the library's process-wide writer
    CDumpWriterSink* m_sink = nullptr;  // kept for the life of the process
    int m_flag = 0;
};

// Test seam: replaces the library's writer factory (null restores it).
using DumpWriterFactory = IDumpWriter* (*)();
void SetDumpWriterFactoryForTest(DumpWriterFactory factory);
