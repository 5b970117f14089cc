#include "runtime/src/log/TraceWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/ini/PrivateProfile.h"
#include "platform/sys/SysInfo.h"
#include "platform/text/GbkCodec.h"
#include "runtime/include/ObMemory.h"
#include "runtime/include/TraceLog.h"
#include "runtime/src/log/LogFolder.h"
#include "runtime/src/store/DirPath.h"
#include "runtime/src/store/MsgWindowUtil.h"
#include "runtime/src/store/ZnUtil.h"

namespace {

// Room a stamp adds to the caller's text: date, time, ids, level, CR LF, zero.
constexpr size_t kLineOverhead = 60;
// How long ForceWrite waits for the writer thread to catch up.
constexpr auto kFlushWait = std::chrono::milliseconds(5000);
// Shutdown retries a stop message that finds the queue full, 1 ms apart.
constexpr int kStopPostTries = 5000;
constexpr const char* kSection = "logout";

const char* LevelName(int level) {
    switch (level & 0xFFFF) {
    case 2: return "STA";
    case 4: return "INF";
    case 8: return "WAR";
    case 16: return "ERR";
    default: return "UNK";
    }
}

// Control characters of a logged text are written as escapes (\n, \r, \t,
// \xHH), so an outside value can never start a line of its own.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

size_t EscapedLength(const char* text) {
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (!NeedsEscape(*p)) {
            n += 1;
        } else if (*p == '\n' || *p == '\r' || *p == '\t') {
            n += 2;
        } else {
            n += 4;
        }
    }
    return n;
}

// Writes the escaped text into out (room for room bytes, no terminator);
// stops before an escape that would not fit. Returns the bytes written.
size_t EscapeInto(const char* text, char* out, size_t room) {
    static const char kHex[] = "0123456789abcdef";
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char escaped[4];
        size_t len = 1;
        if (!NeedsEscape(*p)) {
            escaped[0] = static_cast<char>(*p);
        } else if (*p == '\n' || *p == '\r' || *p == '\t') {
            escaped[0] = '\\';
            escaped[1] = *p == '\n' ? 'n' : *p == '\r' ? 'r' : 't';
            len = 2;
        } else {
            escaped[0] = '\\';
            escaped[1] = 'x';
            escaped[2] = kHex[*p >> 4];
            escaped[3] = kHex[*p & 0xf];
            len = 4;
        }
        if (n + len > room) break;
        std::memcpy(out + n, escaped, len);
        n += len;
    }
    return n;
}

// Stops the writer when the library is unloaded or the process exits, once it
// has written what was queued. Constructed when the writer thread starts.
struct ShutdownAtUnload {
    ~ShutdownAtUnload() { CTraceWriter::Instance().Shutdown(); }
};

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

std::string RingFileName(const std::string& baseName, unsigned index) {
    return baseName + "_" + std::to_string(index) + ".log";
}

// Opens for appending, creating a missing file, never through a link. Plain
// writes reach the file at once, so a crash of the process loses only lines
// not yet taken from the queue.
int OpenAppend(const std::string& name, bool truncate) {
    return tracelog::OpenFixedLogFile(name, truncate);
}

}  // namespace

CTraceWriter& CTraceWriter::Instance() {
    static CTraceWriter* writer = new CTraceWriter;
    return *writer;
}

int CTraceWriter::Write(const char* module, int level, const char* text) {
    EnsureThread();
    TraceRecord* record = MakeRecord(module, level, text);
    if (!record) return 0;
    Enqueue(record);
    return 1;
}

void CTraceWriter::EnsureThread() {
    if (m_startCount.load(std::memory_order_acquire) != 0) return;
    if (m_startCount.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    // Statics the writer needs while shutting down must be built before the
    // guard, so they are destroyed after it.
    plat::ExePath();
    static ShutdownAtUnload shutdownAtUnload;
    (void)shutdownAtUnload;
    if (!m_thread.Start("tessel-trace", [this] { ThreadMain(); })) {
        // Without a writer thread every line is written on its caller's thread.
        EnsureSettings();
        CAutoCritSec lock(&m_lock);
        m_direct.store(true);
        DrainStartupQueue();
    }
}

void CTraceWriter::ThreadMain() {
    EnsureSettings();
    plat::EnsureQueue();
    plat::WindowHandle wnd = CreateMsgWindow(NewGuidString(true), &CTraceWriter::TraceWindowProc, "", this);
    m_startCount.store(plat::ThreadId(), std::memory_order_release);

    bool stopped = false;
    {
        CAutoCritSec lock(&m_lock);
        m_wnd.store(wnd);
        if (!wnd) m_direct.store(true);
        m_windowReady.store(true, std::memory_order_release);
        // Lines queued before the window existed go first; lines posted from
        // now on wait in the message queue behind them.
        DrainStartupQueue();
        stopped = m_direct.load();
    }
    if (!wnd) return;

    plat::Msg msg;
    if (!stopped) {
        while (plat::GetMessage(&msg)) plat::DispatchMessage(msg);
    }
    // Lines posted while the stop was on its way.
    while (plat::PeekMessage(&msg, true) && msg.message != plat::WM_QUIT) plat::DispatchMessage(msg);
    plat::DestroyMsgWindow(wnd);
}

plat::LResult CTraceWriter::TraceWindowProc(plat::WindowHandle wnd, uint32_t message, plat::WParam wParam,
                                            plat::LParam lParam, void* userData) {
    CTraceWriter* self = static_cast<CTraceWriter*>(userData);
    switch (message) {
    case kMsgRecord: {
        TraceRecord* record = reinterpret_cast<TraceRecord*>(lParam);
        if (record) {
            self->Output(record);
            FreeRecord(record);
        }
        return 1;
    }
    case kMsgFlush: {
        std::lock_guard<std::mutex> guard(self->m_flushMutex);
        if (wParam > self->m_flushDone) self->m_flushDone = wParam;
        self->m_flushCv.notify_all();
        return 1;
    }
    case kMsgStop:
        plat::PostQuitMessage(0);
        return 1;
    default:
        return plat::DefWindowProc(wnd, message, wParam, lParam);
    }
}

uint32_t CTraceWriter::FormatLine(char* buffer, size_t capacity, int level, const char* text) {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    ::localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%y%m%d %H:%M:%S", &local);
    int n = std::snprintf(buffer, capacity, "%s.%03d %04x %04x %s-", stamp,
                          static_cast<int>(now.tv_nsec / 1000000), plat::ProcessId(), plat::ThreadId(),
                          LevelName(level));
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) + 3 <= capacity) {
        n += static_cast<int>(EscapeInto(text, buffer + n, capacity - 3 - static_cast<size_t>(n)));
        std::memcpy(buffer + n, "\r\n", 3);
        n += 2;
    }
    if (local.tm_mday != m_mday.load(std::memory_order_relaxed)) {
        m_mday.store(local.tm_mday, std::memory_order_relaxed);
        m_newDay.store(true);
    }
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) >= capacity) n = static_cast<int>(capacity - 1);
    return static_cast<uint32_t>(n);
}

TraceRecord* CTraceWriter::MakeRecord(const char* module, int level, const char* text) {
    if (!text) text = "";
    // The files are UTF-8; texts of the program's 8-bit code page (the ANSI
    // texts of the stores and replies) are converted.
    std::string utf8;
    if (!plat::IsUtf8(text)) text = (utf8 = plat::Utf8OrGbkToUtf8(text)).c_str();
    TraceRecord* record = static_cast<TraceRecord*>(ob_malloc(sizeof(TraceRecord)));
    if (!record) return nullptr;
    std::memset(record, 0, sizeof *record);
    // Longer module names are cut to what the record holds.
    zn::CopyString(record->module, module ? module : "", sizeof record->module);
    record->level = static_cast<uint16_t>(level & 0xFFFF);
    size_t capacity = EscapedLength(text) + kLineOverhead;
    record->line = static_cast<char*>(ob_malloc(capacity));
    if (!record->line) {
        ob_free(record);
        return nullptr;
    }
    record->length = FormatLine(record->line, capacity, level, text);
    return record;
}

void CTraceWriter::FreeRecord(TraceRecord* record) {
    ob_free(record->line);
    ob_free(record);
}

void CTraceWriter::Enqueue(TraceRecord* record) {
    if (m_direct.load()) {
        OutputDirect(record);
        return;
    }
    if (!m_windowReady.load(std::memory_order_acquire)) {
        CAutoCritSec lock(&m_lock);
        if (m_direct.load()) {
            OutputDirect(record);
            return;
        }
        if (!m_windowReady.load()) {
            m_startupQueue.push_back(record);
            return;
        }
    }
    Post(record);
}

void CTraceWriter::Post(TraceRecord* record) {
    if (plat::PostMessage(m_wnd.load(), kMsgRecord, 0, reinterpret_cast<plat::LParam>(record))) return;
    // A full queue loses the line; once shut down the caller writes it itself.
    if (m_direct.load())
        OutputDirect(record);
    else
        FreeRecord(record);
}

void CTraceWriter::DrainStartupQueue() {
    while (!m_startupQueue.empty()) {
        TraceRecord* record = m_startupQueue.front();
        m_startupQueue.pop_front();
        OutputDirect(record);
    }
}

void CTraceWriter::OutputDirect(TraceRecord* record) {
    Output(record);
    FreeRecord(record);
}

void CTraceWriter::Output(const TraceRecord* record) {
    int type = m_outputType.load();
    if (type == kOutputDebugOnly || type == kOutputDebugAndFiles) WriteAll(STDERR_FILENO, record->line, record->length);
    if (type != kOutputDebugOnly) WriteToFile(record->module[0] ? record->module : nullptr, record->line, record->length);
}

int CTraceWriter::WriteToFile(const char* module, const char* line, uint32_t length) {
    std::lock_guard<std::mutex> guard(m_fileMutex);
    std::string baseName;
    if (module && *module) {
        baseName = module;
    } else {
        if (m_defaultBaseName.empty() || m_newDay.load()) {
            if (m_newDay.exchange(false)) {
                // A new day: the earlier day's rings are closed and left in place.
                for (auto& entry : m_fileTable) {
                    for (int& fd : entry.second.files) {
                        if (fd >= 0) ::close(fd);
                        fd = -1;
                    }
                }
                m_fileTable.clear();
            }
            m_defaultBaseName = DefaultBaseName();
        }
        baseName = m_defaultBaseName;
    }
    int fd = OpenLogFile(baseName);
    if (fd < 0) return 0;
    WriteAll(fd, line, length);
    return 1;
}

int CTraceWriter::OpenLogFile(const std::string& baseName) {
    LogFileSet& set = m_fileTable[baseName];
    int& current = set.files[set.index];
    if (current < 0) {
        current = OpenAppend(RingFileName(baseName, set.index), false);
        if (current < 0) return -1;
    }
    struct stat st;
    if (::fstat(current, &st) != 0 || static_cast<uint64_t>(st.st_size) < m_maxFileSize) return current;

    // Full: the next index of the ring starts over with a new file.
    ::close(current);
    current = -1;
    set.index = static_cast<uint16_t>((set.index + 1) % m_filesPerRing);
    int& next = set.files[set.index];
    if (next >= 0) ::close(next);
    std::string name = RingFileName(baseName, set.index);
    ::unlink(name.c_str());
    next = OpenAppend(name, true);
    return next;
}

std::string CTraceWriter::DefaultBaseName() const {
    std::string path = (m_logDir.empty() ? tracelog::ProgramLogFolder() : m_logDir) + plat::ExeFileName();
    time_t now = ::time(nullptr);
    tm local;
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%y%m%d", &local);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%s_%04x", date, plat::ProcessId());
    return path + suffix;
}

void CTraceWriter::EnsureSettings() {
    std::call_once(m_settingsOnce, [this] { LoadSettings(); });
}

void CTraceWriter::LoadSettings() {
    const std::string ini = plat::ExeDirSlash() + "system.ini";
    auto readUnsigned = [&](const char* key, int def) {
        return static_cast<unsigned>(plat::GetPrivateProfileInt(kSection, key, def, ini));
    };

    int expected = kOutputFiles;
    if (m_outputType.load() == kOutputFiles)
        m_outputType.compare_exchange_strong(expected, static_cast<int>(readUnsigned("logoutputtype", 0)));
    m_runMode = static_cast<uint8_t>(readUnsigned("RunMode", 0));

    unsigned sizeMiB = readUnsigned("LogFileSizeperProcess ", 20);
    if (sizeMiB == 0) sizeMiB = 1;
    uint64_t sizeBytes = static_cast<uint64_t>(sizeMiB) * 1048576u;
    m_maxFileSize = sizeBytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sizeBytes);

    unsigned count = readUnsigned("LogFileCountperProcess ", 10);
    if (count == 0) count = 1;
    if (count > kMaxFilesPerRing) count = kMaxFilesPerRing;
    m_filesPerRing = count;

    if (m_runMode == 1) {
        m_maintainMethod = static_cast<uint8_t>(readUnsigned("LogMaintainMethod", 1));
        m_reserveLogFiles = static_cast<uint8_t>(readUnsigned("reservelogfiles", 20));
        m_reservedDays = static_cast<uint8_t>(readUnsigned("reserveddays", 10));
    }

    std::string logDir = plat::GetPrivateProfileString(kSection, "logdir", "", ini);
    zn::Trim(logDir);
    if (!logDir.empty()) {
        if (logDir.back() != '/') logDir += '/';
        // The folder comes from a settings file: a user's file in its way is
        // kept, and the program's folder is used instead.
        if (!MakeSureDirectoryPathExists(logDir, BlockingFiles::kRefuse)) logDir.clear();
    }
    m_logDir = logDir;

    if (m_runMode == 1) CleanOldLogs();
}

void CTraceWriter::CleanOldLogs() {
    std::string program = plat::ExeFileName();
    program = program.substr(0, program.find('.'));
    const std::string folder = m_logDir.empty() ? tracelog::ProgramLogFolder() : m_logDir;
    std::vector<tracelog::LogFileEntry> files = tracelog::ListLogFiles(folder, program);

    if (m_maintainMethod != 2) {
        long excess = static_cast<long>(files.size()) - m_reserveLogFiles;
        for (const auto& file : files) {
            if (excess <= 0) break;
            tracelog::DeleteLogFile(file.path);
            --excess;
        }
        return;
    }
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const int64_t limit = static_cast<int64_t>(m_reservedDays) * 86400;
    for (const auto& file : files) {
        int64_t age = now - file.mtime;
        if (age < 0) age = -age;
        if (age <= limit) break;
        tracelog::DeleteLogFile(file.path);
    }
}

void CTraceWriter::Shutdown() {
    EnsureSettings();
    plat::WindowHandle wnd = 0;
    {
        CAutoCritSec lock(&m_lock);
        if (m_direct.exchange(true)) return;
        wnd = m_wnd.load();
    }
    // The stop travels behind every line already posted.
    for (int i = 0; wnd && i < kStopPostTries; ++i) {
        if (plat::PostMessage(wnd, kMsgStop, 0, 0) || !plat::IsWindow(wnd)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.Join();  // on the writer thread itself it is only detached
    CAutoCritSec lock(&m_lock);
    DrainStartupQueue();
}

int CTraceWriter::ForceWrite(const char* module, int level, const char* text) {
    EnsureSettings();
    CAutoCritSec lock(&m_lock);
    // Lines still waiting for the writer's window are older: they go first.
    DrainStartupQueue();
    plat::WindowHandle wnd = m_wnd.load();
    if (wnd && !m_direct.load() && plat::ThreadId() != m_startCount.load()) {
        uint64_t number = ++m_flushPosted;
        if (plat::PostMessage(wnd, kMsgFlush, number, 0)) {
            std::unique_lock<std::mutex> guard(m_flushMutex);
            m_flushCv.wait_for(guard, kFlushWait, [&] { return m_flushDone >= number; });
        }
    }
    if (!text) text = "";
    std::string utf8;
    if (!plat::IsUtf8(text)) text = (utf8 = plat::Utf8OrGbkToUtf8(text)).c_str();
    // Sized to the text, so long lines are not cut.
    std::vector<char> line(EscapedLength(text) + kLineOverhead);
    uint32_t length = FormatLine(line.data(), line.size(), level, text);
    WriteToFile(module && *module ? module : nullptr, line.data(), length);
    return 1;
}

int TrcWrite(const char* module, int level, const char* text) {
    return CTraceWriter::Instance().Write(module, level, text);
}

int TrcWritef(const char* module, int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    return CTraceWriter::Instance().Write(module, level, text);
}

int ForceWrite(const char* module, int level, const char* text) {
    return CTraceWriter::Instance().ForceWrite(module, level, text);
}

int SetNoLogFile() {
    CTraceWriter::Instance().SetNoLogFile();
    return 1;
}
