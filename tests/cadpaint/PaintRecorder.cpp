#include "tests/cadpaint/PaintRecorder.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTextItem>

#include "app/cad/CadView.h"

Primitive RecordingEngine::make(Primitive::Kind kind) const {
    Primitive p;
    p.kind = kind;
    p.pen = m_pen;
    p.brush = m_brush;
    p.transform = m_transform;
    p.fontFamily = m_font.family();
    return p;
}

void RecordingEngine::updateState(const QPaintEngineState& state) {
    const DirtyFlags flags = state.state();
    if (flags & DirtyPen) m_pen = state.pen();
    if (flags & DirtyBrush) m_brush = state.brush();
    if (flags & DirtyTransform) m_transform = state.transform();
    if (flags & DirtyFont) m_font = state.font();
}

void RecordingEngine::drawLines(const QLineF* lines, int count) {
    for (int i = 0; i < count; ++i) {
        Primitive p = make(Primitive::kLine);
        p.line = m_transform.map(lines[i]);
        primitives.push_back(p);
    }
}

void RecordingEngine::drawLines(const QLine* lines, int count) {
    for (int i = 0; i < count; ++i) {
        const QLineF l(lines[i]);
        drawLines(&l, 1);
    }
}

void RecordingEngine::drawEllipse(const QRectF& rect) {
    Primitive p = make(Primitive::kEllipse);
    p.rect = m_transform.mapRect(rect);
    primitives.push_back(p);
}

void RecordingEngine::drawPath(const QPainterPath& path) {
    // The painter strokes a zero-length line as the tiny outline of its cap.
    const QRectF box = path.boundingRect();
    if (box.width() <= 3 && box.height() <= 3 && m_pen.style() == Qt::NoPen) {
        const QLineF l(box.center(), box.center());
        drawLines(&l, 1);
        return;
    }
    Primitive p = make(Primitive::kPath);
    p.path = m_transform.map(path);
    primitives.push_back(p);
}

void RecordingEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) {
    // Lines reach the engine as open polylines when the painter emulates them.
    if (mode == PolylineMode) {
        for (int i = 1; i < count; ++i) {
            const QLineF l(points[i - 1], points[i]);
            drawLines(&l, 1);
        }
        return;
    }
    Primitive p = make(Primitive::kPolygon);
    QPolygonF poly;
    for (int i = 0; i < count; ++i) poly << points[i];
    p.path.addPolygon(m_transform.map(poly));
    primitives.push_back(p);
}

void RecordingEngine::drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) {
    std::vector<QPointF> f(points, points + count);
    drawPolygon(f.data(), count, mode);
}

void RecordingEngine::drawPoints(const QPointF* points, int count) {
    for (int i = 0; i < count; ++i) {
        const QLineF l(points[i], points[i]);
        drawLines(&l, 1);
    }
}

void RecordingEngine::drawPoints(const QPoint* points, int count) {
    for (int i = 0; i < count; ++i) {
        const QLineF l(points[i], points[i]);
        drawLines(&l, 1);
    }
}

void RecordingEngine::drawTextItem(const QPointF& pos, const QTextItem& item) {
    Primitive p = make(Primitive::kText);
    p.text = item.text();
    p.line = QLineF(m_transform.map(pos), m_transform.map(pos));
    p.fontFamily = item.font().family();
    primitives.push_back(p);
}

int RecordingDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth: return 2000;
    case PdmHeight: return 2000;
    case PdmWidthMM: return 500;
    case PdmHeightMM: return 500;
    case PdmNumColors: return 1 << 24;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: {
        // The resolution pictures are recorded at, so that playing one back
        // does not scale it.
        static const int dpi = QPicture().logicalDpiX();
        return dpi;
    }
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    default: return 0;
    }
}

std::vector<Primitive> Replay(QPicture picture) {
    RecordingDevice device;
    QPainter painter(&device);
    picture.play(&painter);
    painter.end();
    return device.primitives();
}

int CountKind(const std::vector<Primitive>& prims, Primitive::Kind kind) {
    int n = 0;
    for (const Primitive& p : prims) n += p.kind == kind;
    return n;
}

void EnsureGuiApp() {
    static int argc = 1;
    static char name[] = "cadpaint_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QGuiApplication::instance()
                                      ? nullptr
                                      : new QGuiApplication(argc, argv);
    (void)app;
}

void AddFrame(CadHandle d, double x0, double y0, double x1, double y1) {
    const double pts[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
        CadEntityHeader h{};
        h.kind = kCadLine;
        h.color = 1;
        h.lineTypeScale = 1;
        const CadLine line{pts[i][0], pts[i][1], 0, pts[(i + 1) % 4][0], pts[(i + 1) % 4][1], 0};
        CadAddEntity(d, 0, &h, &line);
    }
}

void SetPixelView(CadHandle d, int width, int height) {
    CadView v{};
    CadGetView(d, &v);
    v.left = 0;
    v.top = 0;
    v.right = width;
    v.bottom = height;
    v.unitsFactor = 1;
    v.zoom = 1;
    v.xScale = v.yScale = 1;
    v.xMin = v.yMin = 0;
    CadSetView(d, &v);
}
