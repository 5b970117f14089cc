/*
 * Brings the program folder to the published state: it compares the two item maps, fetches one zip
 * for each new or changed item, verifies and unpacks it in the transaction's work folder, and then
 * replaces the items in one commit. DoUpdate drives the steps in a fixed order, because each one
 * reads lists the step before has filled. Packages and unpacked files stay in the work folder
 * until the commit moves them into place. A stop is polled between steps, the last time just
 * before the commit.
 */
#include "updater/UpdateRun.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/core/FolderHelpers.h"
#include "app/core/ReleaseVersion.h"
#include "app/core/UpdateSignature.h"
#include "platform/text/GbkCodec.h"
#include "updater/LinuxNames.h"
#include "updater/PackageArchive.h"
#include "updater/UninstallEntry.h"
#include "updater/UpdateLog.h"
#include "updater/UploadPanel.h"

namespace {

constexpr int kFetchAttempts = 10;
constexpr auto kFetchPause = std::chrono::milliseconds(1000);

// The updater program and the libraries of the program folder it loads.
const wchar_t* const kOwnFiles[] = {kUpdaterExe, kRuntimeLib};

std::string Ansi(const std::wstring& text) {
    return plat::WideToGbk(text);
}

std::string Utf8(const std::wstring& text) {
    return plat::WideToUtf8(text);
}

// Turns the "no find" marker into an empty text, so that two missing versions count as equal in
// Refused.
std::string Version(const std::wstring& value) {
    return value == plat::Utf8ToWide(kNoFind) ? std::string() : Utf8(value);
}

// The close flushes, so the state tested after it covers a failed open, a short write and a full
// disk alike.
bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool IsOwnFile(const std::wstring& name) {
    return std::any_of(std::begin(kOwnFiles), std::end(kOwnFiles), [&](const wchar_t* own) { return name == own; });
}

// update and current are kept as references and sink as a plain pointer, so all three must outlive
// the run. m_transaction is built from m_appDir, which works because m_appDir is declared, and so
// initialised, before it.
UpdateRun::UpdateRun(std::wstring appDir, std::wstring subCommand, const UpdateInfo& update,
                     const CurrentInfo& current, UpdateRunSink* sink, std::shared_ptr<oss::AbortSwitch> stop)
    : m_appDir(std::move(appDir)),
      m_subCommand(std::move(subCommand)),
      m_update(update),
      m_current(current),
      m_sink(sink),
      m_stop(std::move(stop)),
      m_transaction(Utf8(m_appDir)) {}

// Without a switch the run cannot be stopped.
bool UpdateRun::Stopped() const {
    return m_stop && m_stop->Aborted();
}

void UpdateRun::Fail() {
    m_transaction.Discard();
    // A thrown switch makes a step return false just as an error does, so it is asked again here
    // to tell a stop from a failure.
    if (Stopped()) {
        UpdateLog("update - %s() stopped, nothing changed", LOG_FN);
        return;
    }
    m_sink->ShowFailureView();
}

bool UpdateRun::Refused() {
    if (!m_update.usable || !m_current.usable) {
        UpdateLog("update - %s() refused: %s", LOG_FN,
                  !m_update.usable ? m_update.refusal.c_str() : m_current.refusal.c_str());
        return true;
    }
    // Never an older release over a newer one.
    const std::string published = Version(m_update.version);
    const std::string installed = Version(m_current.version);
    // Equal versions pass without asking IsNewerVersion, so a folder of the same release can still
    // be brought in line item by item.
    if (published != installed && !IsNewerVersion(published, installed)) {
        UpdateLog("update - %s() refused: published ver=%s is not newer than installed ver=%s", LOG_FN,
                  published.c_str(), installed.c_str());
        return true;
    }
    return false;
}

void UpdateRun::DoUpdate() {
    UpdateLog("update - UploadUpdate::DoUpdate() AppPath=%s", Ansi(m_appDir).c_str());
    // DoUpdate appends to these lists, so a second call on the same object has to start from empty
    // ones.
    m_addOrUpdate.clear();
    m_delete.clear();
    m_otherFiles.clear();
    m_ownFiles.clear();
    m_packages.clear();
    if (Refused()) {
        m_sink->ShowFailureView();
        return;
    }
    std::string objectPrefix;
    DownloadPackage(&objectPrefix);

    // The program folder must take the work folder before anything is fetched.
    std::string error;
    // No work folder has been made by this run yet, so a stop here has nothing to discard.
    if (Stopped()) return;
    if (!m_transaction.Begin(&error)) {
        UpdateLog("update - %s() program folder refused: %s", LOG_FN, error.c_str());
        m_sink->ShowFailureView();
        return;
    }
    // With nothing to fetch or delete the run still goes on: InstallFiles then replaces only the
    // current information.
    if (m_addOrUpdate.empty() && m_delete.empty()) {
        UpdateLog("update - UploadUpdate::DoUpdate() not nedd add file and update file");
    } else if (!AlyunDownUpdateAndAddFiles(objectPrefix)) {
        Fail();
        return;
    }
    SplitOwnFiles();
    if (!InstallFiles()) {
        Fail();
        return;
    }
    UpdateLog("update - UploadUpdate::DoUpdate() iProgress=100");
    // Comes after the commit, so a failed run leaves the uninstall entry as it was.
    WriteUninstallEntry(m_update.versionInfo, m_appDir);
    m_sink->ShowSuccessView();
}

// Fetches nothing itself but builds the work lists. Published {a=1, b=2, c=3} against installed
// {a=1, b=1, d=1} gives b and c to fetch and d to delete. Values are only tested for being
// different, so a lower one counts as a change too.
void UpdateRun::DownloadPackage(std::string* objectPrefix) {
    const ItemMap& published = m_update.entries;
    const ItemMap& installed = m_current.entries;
    *objectPrefix = m_update.alyunAddress;
    for (const auto& [name, value] : published) {
        const auto it = installed.find(name);
        if (it == installed.end()) {
            m_addOrUpdate.push_back(name);
            UpdateLog("update - UploadUpdate::DownloadPackage() no find add files, alyunAddName=%s", Ansi(name).c_str());
        } else if (it->second != value) {
            m_addOrUpdate.push_back(name);
            UpdateLog("update - UploadUpdate::DownloadPackage() need  update, file=%s ", Ansi(name).c_str());
        }
    }
    for (const auto& entry : installed) {
        if (published.count(entry.first)) continue;
        m_delete.push_back(entry.first);
        UpdateLog("update - UploadUpdate::DownloadPackage() need delete, file=%s ", Ansi(entry.first).c_str());
    }
}

bool UpdateRun::AlyunDownUpdateAndAddFiles(const std::string& objectPrefix) {
    const size_t n = m_addOrUpdate.size();
    for (size_t i = 0; i < n; ++i) {
        const std::wstring& name = m_addOrUpdate[i];
        // No separator is added, so the prefix has to bring its own: "p/" and "bin/a.dll" give
        // "p/bin/a.dll.zip".
        const std::string object = objectPrefix + Utf8(name) + ".zip";
        // Numbered: the name may hold folders.
        const std::string local = m_transaction.DownloadPath(std::to_string(i + 1) + ".zip");
        // The signed size bounds the transfer; without one, kMaxPackageBytes.
        const auto signedSize = m_update.sizes.find(name);
        const int64_t bound = signedSize == m_update.sizes.end() ? kMaxPackageBytes : signedSize->second;
        bool fetched = false;
        // The loop ends on success, after the tenth try or on a stop; a refused package leaves the
        // method directly, without another try.
        for (int attempt = 0; attempt < kFetchAttempts && !fetched && !Stopped(); ++attempt) {
            const UploadPanel::Fetch result =
                UploadPanel::GetObjectToFile(plat::Utf8ToGbk(local), object, name, bound, &fetched, m_stop);
            if (fetched) break;
            if (result == UploadPanel::Fetch::kRefused) {
                // Beyond its bound (or no room for it): another try would take as much again.
                UpdateLog("update - %s() package of %s refused: more than %lld bytes, or no room for them", LOG_FN,
                          Ansi(name).c_str(), static_cast<long long>(bound));
                return false;
            }
            UpdateLog("update - UploadUpdate::AlyunDownUpdateAndAddFiles() AlyunDownUpdateAndAddFiles failed "
                      "strAiyunPath=%s struploadLocalFile=%s",
                      plat::Utf8ToGbk(object).c_str(), plat::Utf8ToGbk(local).c_str());
            // The pause is slept in slices of 20 ms so that a stop is noticed quickly, and it is
            // measured on the steady clock so that a change of the system time cannot stretch it.
            const auto resume = std::chrono::steady_clock::now() + kFetchPause;
            while (!Stopped() && std::chrono::steady_clock::now() < resume) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!fetched || Stopped()) return false;
        // The signed information vouches for the package, the store does not.
        const auto digest = m_update.digests.find(name);
        const std::string actual = FileSha256Hex(local);
        // An empty hash means the file could not be hashed and is refused before the comparison.
        // The comparison is plain text, so both sides have to be hex in the same letter case.
        if (digest == m_update.digests.end() || actual.empty() || Utf8(digest->second) != actual) {
            UpdateLog("update - %s() package of %s refused: %s", LOG_FN,
                      Ansi(name).c_str(), digest == m_update.digests.end() ? "no digest" : "digest differs");
            return false;
        }
        // Reached only for a verified package, which keeps index i the same in m_packages and
        // m_addOrUpdate; UnpackPackages relies on that.
        m_packages.push_back(local);
        // Fetching fills the bar from 0 to 65: the second of four packages gives 65 * 2 / 4 =
        // 32.5, cut to 32.
        m_sink->SetProgress(static_cast<int>(65.0f * static_cast<float>(i + 1) / static_cast<float>(n)));
    }
    return true;
}

// Deletions are split as well, and within each list the items to add or update stay ahead of those
// to delete.
void UpdateRun::SplitOwnFiles() {
    for (const std::vector<std::wstring>* list : {&m_addOrUpdate, &m_delete}) {
        for (const std::wstring& name : *list) (IsOwnFile(name) ? m_ownFiles : m_otherFiles).push_back(name);
    }
}

// The items the transaction replaces: the other files, then the own files.
std::vector<std::wstring> UpdateRun::InstallList() const {
    std::vector<std::wstring> items = m_otherFiles;
    items.insert(items.end(), m_ownFiles.begin(), m_ownFiles.end());
    return items;
}

// Checks and unpacks every package into the staging folder, the updater's
// own files too: a running program's files are replaced by rename.
bool UpdateRun::UnpackPackages() {
    const std::vector<std::wstring> items = InstallList();
    const size_t m = items.size();
    for (size_t i = 0; i < m_addOrUpdate.size(); ++i) {
        const std::wstring& name = m_addOrUpdate[i];
        std::vector<PackageEntry> entries;
        std::string why;
        // The check delivers the entry list that the unpacking then works from, so a refused
        // package has put nothing into the staging folder.
        if (!CheckPackage(m_packages[i], Utf8(name), &entries, &why)) {
            UpdateLog("update - %s() package of %s refused: %s", LOG_FN, Ansi(name).c_str(),
                      why.c_str());
            return false;
        }
        if (Stopped()) return false;
        if (!UnpackCheckedPackage(m_packages[i], m_transaction.WorkDir() + "stage", entries)) {
            UpdateLog("update - %s() cannot unpack %s", LOG_FN, Ansi(name).c_str());
            return false;
        }
        // Frees the space of the zip before the next package is unpacked.
        std::remove(m_packages[i].c_str());
        // Unpacking fills the bar from 65 to 80 by the item's place in the install list: second of
        // three gives 65 + 15 * 2 / 3 = 75. m cannot be 0 here, as every name in m_addOrUpdate is
        // in that list.
        const size_t done = static_cast<size_t>(std::find(items.begin(), items.end(), name) - items.begin()) + 1;
        m_sink->SetProgress(65 + static_cast<int>(15 * done / m));
    }
    if (Contains(m_addOrUpdate, L"system.ini")) {
        // A published system.ini never moves the log folder out of the user's.
        if (!WriteLogDirTo(plat::Utf8ToWide(m_transaction.StagePath("system.ini")), GetUserDataDir(L"log"))) {
            return false;
        }
    }
    // The next run reads these bytes as the installed state, so they are staged unchanged and
    // replaced together with the items they describe.
    return WriteBytes(m_transaction.StagePath(plat::WideToUtf8(kCurrentInfoFile)), m_update.bytes);
}

bool UpdateRun::InstallFiles() {
    if (!UnpackPackages()) return false;
    // The last moment the run can be stopped: the replacing runs to its end.
    if (Stopped()) return false;
    const std::vector<std::wstring> items = InstallList();
    std::vector<TransactionStep> steps;
    // An item that is not in the add-or-update list is a deletion and gets no new file.
    for (const std::wstring& name : items) steps.push_back({Utf8(name), Contains(m_addOrUpdate, name)});
    // Last in the list, so the record of the installed state changes only after the items have
    // been moved.
    steps.push_back({plat::WideToUtf8(kCurrentInfoFile), true});
    const size_t m = items.size();
    std::string error;
    const bool ok = m_transaction.Commit(
        steps,
        [&](size_t done) {
            // The information file can bring done to m + 1; the test leaves that step out and also
            // prevents a division by zero when m is 0. With four items the first one gives 80 + 20
            // / 4 = 85.
            if (done <= m) m_sink->SetProgress(80 + static_cast<int>(20 * done / m));
        },
        &error);
    if (!ok) UpdateLog("update - %s() failed, nothing changed: %s", LOG_FN, error.c_str());
    return ok;
}
