// Free functions kept beside the main window: the free-space look-up that
// chooses the default video folder's volume, and the teacher-list reply
// handler.

#include <QStorageInfo>
#include <QString>

#include "app/core/Log.h"
#include "app/shell/RECMainWindow.h"

namespace {

std::map<std::string, int>& DriveMap() {
    static std::map<std::string, int> map;
    return map;
}

uint64_t FreeGiB(const QStorageInfo& volume) {
    if (!volume.isValid() || !volume.isReady()) return 0;
    const qint64 bytes = volume.bytesFree();
    return bytes > 0 ? static_cast<uint64_t>(bytes) / 1024 / 1024 / 1024 : 0;
}

// Local disks only: a block device (or a container's overlay root) whose file
// system is not a memory, network or optical one.
bool IsFixedDisk(const QStorageInfo& volume) {
    if (!volume.isValid() || !volume.isReady()) return false;
    const QByteArray type = volume.fileSystemType();
    // A container's root is an overlay of local disks.
    if (!volume.device().startsWith("/dev/") && type != "overlay") return false;
    static const char* const kSkipped[] = {"tmpfs", "devtmpfs", "ramfs", "squashfs", "iso9660", "udf",
                                           "nfs",   "nfs4",     "cifs",  "smbfs",    "fuse.sshfs"};
    for (const char* skipped : kSkipped) {
        if (type == skipped) return false;
    }
    return true;
}

}  // namespace

uint64_t GetDiskTotalFreeSpace(const char* dirName) {
    if (dirName) {
        // The volume of the path itself; a path that does not exist has none.
        QStorageInfo volume;
        volume.setPath(QString::fromUtf8(dirName));
        return FreeGiB(volume);
    }
    uint64_t total = 0;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!IsFixedDisk(volume)) continue;
        const uint64_t space = FreeGiB(volume);
        const std::string root = volume.rootPath().toStdString();
        total += space;
        DriveMap()[root] = static_cast<int>(space);
        LogInfo("lumo - GetDiskTotalFreeSpace drive=%s space=%d", root.c_str(), static_cast<int>(space));
    }
    return total;
}

const std::map<std::string, int>& GetDriveSpaceMap() { return DriveMap(); }

std::function<void(std::string, std::string, const std::vector<TeacherInfo>&)> MakeTeacherListReplyHandler(
    std::vector<TeacherInfo>* list, std::atomic<bool>* done) {
    return [list, done](std::string code, std::string /*message*/, const std::vector<TeacherInfo>& teachers) {
        if (code == "10000") *list = teachers;
        done->store(true, std::memory_order_release);
    };
}
