#include "updater/UploadUpdate.h"

#include "app/core/FolderHelpers.h"
#include "platform/text/GbkCodec.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdateLog.h"

// The update run, on the worker thread the update button starts. A refused
// update-information or current-information file ends it before any item is
// touched.
void UploadUpdate::DoUpdate() {
    UpdateLog("update - UploadUpdate::DoUpdate() AppPath=%s", plat::WideToGbk(GetAppDirectory()).c_str());
    m_addOrUpdate.clear();
    m_delete.clear();
    m_otherFiles.clear();
    m_ownFiles.clear();
    const UpdateInfo& update = GetUpdateInfo();
    const CurrentInfo& current = GetCurrentInfo();
    if (!update.usable || !current.usable) {
        UpdateLog("update - UploadUpdate::DoUpdate() refused: %s",
                  !update.usable ? update.refusal.c_str() : current.refusal.c_str());
        ShowFailureView();
        return;
    }
    // Comparing, fetching and installing the items is not part of this build yet.
    UpdateLog("update - UploadUpdate::DoUpdate() no installer in this build");
    ShowFailureView();
}
