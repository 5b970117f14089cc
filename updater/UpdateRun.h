#pragma once

// One update run: brings the program folder from the installed state
// (current information) to the published one (update information, signed).
// The run refuses an unusable or older publication, builds the lists,
// fetches every new or changed package into the work folder of an
// UpdateTransaction (up to ten attempts each) and checks it against its
// SHA-256 in the signed information, checks and unpacks the packages there,
// and replaces the items and then "lumora_cur_info.ini" by rename, rolled
// back on any failure. The updater's own files (its program and runtime
// library) are replaced in the same transaction: a running program's files
// can be renamed over, so no second stage is needed. Runs on the update
// worker thread; the sink gets progress and the outcome on that thread. A
// thrown stop switch aborts the download at once and ends the run at its
// next step before the replacing, with the work folder removed and no view
// shown; once the replacing began the run finishes.

#include <memory>
#include <string>
#include <vector>

#include "platform/oss/OssAbortSwitch.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateTransaction.h"

class UpdateRunSink {
public:
    virtual ~UpdateRunSink() = default;
    virtual void SetProgress(int percent) = 0;
    virtual void ShowSuccessView() = 0;
    virtual void ShowFailureView() = 0;
};

// The updater's own files: the program and the libraries it loads from the
// program folder.
bool IsOwnFile(const std::wstring& name);

class UpdateRun {
public:
    // appDir ends in '/'.
    UpdateRun(std::wstring appDir, std::wstring subCommand, const UpdateInfo& update, const CurrentInfo& current,
              UpdateRunSink* sink, std::shared_ptr<oss::AbortSwitch> stop = nullptr);

    // The run (DoUpdate).
    void DoUpdate();

    const std::vector<std::wstring>& AddOrUpdateList() const { return m_addOrUpdate; }
    const std::vector<std::wstring>& DeleteList() const { return m_delete; }
    const std::vector<std::wstring>& OwnFileList() const { return m_ownFiles; }
    const std::vector<std::wstring>& OtherFileList() const { return m_otherFiles; }

private:
    bool Refused();
    bool Stopped() const;
    void DownloadPackage(std::string* objectPrefix);
    bool AlyunDownUpdateAndAddFiles(const std::string& objectPrefix);
    void SplitOwnFiles();
    std::vector<std::wstring> InstallList() const;
    bool InstallFiles();
    bool UnpackPackages();
    void Fail();

    std::wstring m_appDir;
    std::wstring m_subCommand;
    const UpdateInfo& m_update;
    const CurrentInfo& m_current;
    UpdateRunSink* m_sink;
    std::shared_ptr<oss::AbortSwitch> m_stop;
    std::vector<std::wstring> m_addOrUpdate;
    std::vector<std::wstring> m_delete;
    std::vector<std::wstring> m_ownFiles;
    std::vector<std::wstring> m_otherFiles;
    std::vector<std::string> m_packages;  // fetched package of each add-or-update name, same order
    UpdateTransaction m_transaction;
};
