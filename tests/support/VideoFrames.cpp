/*
 * Runs ffprobe and ffmpeg as child processes and turns their standard output into a frame size,
 * packed RGB bytes or a duration. DecodeRgbFrame asks for the size first, since raw video carries
 * no header to tell it, then takes one frame. MeanColour reads such a frame through At, so points
 * outside it drop out of the mean.
 */
#include "tests/support/VideoFrames.h"

#include <QProcess>
#include <QStringList>

namespace testsupport {

namespace {

QString Output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

QColor RgbFrame::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || rgb.isEmpty()) return QColor();
    // Rows follow each other without padding: in a frame 640 wide, (2, 1) starts at byte (1 * 640
    // + 2) * 3 = 1926.
    const uchar* p = reinterpret_cast<const uchar*>(rgb.constData()) + (size_t(y) * width + x) * 3;
    return QColor(p[0], p[1], p[2]);
}

RgbFrame DecodeRgbFrame(const QString& file, double t) {
    RgbFrame frame;
    const QStringList wh = Output(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0",
                                                             "-show_entries", "stream=width,height", "-of",
                                                             "csv=p=0:s=x", file})
                               .split('x');
    // "640x360" gives two parts; empty output gives one, and the frame stays empty.
    if (wh.size() != 2) return frame;
    frame.width = wh[0].toInt();
    frame.height = wh[1].toInt();
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(t), "-i", file, "-frames:v", "1", "-f",
                                        "rawvideo", "-pix_fmt", "rgb24", "-"});
    ff.waitForFinished(60000);
    frame.rgb = ff.readAllStandardOutput();
    // A short or surplus buffer is dropped, as At trusts width and height for its offsets.
    if (frame.rgb.size() != frame.width * frame.height * 3) frame.rgb.clear();
    return frame;
}

double VideoDuration(const QString& file) {
    return Output(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file})
        .toDouble();
}

QColor MeanColour(const RgbFrame& frame, const QRect& r) {
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = frame.At(x, y);
            if (!c.isValid()) continue;
            sum[0] += c.red();
            sum[1] += c.green();
            sum[2] += c.blue();
            ++n;
        }
    }
    // Without a valid pixel the colour is invalid, which avoids dividing by zero.
    return n ? QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)) : QColor();
}

}  // namespace testsupport
