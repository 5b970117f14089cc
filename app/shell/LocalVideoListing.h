#pragma once

// The recordings list's view of the videos folder: its .mp4 files in the
// order of their times, each with the length and size to show, taken from
// the video-info store where its entry still holds for the file, otherwise
// measured (on a worker thread: a long fragmented file takes a while to
// read) and stored anew.

#include <QString>

#include <cstdint>
#include <vector>

struct LocalVideo {
    QString path;
    int seconds = 0;
    int64_t size = 0;
    bool measured = false;  // seconds and size are known (0 s for a file that is no media)
};

// The .mp4 files of folder (a file whose name ends in ".mp4" exactly), the
// oldest first; files of the same time all, in reverse name order (the first
// by name ends on top of the list). Entries of the store that are whole and
// of the file's size are used; the others are left to MeasureLocalVideos.
std::vector<LocalVideo> ListLocalVideos(const QString& folder);

// Whether any file of the list is still to be measured.
bool NeedsMeasuring(const std::vector<LocalVideo>& videos);

// Measures the files not measured yet and stores each whose length can be
// read; a file that is no readable media keeps the length 0 and is not
// stored, so a later listing reads it again. Any thread.
void MeasureLocalVideos(std::vector<LocalVideo>* videos);

// Measures one file and stores it as MeasureLocalVideos does; false when its
// length cannot be read (seconds 0, the size still set).
bool MeasureLocalVideo(LocalVideo* video);
