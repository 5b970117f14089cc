// whiteboard_bench [--points N] [--strokes 100,1000,5000]
//
// Drawing on a whiteboard page that already holds S pen strokes, beside a
// bare QGraphicsView whose scene holds the same S strokes as QGraphicsPathItem
// and draws a new one the plain way (a path item extended per move), in one
// run. Both views have the same size and settings (default frame, style-sheet
// background, antialiased strokes of the same pen) and show the strokes at the
// same places on screen (the board's scene sits wherever its view puts it).
// For each S, a new stroke of N points is drawn across the middle of the page,
// over its strokes, by mouse moves synthesised on each viewport; after each
// move the event loop runs until the viewport has painted. Reported per S and
// per surface: the stroke-point latency (the move sent to the painted frame;
// median and 95th percentile) and the painted frames per second over the
// whole stroke, then the whiteboard's costs as ratios to the bare view's.
//
// Runs on $DISPLAY (xcb) when it is set, else on Qt's offscreen platform.

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/whiteboard/DrawScene.h"
#include "app/whiteboard/WhiteBlackBoardWidget.h"
#include "app/whiteboard/WhiteboardState.h"

namespace {

constexpr int kViewWidth = 1280;
constexpr int kViewHeight = 720;

// One stroke: a wobbly line of 12 points somewhere on the page.
std::vector<QPointF> RandomStroke(std::mt19937* rng) {
    std::uniform_real_distribution<double> x(20, kViewWidth - 220);
    std::uniform_real_distribution<double> y(20, kViewHeight - 120);
    std::uniform_real_distribution<double> step(-6, 6);
    std::vector<QPointF> points;
    QPointF p(x(*rng), y(*rng));
    for (int i = 0; i < 12; ++i) {
        points.push_back(p);
        p += QPointF(15, step(*rng));
    }
    return points;
}

// The bare view's drawing: a path item made on press and extended per move.
class BareScene : public QGraphicsScene {
public:
    using QGraphicsScene::QGraphicsScene;

    void AddStroke(const std::vector<QPointF>& points) {
        QPainterPath path(points.front());
        for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
        auto* item = addPath(path, Pen());
        item->setFlag(QGraphicsItem::ItemIsSelectable);
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        m_path = QPainterPath(event->scenePos());
        m_item = addPath(m_path, Pen());
    }
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override {
        if (!m_item) return;
        m_path.lineTo(event->scenePos());
        m_item->setPath(m_path);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent*) override { m_item = nullptr; }

private:
    static QPen Pen() { return QPen(QColor(0, 0, 0), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }
    QPainterPath m_path;
    QGraphicsPathItem* m_item = nullptr;
};

// Sees the viewport's paints.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* viewport) { viewport->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

struct Result {
    double medianMs = 0;
    double p95Ms = 0;
    double fps = 0;
};

void SendMouse(QWidget* viewport, QEvent::Type type, const QPointF& p) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, p, viewport->mapToGlobal(p.toPoint()), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Runs the event loop until the viewport painted (or 2 s passed).
void UntilPainted(PaintWatch* watch) {
    QElapsedTimer limit;
    limit.start();
    while (!watch->painted && limit.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A new stroke of n points drawn on the view by synthesised moves.
Result DrawStroke(QGraphicsView* view, int n) {
    QWidget* viewport = view->viewport();
    PaintWatch watch(viewport);
    const QPointF start(60, kViewHeight / 2.0);
    SendMouse(viewport, QEvent::MouseMove, start);
    SendMouse(viewport, QEvent::MouseButtonPress, start);
    watch.painted = false;
    UntilPainted(&watch);

    std::vector<double> latencies;
    latencies.reserve(n);
    QElapsedTimer whole;
    whole.start();
    for (int i = 1; i <= n; ++i) {
        const QPointF p(60 + i * (kViewWidth - 120.0) / n, kViewHeight / 2.0 - 40 * std::sin(i / 7.0));
        watch.painted = false;
        QElapsedTimer t;
        t.start();
        SendMouse(viewport, QEvent::MouseMove, p);
        UntilPainted(&watch);
        latencies.push_back(t.nsecsElapsed() / 1e6);
    }
    const double seconds = whole.nsecsElapsed() / 1e9;
    SendMouse(viewport, QEvent::MouseButtonRelease, QPointF(kViewWidth - 60, kViewHeight / 2.0));
    watch.painted = false;
    UntilPainted(&watch);

    std::sort(latencies.begin(), latencies.end());
    Result r;
    r.medianMs = latencies[latencies.size() / 2];
    r.p95Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    r.fps = n / seconds;
    return r;
}

// The strokes (viewport coordinates) drawn on the board's current page
// through its pen tool, as a teacher draws them (each one an undoable
// addition).
void FillBoard(WhiteBlackBoardWidget* board, const std::vector<std::vector<QPointF>>& strokes) {
    DrawScene* scene = board->CurrentScene();
    const QGraphicsView* view = board->View();
    scene->UpdateCursor();
    const QPointF penOffset = g_penCursorOffset;
    auto send = [scene](QEvent::Type type, const QPointF& p, const QPointF& down, const QPointF& last) {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(p);
        event.setLastScenePos(last);
        event.setButtonDownScenePos(Qt::LeftButton, down);
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(scene, &event);
    };
    for (const auto& inView : strokes) {
        // The pen draws at the pointer less the cursor offset.
        std::vector<QPointF> stroke;
        for (const QPointF& p : inView) stroke.push_back(view->mapToScene(p.toPoint()) + penOffset);
        send(QEvent::GraphicsSceneMousePress, stroke.front(), stroke.front(), stroke.front());
        for (size_t i = 1; i < stroke.size(); ++i) {
            send(QEvent::GraphicsSceneMouseMove, stroke[i], stroke.front(), stroke[i - 1]);
        }
        send(QEvent::GraphicsSceneMouseRelease, stroke.back(), stroke.front(), stroke.back());
    }
    scene->clearSelection();
}

std::vector<int> ParseCounts(const char* text) {
    std::vector<int> counts;
    std::string s(text);
    size_t at = 0;
    while (at < s.size()) {
        const size_t comma = s.find(',', at);
        counts.push_back(std::atoi(s.substr(at, comma - at).c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    int points = 300;
    std::vector<int> counts{100, 1000, 5000};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--points") && i + 1 < argc) {
            points = std::max(10, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--strokes") && i + 1 < argc) {
            counts = ParseCounts(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--points N] [--strokes 100,1000,5000]\n", argv[0]);
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::printf("platform %s, view %d x %d, new stroke of %d points\n",
                QGuiApplication::platformName().toUtf8().constData(), kViewWidth, kViewHeight, points);
    std::printf("%8s  %-10s %10s %10s %8s\n", "strokes", "surface", "median ms", "p95 ms", "fps");

    for (int count : counts) {
        std::mt19937 rng(1234);
        std::vector<std::vector<QPointF>> strokes;
        for (int i = 0; i < count; ++i) strokes.push_back(RandomStroke(&rng));

        g_whiteBoardOn = true;
        g_drawShape = kShapePen;
        g_drawMode = 0;
        g_penColor = QColor(0, 0, 0);
        g_penWidth = 4;
        WhiteBlackBoardWidget board;
        board.setGeometry(0, 0, kViewWidth, kViewHeight);
        board.show();
        for (int settle = 0; settle < 20; ++settle) QCoreApplication::processEvents();
        FillBoard(&board, strokes);

        BareScene bareScene;
        QGraphicsView bare(&bareScene);
        // As the board's view: default frame, white style-sheet background,
        // antialiased strokes (the board's shapes turn it on as they paint).
        bare.setStyleSheet(board.View()->styleSheet());
        bare.setRenderHint(QPainter::Antialiasing);
        bare.setGeometry(0, 0, kViewWidth, kViewHeight);
        bare.show();
        for (int settle = 0; settle < 20; ++settle) QCoreApplication::processEvents();
        // The scene just fills the viewport: no scroll bars.
        bareScene.setSceneRect(QRectF(QPointF(0, 0), QSizeF(bare.viewport()->size())));
        for (const auto& inView : strokes) {
            std::vector<QPointF> stroke;
            for (const QPointF& p : inView) stroke.push_back(bare.mapToScene(p.toPoint()));
            bareScene.AddStroke(stroke);
        }
        for (int settle = 0; settle < 20; ++settle) QCoreApplication::processEvents();
        // Alternate the two, each on top while it draws, twice.
        Result boardResult, bareResult;
        for (int round = 0; round < 2; ++round) {
            board.raise();
            const Result b = DrawStroke(board.View(), points);
            bare.raise();
            const Result v = DrawStroke(&bare, points);
            if (round == 1) {
                boardResult = b;
                bareResult = v;
            }
        }
        std::printf("%8d  %-10s %10.3f %10.3f %8.1f\n", count, "board", boardResult.medianMs, boardResult.p95Ms,
                    boardResult.fps);
        std::printf("%8d  %-10s %10.3f %10.3f %8.1f\n", count, "bare view", bareResult.medianMs, bareResult.p95Ms,
                    bareResult.fps);
        std::printf("%8d  ratios     latency %.2f (p95 %.2f), frames %.2f\n", count,
                    boardResult.medianMs / bareResult.medianMs, boardResult.p95Ms / bareResult.p95Ms,
                    bareResult.fps / boardResult.fps);
        std::fflush(stdout);
        board.ResetPages();
    }
    return 0;
}
