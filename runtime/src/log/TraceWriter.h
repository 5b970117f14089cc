#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/Worker.h"
#include "platform/msgwin/MsgWindow.h"
#include "runtime/src/store/AutoCritSec.h"

// One queued line, from the product-line pool; the writer frees it after output.
struct TraceRecord {
    char module[80];  // empty: the default files
    uint16_t level;
    char* line;       // stamped line, CR LF at the end
    uint32_t length;  // bytes without the terminating zero
};

constexpr int kMaxFilesPerRing = 100;

// The ring of one base name; only the file of the current index is open.
struct LogFileSet {
    uint16_t index = 0;
    int files[kMaxFilesPerRing];
    LogFileSet() {
        for (int& fd : files) fd = -1;
    }
};

// Output types of "logoutputtype".
enum LogOutputType { kOutputFiles = 0, kOutputDebugOnly = 2, kOutputDebugAndFiles = 3 };

// The process's trace writer. Callers format and queue on their own thread;
// one writer thread with a hidden message window does every file write,
// except ForceWrite and the lines written once the writer has been shut down,
// which go to the file on their caller's thread.
class CTraceWriter {
public:
    // Built on first use; never destroyed, so late lines of other static
    // destructors still find it.
    static CTraceWriter& Instance();

    int Write(const char* module, int level, const char* text);
    int ForceWrite(const char* module, int level, const char* text);
    void SetNoLogFile() { m_outputType.store(kOutputDebugOnly); }

    // Lets the writer thread write every line queued so far and stops it;
    // later lines are written on their caller's thread. Library unload only.
    void Shutdown();

    // Messages of the hidden window.
    static constexpr uint32_t kMsgRecord = plat::WM_USER + 10;  // lParam: TraceRecord*
    static constexpr uint32_t kMsgFlush = plat::WM_USER + 11;   // wParam: flush number
    static constexpr uint32_t kMsgStop = plat::WM_USER + 12;

private:
    CTraceWriter() = default;

    void EnsureThread();
    void ThreadMain();
    static plat::LResult TraceWindowProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                         plat::LParam lParam, void* userData);

    // Stamps text into buffer (capacity bytes, at least strlen(text) + 60) and
    // gives the line's length; notes a change of day.
    uint32_t FormatLine(char* buffer, size_t capacity, int level, const char* text);
    TraceRecord* MakeRecord(const char* module, int level, const char* text);
    static void FreeRecord(TraceRecord* record);
    void Enqueue(TraceRecord* record);
    void Post(TraceRecord* record);
    void OutputDirect(TraceRecord* record);       // outputs and frees
    void DrainStartupQueue();                      // m_lock held

    void Output(const TraceRecord* record);
    int WriteToFile(const char* module, const char* line, uint32_t length);
    int OpenLogFile(const std::string& baseName);  // m_fileMutex held
    std::string DefaultBaseName() const;

    void EnsureSettings();
    void LoadSettings();
    void CleanOldLogs();

    // The writer thread: its loop is the message window's queue
    // (plat::GetMessage), which the stop message ends.
    Worker m_thread;
    std::atomic<uint32_t> m_startCount{0};   // then the writer thread's id
    std::atomic<plat::WindowHandle> m_wnd{0};
    std::atomic<int> m_mday{0};
    std::atomic<bool> m_newDay{false};
    std::string m_logDir;                    // empty or ending in '/'
    std::atomic<int> m_outputType{kOutputFiles};
    uint8_t m_runMode = 0;

    std::mutex m_fileMutex;                  // file table and default base name
    std::map<std::string, LogFileSet> m_fileTable;
    std::string m_defaultBaseName;

    uint32_t m_maxFileSize = 20u * 1048576u;
    uint32_t m_filesPerRing = 10;
    uint8_t m_maintainMethod = 1;
    uint8_t m_reserveLogFiles = 20;
    uint8_t m_reservedDays = 10;
    std::once_flag m_settingsOnce;

    // Flush hand-shake of ForceWrite: the writer thread stores the number of
    // the last flush message it has handled.
    std::mutex m_flushMutex;
    std::condition_variable m_flushCv;
    uint64_t m_flushPosted = 0;              // guarded by m_lock
    uint64_t m_flushDone = 0;                // guarded by m_flushMutex

    CCritSec m_lock;                         // the writer lock
    std::atomic<bool> m_windowReady{false};
    std::atomic<bool> m_direct{false};       // write on the caller's thread
    std::deque<TraceRecord*> m_startupQueue; // guarded by m_lock
};

// Clean-up of old log files.
namespace tracelog {

struct LogFileEntry {
    std::string path;
    int64_t mtime = 0;  // seconds since the epoch
};

// Files of folder whose names contain programName and end in ".log", oldest
// first; a file with the same time as files already listed goes before them.
std::vector<LogFileEntry> ListLogFiles(const std::string& folder, const std::string& programName);

// 0 for a missing file; a file the owner may not write is made writable
// first; then it is deleted. Gives 1 when deleted.
int DeleteLogFile(const std::string& path);

}  // namespace tracelog
