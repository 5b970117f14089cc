/*
 * Keeps several small stores in ini files, each behind a single shared instance with its own lock.
 * A file operation typically takes the lock, works out the path afresh, gives up when there is no
 * data folder, and then uses a short-lived CIniFile. Section names pass through SanitizeIniSection
 * on writing and on reading, so both arrive at the same section. NetIni works differently: it
 * loads net.ini from the program's folder once, when first used, and afterwards answers from
 * memory.
 */
#include "app/core/IniStores.h"

#include "app/core/DataFolder.h"
#include "app/core/FolderHelpers.h"
#include "app/core/IniFile.h"
#include "platform/text/GbkCodec.h"

namespace {

// Guards against a damaged "DxfNum": the figure library keeps a short list,
// and the count sizes an allocation.
constexpr int kMaxRecentItems = 1000;

std::wstring W(const QString& text) {
    return text.toStdWString();
}

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// The store's file in the rule-A data folder; empty when there is no folder,
// in which case the store leaves the file system alone.
std::wstring StorePath(const char* fileName) {
    const QString folder = GetDataDirRuleA();
    if (folder.isEmpty()) return std::wstring();
    return W(folder + QLatin1Char('/') + QLatin1String(fileName));
}

// Succeeds only when the whole text, apart from blanks at its ends, is a decimal number that fits
// an int: " 12 " gives 12, while "12px" and "no find" fail. On failure *value is left untouched.
bool ParseInt(const std::wstring& text, int* value) {
    bool ok = false;
    const int parsed = Q(text).trimmed().toInt(&ok, 10);
    if (!ok) return false;
    *value = parsed;
    return true;
}

// Missing, damaged and overflowing numbers all end up as 0, so a caller cannot tell them from a
// stored 0.
int IntOrZero(const std::wstring& text) {
    int value = 0;
    return ParseInt(text, &value) ? value : 0;
}

// Takes no lock itself; the stores call it while holding theirs. An empty path, meaning no data
// folder, gives an empty list.
std::vector<std::string> SectionNamesOf(const std::wstring& path) {
    std::vector<std::string> names;
    if (!path.empty()) ReadIniSectionNames(plat::WideToUtf8(path), &names);
    return names;
}

}  // namespace

// ---- VideoFilesIni ----

VideoFilesIni& VideoFilesIni::Instance() {
    static VideoFilesIni instance;
    return instance;
}

// Takes the text after the last slash and cuts it at the first dot, so "/v/lesson.1.mp4" gives
// "lesson". Without a slash lastIndexOf returns -1, and the + 1 makes the copy start at the first
// character, so plain names work as well as paths.
QString VideoFilesIni::SectionOf(const QString& pathOrName) {
    QString name = pathOrName.mid(pathOrName.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    return name;
}

void VideoFilesIni::WriteVideoInfo(const QString& filePath, const QString& duration, const QString& size) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("MyVideoFiles.ini");
    if (path.empty()) return;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    const std::wstring section = SanitizeIniSection(W(SectionOf(filePath)));
    // Both in one replacement: a kill never leaves a length without its size.
    ini.WriteStrings(section, {{L"videoDuration", W(duration)}, {L"videoSize", W(size)}});
}

bool VideoFilesIni::ReadVideoInfo(const QString& name, QString* duration, QString* size) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("MyVideoFiles.ini");
    if (path.empty()) return false;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    const std::wstring section = SanitizeIniSection(W(SectionOf(name)));
    // Past this check one of the two keys can still be missing. Its output is then "no find",
    // which ReadVideoInfoOf turns down because it is not a number.
    if (!ini.SectionExists(section)) return false;
    *duration = Q(ini.ReadString(section, L"videoDuration"));
    *size = Q(ini.ReadString(section, L"videoSize"));
    return true;
}

bool VideoFilesIni::ReadVideoInfoOf(const QString& filePath, qint64 fileSize, int* seconds) {
    QString durationText;
    QString sizeText;
    // No lock is taken in this method: ReadVideoInfo holds it while reading, and the rest works on
    // local texts.
    if (!ReadVideoInfo(filePath, &durationText, &sizeText)) return false;
    bool durationOk = false;
    bool sizeOk = false;
    const int storedSeconds = durationText.toInt(&durationOk, 10);
    const qint64 storedSize = sizeText.toLongLong(&sizeOk, 10);
    // The section name has lost the folder and the extension, so the record may come from another
    // file of the same base name or from an earlier state of this one. The length is therefore
    // accepted only when the stored byte size equals the size of the file at hand. *seconds is not
    // written on failure.
    if (!durationOk || !sizeOk || storedSeconds < 0 || storedSize != fileSize) return false;
    *seconds = storedSeconds;
    return true;
}

bool VideoFilesIni::RenameVideoInfo(const QString& oldName, const QString& newName) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("MyVideoFiles.ini");
    if (path.empty()) return true;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    const std::wstring from = SanitizeIniSection(W(SectionOf(oldName)));
    const std::wstring to = SanitizeIniSection(W(SectionOf(newName)));
    const std::wstring duration = ini.ReadString(from, L"videoDuration");
    const std::wstring size = ini.ReadString(from, L"videoSize");
    // Having nothing to move counts as success, as does a missing data folder above; false is
    // returned only when the new section could not be written. A record with just one of its two
    // values is not moved.
    if (duration == kIniNoFind || size == kIniNoFind) return true;
    // Two different names can lead to one section: "a.mp4" and "a.mov" both give "a". Without this
    // exit the delete below would remove the very values just written.
    if (from == to) return true;
    // Written first, so a failed write never loses the values.
    if (!ini.WriteStrings(to, {{L"videoDuration", duration}, {L"videoSize", size}})) return false;
    // The result is not passed on: if the removal fails, the old section stays beside the new one
    // and the rename still counts as done.
    ini.DeleteSection(from);
    return true;
}

// ---- UploadFilesIni ----

UploadFilesIni& UploadFilesIni::Instance() {
    static UploadFilesIni instance;
    return instance;
}

std::vector<std::string> UploadFilesIni::GetSectionNames() {
    AutoSyncLock lock(&m_lock);
    return SectionNamesOf(StorePath("MyUploadFiles.ini"));
}

bool UploadFilesIni::ReadRecord(const std::string& section, UploadRecordFields* record) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("MyUploadFiles.ini");
    if (path.empty()) return false;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    // The name arrives in ANSI, as GetSectionNames returns it, and is made wide again for
    // CIniFile, which converts it back to GBK.
    const std::wstring name = SanitizeIniSection(plat::GbkToWide(section, plat::BadInput::kStop));
    // The record is filled only after this check, so on false it still holds what the caller put
    // there. In an existing section a missing key gives an empty field.
    if (!ini.SectionExists(name)) return false;
    record->videoPath = ini.ReadStringOrEmpty(name, L"videoPath");
    record->uploadProgress = ini.ReadStringOrEmpty(name, L"uploadProgress");
    record->userId = ini.ReadStringOrEmpty(name, L"userId");
    record->uploadState = ini.ReadStringOrEmpty(name, L"uploadState");
    record->videoByteSize = ini.ReadStringOrEmpty(name, L"videoByteSize");
    record->videoUuid = ini.ReadStringOrEmpty(name, L"videoUuid");
    record->yunUrl = ini.ReadStringOrEmpty(name, L"yunUrl");
    record->pathId = ini.ReadStringOrEmpty(name, L"pathId");
    record->uploadDir = ini.ReadStringOrEmpty(name, L"uploadDir");
    record->params = ini.ReadStringOrEmpty(name, L"params");
    return true;
}

void UploadFilesIni::WriteRecord(const UploadRecordFields& record) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("MyUploadFiles.ini");
    if (path.empty()) return;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    const std::wstring section = SanitizeIniSection(record.videoUuid);
    // The table holds pointers into the caller's record, so no text is copied. They are used only
    // within this call, while the record is alive.
    const std::pair<const wchar_t*, const std::wstring*> values[] = {
        {L"userId", &record.userId},           {L"videoPath", &record.videoPath},
        {L"videoByteSize", &record.videoByteSize}, {L"uploadProgress", &record.uploadProgress},
        {L"uploadState", &record.uploadState}, {L"yunUrl", &record.yunUrl},
        {L"videoUuid", &record.videoUuid},     {L"uploadDir", &record.uploadDir},
        {L"pathId", &record.pathId},           {L"params", &record.params},
    };
    for (const auto& value : values) {
        // An empty field means "leave as stored". A record with just videoUuid and uploadProgress
        // set updates the progress and keeps the path and the rest from earlier writes; a stored
        // value cannot be cleared this way.
        if (!value.second->empty()) ini.WriteString(section, value.first, *value.second);
    }
}

void UploadFilesIni::DeleteRecord(const std::string& section) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("MyUploadFiles.ini");
    if (path.empty()) return;
    CIniFile(path, IniAccess::kOwnerOnly)
        .DeleteSection(SanitizeIniSection(plat::GbkToWide(section, plat::BadInput::kStop)));
}

// ---- NetIni ----

NetIni& NetIni::Instance() {
    static NetIni* instance = new NetIni;  // never freed: read until the very end
    return *instance;
}

NetIni::NetIni() {
    const CIniFile ini(GetAppDirectory() + L"net.ini");
    auto load = [&ini](const wchar_t* key) {
        const std::string value = ini.ReadStringA(L"XfAddress", key);
        // The text for a missing key is turned into an empty string, so an empty address means
        // that no platform is known. UserInfoIniToJson relies on that to decide whether to move
        // the login.
        return value == plat::WideToGbk(kIniNoFind) ? std::string() : value;
    };
    m_address = load(L"xfaddress");
    m_name = load(L"name");
    m_displayName = load(L"displayName");
}

std::string NetIni::GetAddress() const {
    // The returned copy is made while the lock is held, so a later SetInfo does not alter the text
    // the caller has.
    AutoSyncLock lock(&m_lock);
    return m_address;
}

std::string NetIni::GetName() const {
    AutoSyncLock lock(&m_lock);
    return m_name;
}

std::string NetIni::GetDisplayName() const {
    AutoSyncLock lock(&m_lock);
    return m_displayName;
}

void NetIni::SetInfo(const std::string& address, const std::string& name, const std::string& displayName) {
    // The three texts change together under one lock. They are not written to net.ini, so they
    // last until the program ends.
    AutoSyncLock lock(&m_lock);
    m_address = address;
    m_name = name;
    m_displayName = displayName;
}

// ---- RecentSegIni ----

RecentSegIni& RecentSegIni::Instance() {
    static RecentSegIni instance;
    return instance;
}

// Each array that is not null must hold at least count elements. A null array leaves its kind of
// value out.
void RecentSegIni::Write(const QString& userId, int count, const QString* dxfIds, const QString* iconPaths,
                         const QString* filePaths) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("RecentSeg.ini");
    if (path.empty()) return;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    const std::wstring section = SanitizeIniSection(W(userId));
    if (!userId.isEmpty()) ini.WriteString(section, L"UserId", W(userId));
    if (count < 0) count = 0;
    // Entries past the new count are not removed from the file. After a list of five, writing
    // three leaves DxfId3 and DxfId4 behind, but Read stops at DxfNum and does not look at them.
    ini.WriteString(section, L"DxfNum", std::to_wstring(count));
    for (int i = 0; i < count; ++i) {
        const std::wstring index = std::to_wstring(i);
        // An empty element is skipped, so a value already stored under the same index stays in
        // place.
        if (dxfIds && !dxfIds[i].isEmpty()) ini.WriteString(section, L"DxfId" + index, W(dxfIds[i]));
        if (iconPaths && !iconPaths[i].isEmpty()) ini.WriteString(section, L"IconPath" + index, W(iconPaths[i]));
        if (filePaths && !filePaths[i].isEmpty()) ini.WriteString(section, L"FilePath" + index, W(filePaths[i]));
    }
}

// On success with a positive count, *items is an array made with new[] that the caller has to
// release with delete[]; with a count of 0 it is null. When the result is false, none of the three
// outputs has been written.
bool RecentSegIni::Read(const std::string& sectionName, std::wstring* userId, int* count, RecentSegItem** items) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("RecentSeg.ini");
    if (path.empty()) return false;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    const std::wstring section = SanitizeIniSection(plat::GbkToWide(sectionName, plat::BadInput::kStop));
    if (!ini.SectionExists(section)) return false;
    *userId = ini.ReadStringOrEmpty(section, L"UserId");
    int n = IntOrZero(ini.ReadStringOrEmpty(section, L"DxfNum"));
    if (n < 0) n = 0;
    // The limit is applied before the count sizes the array: a DxfNum of 5000 gives 1000 items,
    // and a negative or unreadable one gives none.
    if (n > kMaxRecentItems) n = kMaxRecentItems;
    *count = n;
    *items = n > 0 ? new RecentSegItem[n] : nullptr;
    // Items whose keys are missing stay in the array with empty texts, so positions match the
    // numbers in the key names.
    for (int i = 0; i < n; ++i) {
        const std::wstring index = std::to_wstring(i);
        (*items)[i].dxfId = ini.ReadStringOrEmpty(section, L"DxfId" + index);
        (*items)[i].iconPath = ini.ReadStringOrEmpty(section, L"IconPath" + index);
        (*items)[i].filePath = ini.ReadStringOrEmpty(section, L"FilePath" + index);
    }
    return true;
}

std::vector<std::string> RecentSegIni::GetSectionNames() {
    AutoSyncLock lock(&m_lock);
    return SectionNamesOf(StorePath("RecentSeg.ini"));
}

// ---- CameraResolutionIni ----

CameraResolutionIni& CameraResolutionIni::Instance() {
    static CameraResolutionIni instance;
    return instance;
}

void CameraResolutionIni::Write(const QString& camera, int width, int height) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("CameraResolution.ini");
    if (path.empty()) return;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    // The camera text is used whole, without the cutting that SectionOf does for videos:
    // "cam.1[a]" is filed under "cam.1_a_".
    const std::wstring section = SanitizeIniSection(W(camera));
    ini.WriteString(section, L"cameraWidth", std::to_wstring(width));
    ini.WriteString(section, L"cameraHeight", std::to_wstring(height));
}

bool CameraResolutionIni::Read(const QString& camera, int* width, int* height) {
    AutoSyncLock lock(&m_lock);
    const std::wstring path = StorePath("CameraResolution.ini");
    if (path.empty()) return false;
    const CIniFile ini(path, IniAccess::kOwnerOnly);
    const std::wstring section = SanitizeIniSection(W(camera));
    // Without a section for the camera the outputs keep their old values. In an existing one a
    // missing width or height becomes 0, because ReadString then gives "no find", which IntOrZero
    // cannot parse.
    if (!ini.SectionExists(section)) return false;
    *width = IntOrZero(ini.ReadString(section, L"cameraWidth"));
    *height = IntOrZero(ini.ReadString(section, L"cameraHeight"));
    return true;
}
