#pragma once

// Drawing helpers of the figure generator over one CCadDrawing: a colour-1
// frame of 100 x 100 (the figure's extents, never painted) and visible
// outlines in colour 7 on layer "0", solid or dashed. Angles in degrees,
// counter-clockwise; y points up.

#include <functional>
#include <vector>

#include "app/cad/CCadDrawing.h"

struct SegPoint {
    double x, y;
};

class SegSketch {
public:
    // Sets up the tables and the frame.
    explicit SegSketch(CCadDrawing& drawing);

    void Dashed(bool on);
    void Line(double x1, double y1, double x2, double y2);
    void Poly(const std::vector<SegPoint>& points, bool closed = false);
    void Rect(double x, double y, double w, double h);
    void Circle(double cx, double cy, double r);
    void Arc(double cx, double cy, double r, double from, double to);
    // As a polyline of short segments; rotation of the x axis in degrees.
    void Ellipse(double cx, double cy, double rx, double ry, double from = 0, double to = 360,
                 double rotation = 0);
    void RegularPolygon(double cx, double cy, double r, int sides, double rotation);
    // A filled-looking head of two strokes at the end (x2, y2).
    void Arrow(double x1, double y1, double x2, double y2, double head = 5);
    // A zigzag spring between two points.
    void Spring(double x1, double y1, double x2, double y2, int coils, double width);
    // y = f(x) over [x0, x1] mapped from the box (ox, oy, scale) and cut to
    // the frame [yMin, yMax] in figure units: separate strokes where it
    // leaves the band.
    void Plot(const std::function<double(double)>& f, double x0, double x1, double ox, double oy,
              double sx, double sy, double yMin = 5, double yMax = 95, int steps = 120);
    // A parametric curve (t from t0 to t1).
    void Curve(const std::function<SegPoint(double)>& p, double t0, double t1, int steps = 96);
    // Axes through (ox, oy) spanning the frame with arrow heads.
    void Axes(double ox, double oy, double left = 6, double right = 94, double bottom = 6,
              double top = 94);
    // Capital letters and digits as strokes in a box of height h.
    void Letters(const char* text, double x, double y, double h);

    CCadDrawing& drawing() { return m_d; }

private:
    CCadDrawing& m_d;
};

// Draws figure id; false when the id is not in the catalogue.
bool DrawSegFigure(int id, SegSketch& s);
// The number of figures drawn (178).
int SegFigureDrawingCount();
