// The drawings of the 178 figures, each in the 100 x 100 frame of its
// sketch. Solids, plane figures and function graphs are drawn true to their
// names (hidden edges dashed); apparatus and symbols are outline drawings.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "app/whiteboard/figures/SegSketch.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Draw = void (*)(SegSketch&);
using P = SegPoint;

// The sketch takes arc angles in degrees, while std::cos and std::sin want radians, so Rad belongs
// around the latter. Angles from std::atan2 are turned back with * 180 / kPi before they go to
// Arc.
double Rad(double d) { return d * kPi / 180; }

// ---- shared pieces ----

// The arc from a through m to b.
void ArcThrough(SegSketch& s, P a, P m, P b) {
    // Proportional to the signed area of the triangle a, m, b. It is 0 when the points lie on one
    // line or two coincide; no circle exists then, and the divisions by d below would fail, so a
    // straight stroke is drawn.
    const double d = 2 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
    if (std::fabs(d) < 1e-9) {
        s.Line(a.x, a.y, b.x, b.y);
        return;
    }
    const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y, b2 = b.x * b.x + b.y * b.y;
    // The centre is the point equally far from a, m and b. For {50, 90}, {36, 50}, {50, 10} it is
    // about (100.1, 50), which gives a radius of 64.1.
    const double cx = (a2 * (m.y - b.y) + m2 * (b.y - a.y) + b2 * (a.y - m.y)) / d;
    const double cy = (a2 * (b.x - m.x) + m2 * (a.x - b.x) + b2 * (m.x - a.x)) / d;
    auto angle = [&](P p) {
        double v = std::atan2(p.y - cy, p.x - cx) * 180 / kPi;
        // std::atan2 gives -180 to 180; moving negative results up puts the three angles into 0 to
        // 360, the range that within relies on.
        return v < 0 ? v + 360 : v;
    };
    double from = angle(a), to = angle(b);
    const double mid = angle(m);
    auto within = [](double f, double t, double x) {
        // Measures both angles counter-clockwise from f. Adding 360 first keeps the operand of
        // std::fmod positive, so a span that crosses 0 still comes out right: from 321 to 39 it is
        // 78.
        const double span = std::fmod(t - f + 360, 360), off = std::fmod(x - f + 360, 360);
        return off <= span;
    };
    // Two arcs join a and b, and only one holds m. With {50, 90}, {64, 50}, {50, 10} the angles
    // are 38.6, 0 and 321.4; 0 is not between 38.6 and 321.4, so the ends are swapped and the arc
    // runs from 321.4 through 0 to 38.6.
    if (!within(from, to, mid)) std::swap(from, to);
    s.Arc(cx, cy, std::hypot(a.x - cx, a.y - cy), from, to);
}

// A box in oblique view: front face (x, y, w, h), back face moved by (dx, dy);
// the three edges meeting at the back lower left corner are hidden.
void Box(SegSketch& s, double x, double y, double w, double h, double dx, double dy) {
    // With y pointing up, (x, y) is the front face's lower left corner. The whole drawing spans x
    // to x + w + dx and y to y + h + dy, so the arguments must keep both sums inside the frame: 6
    // + 62 + 26 = 94 for ChangFangTi.
    s.Rect(x, y, w, h);
    s.Line(x, y + h, x + dx, y + h + dy);
    s.Line(x + w, y + h, x + w + dx, y + h + dy);
    s.Line(x + w, y, x + w + dx, y + dy);
    s.Line(x + dx, y + h + dy, x + w + dx, y + h + dy);
    s.Line(x + w + dx, y + dy, x + w + dx, y + h + dy);
    // Dashed is a mode of the sketch that stays on for later strokes. The pieces here that switch
    // it on switch it off again before they return, and their callers go on drawing solid lines on
    // that basis. A call made while dashing is on would therefore end the caller's dashing too.
    s.Dashed(true);
    s.Line(x + dx, y + dy, x + w + dx, y + dy);
    s.Line(x + dx, y + dy, x + dx, y + h + dy);
    s.Line(x, y, x + dx, y + dy);
    s.Dashed(false);
}

// A horizontal ellipse with its far half dashed.
void BaseEllipse(SegSketch& s, double cx, double cy, double rx, double ry) {
    // Angles run counter-clockwise from the right, so 180 to 360 is the lower half, the one nearer
    // to a viewer looking down on the solid.
    s.Ellipse(cx, cy, rx, ry, 180, 360);
    s.Dashed(true);
    s.Ellipse(cx, cy, rx, ry, 0, 180);
    s.Dashed(false);
}

// A line with short slanted strokes on its left side (seen from a to b).
void Hatched(SegSketch& s, double x1, double y1, double x2, double y2, double gap = 7) {
    s.Line(x1, y1, x2, y2);
    const double len = std::hypot(x2 - x1, y2 - y1);
    // (ux, uy) is the unit direction and (nx, ny) the same vector turned 90 degrees
    // counter-clockwise. Swapping the two end points therefore moves the strokes to the other side
    // of the line.
    const double ux = (x2 - x1) / len, uy = (y2 - y1) / len, nx = -uy, ny = ux;
    // Starting half a gap in keeps the strokes off the end points. A line of length 88 with gap 7
    // gets 13 of them, at 3.5, 10.5 and so on up to 87.5.
    for (double t = gap / 2; t < len; t += gap) {
        const double px = x1 + ux * t, py = y1 + uy * t;
        // Each stroke goes 4 units sideways and 4 units back against the direction of the line,
        // which slants it by 45 degrees.
        s.Line(px, py, px + (nx - ux) * 4, py + (ny - uy) * 4);
    }
}

// Both walls of a tube of the given width along a path.
void Tube(SegSketch& s, const std::vector<P>& path, double width, bool capStart = false, bool capEnd = false) {
    // The walls are built point by point beside the path, so left and right have one entry per
    // path point and their first and last entries face each other; the caps join exactly those.
    // The path needs at least two points.
    std::vector<P> left, right;
    const size_t n = path.size();
    for (size_t i = 0; i < n; ++i) {
        // The direction at an inner point is taken from its two neighbours, at an end from its
        // only neighbour. These two points must differ, because the vector between them is divided
        // by its length.
        const P a = path[i == 0 ? 0 : i - 1], b = path[i == n - 1 ? n - 1 : i + 1];
        double tx = b.x - a.x, ty = b.y - a.y;
        const double len = std::hypot(tx, ty);
        tx /= len;
        ty /= len;
        double scale = 1;
        if (i > 0 && i < n - 1) {
            // Mitre: keep the wall distance at the corner.
            const double ix = path[i].x - path[i - 1].x, iy = path[i].y - path[i - 1].y;
            const double il = std::hypot(ix, iy);
            // The cosine of the angle between the incoming segment and the direction used at the
            // corner. In DaoGuan3 the corner {50, 20} between {30, 60} and {70, 60} gives 0.447,
            // so scale is 2.24 and the offset for width 5 grows from 2.5 to 5.6.
            const double cosHalf = (ix / il) * tx + (iy / il) * ty;
            // The limit keeps scale below 5. At a sharper corner it stays 1, since 1 / cosHalf
            // would throw the wall points far out, and at 0 it would not be finite.
            if (cosHalf > 0.2) scale = 1 / cosHalf;
        }
        const double off = width / 2 * scale;
        left.push_back({path[i].x - ty * off, path[i].y + tx * off});
        right.push_back({path[i].x + ty * off, path[i].y - tx * off});
    }
    s.Poly(left);
    s.Poly(right);
    if (capStart) s.Line(left.front().x, left.front().y, right.front().x, right.front().y);
    if (capEnd) s.Line(left.back().x, left.back().y, right.back().x, right.back().y);
}

void Dot(SegSketch& s, double x, double y, double r = 1.5) {
    // The sketch is given outlines only, so a second circle of a third of the radius marks the
    // middle and makes the point look filled.
    s.Circle(x, y, r);
    s.Circle(x, y, r / 3);
}

void Cross(SegSketch& s, double x, double y, double r) {
    s.Line(x - r, y - r, x + r, y + r);
    s.Line(x - r, y + r, x + r, y - r);
}

// A two-lead symbol on the line y = 50: leads from the frame's sides to x0
// and from x1.
void Leads(SegSketch& s, double x0, double x1, double y = 50) {
    // The outer ends 6 and 94 are the margins that many drawings share. x0 and x1 must be the
    // symbol's own left and right edges, or the lead leaves a gap or runs into the symbol.
    s.Line(6, y, x0, y);
    s.Line(x1, y, 94, y);
}

void Meter(SegSketch& s, const char* letters) {
    s.Circle(50, 50, 26);
    Leads(s, 24, 76);
    // The width comes from letters 4 wide and 1.5 apart at height 6, scaled to h. One letter gives
    // (5.5 - 1.5) * 3 = 12 and starts at x = 44; two give 28.5 and start at 35.75.
    const double h = 18, w = (std::strlen(letters) * 5.5 - 1.5) * h / 6;
    s.Letters(letters, 50 - w / 2, 50 - h / 2, h);
}

// Axes through (ox, oy) and a graph with 1 unit = 10.
void Graph(SegSketch& s, double (*f)(double), double x0, double x1, double ox = 50, double oy = 50) {
    s.Axes(ox, oy);
    s.Plot(f, x0, x1, ox, oy, 10, 10);
}

// ---- mathematics: solids ----

void QiuTi(SegSketch& s) {
    s.Circle(50, 50, 42);
    // The ellipse is as wide as the circle, so its ends touch the outline at x = 8 and x = 92.
    BaseEllipse(s, 50, 50, 42, 12);
    Dot(s, 50, 50, 1);
}
void BanQiuTi(SegSketch& s) {
    s.Arc(50, 30, 42, 0, 180);
    BaseEllipse(s, 50, 30, 42, 12);
}
void YuanZhuTi(SegSketch& s) {
    // The top is seen from above and stays a full solid ellipse; only the bottom one has a hidden
    // half. The walls stand at 50 - 30 and 50 + 30, the ends of both ellipses.
    s.Ellipse(50, 82, 30, 9);
    s.Line(20, 18, 20, 82);
    s.Line(80, 18, 80, 82);
    BaseEllipse(s, 50, 18, 30, 9);
}
void YuanZhuiTi(SegSketch& s) {
    // The slanted sides end at 14 and 86, which is 50 - 36 and 50 + 36, the ends of the base
    // ellipse. Its radius and these lines have to change together.
    s.Line(50, 94, 14, 20);
    s.Line(50, 94, 86, 20);
    BaseEllipse(s, 50, 20, 36, 10);
    s.Dashed(true);
    s.Line(50, 94, 50, 20);
    s.Dashed(false);
}
void YuanTai(SegSketch& s) {
    s.Ellipse(50, 80, 18, 5);
    s.Line(32, 80, 14, 20);
    s.Line(68, 80, 86, 20);
    BaseEllipse(s, 50, 20, 36, 10);
}
void ChangFangTi(SegSketch& s) { Box(s, 6, 12, 62, 40, 26, 20); }
void ZhengFangTi(SegSketch& s) { Box(s, 10, 8, 58, 58, 24, 24); }
void SanLengZhu(SegSketch& s) {
    // The base triangle, with c as the rear corner. The top is the same triangle raised by h and
    // wholly visible, while the three edges that meet at c on the base are dashed.
    const P a{12, 12}, b{70, 12}, c{44, 32};
    const double h = 56;
    s.Poly({{a.x, a.y + h}, {b.x, b.y + h}, {c.x, c.y + h}}, true);
    s.Line(a.x, a.y, b.x, b.y);
    s.Line(a.x, a.y, a.x, a.y + h);
    s.Line(b.x, b.y, b.x, b.y + h);
    s.Dashed(true);
    s.Line(a.x, a.y, c.x, c.y);
    s.Line(b.x, b.y, c.x, c.y);
    s.Line(c.x, c.y, c.x, c.y + h);
    s.Dashed(false);
}
void SiLengTai(SegSketch& s) {
    const P a{8, 12}, b{66, 12}, c{92, 34}, d{34, 34};
    const P a2{32, 72}, b2{58, 72}, c2{70, 84}, d2{44, 84};
    s.Poly({a2, b2, c2, d2}, true);
    // Left open on purpose of the hidden edge: the strokes run d, a, b, c, and the missing side
    // from c to d is drawn dashed below, together with the edge rising from d.
    s.Poly({d, a, b, c});
    s.Line(a.x, a.y, a2.x, a2.y);
    s.Line(b.x, b.y, b2.x, b2.y);
    s.Line(c.x, c.y, c2.x, c2.y);
    s.Dashed(true);
    s.Line(c.x, c.y, d.x, d.y);
    s.Line(d.x, d.y, d2.x, d2.y);
    s.Dashed(false);
}
void SiLengZhu(SegSketch& s) { Box(s, 22, 6, 40, 64, 20, 20); }
void SanLengZhui(SegSketch& s) {
    const P a{10, 16}, b{66, 8}, c{90, 36}, p{44, 92};
    // The edges from the apex p to the visible base corners. The base side from a to c runs behind
    // them and is the only dashed one.
    for (P q : {a, b, c}) s.Line(p.x, p.y, q.x, q.y);
    s.Poly({a, b, c});
    s.Dashed(true);
    s.Line(a.x, a.y, c.x, c.y);
    s.Dashed(false);
}
void SiLengZhui(SegSketch& s) {
    const P a{8, 14}, b{64, 14}, c{92, 36}, d{36, 36}, p{50, 94};
    // The corner d is left out because it lies behind the solid; its three edges, two in the base
    // and one to the apex p, follow dashed.
    for (P q : {a, b, c}) s.Line(p.x, p.y, q.x, q.y);
    s.Poly({a, b, c});
    s.Dashed(true);
    s.Poly({c, d, a});
    s.Line(p.x, p.y, d.x, d.y);
    s.Dashed(false);
}
// Two half-planes meeting in an edge, with the plane angle marked.
void LiTiTuXing(SegSketch& s) {
    s.Poly({{40, 10}, {92, 22}, {92, 78}, {40, 66}});
    s.Poly({{40, 10}, {8, 30}, {8, 86}, {40, 66}});
    s.Line(40, 10, 40, 66);
    s.Line(40, 38, 74, 46);
    s.Line(40, 38, 20, 50);
    // The arc's ends lie on the two rays drawn from (40, 38). On the right one, x = 52 gives 38 +
    // 12 * 8 / 34 = 40.8; on the left one, x = 34 gives 38 + 6 * 12 / 20 = 41.6.
    ArcThrough(s, {52, 40.8}, {46, 46}, {34, 41.6});
}

// ---- mathematics: plane figures ----

void ZhiJiaoZuoBiaoXi(SegSketch& s) {
    s.Axes(50, 50);
    for (int i = -4; i <= 4; ++i) {
        // No tick at the origin, where it would lie on the other axis.
        if (!i) continue;
        s.Line(50 + i * 10, 50, 50 + i * 10, 52.5);
        s.Line(50, 50 + i * 10, 52.5, 50 + i * 10);
    }
}
// A point drawn as a solid-looking dot.
void Dian(SegSketch& s) {
    for (double r : {7.0, 5.0, 3.0, 1.0}) s.Circle(50, 50, r);
}
void ZhiXian(SegSketch& s) {
    s.Line(6, 22, 94, 78);
    // Both dots are computed to sit on the line, whose slope is 56 / 88: at x = 30 it is at 22 +
    // 24 * 0.636 = 37.3, at x = 70 at 62.7. Moving the line means computing them again.
    Dot(s, 30, 37.3);
    Dot(s, 70, 62.7);
}
void Yuan(SegSketch& s) {
    s.Circle(50, 50, 42);
    Dot(s, 50, 50, 1.2);
    s.Line(50, 50, 50 + 42 * std::cos(Rad(30)), 50 + 42 * std::sin(Rad(30)));
}
void TuoYuan(SegSketch& s) {
    s.Ellipse(50, 50, 44, 28);
    // The dots are the foci: the square root of 44 * 44 - 28 * 28 is 33.9, rounded to 34.
    Dot(s, 50 - 34, 50, 1);
    Dot(s, 50 + 34, 50, 1);
}
void Jiao(SegSketch& s) {
    s.Line(12, 18, 92, 18);
    s.Line(12, 18, 62, 86);
    // The arc must stop at the second ray, which rises 68 over 50, so its end angle is computed
    // from those differences and comes to about 53.7 degrees.
    s.Arc(12, 18, 18, 0, std::atan2(68, 50) * 180 / kPi);
}
void SanJiaoXing(SegSketch& s) { s.Poly({{8, 14}, {92, 14}, {62, 86}}, true); }
void DengYaoSanJiaoXing(SegSketch& s) { s.Poly({{16, 12}, {84, 12}, {50, 90}}, true); }
// The height of an equilateral triangle is its side times half the root of 3: 84 * 0.866 = 72.7,
// which puts the top at y = 86.7.
void DengBianSanJiaoXing(SegSketch& s) { s.Poly({{8, 14}, {92, 14}, {50, 14 + 84 * std::sqrt(3.0) / 2}}, true); }
void ZhiJiaoSanJiaoXing(SegSketch& s) {
    s.Poly({{14, 14}, {88, 14}, {14, 86}}, true);
    s.Poly({{14, 22}, {22, 22}, {22, 14}});
}
void PingXingSiBianXing(SegSketch& s) { s.Poly({{6, 22}, {70, 22}, {94, 78}, {30, 78}}, true); }
void LingXing(SegSketch& s) {
    s.Poly({{50, 6}, {84, 50}, {50, 94}, {16, 50}}, true);
}
void JuXing(SegSketch& s) { s.Rect(6, 24, 88, 52); }
void ZhengFangXing(SegSketch& s) { s.Rect(10, 10, 80, 80); }
void TiXing1(SegSketch& s) { s.Poly({{6, 22}, {94, 22}, {70, 78}, {30, 78}}, true); }
void TiXing2(SegSketch& s) {
    s.Poly({{14, 20}, {90, 20}, {58, 80}, {14, 80}}, true);
    s.Poly({{14, 27}, {21, 27}, {21, 20}});
}
// The last two arguments are the number of corners and the angle of the first corner. 90 puts a
// corner at the top; in BaBianXing 22.5, half of the 45 degrees between corners, gives a level top
// side.
void WuBianXing(SegSketch& s) { s.RegularPolygon(50, 46, 44, 5, 90); }
void LiuBianXing(SegSketch& s) { s.RegularPolygon(50, 50, 44, 6, 0); }
void BaBianXing(SegSketch& s) { s.RegularPolygon(50, 50, 45, 8, 22.5); }
void PaoWuXian(SegSketch& s) {
    s.Axes(50, 14);
    // The origin sits low, at y = 14, because the curve only rises from it; at x = 2 it has
    // reached 14 + 20 = 34.
    s.Plot([](double x) { return x * x / 2; }, -4.2, 4.2, 50, 14, 10, 10);
}
void ZuoBiaoZhou(SegSketch& s) {
    s.Arrow(4, 50, 96, 50, 4);
    for (int i = -4; i <= 4; ++i) s.Line(50 + i * 10, 50, 50 + i * 10, 54);
    Dot(s, 50, 50, 1.2);
}

// ---- mathematics: function graphs ----

double Log2(double x) { return std::log(x) / std::log(2.0); }

void DuiShuHanShu1(SegSketch& s) {
    s.Axes(20, 50);
    // With the origin at x = 20, the end 7.4 lands on 20 + 74 = 94, the usual right margin. The
    // curve crosses the axis at x = 1, drawn at 30.
    s.Plot(Log2, 0.01, 7.4, 20, 50, 10, 10);
}
void DuiShuHanShu2(SegSketch& s) {
    s.Axes(20, 50);
    s.Plot([](double x) { return -Log2(x); }, 0.01, 7.4, 20, 50, 10, 10);
}
// The roots are at -2 and 2, drawn at x = 30 and x = 70, and the lowest point is at (50, 30).
void YiYuanErCiHanShu1(SegSketch& s) { Graph(s, [](double x) { return x * x / 2 - 2; }, -4.4, 4.4); }
void YiYuanErCiHanShu2(SegSketch& s) { Graph(s, [](double x) { return 2 - x * x / 2; }, -4.4, 4.4); }
// The lowest point is at (1.5, -1), drawn at (65, 40).
void YiYuanErCiHanShu3(SegSketch& s) { Graph(s, [](double x) { return (x - 1.5) * (x - 1.5) / 2 - 1; }, -4.4, 4.4); }
void YiYuanErCiHanShu4(SegSketch& s) { Graph(s, [](double x) { return 1 - (x + 1.5) * (x + 1.5) / 2; }, -4.4, 4.4); }
void ShuangQuXianHanShu01(SegSketch& s) {
    s.Axes(50, 50);
    // The two branches are plotted by separate calls that stop 0.05 short of 0. One call across 0
    // would divide by zero or join the branches with a stroke along the axis.
    s.Plot([](double x) { return 3 / x; }, 0.05, 4.4, 50, 50, 10, 10);
    s.Plot([](double x) { return 3 / x; }, -4.4, -0.05, 50, 50, 10, 10);
}
void ShuangQuXianHanShu02(SegSketch& s) {
    s.Axes(50, 50);
    s.Plot([](double x) { return -3 / x; }, 0.05, 4.4, 50, 50, 10, 10);
    s.Plot([](double x) { return -3 / x; }, -4.4, -0.05, 50, 50, 10, 10);
}
void FanHanShu1(SegSketch& s) {
    s.Axes(40, 40);
    // The curve and the one from Log2 are inverse to each other, so they mirror each other in the
    // dashed diagonal. That only shows while both use the same origin and scale and the diagonal
    // passes through the origin (40, 40).
    s.Plot([](double x) { return std::pow(2.0, x); }, -3.4, 5.4, 40, 40, 10, 10);
    s.Plot(Log2, 0.01, 5.4, 40, 40, 10, 10);
    s.Dashed(true);
    s.Line(8, 8, 92, 92);
    s.Dashed(false);
}
void FanHanShu2(SegSketch& s) {
    s.Axes(20, 20);
    // Plotted from 0 upwards, since x * x / 4 has the inverse 2 * sqrt(x) only there. The curves
    // meet at the origin and at (4, 4), drawn at (60, 60).
    s.Plot([](double x) { return x * x / 4; }, 0, 7.4, 20, 20, 10, 10);
    s.Plot([](double x) { return 2 * std::sqrt(x); }, 0, 7.4, 20, 20, 10, 10);
    s.Dashed(true);
    s.Line(12, 12, 92, 92);
    s.Dashed(false);
}
void TuoYuanHanShu1(SegSketch& s) {
    s.Axes(50, 50);
    s.Ellipse(50, 50, 40, 26);
}
void TuoYuanHanShu2(SegSketch& s) {
    s.Axes(50, 50);
    s.Ellipse(50, 50, 26, 40);
}
// Branches of a periodic graph between its poles, poles dashed.
void PoleGraph(SegSketch& s, double (*f)(double), double firstPole) {
    s.Axes(50, 50);
    const double sx = 10, sy = 10;
    // Starts two periods before firstPole so that the branch cut by the left margin is included.
    // For firstPole 0 the poles visited are -6.28, -3.14, 0 and 3.14.
    for (double pole = firstPole - 2 * kPi; pole < 4.5; pole += kPi) {
        // Each branch stays 0.02 away from its poles, where f is not finite, and inside -4.4 to
        // 4.4. For firstPole 0 the first branch shrinks to -4.4 to -3.16.
        const double from = std::max(pole + 0.02, -4.4), to = std::min(pole + kPi - 0.02, 4.4);
        // A branch wholly outside the range ends up with from above to and is dropped, such as the
        // one from -7.85 to -4.71 when firstPole is -kPi / 2.
        if (from < to) s.Plot(f, from, to, 50, 50, sx, sy);
        // A pole at 0 coincides with the y axis and gets no dashed line. The test has a tolerance
        // because pole is built up by repeated addition and may miss 0 by a rounding error.
        if (std::fabs(pole) > 0.01 && std::fabs(pole) < 4.4) {
            s.Dashed(true);
            s.Line(50 + pole * sx, 8, 50 + pole * sx, 92);
            s.Dashed(false);
        }
    }
}
void YuQieHanShu(SegSketch& s) { PoleGraph(s, [](double x) { return 1 / std::tan(x); }, 0); }
void YuXianHanShu(SegSketch& s) {
    s.Axes(50, 50);
    s.Plot([](double x) { return 2 * std::cos(x); }, -4.4, 4.4, 50, 50, 10, 10);
}
void ZhengQieHanShu(SegSketch& s) { PoleGraph(s, [](double x) { return std::tan(x); }, -kPi / 2); }
void ZhengXianHanShu(SegSketch& s) {
    s.Axes(50, 50);
    s.Plot([](double x) { return 2 * std::sin(x); }, -4.4, 4.4, 50, 50, 10, 10);
}
void ZhiShuHanShu1(SegSketch& s) {
    s.Axes(50, 20);
    // The origin is at y = 20 to give room to the rising curve, which passes (0, 1) at (50, 30)
    // and reaches the frame's top at x = 3: 20 + 8 * 10 = 100.
    s.Plot([](double x) { return std::pow(2.0, x); }, -4.4, 4.4, 50, 20, 10, 10);
}
void ZhiShuHanShu2(SegSketch& s) {
    s.Axes(50, 20);
    s.Plot([](double x) { return std::pow(0.5, x); }, -4.4, 4.4, 50, 20, 10, 10);
}

// ---- physics: optics ----

// A vertical lens at x = 50 between y 10 and 90: convex with pointed ends,
// concave with flat ends.
void ConvexLens(SegSketch& s) {
    // Both arcs share their end points, which closes the outline in two points without a further
    // stroke.
    ArcThrough(s, {50, 90}, {36, 50}, {50, 10});
    ArcThrough(s, {50, 90}, {64, 50}, {50, 10});
}
void ConcaveLens(SegSketch& s) {
    ArcThrough(s, {38, 90}, {46, 50}, {38, 10});
    ArcThrough(s, {62, 90}, {54, 50}, {62, 10});
    s.Line(38, 90, 62, 90);
    s.Line(38, 10, 62, 10);
}
void OpticAxis(SegSketch& s) {
    s.Dashed(true);
    s.Line(4, 50, 96, 50);
    s.Dashed(false);
    // The dots stand 28 to either side of the lens at x = 50. TuTouJing02 bends its rays through
    // the right one and depends on this distance.
    Dot(s, 22, 50, 1);
    Dot(s, 78, 50, 1);
}
// The x of a mirror arc at height y: concave (facing left) with its ends at
// x = 42 and its middle at 58, convex the other way round.
double MirrorX(bool concave, double y) {
    // t is -1, 0 and 1 at y = 12, 50 and 88. For the concave mirror x is then 42, 58 and 42; k =
    // -1 mirrors this about x = 50 and gives 58, 42 and 58.
    const double k = concave ? 1 : -1, t = (y - 50) / 38;
    return 50 + 8 * k - 16 * k * t * t;
}
// The mirror with strokes on its back (right) side.
void Mirror(SegSketch& s, bool concave) {
    // The outline is a circular arc through three points of MirrorX, while MirrorX itself is a
    // parabola. They agree at those points and differ by about half a unit between them, for
    // instance 54.1 against 53.6 at y = 70, so strokes and rays placed by MirrorX still appear to
    // touch the mirror.
    ArcThrough(s, {MirrorX(concave, 88), 88}, {MirrorX(concave, 50), 50}, {MirrorX(concave, 12), 12});
    for (double y = 16; y <= 84; y += 8) {
        const double x = MirrorX(concave, y);
        s.Line(x, y, x + 5, y + 4);
    }
}

void TaiYang(SegSketch& s) {
    s.Circle(50, 50, 20);
    for (int i = 0; i < 12; ++i) {
        const double a = Rad(i * 30);
        // The rays start at radius 27, leaving a gap of 7 around the disc of radius 20.
        s.Line(50 + 27 * std::cos(a), 50 + 27 * std::sin(a), 50 + 44 * std::cos(a), 50 + 44 * std::sin(a));
    }
}
void AoTouJing1(SegSketch& s) { ConcaveLens(s); }
void TuTouJing1(SegSketch& s) { ConvexLens(s); }
void AoTouJing2(SegSketch& s) {
    ConcaveLens(s);
    OpticAxis(s);
}
void TuTouJing2(SegSketch& s) {
    ConvexLens(s);
    OpticAxis(s);
}
void AoMianJing1(SegSketch& s) { Mirror(s, true); }
void TuMianJing1(SegSketch& s) { Mirror(s, false); }
void ShengBo(SegSketch& s) {
    s.Circle(18, 50, 5);
    // The radii are 27, 44, 61 and 78, so the outermost arc reaches x = 96. The arcs are centred
    // on the small circle and open to the right.
    for (int i = 1; i <= 4; ++i) s.Arc(18, 50, 10 + i * 17, -40, 40);
}
void RayArrowHead(SegSketch& s, double x1, double y1, double x2, double y2) {
    // The head sits at the middle of the segment, not at its end, and points from the first point
    // to the second. Swapping the points turns it round. Only the head is drawn; the line is up to
    // the caller.
    const double mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    const double a = std::atan2(y2 - y1, x2 - x1);
    for (double side : {-1.0, 1.0}) {
        // The direction is turned back by 180 degrees and then 25 degrees to each side, giving two
        // strokes of length 6 that trail from the tip.
        const double b = a + kPi - side * Rad(25);
        s.Line(mx, my, mx + 6 * std::cos(b), my + 6 * std::sin(b));
    }
}
void ShiXian(SegSketch& s) {
    s.Line(6, 50, 94, 50);
    RayArrowHead(s, 6, 50, 94, 50);
}
void BanXuBanShiXian(SegSketch& s) {
    s.Dashed(true);
    s.Line(6, 50, 50, 50);
    s.Dashed(false);
    s.Line(50, 50, 94, 50);
    // Given only the solid half, so the head falls at x = 72 and not on the joint at 50.
    RayArrowHead(s, 50, 50, 94, 50);
}
void BanXuBanShiZheXian(SegSketch& s) {
    s.Dashed(true);
    s.Line(8, 86, 50, 30);
    s.Dashed(false);
    s.Line(50, 30, 92, 86);
    RayArrowHead(s, 50, 30, 92, 86);
    Hatched(s, 20, 30, 80, 30);
}
void BanShiBanXuZheXian(SegSketch& s) {
    s.Line(8, 86, 50, 30);
    RayArrowHead(s, 8, 86, 50, 30);
    s.Dashed(true);
    s.Line(50, 30, 92, 86);
    s.Dashed(false);
    Hatched(s, 20, 30, 80, 30);
}
// Lens symbols: a line with heads outward (convex) at both ends.
void TuTouJing01(SegSketch& s) {
    s.Arrow(50, 50, 50, 92, 7);
    s.Arrow(50, 50, 50, 8, 7);
}
void TuTouJing02(SegSketch& s) {
    ConvexLens(s);
    OpticAxis(s);
    for (double y : {70.0, 30.0}) {
        s.Line(6, y, 50, y);
        RayArrowHead(s, 6, y, 50, y);
        // The ray leaves the lens through the dot at (78, 50), 28 to the right of it, and runs on
        // to the margin 44 to the right. For y = 70 it ends at 50 - 20 * 44 / 28 = 18.6, having
        // crossed the axis at x = 78.
        s.Line(50, y, 94, 50 - (y - 50) * 44 / 28);
    }
}
void AoMianJing(SegSketch& s) {
    Mirror(s, true);
    s.Dashed(true);
    s.Line(6, 50, 58, 50);
    s.Dashed(false);
    Dot(s, 30, 50, 1);
    for (double y : {70.0, 30.0}) {
        // The ray has to stop on the curved surface, so its end is computed for its own height:
        // about 53.6 at y = 70. From there it goes to the dot at (30, 50).
        const double x = MirrorX(true, y);
        s.Line(6, y, x, y);
        RayArrowHead(s, 6, y, x, y);
        s.Line(x, y, 30, 50);
    }
}
void TuMianJing(SegSketch& s) {
    Mirror(s, false);
    s.Dashed(true);
    s.Line(6, 50, 94, 50);
    // The dashed lines extend the reflected rays behind the mirror to the point (76, 50), where
    // they appear to come from.
    for (double y : {70.0, 30.0}) s.Line(MirrorX(false, y), y, 76, 50);
    s.Dashed(false);
    Dot(s, 76, 50, 1);
    for (double y : {70.0, 30.0}) {
        const double x = MirrorX(false, y);
        s.Line(6, y, x, y);
        RayArrowHead(s, 6, y, x, y);
        // Reflected away from the virtual focus.
        const double dx = x - 76, dy = y - 50, len = std::hypot(dx, dy);
        // Goes on for 34 units along the line from (76, 50) through the point where the ray hits.
        // For y = 70 that is from (46.4, 70) to about (18.3, 89).
        s.Line(x, y, x + dx / len * 34, y + dy / len * 34);
    }
}
void LaZhu(SegSketch& s) {
    s.Rect(38, 6, 24, 56);
    s.Ellipse(50, 62, 12, 3);
    s.Line(50, 62, 50, 70);
    // The flame is two arcs with common ends, bulging to either side. Its lower end at 68 is below
    // the wick's top at 70, so the wick reaches into it.
    ArcThrough(s, {50, 94}, {42, 76}, {50, 68});
    ArcThrough(s, {50, 94}, {58, 76}, {50, 68});
}
void XuXian(SegSketch& s) {
    s.Dashed(true);
    s.Line(6, 50, 94, 50);
    s.Dashed(false);
    RayArrowHead(s, 6, 50, 94, 50);
}

// ---- physics: mechanics ----

void Ground(SegSketch& s, double x1, double x2, double y) { Hatched(s, x2, y, x1, y); }

void TanHuang1(SegSketch& s) {
    Hatched(s, 8, 20, 8, 80);
    // The spring starts at x = 8, exactly on the hatched wall.
    s.Spring(8, 50, 92, 50, 9, 16);
}
void TanHuang2(SegSketch& s) {
    Hatched(s, 80, 92, 20, 92);
    s.Spring(50, 92, 50, 8, 9, 16);
}
void MuKuai(SegSketch& s) {
    Ground(s, 6, 94, 20);
    s.Rect(28, 20, 44, 30);
}
void XiaoQiu(SegSketch& s) {
    s.Circle(50, 50, 30);
    Dot(s, 50, 50, 1);
}
void TanHuangCheng(SegSketch& s) {
    s.Rect(38, 14, 24, 68);
    s.Circle(50, 88, 5);
    s.Spring(50, 80, 50, 42, 6, 10);
    s.Line(50, 42, 50, 6);
    // The lower half of a circle around (46, 6) with radius 4: it begins at x = 50, where the rod
    // ends, and so forms a hook open at the top.
    s.Arc(46, 6, 4, 180, 360);
    for (int i = 0; i <= 6; ++i) s.Line(57, 20 + i * 10, 62, 20 + i * 10);
}
void ZhongWu(SegSketch& s) {
    s.Poly({{24, 8}, {76, 8}, {68, 60}, {32, 60}}, true);
    s.Line(50, 60, 50, 74);
    s.Circle(50, 82, 8);
}
void XiaoChe(SegSketch& s) {
    Ground(s, 4, 96, 14);
    s.Rect(14, 28, 72, 30);
    // The wheels have radius 7 around y = 21, so they stand on the ground at 14 and touch the
    // body's lower edge at 28.
    s.Circle(30, 21, 7);
    s.Circle(70, 21, 7);
    s.Line(86, 50, 94, 50);
}
void XiePo(SegSketch& s) {
    s.Poly({{6, 12}, {94, 12}, {94, 70}}, true);
    Ground(s, 4, 96, 12);
    // The slope rises 58 over 88, so the angle mark ends at about 33.4 degrees, on the slope
    // itself.
    s.Arc(6, 12, 18, 0, std::atan2(58, 88) * 180 / kPi);
}
void ZhiChi(SegSketch& s) {
    s.Rect(4, 38, 92, 24);
    // 21 marks, 4.2 apart, from x = 8 to x = 92. Every fifth one reaches down to 52 instead of 57.
    for (int i = 0; i <= 20; ++i) s.Line(8 + i * 4.2, 62, 8 + i * 4.2, i % 5 ? 57 : 52);
}
void Pulley(SegSketch& s, double cx, double cy, double r) {
    s.Circle(cx, cy, r);
    s.Circle(cx, cy, 2);
}
void DingHuaLun(SegSketch& s) {
    Hatched(s, 74, 94, 26, 94);
    s.Line(50, 94, 50, 66);
    Pulley(s, 50, 66, 16);
    // The two ropes leave the wheel at its sides, 50 - 16 and 50 + 16, and so touch it without
    // crossing it.
    s.Line(34, 66, 34, 10);
    s.Line(66, 66, 66, 24);
    s.Rect(58, 10, 16, 14);
}
void DongHuaLun(SegSketch& s) {
    Hatched(s, 46, 94, 14, 94);
    s.Line(30, 94, 30, 50);
    // The wheel's centre is at 46 with radius 16, which puts the ropes at 30 and 62. The load
    // hangs from the centre, not from a rope.
    s.Line(62, 50, 62, 94);
    Pulley(s, 46, 50, 16);
    s.Line(46, 50, 46, 28);
    s.Rect(36, 10, 20, 18);
    s.Arrow(62, 86, 62, 96, 3);
}
void TianPing(SegSketch& s) {
    s.Rect(30, 6, 40, 6);
    s.Line(50, 12, 50, 70);
    s.Line(12, 70, 88, 70);
    s.Poly({{46, 64}, {50, 72}, {54, 64}});
    // Both pans are drawn by one body, relative to the beam end x, so they stay alike.
    for (double x : {18.0, 82.0}) {
        s.Line(x, 70, x - 10, 44);
        s.Line(x, 70, x + 10, 44);
        s.Arc(x, 44, 12, 180, 360);
        s.Line(x - 12, 44, x + 12, 44);
    }
}
void FaMa(SegSketch& s) {
    s.Poly({{26, 10}, {74, 10}, {74, 48}, {64, 58}, {36, 58}, {26, 48}}, true);
    s.Rect(44, 58, 12, 10);
    s.Circle(50, 76, 8);
}
// The four ground pieces differ only in the line and the order of its ends, which decides the
// hatched side: below here, above in Dimian02, to the left in Dimian03, and below the slope in
// Dimian04.
void Dimian01(SegSketch& s) { Hatched(s, 94, 50, 6, 50); }
void Dimian02(SegSketch& s) { Hatched(s, 6, 50, 94, 50); }
void Dimian03(SegSketch& s) { Hatched(s, 50, 6, 50, 94); }
void Dimian04(SegSketch& s) { Hatched(s, 94, 80, 6, 20); }
void MuKuai2(SegSketch& s) { Box(s, 10, 20, 56, 34, 24, 18); }
void ShouLiTu01(SegSketch& s) {
    Ground(s, 4, 96, 30);
    s.Rect(32, 30, 36, 24);
    // The vertical arrows start at the block's centre: 32 + 36 / 2 = 50 and 30 + 24 / 2 = 42. The
    // horizontal ones start on its sides.
    s.Arrow(50, 42, 50, 8, 5);
    s.Arrow(50, 42, 50, 90, 5);
    s.Arrow(68, 42, 94, 42, 5);
    s.Arrow(32, 36, 8, 36, 5);
}
void ShouLiTu02(SegSketch& s) {
    const double a = std::atan2(50, 84);
    s.Poly({{6, 10}, {90, 10}, {90, 60}}, true);
    // (ux, uy) points up the slope and (nx, ny) away from it at a right angle. The block is laid
    // out in these two directions, so it follows the slope if the angle changes.
    const double ux = std::cos(a), uy = std::sin(a), nx = -uy, ny = ux;
    const P b{6 + 48 * ux, 10 + 48 * uy};
    // The centre of the block of 20 by 16 whose lower corner b lies 48 units up the slope: half of
    // each side from b, about (51.7, 46.5). All three arrows start there.
    const P c{b.x + 10 * ux + 8 * nx, b.y + 10 * uy + 8 * ny};
    s.Poly({b, {b.x + 20 * ux, b.y + 20 * uy}, {b.x + 20 * ux + 16 * nx, b.y + 20 * uy + 16 * ny},
            {b.x + 16 * nx, b.y + 16 * ny}},
           true);
    // Straight down whatever the slope, unlike the two arrows that follow (nx, ny) and (ux, uy).
    s.Arrow(c.x, c.y, c.x, c.y - 34, 5);
    s.Arrow(c.x, c.y, c.x + nx * 30, c.y + ny * 30, 5);
    s.Arrow(c.x, c.y, c.x + ux * 30, c.y + uy * 30, 5);
}

// ---- physics: electricity and magnetism ----

void DianZu(SegSketch& s) {
    s.Rect(28, 42, 44, 16);
    Leads(s, 28, 72);
}
void HuaDongBianZuQi(SegSketch& s) {
    DianZu(s);
    s.Poly({{86, 50}, {86, 80}, {50, 80}});
    // The tip stops at 59, just above the body's upper edge at 42 + 16 = 58.
    s.Arrow(50, 80, 50, 59, 5);
}
void BaoXianSi(SegSketch& s) {
    s.Rect(28, 42, 44, 16);
    // One stroke from margin to margin, as the line passes through the body; Leads would leave the
    // inside empty.
    s.Line(6, 50, 94, 50);
}
void DianDeng(SegSketch& s) {
    s.Circle(50, 50, 20);
    // 14.1 is 20 divided by the root of 2, so the cross ends on the circle of radius 20.
    Cross(s, 50, 50, 14.1);
    Leads(s, 30, 70);
}
void Cell(SegSketch& s, double x) {
    s.Line(x, 34, x, 66);
    s.Line(x + 8, 42, x + 8, 58);
    // A second stroke one unit beside the short plate makes it look thicker. The cell takes up x
    // to x + 8, and the callers place their leads by that: 44 and 52 in DianYuan.
    s.Line(x + 7, 42, x + 7, 58);
}
void DianYuan(SegSketch& s) {
    Cell(s, 44);
    Leads(s, 44, 52);
}
void DianRong(SegSketch& s) {
    s.Line(45, 30, 45, 70);
    s.Line(55, 30, 55, 70);
    Leads(s, 45, 55);
}
void KaiGuan1(SegSketch& s) {
    Leads(s, 32, 68);
    Dot(s, 32, 50, 2);
    Dot(s, 68, 50, 2);
    // The blade ends above the right contact at (68, 50), which shows the switch open.
    s.Line(32, 50, 66, 66);
}
void KaiGuan2(SegSketch& s) {
    s.Line(6, 50, 30, 50);
    Dot(s, 30, 50, 2);
    Dot(s, 70, 70, 2);
    Dot(s, 70, 30, 2);
    s.Line(70, 70, 94, 70);
    s.Line(70, 30, 94, 30);
    s.Line(30, 50, 68, 64);
}
void AnPeiBiao(SegSketch& s) { Meter(s, "A"); }
void HaoAnBiao(SegSketch& s) { Meter(s, "mA"); }
void WeiAnBiao(SegSketch& s) { Meter(s, "uA"); }
void FuTeBiao(SegSketch& s) { Meter(s, "V"); }
void DianDongJi(SegSketch& s) { Meter(s, "M"); }
void BiaoPan(SegSketch& s) {
    s.Rect(6, 14, 88, 72);
    s.Arc(50, 24, 50, 40, 140);
    for (int i = 0; i <= 10; ++i) {
        const double a = Rad(40 + i * 10);
        // The marks at 40, 90 and 140 degrees are longer, starting at radius 41 instead of 45. All
        // end on the scale arc of radius 50.
        const double r0 = i % 5 ? 45 : 41;
        s.Line(50 + r0 * std::cos(a), 24 + r0 * std::sin(a), 50 + 50 * std::cos(a), 24 + 50 * std::sin(a));
    }
    s.Line(50, 24, 50 + 46 * std::cos(Rad(70)), 24 + 46 * std::sin(Rad(70)));
    Dot(s, 50, 24, 2);
}
void BarMagnet(SegSketch& s, double y) {
    s.Rect(28, y - 8, 44, 16);
    s.Line(50, y - 8, 50, y + 8);
    s.Letters("N", 35, y - 4, 8);
    s.Letters("S", 59, y - 4, 8);
}
void DianCiChang1(SegSketch& s) {
    BarMagnet(s, 50);
    for (double k : {12.0, 24.0, 36.0}) {
        // The arcs start and end at x = 28 and x = 72, the ends of the magnet drawn by BarMagnet.
        // Their middles are at y = 70, 82 and 94 above and mirrored at 30, 18 and 6 below.
        ArcThrough(s, {28, 54}, {50, 58 + k}, {72, 54});
        ArcThrough(s, {28, 46}, {50, 42 - k}, {72, 46});
    }
}
void DianCiChang2(SegSketch& s) {
    for (double y = 14; y <= 86; y += 18) {
        s.Line(8, y, 92, y);
        RayArrowHead(s, 8, y, 92, y);
    }
}
void DianCiChang3(SegSketch& s) {
    // Five rows of five, at 16, 33, 50, 67 and 84, which is even about the middle of the frame.
    for (double y = 16; y <= 84; y += 17)
        for (double x = 16; x <= 84; x += 17) Cross(s, x, y, 4);
}
void DianCiChang4(SegSketch& s) {
    for (double y = 16; y <= 84; y += 17)
        for (double x = 16; x <= 84; x += 17) Dot(s, x, y, 2.5);
}
void DianCiChang5(SegSketch& s) {
    Dot(s, 50, 50, 3);
    for (double r : {14.0, 26.0, 38.0}) {
        s.Circle(50, 50, r);
        // Only the middle and the direction of this short segment count: the head lands on the
        // circle's rightmost point and points up, so the circles read as running
        // counter-clockwise.
        RayArrowHead(s, 50 + r, 44, 50 + r, 56);
    }
}
void DianCiChang6(SegSketch& s) {
    s.Rect(6, 30, 18, 40);
    s.Rect(76, 30, 18, 40);
    s.Letters("N", 12, 46, 8);
    s.Letters("S", 82, 46, 8);
    for (double y = 36; y <= 64; y += 7) {
        s.Line(24, y, 76, y);
    }
    RayArrowHead(s, 24, 50, 76, 50);
}
void Solenoid(SegSketch& s, double x0, double x1, int turns) {
    const double step = (x1 - x0) / turns;
    // Draws the left half of each turn, from its top at 68 to its bottom at 32.
    for (int i = 0; i < turns; ++i) s.Ellipse(x0 + step * (i + 0.5), 50, step / 2, 18, 90, 270);
    for (int i = 0; i < turns; ++i) {
        const double cx = x0 + step * (i + 0.5);
        // Leads from the top of one turn to the bottom of the next, so the halves join into one
        // winding. The last of these strokes ends half a step beyond x1.
        s.Line(cx, 68, cx + step, 32);
    }
}
void DianCiQuan1(SegSketch& s) {
    Solenoid(s, 16, 84, 7);
    // Ends at the top of the first turn: a step is 68 / 7, so its middle is 16 + 68 / 14, about
    // 20.9. Changing the number of turns or the range changes this end too.
    s.Line(6, 68, 16 + 68.0 / 14, 68);
    s.Line(84, 32, 94, 32);
}
void DianCiQuan2(SegSketch& s) {
    s.Rect(10, 42, 80, 16);
    Solenoid(s, 20, 80, 6);
}
void DianCiQuan3(SegSketch& s) {
    s.Ellipse(50, 56, 36, 14);
    s.Line(40, 42.5, 36, 16);
    s.Line(60, 42.5, 64, 16);
    // The middle of these points is (50, 70), the top of the ellipse around y = 56 with height 14,
    // so the head sits on the loop.
    RayArrowHead(s, 30, 70, 70, 70);
}
void DianCiQuan4(SegSketch& s) {
    for (double y = 14; y <= 86; y += 24)
        for (double x = 14; x <= 86; x += 24) Cross(s, x, y, 3);
    s.Rect(24, 24, 52, 52);
    s.Line(44, 24, 44, 6);
    s.Line(56, 24, 56, 6);
}
void DianYuan2(SegSketch& s) {
    Cell(s, 34);
    Cell(s, 58);
    s.Dashed(true);
    s.Line(42, 50, 58, 50);
    s.Dashed(false);
    Leads(s, 34, 66);
}
void ErJiGuan(SegSketch& s) {
    // The triangle's tip and the bar are both at x = 62, where the right lead starts as well.
    s.Poly({{38, 32}, {38, 68}, {62, 50}}, true);
    s.Line(62, 32, 62, 68);
    Leads(s, 38, 62);
}

// ---- chemistry: laboratory apparatus ----

void ShiGuan(SegSketch& s) {
    s.Line(38, 92, 38, 22);
    s.Line(62, 92, 62, 22);
    // A half circle of radius 12 around x = 50 meets both walls, at 38 and 62, and closes the
    // bottom.
    s.Arc(50, 22, 12, 180, 360);
    s.Ellipse(50, 92, 14, 2.5);
}
void ShaoBei(SegSketch& s) {
    s.Poly({{14, 88}, {18, 84}, {18, 10}, {82, 10}, {82, 86}});
    for (int i = 1; i <= 4; ++i) s.Line(18, 10 + i * 14, 28, 10 + i * 14);
}
void ZhuiXingPing(SegSketch& s) {
    s.Poly({{42, 92}, {42, 64}, {14, 10}, {86, 10}, {58, 64}, {58, 92}});
    s.Line(40, 92, 60, 92);
}
void JiQiPing(SegSketch& s) {
    s.Poly({{26, 84}, {26, 8}, {74, 8}, {74, 84}});
    s.Rect(20, 84, 60, 4);
    s.Rect(16, 88, 68, 3);
}
void ShuiCao(SegSketch& s) {
    s.Poly({{6, 66}, {12, 20}, {88, 20}, {94, 66}});
    s.Line(10, 52, 90, 52);
}
void RoundFlask(SegSketch& s, bool flat) {
    const double cy = 34, r = 28;
    // The angle between the vertical and the point where a neck wall meets the ball: 6 of 28 gives
    // about 12.4 degrees. Leaving out this much on both sides of 90 degrees opens the ball to the
    // neck.
    const double a = std::asin(6 / r) * 180 / kPi;  // the neck's half width
    if (flat) {
        s.Arc(50, cy, r, 90 + a, 230);
        // Starts at 310 and ends near 77.6, so this arc passes through 0; the part from 230 to 310
        // is left out and replaced by the level stroke below, at y = 12.6 from x = 32 to 68.
        s.Arc(50, cy, r, 310, 90 - a);
        const double y = cy + r * std::sin(Rad(230)), x = r * std::cos(Rad(310));
        s.Line(50 - x, y, 50 + x, y);
    } else {
        s.Arc(50, cy, r, 90 + a, 90 - a + 360);
    }
    // The height at which the circle is 6 away from the middle, about 61.4. The neck walls begin
    // there and so join the ball without a gap.
    const double top = cy + r * std::cos(Rad(a));
    s.Line(44, top, 44, 92);
    s.Line(56, top, 56, 92);
    s.Ellipse(50, 92, 8, 2);
}
void YuanDiShaoPing(SegSketch& s) { RoundFlask(s, false); }
void PingdiShaoPing(SegSketch& s) { RoundFlask(s, true); }
void ZhengLiuShaoPing(SegSketch& s) {
    RoundFlask(s, false);
    // Starts at x = 56, the neck's right wall.
    Tube(s, {{56, 76}, {92, 60}}, 4);
}
void RongLiangPing(SegSketch& s) {
    s.Poly({{46, 40}, {20, 18}, {22, 6}, {78, 6}, {80, 18}, {54, 40}});
    s.Line(46, 40, 46, 88);
    s.Line(54, 40, 54, 88);
    s.Line(44, 70, 56, 70);
    s.Rect(43, 88, 14, 6);
}
// The bend is made of short segments, which gives a rounder curve than one corner would. The arms
// are centred on 30 and 70 with width 10, so the outer walls are near 25 and 75, where the side
// tubes of UXingGuan2 begin.
void UTube(SegSketch& s) { Tube(s, {{30, 92}, {30, 30}, {35, 16}, {50, 10}, {65, 16}, {70, 30}, {70, 92}}, 10); }
void UXingGuan1(SegSketch& s) { UTube(s); }
void UXingGuan2(SegSketch& s) {
    UTube(s);
    Tube(s, {{25, 76}, {8, 76}}, 5);
    Tube(s, {{75, 76}, {92, 76}}, 5);
}
void UXingGuan3(SegSketch& s) {
    UTube(s);
    s.Rect(22, 86, 16, 10);
    s.Rect(62, 86, 16, 10);
}
void Funnel(SegSketch& s, double stemBottom) {
    s.Poly({{14, 92}, {46, 58}, {46, stemBottom}});
    // This wall of the stem stops 4 units higher than the other, which suggests a slanted tip.
    // stemBottom sets the length: 30 for a short stem, 8 for a long one.
    s.Poly({{86, 92}, {54, 58}, {54, stemBottom + 4}});
    s.Ellipse(50, 92, 36, 3);
}
void ChangJingLouDou(SegSketch& s) {
    s.Poly({{30, 94}, {46, 76}, {46, 6}});
    s.Poly({{70, 94}, {54, 76}, {54, 6}});
    s.Ellipse(50, 94, 20, 2);
}
void FenYeLouDou(SegSketch& s) {
    s.Poly({{44, 94}, {44, 84}, {20, 62}, {46, 42}, {46, 6}});
    s.Poly({{56, 94}, {56, 84}, {80, 62}, {54, 42}, {54, 6}});
    s.Rect(36, 30, 28, 6);
    s.Rect(42, 88, 16, 6);
}
void ZhuiXingLouDou(SegSketch& s) { Funnel(s, 30); }
void JiuJingDeng(SegSketch& s) {
    s.Poly({{30, 46}, {14, 34}, {14, 10}, {86, 10}, {86, 34}, {70, 46}});
    s.Rect(42, 46, 16, 10);
    s.Line(50, 56, 50, 64);
    ArcThrough(s, {50, 94}, {40, 72}, {50, 62});
    ArcThrough(s, {50, 94}, {60, 72}, {50, 62});
}
void JiuJingPenDeng(SegSketch& s) {
    s.Poly({{10, 40}, {10, 12}, {40, 12}, {40, 40}}, true);
    Tube(s, {{25, 40}, {25, 52}, {64, 52}, {64, 8}}, 4);
    s.Rect(56, 4, 16, 4);
    Tube(s, {{64, 54}, {64, 70}}, 6);
    ArcThrough(s, {64, 96}, {56, 80}, {64, 72});
    ArcThrough(s, {64, 96}, {72, 80}, {64, 72});
}
void ZhengFaMin(SegSketch& s) {
    ArcThrough(s, {8, 62}, {50, 30}, {92, 62});
    s.Line(8, 62, 92, 62);
    s.Line(88, 62, 94, 66);
}
void BiaoMianMin(SegSketch& s) {
    ArcThrough(s, {6, 56}, {50, 42}, {94, 56});
    ArcThrough(s, {6, 56}, {50, 46}, {94, 56});
}
void RanShaoChi(SegSketch& s) {
    s.Line(50, 94, 50, 22);
    s.Ellipse(50, 60, 20, 4);
    s.Arc(50, 22, 9, 180, 360);
    s.Line(41, 22, 59, 22);
}
void LiangTong(SegSketch& s) {
    s.Poly({{34, 88}, {38, 84}, {38, 12}});
    s.Line(62, 90, 62, 12);
    s.Poly({{38, 12}, {24, 6}, {76, 6}, {62, 12}});
    // Even marks are longer than odd ones, 10 units against 6.
    for (int i = 0; i < 7; ++i) s.Line(38, 20 + i * 10, i % 2 ? 44 : 48, 20 + i * 10);
}
void QiPuFaShengQi(SegSketch& s) {
    s.Ellipse(50, 24, 30, 16);
    s.Ellipse(50, 54, 22, 14);
    s.Circle(50, 82, 10);
    s.Line(47, 92, 47, 10);
    s.Line(53, 92, 53, 12);
    Tube(s, {{72, 56}, {92, 56}}, 4);
    s.Rect(84, 52, 4, 8);
}
void Burette(SegSketch& s) {
    // Only the graduated tube, open at y = 26. The two callers fit different lower parts to that
    // height and to the walls at 44 and 56.
    s.Line(44, 94, 44, 26);
    s.Line(56, 94, 56, 26);
    for (int i = 0; i < 7; ++i) s.Line(44, 36 + i * 8, 50, 36 + i * 8);
}
void SuanShiDiDingGuan(SegSketch& s) {
    Burette(s);
    s.Poly({{44, 26}, {44, 22}, {56, 22}, {56, 26}});
    s.Rect(40, 16, 20, 6);
    s.Line(60, 19, 70, 19);
    s.Poly({{46, 16}, {49, 4}, {51, 4}, {54, 16}});
}
void JianShiDiDingGuan(SegSketch& s) {
    Burette(s);
    Tube(s, {{50, 26}, {50, 14}}, 8);
    s.Circle(50, 20, 2.5);
    s.Poly({{47, 10}, {49, 2}, {51, 2}, {53, 10}});
}
void WenDuJi(SegSketch& s) {
    s.Line(46, 94, 46, 20);
    s.Line(54, 94, 54, 20);
    s.Arc(50, 94, 4, 0, 180);
    // The bulb's top is at 13 + 7 = 20, where the two walls end.
    s.Circle(50, 13, 7);
    for (int i = 0; i < 8; ++i) s.Line(54, 30 + i * 8, 50, 30 + i * 8);
}
void GanZaoGuan(SegSketch& s) {
    s.Ellipse(50, 50, 20, 14);
    // The side tubes begin at 30 and 70, the ends of the ellipse.
    Tube(s, {{30, 50}, {6, 50}}, 6);
    Tube(s, {{70, 50}, {94, 50}}, 6);
}
void BoLiBang(SegSketch& s) {
    Tube(s, {{14, 10}, {86, 90}}, 5, true, true);
}
void XiGuan(SegSketch& s) {
    s.Line(48, 94, 48, 64);
    s.Line(52, 94, 52, 64);
    s.Ellipse(50, 52, 10, 14);
    s.Poly({{48, 40}, {48, 14}, {49.5, 4}});
    s.Poly({{52, 40}, {52, 14}, {50.5, 4}});
}
void ShiJiDiGuan(SegSketch& s) {
    s.Arc(50, 84, 8, 0, 180);
    s.Poly({{42, 84}, {42, 64}, {58, 64}, {58, 84}});
    s.Poly({{45, 64}, {45, 24}, {49, 6}, {51, 6}, {55, 24}, {55, 64}});
}
void ShiJiPing(SegSketch& s) {
    s.Poly({{38, 74}, {24, 62}, {24, 8}, {76, 8}, {76, 62}, {62, 74}});
    s.Line(38, 74, 38, 80);
    s.Line(62, 74, 62, 80);
    s.Poly({{36, 80}, {40, 92}, {60, 92}, {64, 80}}, true);
}
void IronStand(SegSketch& s) {
    // The base and the post between x = 20 and 24. Callers add the clamp or ring at their own
    // height with a block from 18 to 26 that straddles the post.
    s.Rect(8, 6, 60, 8);
    s.Line(20, 14, 20, 94);
    s.Line(24, 14, 24, 94);
    s.Line(20, 94, 24, 94);
}
void TieJiaTai(SegSketch& s) {
    IronStand(s);
    s.Rect(18, 62, 8, 8);
    s.Line(26, 66, 60, 66);
    s.Poly({{60, 72}, {66, 66}, {60, 60}});
}
void TieJia(SegSketch& s) {
    s.Rect(8, 44, 12, 12);
    s.Line(20, 50, 54, 50);
    ArcThrough(s, {54, 50}, {72, 68}, {90, 56});
    ArcThrough(s, {54, 50}, {72, 32}, {90, 44});
    s.Line(34, 58, 34, 42);
}
void TieQuanJiShiMianWang(SegSketch& s) {
    s.Ellipse(58, 50, 32, 12);
    s.Line(6, 50, 26, 50);
    s.Rect(24, 62, 68, 4);
    for (double x = 30; x <= 86; x += 8) s.Line(x, 62, x, 66);
}
void ShiGuanJia(SegSketch& s) {
    s.Line(6, 46, 64, 46);
    s.Line(6, 54, 64, 54);
    s.Line(6, 46, 6, 54);
    ArcThrough(s, {64, 54}, {80, 70}, {94, 54});
    ArcThrough(s, {64, 46}, {80, 30}, {94, 46});
}
void JianZuiGuan(SegSketch& s) {
    s.Poly({{6, 44}, {62, 44}, {92, 49}});
    s.Poly({{6, 56}, {62, 56}, {92, 51}});
}
void LianJieGuan(SegSketch& s) {
    // Three tubes in a row, narrow, wide, narrow. Only the outer ends are capped, so nothing is
    // drawn across the passage at x = 30 and x = 70.
    Tube(s, {{6, 50}, {30, 50}}, 6, true);
    Tube(s, {{30, 50}, {70, 50}}, 12);
    Tube(s, {{70, 50}, {94, 50}}, 6, false, true);
}
void ZhiDaoGuan(SegSketch& s) { Tube(s, {{6, 50}, {94, 50}}, 6, true, true); }
void WanDaoGuan1(SegSketch& s) { Tube(s, {{20, 94}, {20, 22}, {24, 14}, {32, 10}, {94, 10}}, 6, true, true); }
void WanDaoGuan2(SegSketch& s) {
    Tube(s, {{14, 10}, {14, 78}, {18, 86}, {26, 90}, {74, 90}, {82, 86}, {86, 78}, {86, 10}}, 6, true, true);
}
void PingSai(SegSketch& s) {
    s.Poly({{20, 70}, {80, 70}, {70, 30}, {30, 30}}, true);
    s.Ellipse(40, 50, 4, 10);
    s.Ellipse(60, 50, 4, 10);
}
void TieJiaTai2(SegSketch& s) {
    IronStand(s);
    s.Rect(18, 54, 8, 8);
    s.Line(26, 58, 50, 58);
    s.Ellipse(68, 58, 18, 6);
}
void LouDou(SegSketch& s) { Funnel(s, 8); }
void DaoGuan1(SegSketch& s) { Tube(s, {{10, 90}, {10, 30}, {90, 30}, {90, 60}}, 5, true, true); }
void DaoGuan2(SegSketch& s) { Tube(s, {{10, 80}, {50, 80}, {50, 20}, {90, 20}}, 5, true, true); }
void DaoGuan3(SegSketch& s) { Tube(s, {{8, 60}, {30, 60}, {50, 20}, {70, 60}, {92, 60}}, 5, true, true); }

// ---- chemistry: ring formulas ----

// A hexagon with flat top and bottom sides around (cx, cy).
std::vector<P> Hexagon(double cx, double cy, double r) {
    std::vector<P> points;
    // The corners go counter-clockwise from 30 degrees, so corner 1 is straight above the centre.
    // The side numbers given to InnerBond count in this order.
    for (int i = 0; i < 6; ++i) points.push_back({cx + r * std::cos(Rad(30 + i * 60)), cy + r * std::sin(Rad(30 + i * 60))});
    return points;
}
// An inner line beside side k (from vertex k to k + 1), for a double bond.
void InnerBond(SegSketch& s, const std::vector<P>& ring, P centre, int k) {
    // The remainder makes the last side wrap round: for k = 5 it joins corner 5 to corner 0.
    const P a = ring[size_t(k)], b = ring[size_t((k + 1) % ring.size())];
    // Moves a corner a fifth of the way to the centre, which keeps the inner line parallel to its
    // side.
    auto in = [&](P p) { return P{p.x + (centre.x - p.x) * 0.2, p.y + (centre.y - p.y) * 0.2}; };
    const P ia = in(a), ib = in(b);
    s.Line(ia.x + (ib.x - ia.x) * 0.12, ia.y + (ib.y - ia.y) * 0.12, ib.x - (ib.x - ia.x) * 0.12,
           ib.y - (ib.y - ia.y) * 0.12);
}
void Huan01(SegSketch& s) {
    s.Poly(Hexagon(50, 50, 42), true);
    s.Circle(50, 50, 24);
}
void Huan02(SegSketch& s) {
    const auto ring = Hexagon(50, 50, 42);
    s.Poly(ring, true);
    // Every second side, so single and double bonds alternate around the ring.
    for (int k : {0, 2, 4}) InnerBond(s, ring, {50, 50}, k);
}
void Huan03(SegSketch& s) { s.RegularPolygon(50, 46, 42, 5, 90); }
void Huan04(SegSketch& s) { s.Poly(Hexagon(50, 50, 42), true); }
void FusedRings(SegSketch& s, int count, bool aromatic) {
    // Chosen so that count rings side by side are 88 wide, from 6 to 94. Two rings get r = 25.4
    // and centres at 28 and 72; three get r = 16.9.
    const double r = 88.0 / (count * std::sqrt(3.0)) ;
    // The width of a ring whose corners point up and down. Spacing the centres by it makes
    // neighbours share a vertical side.
    const double step = r * std::sqrt(3.0);
    for (int i = 0; i < count; ++i) {
        const double cx = 50 - step * (count - 1) / 2 + step * i;
        std::vector<P> ring;
        for (int k = 0; k < 6; ++k) ring.push_back({cx + r * std::cos(Rad(90 + k * 60)), 50 + r * std::sin(Rad(90 + k * 60))});
        s.Poly(ring, true);
        if (aromatic) s.Circle(cx, 50, r * 0.55);
    }
}
void Huan05(SegSketch& s) { FusedRings(s, 2, true); }
void Huan06(SegSketch& s) { s.RegularPolygon(50, 42, 44, 3, 90); }
void Huan07(SegSketch& s) { s.Rect(16, 16, 68, 68); }
void Huan08(SegSketch& s) { FusedRings(s, 3, true); }
void Huan09(SegSketch& s) {
    // Two rings with alternating double bonds.
    const double r = 88.0 / (2 * std::sqrt(3.0)), step = r * std::sqrt(3.0);
    for (int i = 0; i < 2; ++i) {
        const double cx = 50 - step / 2 + step * i;
        std::vector<P> ring;
        for (int k = 0; k < 6; ++k) ring.push_back({cx + r * std::cos(Rad(90 + k * 60)), 50 + r * std::sin(Rad(90 + k * 60))});
        s.Poly(ring, true);
        for (int k : {i ? 0 : 2, 4}) InnerBond(s, ring, {cx, 50}, k);
    }
}
void Huan10(SegSketch& s) {
    const auto ring = Hexagon(50, 50, 40);
    s.Poly(ring, true);
    for (int k : {0, 2, 4}) InnerBond(s, ring, {50, 50}, k);
    // Placed over the ring's top corner at (50, 90).
    s.Letters("N", 46, 84, 9);
}
void Huan11(SegSketch& s) {
    const auto ring = Hexagon(50, 50, 42);
    s.Poly(ring, true);
    // Side 1 runs from the top corner to the upper left one.
    InnerBond(s, ring, {50, 50}, 1);
}

// ---- geography ----

void Isobars(SegSketch& s) {
    for (double r : {12.0, 24.0, 36.0}) s.Ellipse(50, 50, r * 1.15, r);
}
void QiXuan01(SegSketch& s) {
    Isobars(s);
    for (int i = 0; i < 4; ++i) {
        const double a = Rad(45 + i * 90);
        const double x1 = 50 + 44 * std::cos(a), y1 = 50 + 40 * std::sin(a);
        const double b = a + Rad(50);
        // From the outer ellipse to the inner one while turning 50 degrees counter-clockwise, so
        // the four arrows spiral inwards. The first goes from (81.1, 78.3) to (48.6, 63.9).
        s.Arrow(x1, y1, 50 + 16 * std::cos(b), 50 + 14 * std::sin(b), 4);
    }
}
void QiXuan02(SegSketch& s) {
    Isobars(s);
    for (int i = 0; i < 4; ++i) {
        const double a = Rad(45 + i * 90);
        const double b = a - Rad(50);
        // The other way round: from inside to outside while turning 50 degrees clockwise. The
        // first goes from (61.3, 59.9) to (93.8, 46.5).
        s.Arrow(50 + 16 * std::cos(a), 50 + 14 * std::sin(a), 50 + 44 * std::cos(b), 50 + 40 * std::sin(b), 4);
    }
}
void Globe(SegSketch& s, double tilt, bool latitudes, bool meridians) {
    s.Circle(50, 50, 40);
    // The axis points along (-sn, c), so a positive tilt leans its upper end to the left.
    const double c = std::cos(Rad(tilt)), sn = std::sin(Rad(tilt));
    if (latitudes) {
        for (double lat : {-50.0, -25.0, 0.0, 25.0, 50.0}) {
            // A circle of latitude shrinks with the cosine and moves along the axis with the sine.
            // At 25 degrees r is 36.3 and y 16.9; with a tilt of 23.5 its centre moves to about
            // (43.3, 65.5).
            const double r = 40 * std::cos(Rad(lat)), y = 40 * std::sin(Rad(lat));
            s.Ellipse(50 - sn * y, 50 + c * y, r, r * 0.25, 180, 360, tilt);
        }
    }
    if (meridians) {
        for (double k : {0.35, 0.75}) {
            // Written as 270 to 450 so that the right half runs upwards through 360 without its
            // end falling below its start.
            s.Ellipse(50, 50, 40 * k, 40, 270, 450, tilt);
            s.Ellipse(50, 50, 40 * k, 40, 90, 270, tilt);
        }
        s.Line(50 + sn * 40, 50 - c * 40, 50 - sn * 40, 50 + c * 40);
    }
    // The axis beyond the poles.
    s.Line(50 - sn * 40, 50 + c * 40, 50 - sn * 48, 50 + c * 48);
    s.Line(50 + sn * 40, 50 - c * 40, 50 + sn * 48, 50 - c * 48);
}
void DiQiu01(SegSketch& s) { Globe(s, 0, true, true); }
void DiQiu02(SegSketch& s) { Globe(s, 23.5, true, false); }
void DiQiu03(SegSketch& s) { Globe(s, 0, false, true); }
void DiQiu04(SegSketch& s) {
    Globe(s, 23.5, true, false);
    s.Dashed(true);
    s.Line(50, 8, 50, 92);
    s.Dashed(false);
    for (double y = 16; y <= 84; y += 8) {
        // Half the width of the globe at height y. The guard keeps the root's operand from going
        // negative, should the range of y ever pass the circle's radius of 40.
        const double half = std::sqrt(std::max(0.0, 1600 - (y - 50) * (y - 50)));
        // Covers the outer 30 percent of the right half, ending on the outline: at y = 48 from
        // about x = 78 to 90.
        s.Line(50 + half * 0.7, y, 50 + half, y);
    }
}

const std::map<int, Draw>& Drawings() {
    // Built on the first call and kept until the process ends; later calls return the same map.
    static const std::map<int, Draw> drawings = [] {
        std::map<int, Draw> m;
        auto group = [&m](int first, std::initializer_list<Draw> list) {
            int id = first;
            // Ids are handed out in list order, so a figure's place in its list is its id: 40005
            // is ChangFangTi. Inserting or removing an entry before others renumbers those after
            // it, and a list long enough to reach another group's first id would silently replace
            // entries.
            for (Draw d : list) m[id++] = d;
        };
        group(40000, {QiuTi, BanQiuTi, YuanZhuTi, YuanZhuiTi, YuanTai, ChangFangTi, ZhengFangTi, SanLengZhu,
                      SiLengTai, SiLengZhu, SanLengZhui, SiLengZhui, LiTiTuXing});
        group(50000, {ZhiJiaoZuoBiaoXi, Dian, ZhiXian, Yuan, TuoYuan, Jiao, SanJiaoXing, DengYaoSanJiaoXing,
                      DengBianSanJiaoXing, ZhiJiaoSanJiaoXing, PingXingSiBianXing, LingXing, JuXing,
                      ZhengFangXing, TiXing1, TiXing2, WuBianXing, LiuBianXing, BaBianXing, PaoWuXian,
                      ZuoBiaoZhou});
        group(80000, {DuiShuHanShu1, DuiShuHanShu2, YiYuanErCiHanShu1, YiYuanErCiHanShu2, YiYuanErCiHanShu3,
                      YiYuanErCiHanShu4, ShuangQuXianHanShu01, ShuangQuXianHanShu02, FanHanShu1, FanHanShu2,
                      TuoYuanHanShu1, TuoYuanHanShu2, YuQieHanShu, YuXianHanShu, ZhengQieHanShu,
                      ZhengXianHanShu, ZhiShuHanShu1, ZhiShuHanShu2});
        group(1, {TaiYang, AoTouJing1, TuTouJing1, AoTouJing2, TuTouJing2, AoMianJing1, TuMianJing1, ShengBo,
                  ShiXian, BanXuBanShiXian, BanXuBanShiZheXian, BanShiBanXuZheXian, TuTouJing01, TuTouJing02,
                  AoMianJing, TuMianJing, LaZhu, XuXian});
        group(10000, {TanHuang1, TanHuang2, MuKuai, XiaoQiu, TanHuangCheng, ZhongWu, XiaoChe, XiePo, ZhiChi,
                      DingHuaLun, DongHuaLun, TianPing, FaMa, Dimian01, Dimian02, Dimian03, Dimian04, MuKuai2,
                      ShouLiTu01, ShouLiTu02});
        group(20000, {DianZu, HuaDongBianZuQi, BaoXianSi, DianDeng, DianYuan, DianRong, KaiGuan1, KaiGuan2,
                      AnPeiBiao, HaoAnBiao, WeiAnBiao, FuTeBiao, DianDongJi, BiaoPan, DianCiChang1,
                      DianCiChang2, DianCiChang3, DianCiChang4, DianCiChang5, DianCiChang6, DianCiQuan1,
                      DianCiQuan2, DianCiQuan3, DianCiQuan4, DianYuan2, ErJiGuan});
        group(30000, {ShiGuan, ShaoBei, ZhuiXingPing, JiQiPing, ShuiCao, YuanDiShaoPing, PingdiShaoPing,
                      ZhengLiuShaoPing, RongLiangPing, UXingGuan1, UXingGuan2, UXingGuan3, ChangJingLouDou,
                      FenYeLouDou, ZhuiXingLouDou, JiuJingDeng, JiuJingPenDeng, ZhengFaMin, BiaoMianMin,
                      RanShaoChi, LiangTong, QiPuFaShengQi, SuanShiDiDingGuan, JianShiDiDingGuan, WenDuJi,
                      GanZaoGuan, BoLiBang, XiGuan, ShiJiDiGuan, ShiJiPing, TieJiaTai, TieJia,
                      TieQuanJiShiMianWang, ShiGuanJia, JianZuiGuan, LianJieGuan, ZhiDaoGuan, WanDaoGuan1,
                      WanDaoGuan2, PingSai, TieJiaTai2, LouDou, DaoGuan1, DaoGuan2, DaoGuan3});
        group(70000, {Huan01, Huan02, Huan03, Huan04, Huan05, Huan06, Huan07, Huan08, Huan09, Huan10, Huan11});
        group(60000, {QiXuan01, QiXuan02, DiQiu01, DiQiu02, DiQiu03, DiQiu04});
        return m;
    }();
    return drawings;
}

}  // namespace

bool DrawSegFigure(int id, SegSketch& s) {
    const auto it = Drawings().find(id);
    // An id with no drawing, such as one in the gaps between the groups, leaves the sketch
    // untouched.
    if (it == Drawings().end()) return false;
    it->second(s);
    return true;
}

// Counts distinct ids, 178 with the lists above; an id assigned twice would count once. Calling it
// builds the map if nothing has yet.
int SegFigureDrawingCount() { return int(Drawings().size()); }
