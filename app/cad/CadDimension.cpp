/*
 * Turns a dimension and its style values into the plain points, lines, text and solids that draw
 * it. CadBuildDimensionParts first projects both measured points onto the dimension line and then
 * derives the line, text, arrowheads and extension lines from these two feet. PartList collects
 * the parts and stamps each with the colour set last, so the order of the setColor calls is part
 * of the result.
 */
#include "app/cad/CadDimension.h"

#include <cmath>
#include <cstring>

#include "app/cad/CadModel.h"

namespace {

constexpr double kPi = 3.1415926535;
constexpr double kDegToRad = kPi / 180.0;

struct Vec {
    double x, y;
};

// Sign of v applied to a magnitude; a zero v counts as positive.
double WithSignOf(double magnitude, double v) {
    return v >= 0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// A name may have several rows for one end; AddArrow emits a part for each match. Line rows use
// the first two points. Solid rows use all four, and the repeated last corner makes a triangle.
struct ArrowRow {
    const char* name;
    int end;
    uint16_t kind;
    Vec points[4];
};

// Arrowheads in arrow units; the tip of "ClosedFilled" is its origin and its
// body lies along the negative x axis.
const ArrowRow kArrowRows[] = {
    {"ClosedFilled", 1, kCadSolid, {{0, 0}, {-1, -0.1667}, {-1, 0.1667}, {-1, 0.1667}}},
    {"ClosedFilled", 2, kCadSolid, {{0, 0}, {-1, -0.1667}, {-1, 0.1667}, {-1, 0.1667}}},
    {"Oblique", 1, kCadLine, {{-0.5, -0.5}, {0.5, 0.5}, {0, 0}, {0, 0}}},
    {"Oblique", 2, kCadLine, {{-0.5, -0.5}, {0.5, 0.5}, {0, 0}, {0, 0}}},
};

class PartList {
public:
    explicit PartList(int color) : m_color(color) {}
    void setColor(int color) { m_color = color; }

    void point(Vec p) {
        CadDimPart& part = add(kCadPoint);
        part.data.point = {p.x, p.y, 0};
    }
    void line(Vec a, Vec b) {
        CadDimPart& part = add(kCadLine);
        part.data.line = {a.x, a.y, 0, b.x, b.y, 0};
    }
    void solid(const Vec (&c)[4]) {
        CadDimPart& part = add(kCadSolid);
        for (int i = 0; i < 4; ++i) part.data.solid.corners[i] = {c[i].x, c[i].y, 0};
    }
    void text(Vec at, const CadDimension& dim, const CadDimGeometryStyle& style) {
        CadDimPart& part = add(kCadText);
        CadText& t = part.data.text;
        // DXF places aligned text by its second point, so both points get the same position.
        t.x = t.x2 = at.x;
        t.y = t.y2 = at.y;
        t.height = style.textHeight;
        // The rotation stays in degrees; only the trigonometry of the construction uses radians.
        t.rotation = dim.textAngle;
        t.widthFactor = 0;
        t.alignment = 4;  // horizontal 4, vertical 0
        t.styleId = style.textStyleId;
        CadCopyText(t.text, sizeof t.text, dim.text);
    }
    std::vector<CadDimPart> take() { return std::move(m_parts); }

private:
    // The reference is good only until the next add, because the vector may move its elements when
    // it grows.
    CadDimPart& add(uint16_t kind) {
        m_parts.emplace_back();
        m_parts.back().kind = kind;
        m_parts.back().color = m_color;
        return m_parts.back();
    }

    int m_color;
    std::vector<CadDimPart> m_parts;
};

// Scales the rows to the arrow size, rotates them by the direction in radians and moves their
// origin to the tip. The name must match exactly; a name without a row adds nothing.
void AddArrow(PartList& parts, const char* name, int end, Vec tip, double direction, double size) {
    const double c = std::cos(direction), s = std::sin(direction);
    auto place = [&](Vec p) {
        return Vec{(p.x * c - p.y * s) * size + tip.x, (p.x * s + p.y * c) * size + tip.y};
    };
    for (const ArrowRow& row : kArrowRows) {
        if (row.end != end || std::strcmp(row.name, name) != 0) continue;
        if (row.kind == kCadLine) {
            parts.line(place(row.points[0]), place(row.points[1]));
        } else {
            Vec corners[4];
            for (int i = 0; i < 4; ++i) corners[i] = place(row.points[i]);
            parts.solid(corners);
        }
    }
}

// Foot of the extension line on the dimension line and the extension line
// itself, for a dimension line of slope m != 0 through d.
void SlopedExtension(Vec p, Vec d, double m, double E, double O, Vec* foot, Vec* from,
                     Vec* to) {
    // Intersects the dimension line with its normal through p. For m = 1, d = (0, 4) and p = (2,
    // 0), f.x is (0 - 4 + 2 + 0) / 2 = -1 and f.y is 3.
    Vec f;
    f.x = (p.y - d.y + p.x / m + m * d.x) / (1 / m + m);
    f.y = (f.x - d.x) * m + d.y;
    double phi;
    if (f.x != p.x || f.y != p.y) {
        phi = std::atan((f.y - p.y) / (f.x - p.x));
    } else {
        // The point lies on the dimension line: the extension line has no
        // direction of its own, take the normal of the dimension line.
        phi = std::atan(-1 / m);
    }
    // atan gives only directions to the right, so s turns the direction to run from p to the foot.
    // E then overshoots the dimension line and O leaves a space at the measured point.
    const double s = p.x < f.x ? 1.0 : -1.0;
    *foot = f;
    *from = {f.x + E * s * std::cos(phi), f.y + E * s * std::sin(phi)};
    *to = {p.x + O * s * std::cos(phi), p.y + O * s * std::sin(phi)};
}

}  // namespace

// The arrow names are pointers into the given style, which must outlive the result.
CadDimGeometryStyle CadDimGeometryFromStyle(const CadDimStyle& style) {
    CadDimGeometryStyle g;
    g.arrowSize = style.arrowSize;
    g.arrow1 = style.arrow1;
    g.arrow2 = style.arrow2;
    g.dimLineColor = style.dimLineColor;
    g.extLineColor = style.extLineColor;
    g.textColor = style.textColor;
    g.extLineExtension = style.extLineExtension;
    g.extLineOffset = style.extLineOffset;
    g.textGap = style.textGap;
    g.textHeight = style.textHeight;
    g.textPlacement = style.textPlacement;
    g.textStyleId = style.textStyleId;
    return g;
}

std::vector<CadDimPart> CadBuildDimensionParts(const CadDimension& dim,
                                               const CadDimGeometryStyle& style, int entityColor) {
    const Vec p1{dim.x1, dim.y1}, p2{dim.x2, dim.y2}, d{dim.xd, dim.yd};
    const double theta = dim.textAngle * kDegToRad;
    const double E = style.extLineExtension, O = style.extLineOffset;

    // 1. Feet of the extension lines on the dimension line.
    Vec f1, f2, ext1From, ext1To, ext2From, ext2To;
    // Only a tangent of exactly 0 takes the first branch, since the sloped formula divides by m.
    // At 180 degrees the shortened pi leaves a tiny tangent, and the sloped branch is taken.
    const double m = std::tan(theta);
    if (m == 0) {
        f1 = {p1.x, d.y};
        f2 = {p2.x, d.y};
        // With p1.y = 0, d.y = 10, E = 1.25 and O = 0.625 the extension line runs from y = 11.25
        // down to y = 0.625.
        ext1From = {p1.x, d.y + WithSignOf(E, d.y - p1.y)};
        ext1To = {p1.x, p1.y + WithSignOf(O, d.y - p1.y)};
        ext2From = {p2.x, d.y + WithSignOf(E, d.y - p2.y)};
        ext2To = {p2.x, p2.y + WithSignOf(O, d.y - p2.y)};
    } else {
        SlopedExtension(p1, d, m, E, O, &f1, &ext1From, &ext1To);
        SlopedExtension(p2, d, m, E, O, &f2, &ext2From, &ext2To);
    }

    // 2. Midpoint of the dimension line.
    const Vec mid{(f1.x + f2.x) / 2, (f1.y + f2.y) / 2};

    // 3. Definition points in the entity's own colour.
    PartList parts(entityColor);
    parts.point(p1);
    parts.point(p2);

    // 4. Dimension line and text.
    parts.setColor(style.dimLineColor);
    if (style.textPlacement == 0) {
        // This is the distance kept free on each side of the midpoint, not the whole gap. Four
        // characters of height 2.5 with a text gap of 0.5 give 4 * 2.5 * 0.3 + 1 = 4.
        const double w =
            double(std::strlen(dim.text)) * style.textHeight * 0.3 + style.textGap * 2;
        const double wx = w * std::cos(theta), wy = w * std::sin(theta);
        const Vec g1{mid.x + WithSignOf(wx, f1.x - f2.x), mid.y + WithSignOf(wy, f1.x - f2.x)};
        const Vec g2{mid.x + WithSignOf(wx, f2.x - f1.x), mid.y + WithSignOf(wy, f2.x - f1.x)};
        parts.line(f1, g1);
        parts.line(g2, f2);
        parts.setColor(style.textColor);
        parts.text(mid, dim, style);
    } else if (style.textPlacement == 1) {
        parts.line(f1, f2);
        parts.setColor(style.textColor);
        // Moves the text along the normal of the dimension line; height 2.5 and gap 0.5 give 1.75.
        const double lift = style.textHeight / 2 + style.textGap;
        const Vec at{mid.x + lift * std::cos(theta + kPi / 2),
                     mid.y + lift * std::sin(theta + kPi / 2)};
        parts.text(at, dim, style);
    }

    // 5. Arrowheads.
    parts.setColor(style.dimLineColor);
    double base = std::atan((f2.y - f1.y) / (f2.x - f1.x));
    if (std::isnan(base)) base = 0;  // both feet coincide
    double dir1, dir2;
    if (f2.x > f1.x) {
        // With f1 at (0, 0) and f2 at (10, 0), dir1 is pi and dir2 is 0: the tips point outward
        // and the filled bodies lie between the feet.
        dir1 = base + kPi;
        dir2 = base;
    } else if (f2.x < f1.x) {
        dir1 = base;
        dir2 = base + kPi;
    } else {
        dir1 = f2.y > f1.y ? base : base + kPi;
        dir2 = f2.y > f1.y ? base + kPi : base;
    }
    AddArrow(parts, style.arrow1, 1, f1, dir1, style.arrowSize);
    AddArrow(parts, style.arrow2, 2, f2, dir2, style.arrowSize);

    // 6. Extension lines.
    parts.setColor(style.extLineColor);
    parts.line(ext1From, ext1To);
    parts.line(ext2From, ext2To);
    return parts.take();
}
