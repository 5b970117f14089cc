// Screen and sound fixture of the recording benchmark, on the X display and
// the pipe source's fifo ($LUMORA_TEST_MIC_FIFO):
//   bench_screen animate <seconds>   full screen of rectangles moving on fixed
//                                    paths and a running counter, repainted
//                                    every 33 ms (the same pictures at the same
//                                    moment of every run, drawn on a 1920 x
//                                    1080 plane scaled to the screen), and a
//                                    steady tone
//   bench_screen flash <delay_ms> <seconds>
//                                    a dark full screen and silence; after
//                                    delay_ms the screen turns white in the
//                                    same moment the tone starts
//   bench_screen flashes <period_ms> <seconds>
//                                    the same, 200 ms of white and tone
//                                    every period_ms, for a long run
// The sound is written in 20 ms blocks at absolute deadlines, each block the
// sound of the 20 ms before it, the tone starting on the sample of the
// moment the white picture reached the server. While nobody has read from
// the pipe for half a second (no recording yet), a block is dropped if the
// pipe still holds the one before, so no old sound waits for the next
// reader; what an earlier run left is read out at the start.

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Moments (ns of Clock) the tone last went on and off.
std::atomic<int64_t> g_toneOn{INT64_MAX};
std::atomic<int64_t> g_toneOff{INT64_MIN};
std::atomic<bool> g_stop{false};

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool ToneAt(int64_t t) {
    const int64_t on = g_toneOn, off = g_toneOff;
    return on <= t && (off < on || t < off);
}

void FeedFifo() {
    const char* path = std::getenv("LUMORA_TEST_MIC_FIFO");
    if (!path) return;
    // Sound an earlier fixture left in the pipe goes first.
    const int drain = ::open(path, O_RDONLY | O_NONBLOCK);
    if (drain >= 0) {
        char junk[4096];
        while (::read(drain, junk, sizeof junk) > 0) {
        }
        ::close(drain);
    }
    const int fd = ::open(path, O_WRONLY | O_NONBLOCK);
    if (fd < 0) return;
    constexpr int kRate = 48000, kBlock = kRate / 50;
    constexpr int64_t kBlockNs = 20'000'000;
    auto next = Clock::now();
    constexpr int64_t kReaderGoneNs = 500'000'000;
    int64_t pos = 0;
    int64_t lastRead = INT64_MIN / 2;
    int left = 0;  // bytes in the pipe after the last write
    std::vector<short> block(kBlock);
    while (!g_stop) {
        const int64_t end = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
        const int64_t begin = end - kBlockNs;
        for (int i = 0; i < kBlock; ++i, ++pos) {
            const bool tone = ToneAt(begin + i * kBlockNs / kBlock);
            block[i] = tone ? static_cast<short>(12000 * std::sin(2 * M_PI * 1000.0 * pos / kRate)) : 0;
        }
        // A reader took sound from the pipe lately: write, whatever it
        // holds; none did: write only into an empty pipe.
        int queued = 0;
        if (::ioctl(fd, FIONREAD, &queued) != 0) queued = 0;
        if (queued < left) lastRead = end;
        const bool reading = end - lastRead < kReaderGoneNs;
        if (queued < static_cast<int>(sizeof(short)) * kBlock || reading) {
            const ssize_t n = ::write(fd, block.data(), block.size() * sizeof(short));
            // A full pipe drops the block.
            left = queued + static_cast<int>(std::max<ssize_t>(0, n));
        } else {
            left = queued;
        }
        next += std::chrono::nanoseconds(kBlockNs);
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
}

class Screen : public QWidget {
public:
    explicit Screen(bool animate) : m_animate(animate) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Paths of the rectangles, the same in every run.
        QRandomGenerator rng(1);
        for (auto& b : m_boxes) {
            b.rect = QRectF(rng.bounded(1920), rng.bounded(1080), 20 + rng.bounded(220), 20 + rng.bounded(140));
            b.dx = rng.bounded(17) - 8;
            b.dy = rng.bounded(11) - 5;
            b.color = QColor::fromRgb(rng.generate());
        }
        m_clock.start();
    }
    bool m_white = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!m_animate) {
            p.fillRect(rect(), m_white ? QColor(Qt::white) : QColor(40, 40, 40));
            return;
        }
        // The picture of the current 33 ms step of the fixture's clock.
        const qint64 step = m_clock.elapsed() / 33;
        p.scale(width() / 1920.0, height() / 1080.0);
        p.fillRect(QRectF(0, 0, 1920, 1080), QColor(30, 60, 90));
        for (const auto& b : m_boxes) {
            const double x = std::fmod(b.rect.x() + b.dx * step + 4 * 1920.0 * 1000, 1920.0 + b.rect.width());
            const double y = std::fmod(b.rect.y() + b.dy * step + 4 * 1080.0 * 1000, 1080.0 + b.rect.height());
            p.fillRect(QRectF(x - b.rect.width(), y - b.rect.height(), b.rect.width(), b.rect.height()), b.color);
        }
        QFont font = p.font();
        font.setPixelSize(48);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(40, 980, 1840, 80), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("step %1  %2").arg(step).arg(step * 7919 % 1000003));
    }

private:
    struct Box {
        QRectF rect;
        int dx = 0, dy = 0;
        QColor color;
    };
    bool m_animate;
    Box m_boxes[160];
    QElapsedTimer m_clock;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s animate <seconds> | flash <delay_ms> <seconds> | flashes <period_ms> <seconds>\n",
                     argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const bool animate = std::strcmp(argv[1], "animate") == 0;
    const int seconds = std::atoi(animate ? argv[2] : (argc > 3 ? argv[3] : "10"));
    const int delayMs = animate ? 0 : std::atoi(argv[2]);

    Screen screen(animate);
    screen.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    screen.setGeometry(QGuiApplication::primaryScreen()->geometry());
    screen.show();
    if (animate) g_toneOn = INT64_MIN + 1;
    std::thread feeder(FeedFifo);

    QTimer frame;
    const bool periodic = std::strcmp(argv[1], "flashes") == 0;
    if (periodic) {
        auto set = [&](bool on) {
            screen.m_white = on;
            screen.repaint();
            QApplication::sync();
            (on ? g_toneOn : g_toneOff) = Now();
        };
        QObject::connect(&frame, &QTimer::timeout, &screen, [&] {
            set(true);
            QTimer::singleShot(200, &screen, [&] { set(false); });
        });
        frame.setTimerType(Qt::PreciseTimer);
        frame.start(delayMs);
    } else if (animate) {
        QObject::connect(&frame, &QTimer::timeout, &screen, [&] { screen.repaint(); });
        frame.setTimerType(Qt::PreciseTimer);
        frame.start(33);
    } else {
        QTimer::singleShot(delayMs, &screen, [&] {
            screen.m_white = true;
            screen.repaint();
            QApplication::sync();
            g_toneOn = Now();
            std::printf("flash\n");
            std::fflush(stdout);
        });
    }
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    const int rc = app.exec();
    g_stop = true;
    feeder.join();
    return rc;
}
