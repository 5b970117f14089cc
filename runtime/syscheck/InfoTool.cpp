/*
 * Answers one-off questions about the machine: processor, memory, disks, screen, document
 * programs, single processes and files. Disk and screen figures come from optional callbacks of
 * the shared SysSource, while mount and MIME tables are parsed here from files read through
 * ReadRootFile. The print command of an extension takes two steps, from extension to MIME type and
 * from that type to the desktop entry printed by xdg-mime. The methods keep no state between
 * calls, so they can be called in any order. A failed probe mostly shows up as 0 or an empty
 * string, which a caller cannot tell from a real zero or blank.
 */
#include "runtime/syscheck/InfoTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "runtime/syscheck/ProcInfo.h"
#include "runtime/syscheck/ProcessTools.h"
#include "runtime/syscheck/StringTable.h"
#include "runtime/syscheck/SysLog.h"
#include "runtime/syscheck/SysSource.h"
#include "runtime/syscheck/TextUtil.h"

using namespace syscheck;

namespace {

const char kUnit[] = ".\\SysChecker\\InfoTool";

// The cast from unsigned is needed because the top bit is set: as int32_t both codes are negative,
// which is how failures differ from the 0 of success.
constexpr int32_t kClassStringError = static_cast<int32_t>(0x800401F3u);  // CO_E_CLASSSTRING
constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154u);

// The lines of a table file, without blank and "#" comment lines.
std::vector<std::string> DataLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        // An empty line has end == begin and is dropped. Only '\n' ends a line, and a last line
        // without one still counts because end was moved to the text size.
        if (end > begin && text[begin] != '#') lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// Rounds down at each division, so 1.5 GB gives 1 and anything below 1 GB gives 0.
uint64_t ToGigabytes(uint64_t bytes) { return bytes / 1024 / 1024 / 1024; }

// "\040" and the like of /proc/mounts.
std::string UnescapeMount(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs three characters after the backslash, otherwise the backslash is kept as it
        // stands. "\040" is read as octal 040 = 32, a space; i then moves over the three digits
        // and the loop steps past the backslash.
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Mount points of the local disks: block devices (no loop devices, no
// read-only images), each device once.
std::vector<std::string> LocalDiskMounts() {
    std::vector<std::string> mounts;
    std::string text;
    if (!ReadRootFile("/proc/mounts", &text)) return mounts;
    std::set<std::string> devices;
    std::vector<std::string> lines;
    SplitString(text, "\n", &lines);
    static const std::set<std::string> kImages = {"squashfs", "iso9660", "udf", "erofs"};
    for (const std::string& line : lines) {
        std::vector<std::string> f;
        // The fields used are device, mount point and file system type, so a line with fewer than
        // three words cannot be judged.
        if (SplitWords(line, &f) < 3) continue;
        const std::string& device = f[0];
        if (device.compare(0, 5, "/dev/") != 0 || device.compare(0, 9, "/dev/loop") == 0) continue;
        if (kImages.count(f[2])) continue;
        // The first mount of a device wins. Without this, a device mounted at two places would
        // have its space added twice by DiskGB.
        if (!devices.insert(device).second) continue;
        mounts.push_back(UnescapeMount(f[1]));
    }
    return mounts;
}

// The callback may be unset, so it is tested before the call; unset and failed both give false.
bool Space(const std::string& path, DiskSpace* space) {
    const SysSource& source = Source();
    return source.diskSpace && source.diskSpace(path, space);
}

uint64_t DiskGB(const char* folder, bool total) {
    DiskSpace space;
    // A named folder goes to the probe as given, whereas mount points read from the table are
    // first mapped with RootPath. A failed probe gives 0 here and adds nothing to the sum below.
    if (folder) return Space(folder, &space) ? ToGigabytes(total ? space.totalBytes : space.freeBytes) : 0;
    uint64_t sum = 0;
    // Each disk is rounded down before adding: disks of 10.9 GB and 20.9 GB give 30, not 31.
    for (const std::string& mount : LocalDiskMounts())
        if (Space(RootPath(mount), &space)) sum += ToGigabytes(total ? space.totalBytes : space.freeBytes);
    return sum;
}

// Looks only at the first processor block. No processor and no such field both give an empty
// string, so callers need no separate check.
std::string FirstCpuField(const char* name) {
    const std::vector<CpuInfoBlock> cpus = ReadCpuInfo();
    if (cpus.empty()) return std::string();
    const auto it = cpus.front().find(name);
    return it == cpus.front().end() ? std::string() : it->second;
}

}  // namespace

uint32_t CInfoTool::GetCpuMHz() { return FirstCpuMHz(); }

uint32_t CInfoTool::GetProcessorCount() {
    const int count = LogicalProcessorCount();
    if (count == 0) TrcLogError("tessel - %s() no processor in /proc/cpuinfo", LOG_FN);
    return static_cast<uint32_t>(count);
}

// Returns 1 even when no processor is found; the texts are then empty and the log holds the only
// notice. The identifier also stays empty when family or model is missing, while a missing
// stepping is written as "0".
int CInfoTool::GetCpuInfo(std::string* vendor, std::string* identifier, std::string* name) {
    if (ReadCpuInfo().empty()) TrcLogError("tessel - %s() no processor in /proc/cpuinfo", LOG_FN);
    *vendor = Trim(FirstCpuField("vendor_id")).substr(0, 49);
    *name = Trim(FirstCpuField("model name")).substr(0, 127);
    identifier->clear();
    const std::string family = FirstCpuField("cpu family");
    const std::string model = FirstCpuField("model");
    const std::string stepping = FirstCpuField("stepping");
    if (!family.empty() && !model.empty()) {
        // The added spaces make the search match whole words at either end of the list too, so
        // "lahf_lm" is not taken for "lm", the 64-bit flag.
        const std::string flags = " " + FirstCpuField("flags") + " ";
        const bool is64 = flags.find(" lm ") != std::string::npos;
        // The vendor picks the 64-bit prefix; without "lm" it is "x86" for all. GenuineIntel with
        // "lm", family 6, model 85 and stepping 7 gives "Intel64 Family 6 Model 85 Stepping 7".
        const char* arch = *vendor == "GenuineIntel" ? (is64 ? "Intel64" : "x86")
                           : *vendor == "AuthenticAMD" ? (is64 ? "AMD64" : "x86")
                                                        : (is64 ? "x64" : "x86");
        char text[128];
        std::snprintf(text, sizeof text, "%s Family %s Model %s Stepping %s", arch, family.c_str(), model.c_str(),
                      stepping.empty() ? "0" : stepping.c_str());
        *identifier = text;
    }
    return 1;
}

void CInfoTool::GetCpuVendor(std::string* vendor) { *vendor = FirstCpuField("vendor_id").substr(0, 511); }

uint64_t CInfoTool::GetTotalPhysMemMB() {
    uint64_t bytes = 0;
    if (!MemInfoBytes("MemTotal", &bytes)) {
        TrcLogError("tessel - %s() meminfo unreadable", LOG_FN);
        return 0;
    }
    return MegabytesRoundedUp(bytes);
}

uint64_t CInfoTool::GetAvailPhysMemMB() {
    uint64_t bytes = 0;
    // MemFree is read only when MemAvailable cannot be had. It leaves out reclaimable cache, so
    // the fallback usually reports less.
    if (!MemInfoBytes("MemAvailable", &bytes) && !MemInfoBytes("MemFree", &bytes)) {
        TrcLogError("tessel - %s() meminfo unreadable", LOG_FN);
        return 0;
    }
    return MegabytesRoundedUp(bytes);
}

uint64_t CInfoTool::GetDiskTotalGB(const char* folder) { return DiskGB(folder, true); }
uint64_t CInfoTool::GetDiskFreeGB(const char* folder) { return DiskGB(folder, false); }

int CInfoTool::GetColorDepth() {
    ScreenInfo screen;
    const SysSource& source = Source();
    return source.screen && source.screen(&screen) ? screen.depth : 0;
}

int CInfoTool::GetScreenSize(uint16_t* width, uint16_t* height) {
    ScreenInfo screen;
    const SysSource& source = Source();
    // After a failed probe the struct is reset, so values the callback may have half written are
    // not returned. The method still returns 1.
    if (!source.screen || !source.screen(&screen)) screen = ScreenInfo();
    *width = static_cast<uint16_t>(screen.width);
    *height = static_cast<uint16_t>(screen.height);
    return 1;
}

std::string CInfoTool::GetColorDepthName(int bits) {
    // 24 and 32 bits share one text, and depths not named here, 0 included, use 245.
    const int id = bits == 8 ? 244 : bits == 16 ? 243 : (bits == 24 || bits == 32) ? 242 : 245;
    const std::string format = LoadResString(id);
    char text[512];
    // The loaded text is itself the printf format, so those four resources may use at most one
    // conversion, and it must take an int.
    std::snprintf(text, sizeof text, format.c_str(), bits);
    return text;
}

std::string CInfoTool::GetOfficeName(int majorVersion) {
    switch (majorVersion) {
    case 8: return "Microsoft Office 97";
    case 9: return "Microsoft Office 2000";
    case 10: return "Microsoft Office XP";
    case 11: return "Microsoft Office 2003";
    case 12: return "Microsoft Office 2007";
    default: return "Microsoft Office " + std::to_string(majorVersion);
    }
}

int CInfoTool::GetOfficeAnimationVersion(std::string* version) {
    version->clear();
    ClassId id;
    // The argument is a program id without a leading '{', so GetClsid answers "not registered" and
    // this returns 0.
    return GetClsid("MsoRun.IEAnimBehaviorFactory", &id) == 0 ? 1 : 0;
}

// Turns the braced text form into the 16 bytes of a class id. The id is zeroed first, so it holds
// zeros after either error code.
int32_t CInfoTool::GetClsid(const std::string& text, ClassId* id) {
    *id = ClassId();
    if (text.empty() || text[0] != '{') return kClassNotRegistered;  // no program ids are registered here
    unsigned a, b, c, d[8];
    char close = 0;
    // 38 is 32 hex digits, 4 hyphens and 2 braces. All 12 conversions must succeed, the last being
    // the closing brace, which catches text that stops matching midway.
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &a, &b, &c, &d[0], &d[1], &d[2], &d[3],
                    &d[4], &d[5], &d[6], &d[7], &close) != 12 ||
        close != '}')
        return kClassStringError;
    // The first three groups are stored low byte first, the last eight bytes in text order.
    // "{01020304-0506-0708-090A-0B0C0D0E0F10}" becomes 04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E
    // 0F 10.
    const uint8_t head[8] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                             static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8),
                             static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
    std::memcpy(id->bytes, head, 8);
    for (int i = 0; i < 8; ++i) id->bytes[8 + i] = static_cast<uint8_t>(d[i]);
    return 0;
}

std::string CInfoTool::GetPrintToCommand(const std::string&) { return std::string(); }

std::string CInfoTool::GetPrintCommand(const std::string& docType) {
    const std::string mime = GetMimeType(docType);
    return mime.empty() ? std::string() : GetDefaultApplication(mime);
}

std::string CInfoTool::GetMimeType(const std::string& docType) {
    std::string ext = Trim(docType);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The extension is compared as plain text in lower case and must come without its dot, since
    // "*." is put before it. Glob characters, '/' and ':' cannot belong to a plain extension and
    // end the search at once.
    if (ext.empty() || ext.find_first_of("*?[/:") != std::string::npos) return std::string();
    std::string text;
    if (ReadRootFile("/usr/share/mime/globs2", &text, 4 << 20)) {
        // "weight:type:glob", highest weight first.
        const std::string glob = "*." + ext;
        for (const std::string& line : DataLines(text)) {
            const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b == std::string::npos) continue;
            std::string pattern = line.substr(b + 1);
            // Cuts off flags that may follow the glob after a third colon. For
            // "50:text/plain:*.txt" the colons are at 2 and 13, so "txt" returns the ten
            // characters between them, "text/plain". The first match is taken, as the file is
            // sorted by weight.
            pattern = pattern.substr(0, pattern.find(':'));
            if (pattern == glob) return line.substr(a + 1, b - a - 1);
        }
    }
    if (ReadRootFile("/etc/mime.types", &text, 4 << 20)) {
        std::vector<std::string> words;
        for (const std::string& line : DataLines(text)) {
            SplitWords(line, &words);
            // The first word is the type and the rest are its extensions, so the search starts at
            // 1; a type listed without extensions matches nothing.
            for (size_t i = 1; i < words.size(); ++i)
                if (words[i] == ext) return words[0];
        }
    }
    return std::string();
}

std::string CInfoTool::GetDefaultApplication(const std::string& mimeType) {
    // A leading '-' would reach xdg-mime as an option instead of a type.
    if (mimeType.empty() || mimeType[0] == '-') return std::string();
    std::string output;
    if (!RunProgramOutput({"xdg-mime", "query", "default", mimeType}, &output, 10000)) return std::string();
    return Trim(output.substr(0, output.find('\n')));
}

std::string CInfoTool::GetDocumentProgram(const std::string& docType) {
    struct Group {
        const char* types;
        int id;
    };
    static const Group kGroups[] = {{"doc;dot;", 246},     {"docx;dotx;", 247}, {"ppt;pot;pps;", 248},
                                    {"pptx;potx;ppsx;", 249}, {"xls;xlt;csv;", 250}, {"xlsx;xltx;", 251},
                                    {"txt;log;", 252},     {"rtf;wri;", 253}};
    std::string key = docType;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The ';' ends the key, so a shortened "do" does not match "doc;". "DOCX" becomes "docx;",
    // which is not in the first group but is in the second, giving text 247.
    key += ';';
    for (const Group& g : kGroups)
        if (std::strstr(g.types, key.c_str())) return LoadResString(g.id);
    const std::string format = LoadResString(254);
    std::string text = format;
    const size_t at = format.find("%s");
    // The place holder is replaced by hand, so a '%' in docType stays plain text. docType keeps
    // its original case here, and a format without "%s" is returned unchanged.
    if (at != std::string::npos) text = format.substr(0, at) + docType + format.substr(at + 2);
    return text;
}

int CInfoTool::IsWordpadExists() { return GetDefaultApplication("text/plain").empty() ? 0 : 1; }

std::string CInfoTool::GetIEVersion(bool details) {
    if (!details) return std::string();
    return "(build= update= kb_info=)";
}

uint32_t CInfoTool::GetCodecPackVersion(int* mega) {
    *mega = 0;
    return 0;
}

int CInfoTool::GetSafeguardVersion(std::string* programVersion, std::string* libraryVersion) {
    programVersion->clear();
    libraryVersion->clear();
    return 0;
}

int CInfoTool::GetDebuggerType() { return 0; }

uint64_t CInfoTool::GetProcessMemMB(uint32_t processId) {
    uint64_t bytes = 0;
    // The shift rounds down: 3.9 MB gives 3. A process that cannot be read gives 0, as does one
    // below 1 MB.
    return ProcessResidentBytes(processId, &bytes) ? bytes >> 20 : 0;
}

std::string CInfoTool::GetProcessExeName(uint32_t processId) { return ProcessExeName(processId); }

int CInfoTool::IsFileExists(const char* fileName) {
    SYSCHECK_ASSERT_RET(fileName, kUnit, 0);
    struct stat st {};
    // stat follows symbolic links, so a dangling link counts as absent and a link to a directory
    // is refused like the directory itself.
    return ::stat(fileName, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

std::string CInfoTool::GetFileVersionString(const std::string& fileName, int kind) {
    const char* key = kind == 1 ? "FileVersion" : kind == 2 ? "ProductVersion" : kind == 3 ? "FileDescription" : "";
    return GetVersionInfoString(fileName, key);
}

std::string CInfoTool::GetParentDir(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/a" gives an empty string, and a name without a slash comes back
    // unchanged.
    return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string GetVersionInfoString(const std::string&, const std::string&) { return std::string(); }
