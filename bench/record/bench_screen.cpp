// Screen and sound fixture of the recording benchmark, on the X display and
// the pipe source's fifo ($LUMORA_TEST_MIC_FIFO):
//   bench_screen animate <seconds>   full screen of moving rectangles at 30
//                                    frames per second (the same in every
//                                    run) and a steady tone
//   bench_screen flash <delay_ms> <seconds>
//                                    a dark full screen and silence; after
//                                    delay_ms the screen turns white in the
//                                    same moment the tone starts
//   bench_screen flashes <period_ms> <seconds>
//                                    the same, 200 ms of white and tone
//                                    every period_ms, for a long run
// The sound is written in 20 ms steps at absolute deadlines.

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_tone{false};
std::atomic<bool> g_stop{false};

void FeedFifo() {
    const char* path = std::getenv("LUMORA_TEST_MIC_FIFO");
    if (!path) return;
    const int fd = ::open(path, O_WRONLY | O_NONBLOCK);
    if (fd < 0) return;
    auto next = std::chrono::steady_clock::now();
    int64_t pos = 0;
    std::vector<short> chunk(960);
    while (!g_stop) {
        const bool tone = g_tone;
        for (int i = 0; i < 960; ++i, ++pos)
            chunk[i] = tone ? static_cast<short>(12000 * std::sin(2 * M_PI * 1000.0 * pos / 48000.0)) : 0;
        if (::write(fd, chunk.data(), chunk.size() * 2) < 0) {
            // A full pipe: nobody reads; the chunk is dropped.
        }
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
}

class Screen : public QWidget {
public:
    explicit Screen(bool animate) : m_animate(animate) { setAttribute(Qt::WA_OpaquePaintEvent); }
    bool m_white = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!m_animate) {
            p.fillRect(rect(), m_white ? QColor(Qt::white) : QColor(40, 40, 40));
            return;
        }
        p.fillRect(rect(), QColor(30, 60, 90));
        // The same pictures in every run: each 33 ms step of the run's clock
        // has its own seed. Sizes scale with the screen.
        if (!m_clock.isValid()) m_clock.start();
        QRandomGenerator rng(static_cast<quint32>(m_clock.elapsed() / 33 + 1));
        const int scale = std::max(1, width() / 1920);
        for (int i = 0; i < 200 * scale * scale; ++i) {
            p.fillRect(rng.bounded(width()), rng.bounded(height()), 20 + rng.bounded(200), 20 + rng.bounded(120),
                       QColor::fromRgb(rng.generate()));
        }
    }

private:
    bool m_animate;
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
    g_tone = animate;
    std::thread feeder(FeedFifo);

    QTimer frame;
    const bool periodic = std::strcmp(argv[1], "flashes") == 0;
    if (periodic) {
        auto set = [&](bool on) {
            screen.m_white = on;
            screen.repaint();
            QApplication::sync();
            g_tone = on;
        };
        QObject::connect(&frame, &QTimer::timeout, &screen, [&] {
            set(true);
            QTimer::singleShot(200, &screen, [&] { set(false); });
        });
        frame.setTimerType(Qt::PreciseTimer);
        frame.start(delayMs);
    } else if (animate) {
        QObject::connect(&frame, &QTimer::timeout, &screen, [&] { screen.repaint(); });
        frame.start(33);
    } else {
        QTimer::singleShot(delayMs, &screen, [&] {
            screen.m_white = true;
            screen.repaint();
            QApplication::sync();
            g_tone = true;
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
