/*
 * Turns simple drawing calls into lines, arcs, circles and polylines of a CCadDrawing, in a 100 x
 * 100 square. The constructor prepares the line types, layer, frame and current colour, and later
 * calls draw with that state, which Dashed() alters until it is called again. Shapes the engine is
 * not asked for directly are sampled into points: Ellipse goes through Curve, and Curve, Plot,
 * Spring, RegularPolygon and Letters all end in Poly. Angles are in degrees at the interface and
 * are converted where trigonometry is done here.
 */
#include "app/whiteboard/figures/SegSketch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/cad/CadTypes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kVisibleColor = 7;
constexpr int kFrameColor = 1;
constexpr double kFrame = 100;

double Rad(double degrees) { return degrees * kPi / 180; }

// Positive lengths are dashes and negative ones gaps, so the pattern length sums absolute values:
// {12, -18} gives 30. An empty list gives a solid line with no elements. The struct starts zeroed
// and the copies stop one byte short, which keeps both strings terminated.
void AddLineType(CCadDrawing& d, const char* name, const char* description, std::vector<double> dashes) {
    CadLineType t{};
    std::strncpy(t.name, name, sizeof t.name - 1);
    std::strncpy(t.description, description, sizeof t.description - 1);
    t.elementCount = int16_t(dashes.size());
    for (size_t i = 0; i < dashes.size(); ++i) {
        t.dashLengths[i] = dashes[i];
        t.patternLength += std::fabs(dashes[i]);
    }
    d.AddLineType(&t);
}

}  // namespace

// The order is fixed: the layer needs the id of a line type already in the table, and SetLayer()
// needs the layer. The drawing is held by reference and must outlive the sketch.
SegSketch::SegSketch(CCadDrawing& drawing) : m_d(drawing) {
    AddLineType(m_d, "CONTINUOUS", "Solid line", {});
    AddLineType(m_d, "ACAD_ISO03W100", "ISO dash space __    __    __", {12, -18});
    CadLayer layer{};
    std::strncpy(layer.name, "0", sizeof layer.name - 1);
    layer.color = kVisibleColor;
    // Serves as a search key, so just the name is filled in.
    CadLineType continuous{};
    std::strncpy(continuous.name, "CONTINUOUS", sizeof continuous.name - 1);
    layer.lineTypeId = m_d.FindTableEntry(kCadTableLineType, kCadFindByName, &continuous);
    m_d.AddLayer(&layer);
    m_d.SetLayer("0");
    m_d.SetColor(kFrameColor);
    m_d.AddLine(0, 0, kFrame, 0);
    m_d.AddLine(kFrame, 0, kFrame, kFrame);
    m_d.AddLine(kFrame, kFrame, 0, kFrame);
    m_d.AddLine(0, kFrame, 0, 0);
    // Figures start in this colour with solid lines; the other colour is kept for the frame.
    m_d.SetColor(kVisibleColor);
    Dashed(false);
}

void SegSketch::Dashed(bool on) { m_d.SetLineType(on ? "ACAD_ISO03W100" : "CONTINUOUS"); }

void SegSketch::Line(double x1, double y1, double x2, double y2) { m_d.AddLine(x1, y1, x2, y2); }

// Fewer than two points draw nothing, so Plot and Letters can hand over empty or one-point runs
// without checking.
void SegSketch::Poly(const std::vector<SegPoint>& points, bool closed) {
    if (points.size() < 2) return;
    std::vector<CadVertex> vertices;
    vertices.reserve(points.size());
    for (const SegPoint& p : points) vertices.push_back(CadVertex{p.x, p.y, 0, 0});
    m_d.AddPolyline(vertices.data(), uint32_t(vertices.size()), closed ? 1 : 0);
}

void SegSketch::Rect(double x, double y, double w, double h) {
    Poly({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
}

void SegSketch::Circle(double cx, double cy, double r) { m_d.AddCircle(cx, cy, r); }

void SegSketch::Arc(double cx, double cy, double r, double from, double to) { m_d.AddArc(cx, cy, r, from, to); }

// The angles are the ellipse's parameter, applied before the rotation about its centre. One
// segment covers about 7.5 degrees, with at least 8 segments: a full turn gets 48, while a
// 30-degree piece would get 4 and is raised to 8.
void SegSketch::Ellipse(double cx, double cy, double rx, double ry, double from, double to, double rotation) {
    const double c = std::cos(Rad(rotation)), s = std::sin(Rad(rotation));
    Curve(
        [&](double t) {
            const double x = rx * std::cos(Rad(t)), y = ry * std::sin(Rad(t));
            return SegPoint{cx + x * c - y * s, cy + x * s + y * c};
        },
        from, to, std::max(8, int(std::fabs(to - from) / 7.5)));
}

// The first corner is not repeated at the end, because the closed flag adds the last side.
void SegSketch::RegularPolygon(double cx, double cy, double r, int sides, double rotation) {
    std::vector<SegPoint> points;
    for (int i = 0; i < sides; ++i) {
        const double a = Rad(rotation + 360.0 * i / sides);
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    Poly(points, true);
}

// The two barbs run back from the tip, 25 degrees either side of the shaft. For an arrow pointing
// right they lie at 205 and 155 degrees. With equal end points atan2 gives 0, so a head pointing
// right is still drawn.
void SegSketch::Arrow(double x1, double y1, double x2, double y2, double head) {
    Line(x1, y1, x2, y2);
    const double a = std::atan2(y2 - y1, x2 - x1);
    for (double side : {-1.0, 1.0}) {
        const double b = a + kPi - side * Rad(25);
        Line(x2, y2, x2 + head * std::cos(b), y2 + head * std::sin(b));
    }
}

void SegSketch::Spring(double x1, double y1, double x2, double y2, int coils, double width) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double length = std::hypot(dx, dy);
    // Without this the unit vector below would divide by zero.
    if (length == 0) return;
    const double ux = dx / length, uy = dy / length, nx = -uy, ny = ux;
    std::vector<SegPoint> points{{x1, y1}};
    // A tenth of the length at either end stays straight. The rest holds two peaks per coil, on
    // alternate sides at half the width: length 100 with 2 coils puts them at 20, 40, 60 and 80.
    const double lead = length * 0.1, body = length - 2 * lead;
    points.push_back({x1 + ux * lead, y1 + uy * lead});
    const int steps = coils * 2;
    for (int i = 0; i < steps; ++i) {
        const double along = lead + body * (i + 0.5) / steps;
        const double side = (i % 2 ? -1 : 1) * width / 2;
        points.push_back({x1 + ux * along + nx * side, y1 + uy * along + ny * side});
    }
    points.push_back({x2 - ux * lead, y2 - uy * lead});
    points.push_back({x2, y2});
    Poly(points);
}

// Samples steps + 1 points and breaks the curve wherever a value is not finite or leaves the
// range, so no stroke joins the branches across such a sample. The limits are in drawing units,
// after scaling: with oy = 50 and sy = 10, f(x) = 3 is tested as 80. Outside points are dropped,
// not clipped to the limit.
void SegSketch::Plot(const std::function<double(double)>& f, double x0, double x1, double ox, double oy,
                     double sx, double sy, double yMin, double yMax, int steps) {
    std::vector<SegPoint> run;
    auto flush = [&] {
        Poly(run);
        run.clear();
    };
    for (int i = 0; i <= steps; ++i) {
        const double x = x0 + (x1 - x0) * i / steps;
        const double y = f(x);
        const double fy = oy + y * sy;
        // NaN compares false with both limits, so it needs its own test.
        if (!std::isfinite(y) || fy < yMin || fy > yMax) {
            flush();
            continue;
        }
        run.push_back({ox + x * sx, fy});
    }
    flush();
}

// Both ends are sampled, giving steps + 1 points; steps must be at least 1, as it is a divisor.
void SegSketch::Curve(const std::function<SegPoint(double)>& p, double t0, double t1, int steps) {
    std::vector<SegPoint> points;
    for (int i = 0; i <= steps; ++i) points.push_back(p(t0 + (t1 - t0) * i / steps));
    Poly(points);
}

// The limits are absolute drawing coordinates, not distances from the origin.
void SegSketch::Axes(double ox, double oy, double left, double right, double bottom, double top) {
    Arrow(left, oy, right, oy, 4);
    Arrow(ox, bottom, ox, top, 4);
}

namespace {

// Strokes of a glyph on a 4 x 6 grid: x y pairs, "|" between strokes.
const char* GlyphStrokes(char c) {
    switch (c) {
    case 'A': return "0 0 2 6 4 0 | 1 3 3 3";
    case 'V': return "0 6 2 0 4 6";
    case 'm': return "0 0 0 4 1 4 2 3 2 0 | 2 3 3 4 4 3 4 0";
    case 'u': return "0 -2 0 4 | 0 1 1 0 3 0 4 1 | 4 4 4 0";
    case 'M': return "0 0 0 6 2 3 4 6 4 0";
    case 'G': return "4 5 3 6 1 6 0 5 0 1 1 0 3 0 4 1 4 3 2 3";
    case 'N': return "0 0 0 6 4 0 4 6";
    case 'S': return "4 5 3 6 1 6 0 5 0 4 4 2 4 1 3 0 1 0 0 1";
    case '+': return "0 3 4 3 | 2 1 2 5";
    case '-': return "0 3 4 3";
    // An unknown character, a space included, has no strokes but still takes up its width in
    // Letters.
    default: return "";
    }
}

}  // namespace

// A glyph is 4 units wide and the pen advances 5.5, leaving a gap of 1.5. With h = 12 a unit is 2
// and letters start 11 apart. Strokes may go below y, as 'u' does by 2 units.
void SegSketch::Letters(const char* text, double x, double y, double h) {
    const double unit = h / 6;
    for (const char* c = text; *c; ++c, x += unit * 5.5) {
        std::vector<SegPoint> stroke;
        std::vector<double> pending;
        for (const char* s = GlyphStrokes(*c); *s;) {
            if (*s == ' ') {
                ++s;
            } else if (*s == '|') {
                Poly(stroke);
                stroke.clear();
                ++s;
            } else {
                char* end = nullptr;
                // strtod moves the scan on, so glyph strings may hold nothing but numbers, spaces
                // and bars.
                pending.push_back(std::strtod(s, &end));
                s = end;
                if (pending.size() == 2) {
                    stroke.push_back({x + pending[0] * unit, y + pending[1] * unit});
                    pending.clear();
                }
            }
        }
        // The last stroke has no bar after it and is drawn here.
        Poly(stroke);
    }
}
