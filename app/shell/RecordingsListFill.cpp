#include "app/shell/RecordingsListFill.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "common/ZnSignalStack.h"

RecordingsListFill::RecordingsListFill(IRecordingsListView* view, QObject* parent) : QObject(parent), view_(view) {}

void RecordingsListFill::Fill(const QString& folder) {
    // A listing still measuring gives way to this one.
    const unsigned serial = ++serial_;
    std::vector<LocalVideo> videos = ListLocalVideos(folder);
    if (!NeedsMeasuring(videos)) {
        AddRows(serial, videos);
        return;
    }
    // Off the GUI thread; the rows come when every file is measured.
    pending_ = true;
    QPointer<RecordingsListFill> self(this);
    QThreadPool::globalInstance()->start([self, serial, videos]() mutable {
        zn::EnsureSignalStack();  // a pool thread keeps it for its later jobs
        MeasureLocalVideos(&videos);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial, videos] {
                if (self) self->AddRows(serial, videos);
            },
            Qt::QueuedConnection);
    });
}

void RecordingsListFill::AddRows(unsigned serial, const std::vector<LocalVideo>& videos) {
    if (serial != serial_) return;
    pending_ = false;
    for (const LocalVideo& video : videos) view_->AddListedVideo(video.path, video.seconds, video.size);
    if (select_newest_pending_) {
        select_newest_pending_ = false;
        view_->SelectNewestRow();
    }
}

void RecordingsListFill::SelectNewestWhenListed() {
    if (pending_) {
        select_newest_pending_ = true;
    } else {
        view_->SelectNewestRow();
    }
}
