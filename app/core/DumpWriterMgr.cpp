#include "app/core/DumpWriterMgr.h"

#include "app/core/FolderHelpers.h"
#include "platform/text/GbkCodec.h"

namespace {

// Data segments, handle data, unloaded modules, full memory info, thread info.
constexpr int kProgramDumpType = 0x1825;

DumpWriterFactory g_factory = nullptr;

}  // namespace

void SetDumpWriterFactoryForTest(DumpWriterFactory factory) { g_factory = factory; }

int CDumpWriterSink::OnDumpWritten(int /*stage*/) { return 1; }

CDumpWriterMgr& CDumpWriterMgr::Instance() {
    static CDumpWriterMgr instance;
    return instance;
}

int CDumpWriterMgr::Init() {
    m_flag = 0;
    m_writer = g_factory ? g_factory() : CreateDumpWriter();
    // One sink for the life of the process: the writer may hold it while a
    // crash is being handled, so a second Init keeps the first one.
    if (!m_sink) m_sink = new CDumpWriterSink;
    if (!m_writer) return 0;

    // The writer hands the folder to the file system, which takes UTF-8.
    const std::string folder = plat::WideToUtf8(GetUserDataDir(L"dump"));
    m_writer->SetDumpDir(folder.c_str());
    m_writer->SetSink(m_sink);
    m_writer->SetDumpType(kProgramDumpType);
    return m_writer->InstallHandlers();
}
