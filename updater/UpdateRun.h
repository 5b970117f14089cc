#pragma once

// One update run: brings the program folder from the installed state
// (current information) to the published one (update information, signed).
// The run refuses an unusable or older publication, builds the lists,
// fetches every new or changed package into the work folder of an
// UpdateTransaction (up to ten attempts each) and checks it against its
// SHA-256 in the signed information, checks and unpacks the packages there,
// and replaces the items and then "lumora_cur_info.ini" by rename, rolled
// back on any failure. Items of the updater itself (own files) are not
// replaced: their checked packages are placed beside them as "<name>.zip"
// and handed to "Lumora_update2". Runs on the update worker thread; the sink
// gets progress and the outcome on that thread.

#include <string>
#include <vector>

#include "updater/UpdateInfo.h"
#include "updater/UpdateTransaction.h"

class UpdateRunSink {
public:
    virtual ~UpdateRunSink() = default;
    virtual void SetProgress(int percent) = 0;
    virtual void ShowSuccessView() = 0;
    virtual void ShowFailureView() = 0;
    // After the hand-over to the second-stage updater: the exit callback.
    virtual void HandOver() = 0;
};

// The updater's own files, which only the second-stage updater replaces.
bool IsOwnFile(const std::wstring& name);

class UpdateRun {
public:
    // appDir ends in '/'.
    UpdateRun(std::wstring appDir, std::wstring subCommand, const UpdateInfo& update, const CurrentInfo& current,
              UpdateRunSink* sink);

    // The run (DoUpdate).
    void DoUpdate();

    const std::vector<std::wstring>& AddOrUpdateList() const { return m_addOrUpdate; }
    const std::vector<std::wstring>& DeleteList() const { return m_delete; }
    const std::vector<std::wstring>& OwnFileList() const { return m_ownFiles; }
    const std::vector<std::wstring>& OtherFileList() const { return m_otherFiles; }

private:
    bool Refused();
    void DownloadPackage(std::string* objectPrefix);
    bool AlyunDownUpdateAndAddFiles(const std::string& objectPrefix);
    void SplitOwnFiles();
    bool InstallFiles();
    bool UnpackPackages();
    void OpenUpdate2Exe(const std::wstring& updater2Path);
    void Fail();

    std::wstring m_appDir;
    std::wstring m_subCommand;
    const UpdateInfo& m_update;
    const CurrentInfo& m_current;
    UpdateRunSink* m_sink;
    std::vector<std::wstring> m_addOrUpdate;
    std::vector<std::wstring> m_delete;
    std::vector<std::wstring> m_ownFiles;
    std::vector<std::wstring> m_otherFiles;
    std::vector<std::string> m_packages;  // fetched package of each add-or-update name, same order
    UpdateTransaction m_transaction;
};
