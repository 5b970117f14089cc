#pragma once

// Frames of a recorded MP4 read back through ffprobe and ffmpeg (rawvideo
// rgb24), for tests that look at what was recorded.

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QString>

namespace testsupport {

struct RgbFrame {
    int width = 0;
    int height = 0;
    QByteArray rgb;  // packed RGB, empty when the frame could not be read

    // The pixel at (x, y); invalid outside the frame.
    QColor At(int x, int y) const;
};

// The frame at second t of the file's first video stream.
RgbFrame DecodeRgbFrame(const QString& file, double t);
// The file's duration in seconds, 0 when it cannot be read.
double VideoDuration(const QString& file);
// The mean colour of a rectangle of the frame.
QColor MeanColour(const RgbFrame& frame, const QRect& r);

}  // namespace testsupport
