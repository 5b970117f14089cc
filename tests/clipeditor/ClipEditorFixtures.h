#pragma once

// Fixtures of the clip editor tests: an ffmpeg file whose pictures carry
// their number as a row of black and white blocks, reading that number back
// from a picture as shown, ffmpeg's own first frame, and the sound of the
// test PulseAudio's null sink.

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace clipeditor {

constexpr int kCodedWidth = 320;
constexpr int kCodedHeight = 180;
constexpr int kCodedFps = 25;
constexpr int kCodedSeconds = 20;

// 320x180 at 25 fps, 20 s, a key frame every second, no B pictures; the top
// 40 rows hold bit k of the picture number in the block x 32k .. 32k + 31
// (white 1, black 0), smooth colour below. Sound: 48 kHz stereo AAC, a
// steady 440 Hz sine at a quarter of full scale. Made once per run.
QString CodedFixture();

// The picture number shown in image, where the 320x180 picture lies scaled
// into the image with its aspect ratio kept and centred; -1 when the blocks
// are not plainly black or white (no picture there).
int ReadFrameNumber(const QImage& image);

// ffmpeg's first decoded picture of the file, 24-bit RGB.
QImage FirstFrame(const QString& path);

// Duration of the file in ms (ffprobe).
qint64 DurationMs(const QString& path);

// Records mono 16-bit samples at 48 kHz from the null sink's monitor on a
// thread of its own.
class MonitorRecorder {
public:
    // False when the monitor could not be opened.
    bool Record(int ms);
    const std::vector<int16_t>& samples() const { return m_samples; }
    // The median RMS of the 20 ms blocks that are not silent.
    double LevelRms() const;

private:
    std::vector<int16_t> m_samples;
};

}  // namespace clipeditor
