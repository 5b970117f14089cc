/*
 * Lists a folder's recordings by time and finds their lengths in two stages. ListLocalVideos takes
 * what the video-info store knows and leaves the other entries marked as not measured;
 * MeasureLocalVideos then reads those files and stores the results for the next listing. The
 * measured flag of an entry is what links the two stages.
 */
#include "app/shell/LocalVideoListing.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <map>

#include "app/core/IniStores.h"
#include "app/core/Log.h"
#include "app/core/StringHelpers.h"
#include "app/record/Mp4RecordMgr.h"
#include "platform/mediainfo/ZentroMediaInfo.h"

std::vector<LocalVideo> ListLocalVideos(const QString& folder) {
    std::vector<LocalVideo> videos;
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) return videos;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Readable | QDir::Writable | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // By the file's time; a file has no reliable creation time here, so the
    // time of its last write (the end of its recording) stands in. Files
    // copied with their times kept share one: each is listed.
    std::multimap<qint64, QFileInfo> byTime;
    // Walked backwards because a multimap keeps equal keys in the order of their insertion: a.mp4
    // and b.mp4 of the same time come out as b, then a.
    for (int i = entries.size() - 1; i >= 0; --i) {
        const QFileInfo& entry = entries.at(i);
        if (!entry.isFile()) continue;
        const QString name = entry.fileName();
        const int dot = name.lastIndexOf('.');
        // The comparison is exact: "clip.mp4.tmp" has the suffix "tmp" and "clip.MP4" differs in
        // case, so both are left out.
        if (dot < 0 || name.mid(dot + 1) != QLatin1String("mp4")) continue;
        byTime.emplace(entry.lastModified().toMSecsSinceEpoch(), entry);
    }
    for (const auto& item : byTime) {
        LocalVideo video;
        video.path = item.second.filePath();
        video.size = item.second.size();
        video.measured = VideoFilesIni::Instance().ReadVideoInfoOf(video.path, video.size, &video.seconds);
        videos.push_back(video);
    }
    return videos;
}

bool NeedsMeasuring(const std::vector<LocalVideo>& videos) {
    return std::any_of(videos.begin(), videos.end(), [](const LocalVideo& v) { return !v.measured; });
}

bool MeasureLocalVideo(LocalVideo* video) {
    ZentroMediaInfoRecord record;
    std::memset(&record, 0, sizeof(record));
    // The size is read afresh, as the file may have grown since it was listed, and it is stored
    // with the length.
    video->size = QFileInfo(video->path).size();
    video->seconds = 0;
    // Set before the reading is tried, so that an unreadable file counts as done and is not read
    // again for this list.
    video->measured = true;
    const std::string name = QStringToAnsi(video->path);
    if (CMp4RecordMgr::Instance()->GetMediaInfoOfFile(name.c_str(), &record) == 0) {
        LogWarn("lumo - %s() GetMediaInfo failed videoPath=%s", LOG_FN, name.c_str());
        return false;
    }
    video->seconds = record.nDuration;
    VideoFilesIni::Instance().WriteVideoInfo(video->path, QString::number(video->seconds),
                                             QString::number(video->size));
    return true;
}

void MeasureLocalVideos(std::vector<LocalVideo>* videos) {
    for (LocalVideo& video : *videos) {
        if (!video.measured) MeasureLocalVideo(&video);
    }
}
