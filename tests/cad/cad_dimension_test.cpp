// Dimension geometry: the parts generated for known dimensions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/cad/CadDimension.h"

namespace {

// One expected part: kind, colour and its points (POINT 1, LINE 2, TEXT 1 =
// insertion point, SOLID 4).
struct Part {
    uint16_t kind;
    int color;
    std::vector<std::pair<double, double>> points;
};

// The inputs of one Build call and what it must return. (x1, y1) and (x2, y2) are the measured
// points, the dimension line passes through (xd, yd), and angle is in degrees. parts lists the
// expected result in output order; the plain tests below leave it empty because Build never reads
// it.
struct DimCase {
    const char* name;
    double angle;
    double x1, y1, x2, y2, xd, yd;
    const char* text;
    int placement;
    const char* arrow1;
    const char* arrow2;
    std::vector<Part> parts;
};

// The four colours differ, so a part drawn in the wrong role's colour fails the comparison even
// when its geometry is right.
constexpr int kEntity = 9, kDim = 3, kExt = 4, kText = 5;
constexpr double kA = 0.1667;  // half width of a "ClosedFilled" arrow, arrow units

// Flattens a part to its points so that all kinds compare the same way. A kind without a branch
// gives an empty list, which then fails the size check in MatchTheExpectedGeometry.
std::vector<std::pair<double, double>> PointsOf(const CadDimPart& p) {
    switch (p.kind) {
    case kCadPoint: return {{p.data.point.x, p.data.point.y}};
    case kCadLine: return {{p.data.line.x1, p.data.line.y1}, {p.data.line.x2, p.data.line.y2}};
    case kCadText: return {{p.data.text.x, p.data.text.y}};
    case kCadSolid: {
        std::vector<std::pair<double, double>> v;
        for (const CadPoint& c : p.data.solid.corners) v.emplace_back(c.x, c.y);
        return v;
    }
    default: return {};
    }
}

// Style of the cases: E = 1, O = 0.5, G = 0.5, H = 2, arrow size 1.
std::vector<CadDimPart> Build(const DimCase& c) {
    CadDimension dim{};
    dim.x1 = c.x1;
    dim.y1 = c.y1;
    dim.x2 = c.x2;
    dim.y2 = c.y2;
    dim.xd = c.xd;
    dim.yd = c.yd;
    dim.textAngle = c.angle;
    std::strcpy(dim.text, c.text);
    CadDimGeometryStyle style;
    style.arrowSize = 1;
    style.arrow1 = c.arrow1;
    style.arrow2 = c.arrow2;
    style.dimLineColor = kDim;
    style.extLineColor = kExt;
    style.textColor = kText;
    style.extLineExtension = 1;
    style.extLineOffset = 0.5;
    style.textGap = 0.5;
    style.textHeight = 2;
    style.textPlacement = c.placement;
    // TextPartCarriesTheDimensionValues expects this id back in the text part, so change both
    // together.
    style.textStyleId = 77;
    return CadBuildDimensionParts(dim, style, kEntity);
}

// Fixture of the TEST_P cases only. The plain TESTs below share the suite name without using it;
// the Examples prefix of the instantiation keeps the two groups apart in the test names.
class DimensionParts : public ::testing::TestWithParam<DimCase> {};

TEST_P(DimensionParts, MatchTheExpectedGeometry) {
    const DimCase& c = GetParam();
    const std::vector<CadDimPart> parts = Build(c);
    // A wrong part count ends the test here, since the loop indexes both lists with the same i.
    // Parts are matched by position, so a changed order fails as well.
    ASSERT_EQ(parts.size(), c.parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        EXPECT_EQ(parts[i].kind, c.parts[i].kind);
        EXPECT_EQ(parts[i].color, c.parts[i].color);
        const auto points = PointsOf(parts[i]);
        ASSERT_EQ(points.size(), c.parts[i].points.size());
        for (size_t k = 0; k < points.size(); ++k) {
            EXPECT_NEAR(points[k].first, c.parts[i].points[k].first, 1e-6) << "point " << k;
            EXPECT_NEAR(points[k].second, c.parts[i].points[k].second, 1e-6) << "point " << k;
        }
    }
}

// Arrow 1 at (0, 5) pointing towards -x: its body lies along +x.
const Part kArrow1Solid{kCadSolid, kDim, {{0, 5}, {1, 5 + kA}, {1, 5 - kA}, {1, 5 - kA}}};
// Arrow 2 at (10, 5) pointing towards +x.
const Part kArrow2Solid{kCadSolid, kDim, {{10, 5}, {9, 5 - kA}, {9, 5 + kA}, {9, 5 + kA}}};
// Reach of an oblique tick from its foot along x and y at arrow size 1. The half turn at the first
// foot swaps the ends: the tick there runs from (0.5, 5.5) to (-0.5, 4.5), and at the second foot
// from (9.5, 4.5) to (10.5, 5.5).
const double kH = 0.5;

// With the line at y = 5 and the points at y = 0, the extension lines run from 5 + 1 = 6 down to
// 0.5. Text above the line sits at 5 + 0.5 + 2 / 2 = 6.5. Placement 0 centres it and opens the
// line by 2.2 on each side of x = 5, from 2.8 to 7.2. Placement 2 expects neither line nor text.
// On the slope, (0, 0) projects to (-5, 5) and (10, 0) to (0, 10); the text lies 1.5 off their
// middle (-2.5, 7.5).
INSTANTIATE_TEST_SUITE_P(
    Examples, DimensionParts,
    ::testing::Values(
        DimCase{"TextAboveTheLine", 0, 0, 0, 10, 0, 5, 5, "10", 1, "ClosedFilled", "ClosedFilled",
                {{kCadPoint, kEntity, {{0, 0}}},
                 {kCadPoint, kEntity, {{10, 0}}},
                 {kCadLine, kDim, {{0, 5}, {10, 5}}},
                 {kCadText, kText, {{5, 6.5}}},
                 kArrow1Solid,
                 kArrow2Solid,
                 {kCadLine, kExt, {{0, 6}, {0, 0.5}}},
                 {kCadLine, kExt, {{10, 6}, {10, 0.5}}}}},
        DimCase{"TextInAGap", 0, 0, 0, 10, 0, 5, 5, "12", 0, "ClosedFilled", "ClosedFilled",
                {{kCadPoint, kEntity, {{0, 0}}},
                 {kCadPoint, kEntity, {{10, 0}}},
                 {kCadLine, kDim, {{0, 5}, {2.8, 5}}},
                 {kCadLine, kDim, {{7.2, 5}, {10, 5}}},
                 {kCadText, kText, {{5, 5}}},
                 kArrow1Solid,
                 kArrow2Solid,
                 {kCadLine, kExt, {{0, 6}, {0, 0.5}}},
                 {kCadLine, kExt, {{10, 6}, {10, 0.5}}}}},
        // Oblique ticks: (-0.5, -0.5)-(0.5, 0.5) turned by pi at F1 and by 0 at F2.
        DimCase{"ObliqueTicks", 0, 0, 0, 10, 0, 5, 5, "10", 1, "Oblique", "Oblique",
                {{kCadPoint, kEntity, {{0, 0}}},
                 {kCadPoint, kEntity, {{10, 0}}},
                 {kCadLine, kDim, {{0, 5}, {10, 5}}},
                 {kCadText, kText, {{5, 6.5}}},
                 {kCadLine, kDim, {{kH, 5 + kH}, {-kH, 5 - kH}}},
                 {kCadLine, kDim, {{10 - kH, 5 - kH}, {10 + kH, 5 + kH}}},
                 {kCadLine, kExt, {{0, 6}, {0, 0.5}}},
                 {kCadLine, kExt, {{10, 6}, {10, 0.5}}}}},
        DimCase{"UnknownArrowDrawsNone", 0, 0, 0, 10, 0, 5, 5, "10", 1, "Dot", "",
                {{kCadPoint, kEntity, {{0, 0}}},
                 {kCadPoint, kEntity, {{10, 0}}},
                 {kCadLine, kDim, {{0, 5}, {10, 5}}},
                 {kCadText, kText, {{5, 6.5}}},
                 {kCadLine, kExt, {{0, 6}, {0, 0.5}}},
                 {kCadLine, kExt, {{10, 6}, {10, 0.5}}}}},
        // Dimension line below the points: the extension lines run downwards.
        DimCase{"LineBelowThePoints", 0, 0, 0, 10, 0, 5, -5, "10", 2, "", "",
                {{kCadPoint, kEntity, {{0, 0}}},
                 {kCadPoint, kEntity, {{10, 0}}},
                 {kCadLine, kExt, {{0, -6}, {0, -0.5}}},
                 {kCadLine, kExt, {{10, -6}, {10, -0.5}}}}},
        // A 45 degree dimension line through (0, 10): the feet are the
        // perpendicular projections of the points.
        DimCase{"SlopedLine", 45, 0, 0, 10, 0, 0, 10, "", 1, "", "",
                {{kCadPoint, kEntity, {{0, 0}}},
                 {kCadPoint, kEntity, {{10, 0}}},
                 {kCadLine, kDim, {{-5, 5}, {0, 10}}},
                 {kCadText, kText, {{-2.5 - 1.5 * M_SQRT1_2, 7.5 + 1.5 * M_SQRT1_2}}},
                 {kCadLine, kExt,
                  {{-5 - M_SQRT1_2, 5 + M_SQRT1_2}, {-0.5 * M_SQRT1_2, 0.5 * M_SQRT1_2}}},
                 {kCadLine, kExt,
                  {{-M_SQRT1_2, 10 + M_SQRT1_2}, {10 - 0.5 * M_SQRT1_2, 0.5 * M_SQRT1_2}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DimensionParts, TextPartCarriesTheDimensionValues) {
    DimCase c{"", 30, 0, 0, 10, 0, 5, 5, "42", 1, "", "", {}};
    const std::vector<CadDimPart> parts = Build(c);
    const CadDimPart* text = nullptr;
    for (const CadDimPart& p : parts)
        if (p.kind == kCadText) text = &p;
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->data.text.text, "42");
    EXPECT_EQ(text->data.text.height, 2);
    EXPECT_EQ(text->data.text.rotation, 30);
    EXPECT_EQ(text->data.text.widthFactor, 0);
    EXPECT_EQ(text->data.text.alignment, 4);
    EXPECT_EQ(text->data.text.styleId, 77);
    EXPECT_EQ(text->data.text.x2, text->data.text.x);
    EXPECT_EQ(text->data.text.y2, text->data.text.y);
}

// With equal points the feet coincide and the distance from point to foot is zero, so a unit
// vector taken from those lengths would divide by zero and give NaN. Placements 1 and 0 both run,
// the latter with the gap; only finiteness is checked, not the number of parts.
TEST(DimensionParts, DegenerateInputGivesFiniteParts) {
    // Both points on the dimension line, and both feet in one place.
    for (const DimCase& c : {DimCase{"", 30, 1, 1, 1, 1, 1, 1, "", 1, "ClosedFilled",
                                     "ClosedFilled", {}},
                             DimCase{"", 0, 2, 2, 2, 2, 2, 2, "", 0, "ClosedFilled",
                                     "ClosedFilled", {}}}) {
        for (const CadDimPart& p : Build(c))
            for (const auto& pt : PointsOf(p)) {
                EXPECT_TRUE(std::isfinite(pt.first));
                EXPECT_TRUE(std::isfinite(pt.second));
            }
    }
}

}  // namespace
