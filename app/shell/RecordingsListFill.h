#pragma once

// The filling of the recordings list from the videos folder: a listing whose
// files all have their stored length gives its rows at once; otherwise the
// files are measured on a pool thread and the rows come back to the GUI
// thread when all are measured. A later listing replaces one still
// measuring: the older one's rows are dropped. The newest row can be asked
// to be checked; while a listing measures, that waits for its rows. GUI
// thread.

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

#include "app/shell/LocalVideoListing.h"

// What the filling asks of the main window.
class IRecordingsListView {
public:
    // One row of a listing, in the listing's order (the oldest first).
    virtual void AddListedVideo(const QString& path, int seconds, int64_t size) = 0;
    virtual void SelectNewestRow() = 0;

protected:
    ~IRecordingsListView() = default;
};

class RecordingsListFill : public QObject {
    Q_OBJECT
public:
    explicit RecordingsListFill(IRecordingsListView* view, QObject* parent = nullptr);

    // Lists folder anew.
    void Fill(const QString& folder);
    // Checks the newest row now, or once the listing running has its rows.
    void SelectNewestWhenListed();
    // A listing still measures its files.
    bool Pending() const { return pending_; }

private:
    // The rows of a listing, unless a later listing replaced it.
    void AddRows(unsigned serial, const std::vector<LocalVideo>& videos);

    IRecordingsListView* const view_;
    unsigned serial_ = 0;
    bool pending_ = false;
    bool select_newest_pending_ = false;
};
