/*
 * Makes the test media and measures pictures, durations and sound, by running ffmpeg and ffprobe
 * as child processes and recording through PulseAudio. The generated video carries its picture
 * number as blocks in the top rows, and the reader samples that same layout, so the filter
 * expression and the reader must change together. Failures come back as an empty string, a null
 * image, -1, 0 or false. Only the recorder keeps state: a recording has to fill its buffer before
 * a level can be taken.
 */
#include "ClipEditorFixtures.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>

#include "tests/support/TestApp.h"

namespace clipeditor {

namespace {

// Blocks until the program ends; an empty result can mean failure or simply no output.
QByteArray Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(300000) || process.exitCode() != 0) return QByteArray();
    return process.readAllStandardOutput();
}

}  // namespace

QString CodedFixture() {
    const QString path = testsupport::TestTmpDir() + QStringLiteral("/coded.mp4");
    if (QFile::exists(path)) return path;
    // Encoding under a temporary name keeps an interrupted run from leaving a partial file that
    // the check above would accept as finished.
    const QString tmp = path + QStringLiteral(".tmp.mp4");
    // Picture 5 (binary 101) gets luma 235 in blocks 0 and 2, and 16 in the others.
    const QString video = QStringLiteral(
        "nullsrc=s=%1x%2:r=%3:d=%4,format=yuv420p,"
        "geq=lum='if(lt(Y,40),if(mod(floor(N/pow(2,floor(X/32))),2),235,16),40+X/2)':cb='80+Y/2':cr='200-X/4'")
                              .arg(kCodedWidth)
                              .arg(kCodedHeight)
                              .arg(kCodedFps)
                              .arg(kCodedSeconds);
    const QString audio =
        QStringLiteral("aevalsrc=0.25*sin(2*PI*440*t)|0.25*sin(2*PI*440*t):s=48000:d=%1").arg(kCodedSeconds);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i", audio, "-c:v", "libx264",
                  "-preset", "veryfast", "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-bf", "0",
                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", "-shortest", "-movflags", "+faststart", tmp});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) return QString();
    return QFile::rename(tmp, path) ? path : QString();
}

int ReadFrameNumber(const QImage& image) {
    if (image.isNull()) return -1;
    // Undoes the centred scaling: a 640x400 image gives scale 2 and y0 20, so bit 1 is sampled at
    // (96, 60), the middle of its block.
    const double scale = std::min(double(image.width()) / kCodedWidth, double(image.height()) / kCodedHeight);
    const double x0 = (image.width() - kCodedWidth * scale) / 2;
    const double y0 = (image.height() - kCodedHeight * scale) / 2;
    int number = 0;
    for (int bit = 0; bit < kCodedWidth / 32; ++bit) {
        const int x = int(x0 + (32 * bit + 16) * scale);
        const int y = int(y0 + 20 * scale);
        const int gray = qGray(image.pixel(x, y));
        // The band from 71 to 170 counts as unreadable. An all-black image still reads as 0, like
        // the first picture.
        if (gray > 170) {
            number |= 1 << bit;
        } else if (gray > 70) {
            return -1;
        }
    }
    return number;
}

QImage FirstFrame(const QString& path) {
    const QByteArray size = Run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                            "stream=width,height", "-of", "csv=p=0", path});
    const QList<QByteArray> wh = size.trimmed().split(',');
    if (wh.size() != 2) return QImage();
    const int w = wh[0].toInt(), h = wh[1].toInt();
    const QByteArray rgb = Run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-frames:v", "1", "-f",
                                                          "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (rgb.size() != w * h * 3) return QImage();
    // The image only wraps rgb's bytes, so the deep copy must happen before rgb is destroyed.
    return QImage(reinterpret_cast<const uchar*>(rgb.constData()), w, h, 3 * w, QImage::Format_RGB888).copy();
}

qint64 DurationMs(const QString& path) {
    const QByteArray out = Run(QStringLiteral("ffprobe"),
                               {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    // Failed output converts to 0, giving 0 ms.
    return qint64(std::llround(out.trimmed().toDouble() * 1000));
}

bool MonitorRecorder::Record(int ms) {
    m_samples.clear();
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 48000;
    spec.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // 1920 bytes, 20 ms of sound per fragment.
    attr.fragsize = 48000 * 2 / 50;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "clipeditor_test", PA_STREAM_RECORD, "test_sink.monitor", "monitor",
                                      &spec, nullptr, &attr, &error);
    if (!stream) return false;
    m_samples.resize(size_t(48000) * ms / 1000);
    // Blocks until the whole buffer is filled, so the call lasts about ms.
    const bool ok = pa_simple_read(stream, m_samples.data(), m_samples.size() * 2, &error) == 0;
    pa_simple_free(stream);
    return ok;
}

double MonitorRecorder::LevelRms() const {
    std::vector<double> levels;
    const size_t block = 960;
    for (size_t at = 0; at + block <= m_samples.size(); at += block) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i) sum += double(m_samples[i]) * m_samples[i];
        const double rms = std::sqrt(sum / block);
        if (rms > 100) levels.push_back(rms);
    }
    if (levels.empty()) return 0;
    std::sort(levels.begin(), levels.end());
    // The median keeps a few partly silent blocks from shifting the level.
    return levels[levels.size() / 2];
}

}  // namespace clipeditor
