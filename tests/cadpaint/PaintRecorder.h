#pragma once

// Test helpers: a paint device whose engine records the primitives it is
// given, replayed from a QPicture, and drawing setup shortcuts.

#include <vector>

#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPicture>
#include <QRectF>
#include <QString>

#include "app/cad/CadModel.h"

struct Primitive {
    enum Kind { kLine, kEllipse, kPath, kText, kPolygon, kOther };
    Kind kind = kOther;
    QLineF line;
    QRectF rect;
    QPainterPath path;
    QString text;
    QPen pen;
    QBrush brush;
    QTransform transform;
    QString fontFamily;
};

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override;
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawLines(const QLineF* lines, int count) override;
    void drawLines(const QLine* lines, int count) override;
    void drawEllipse(const QRectF& rect) override;
    void drawEllipse(const QRect& rect) override { drawEllipse(QRectF(rect)); }
    void drawPath(const QPainterPath& path) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override;
    void drawTextItem(const QPointF& p, const QTextItem& item) override;
    // The painter hands zero-length lines on as points.
    void drawPoints(const QPointF* points, int count) override;
    void drawPoints(const QPoint* points, int count) override;
    Type type() const override { return QPaintEngine::User; }

    std::vector<Primitive> primitives;

private:
    Primitive make(Primitive::Kind kind) const;
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    QFont m_font;
};

class RecordingDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<Primitive>& primitives() { return m_engine.primitives; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    mutable RecordingEngine m_engine;
};

// Plays a picture into a recorder and gives the primitives.
std::vector<Primitive> Replay(QPicture picture);
int CountKind(const std::vector<Primitive>& prims, Primitive::Kind kind);

// A QGuiApplication for fonts and pictures, made once per process.
void EnsureGuiApp();

// Adds the colour-1 frame lines of the box (x0, y0)-(x1, y1) to model space.
void AddFrame(CadHandle d, double x0, double y0, double x1, double y1);

// Pixel-exact view: drawing units = pixels, origin at (0, height).
void SetPixelView(CadHandle d, int width, int height);
