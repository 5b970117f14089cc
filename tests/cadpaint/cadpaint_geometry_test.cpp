// View fitting and mapping, splines, entity extents, text codes, the vertex
// list and the stream steps.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/cad/CCadDrawing.h"
#include "app/cad/CadEntityExtents.h"
#include "app/cad/CadModel.h"
#include "app/cad/CadSplines.h"
#include "app/cad/CadStreamSteps.h"
#include "app/cad/CadTextCodes.h"
#include "app/cad/CadVertexList.h"
#include "app/cad/CadView.h"
#include "tests/cadpaint/PaintRecorder.h"
#include "tests/support/Scratch.h"

namespace {

// Ties a drawing to a scope, so it is destroyed even when a failed ASSERT leaves the test early.
// Use it as a plain local: a copy would hold the same handle and destroy it a second time.
struct OwnedDrawing {
    CadHandle h = CadCreateDrawing();
    ~OwnedDrawing() { CadDestroyDrawing(h); }
};

std::string TempPath(const char* name) {
    return (testsupport::ScratchRoot() / name).string();
}

}  // namespace

// ---- View ----

struct FitCase {
    int width, height;
    double xScale, yScale, xMin, yMin;
    int px, py;  // pixel of drawing point (0, 0)
};

// The frame of 10 x 5 units is 200 x 100 pixels at 20 pixels per unit, and a margin of 10 pixels
// is kept on each side. Width 220 leaves 200, so the x scale is 1; width 420 leaves 400 and gives
// 2. The margin also sets the minimum: -10 / (20 * 1) = -0.5, or -0.25 at scale 2.
TEST(View, FitsFrameOntoInsetRectangle) {
    const FitCase cases[] = {
        {220, 120, 1.0, 1.0, -0.5, -0.5, 10, 110},
        {420, 120, 2.0, 1.0, -0.25, -0.5, 10, 110},  // stretched, not letterboxed
        {220, 220, 1.0, 2.0, -0.5, -0.25, 10, 210},
    };
    for (const FitCase& c : cases) {
        OwnedDrawing d;
        AddFrame(d.h, 0, 0, 10, 5);
        // The viewport comes first because the fit is computed from its size, and because setting
        // a viewport resets zoom and origin.
        ASSERT_EQ(CadSetViewport(d.h, 0, 0, c.width, c.height), 1);
        ASSERT_EQ(CadZoomExtents(d.h), 1);
        CadView v;
        ASSERT_EQ(CadGetView(d.h, &v), 1);
        EXPECT_DOUBLE_EQ(v.xScale, c.xScale) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(v.yScale, c.yScale);
        // The two axes scale independently, and the single zoom value is the smaller of them.
        EXPECT_DOUBLE_EQ(v.zoom, std::fmin(c.xScale, c.yScale));
        EXPECT_DOUBLE_EQ(v.xMin, c.xMin);
        EXPECT_DOUBLE_EQ(v.yMin, c.yMin);
        EXPECT_DOUBLE_EQ(v.unitsFactor, 20.0);
        const CadPixel p = CadMapPoint(v, CadInsertion{}, 0, 0);
        EXPECT_EQ(p.x, c.px);
        EXPECT_EQ(p.y, c.py);
        // The far frame corner lands 10 pixels inside the other corner.
        const CadPixel q = CadMapPoint(v, CadInsertion{}, 10, 5);
        EXPECT_EQ(q.x, c.width - 10);
        EXPECT_EQ(q.y, 10);
    }
}

// A line of another colour and a circle of colour 1 are both larger than the frame, yet neither
// may widen the result. The frame lies wholly at negative coordinates, so a maximum that started
// from 0 instead of the lowest value would show up as a top or right of 0.
TEST(View, ExtentsComeFromColourOneLinesOnly) {
    OwnedDrawing d;
    CadEntityHeader h{};
    h.kind = kCadLine;
    h.color = 1;
    const CadLine frame{-10, -5, 0, -1, -2, 0};
    CadAddEntity(d.h, 0, &h, &frame);
    h.color = 3;
    const CadLine other{-100, -100, 0, 100, 100, 0};
    CadAddEntity(d.h, 0, &h, &other);
    CadEntityHeader ch{};
    ch.kind = kCadCircle;
    ch.color = 1;
    const CadCircle circle{0, 0, 0, 50};
    CadAddEntity(d.h, 0, &ch, &circle);

    CadExtents e;
    ASSERT_EQ(CadGetExtents(d.h, &e), 1);
    EXPECT_EQ(e.top, -2);
    EXPECT_EQ(e.left, -10);
    EXPECT_EQ(e.bottom, -5);
    EXPECT_EQ(e.right, -1);
}

// With nothing to measure, the extents keep their inverted starting limits, each minimum at
// DBL_MAX and each maximum at -DBL_MAX. Callers can recognise an empty result by that.
TEST(View, DrawingWithoutFrameHasEmptyExtentsAndZeroScales) {
    OwnedDrawing d;
    CadEntityHeader h{};
    h.kind = kCadLine;
    h.color = 3;
    const CadLine line{0, 0, 0, 1, 1, 0};
    CadAddEntity(d.h, 0, &h, &line);
    CadExtents e;
    CadGetExtents(d.h, &e);
    EXPECT_EQ(e.top, -DBL_MAX);
    EXPECT_EQ(e.left, DBL_MAX);
    EXPECT_EQ(e.bottom, DBL_MAX);
    EXPECT_EQ(e.right, -DBL_MAX);
    CadSetViewport(d.h, 0, 0, 100, 100);
    // Zooming still reports success here. The scales become 0, and the origin must not turn into
    // NaN through a division by them.
    EXPECT_EQ(CadZoomExtents(d.h), 1);
    CadView v;
    CadGetView(d.h, &v);
    EXPECT_EQ(v.xScale, 0);
    EXPECT_EQ(v.yScale, 0);
    EXPECT_FALSE(std::isnan(v.xMin));
}

// The maxima are derived values: whatever the caller passes in, they are recomputed from minimum,
// size, zoom and units factor. Here x gives 3 + 200 / 2 / 20 = 8 and y gives -1 + 100 / 2 / 20 =
// 1.5.
TEST(View, SetViewRecomputesMaximaAndViewportResets) {
    OwnedDrawing d;
    CadView v{};
    CadGetView(d.h, &v);
    EXPECT_EQ(v.valid, 1);
    v.left = 0;
    v.right = 200;
    v.top = 0;
    v.bottom = 100;
    v.zoom = 2;
    v.unitsFactor = 20;
    v.xMin = 3;
    v.yMin = -1;
    ASSERT_EQ(CadSetView(d.h, &v), 1);
    CadView out;
    CadGetView(d.h, &out);
    EXPECT_DOUBLE_EQ(out.xMax, 3 + 200.0 / 2 / 20);
    EXPECT_DOUBLE_EQ(out.yMax, -1 + 100.0 / 2 / 20);

    out.xScale = 7;
    CadSetView(d.h, &out);
    // The last two arguments are width and height, so the right edge is 5 + 30 = 35 and the bottom
    // 6 + 40 = 46.
    CadSetViewport(d.h, 5, 6, 30, 40);
    CadGetView(d.h, &out);
    EXPECT_EQ(out.left, 5);
    EXPECT_EQ(out.top, 6);
    EXPECT_EQ(out.right, 35);
    EXPECT_EQ(out.bottom, 46);
    EXPECT_EQ(out.zoom, 1.0);
    EXPECT_EQ(out.xMin, 0);
    EXPECT_EQ(out.xScale, 7);  // scales survive a new viewport
}

// The offset is truncated before the view's edge is added. For x = -3.9 that is 100 - 3 = 97,
// where truncating the sum 96.1 would give 96. Zoom stays 0 in this view, so the mapping relies on
// the two scales alone. The insertion scales and rotates the point first and then shifts it: (1,
// 1) at (10, 20) becomes (11, 21), pixel (111, 179).
TEST(View, MappingThroughInsertion) {
    CadView v{};
    v.left = 100;
    v.bottom = 200;
    v.unitsFactor = 1;
    v.xScale = v.yScale = 1;
    struct Case {
        CadInsertion ins;
        double x, y;
        int px, py;
    } cases[] = {
        {{}, 3.9, 2.9, 103, 198},         // truncation towards zero
        {{}, -3.9, -2.9, 97, 202},
        {{10, 20, 1, 1, 0}, 1, 1, 111, 179},
        {{0, 0, 2, 3, 0}, 1, 1, 102, 197},
        {{0, 0, 1, 1, 90}, 10, 0, 100, 190},  // rotated a quarter turn
    };
    for (const Case& c : cases) {
        const CadPixel p = CadMapPoint(v, c.ins, c.x, c.y);
        EXPECT_EQ(p.x, c.px) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.py) << c.x << "," << c.y;
    }
    // Values that do not fit an int are clamped, NaN gives 0.
    EXPECT_EQ(CadTrunc(1e300), INT_MAX);
    // Converting a double that does not fit to int is undefined in C++, so the limits have to be
    // tested before the conversion.
    EXPECT_EQ(CadTrunc(-1e300), INT_MIN);
    EXPECT_EQ(CadTrunc(std::nan("")), 0);
}

// At zoom 1 the centre is at 100 / 20 = 5 units in x. At zoom 4 half the width is only 100 / 80 =
// 1.25 units, so the minimum has to move to 3.75 to keep the centre at 5, and the maximum becomes
// 6.25.
TEST(View, ZoomAboutCentreKeepsCentre) {
    CCadDrawing cad;
    ASSERT_EQ(cad.Create(), 1);
    ASSERT_EQ(cad.SetViewport(0, 0, 200, 100), 1);
    CadView before;
    cad.GetView(&before);
    ASSERT_EQ(cad.Zoom(4), 1);
    CadView after;
    cad.GetView(&after);
    EXPECT_DOUBLE_EQ(cad.GetZoom(), 4);
    // Centre in drawing units: x min + hw / (u z) is the same before and after.
    EXPECT_DOUBLE_EQ(before.xMin + 100 / (20.0 * 1), after.xMin + 100 / (20.0 * 4));
    EXPECT_DOUBLE_EQ(before.yMin + 50 / (20.0 * 1), after.yMin + 50 / (20.0 * 4));
    EXPECT_DOUBLE_EQ(after.xMax, after.xMin + 200 / 4.0 / 20);
}

// ---- Splines ----

TEST(Splines, BasisAndCurveValues) {
    const double knots[] = {0, 0, 1, 1};
    // At parameter 0 the first function holds the 1, although its knot span from 0 to 0 is empty,
    // and the second one gets 0. A negative degree gives 0, which ends the recursion.
    EXPECT_EQ(CadBasis(0, 0, knots, 0), 1);
    EXPECT_EQ(CadBasis(1, 0, knots, 0), 0);
    EXPECT_EQ(CadBasis(0, -1, knots, 0.5), 0);
    const double values[] = {2, 4};
    // With these knots the degree 1 curve is the straight line from 2 to 4: 3 at the middle, with
    // slope 2 throughout. Derivative order 0 leaves the control values as they are, so index 1
    // gives 4.
    EXPECT_DOUBLE_EQ(CadCurveValue(1, knots, values, 2, 0.5), 3);
    EXPECT_DOUBLE_EQ(CadCurveDerivative(1, knots, values, 2, 1, 0.5), 2);
    EXPECT_DOUBLE_EQ(CadDerivativePoint(0, 1, 1, knots, values), 4);
    // Repeated knots never divide by zero.
    const double flat[] = {0, 0, 0, 0};
    EXPECT_EQ(CadBasis(0, 2, flat, 0.5), 0);
}

// Compares the direct cubic evaluation with the general sum over basis functions. The list of
// parameters includes the inner knots 0.25, 0.5 and 0.75, where the evaluation changes from one
// span to the next.
TEST(Splines, CubicEvaluationAgreesWithBasisSum) {
    const double values[] = {0, 3, -1, 4, 2, 5, 1};
    const int n = 7;
    std::vector<double> knots = {0, 0, 0, 0};
    // Builds the clamped knot vector for 7 values: four zeros, then 1/4, 2/4 and 3/4, then four
    // ones. That makes 11 knots, the count a cubic needs: values + degree + 1.
    for (int i = 4; i <= n - 1; ++i) knots.push_back(double(i - 3) / (n - 3));
    for (int i = 0; i < 4; ++i) knots.push_back(1);
    EXPECT_DOUBLE_EQ(CadCubicValue(values, n, 0), values[0]);
    EXPECT_NEAR(CadCubicValue(values, n, 1), values[n - 1], 1e-12);
    for (double t : {0.05, 0.2, 0.25, 0.5, 0.61, 0.75, 0.98}) {
        EXPECT_NEAR(CadCubicValue(values, n, t), CadCurveValue(3, knots.data(), values, n, t),
                    1e-12)
            << t;
    }
    // All weights 1: the rational form is the plain curve.
    const double weights[] = {1, 1, 1, 1, 1, 1, 1};
    for (double t : {0.1, 0.4, 0.9})
        EXPECT_NEAR(CadRationalCurveValue(3, knots.data(), values, weights, n, t),
                    CadCurveValue(3, knots.data(), values, n, t), 1e-12);
    // With all weights 0 the denominator vanishes, and the result is defined as 0 instead of a
    // division by zero.
    const double zero[] = {0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CadRationalCurveValue(3, knots.data(), values, zero, n, 0.5), 0);
}

TEST(Splines, UniformClampedSurfaceAndChordForms) {
    const double values[] = {1, 2, 6, 3, 8};
    std::vector<double> uniform;
    // Nine evenly spaced knots, k / 8, serve 5 values at degree 3. The cubic functions add up to 1
    // only between knots 3 and 5, from 0.375 to 0.625, so the parameters tested lie in that range.
    for (int k = 0; k <= 3 + 5; ++k) uniform.push_back(k / 8.0);
    for (double t : {0.4, 0.5, 0.55})
        EXPECT_NEAR(CadUniformCurveValue(3, values, 5, t),
                    CadCurveValue(3, uniform.data(), values, 5, t), 1e-12);

    // A surface whose net is constant in v reduces to the curve in u.
    const double row0[] = {1, 1, 1}, row1[] = {5, 5, 5}, row2[] = {2, 2, 2};
    const double* net[] = {row0, row1, row2};
    const double w0[] = {1, 1, 1};
    const double* wnet[] = {w0, w0, w0};
    const double cu[] = {1, 5, 2};
    const double knots2[] = {0, 0, 0, 1, 1, 1};
    // Each row of the net repeats one value, so v drops out and the surface must equal the curve
    // through 1, 5, 2. With unit weights the rational form has to agree as well.
    for (double u : {0.2, 0.5, 0.7}) {
        const double curve = CadCurveValue(2, knots2, cu, 3, u);
        EXPECT_NEAR(CadClampedSurfaceValue(2, 2, net, 3, u, 3, 0.4), curve, 1e-12) << u;
        EXPECT_NEAR(CadRationalSurfaceValue(2, knots2, 2, knots2, net, wnet, 3, u, 3, 0.4), curve,
                    1e-12);
    }
    EXPECT_NEAR(CadUniformSurfaceValue(2, 2, net, 3, 0.5, 3, 0.5),
                CadUniformCurveValue(2, cu, 3, 0.5), 0.5);

    // Points on a straight line give a curve on that line.
    const double xs[] = {0, 1, 3, 4, 7, 8}, ys[] = {0, 2, 6, 8, 14, 16};
    // The points are unevenly spaced but all satisfy y = 2x, and any weighted mean of them does
    // too. The check therefore holds however the chord lengths set the parameter.
    for (double t : {0.0, 0.3, 0.6, 0.9}) {
        double x, y;
        CadChordCurveValue(xs, ys, 6, t, &x, &y);
        EXPECT_NEAR(y, 2 * x, 1e-9) << t;
    }
    double x0, y0;
    CadChordCurveValue(xs, ys, 6, 0, &x0, &y0);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 0);
}

// ---- Entity extents ----

TEST(EntityExtents, BoxesPerKind) {
    OwnedDrawing d;
    CadExtents b;
    CadEntityHeader h{};
    h.kind = kCadArc;
    const CadArc arc{0, 0, 0, 1, 0, 90};
    EXPECT_EQ(CadGetEntityExtents(d.h, &h, &arc, &b), 0);

    h.kind = kCadCircle;
    const CadCircle circle{1, 2, 0, 3};
    ASSERT_EQ(CadGetEntityExtents(d.h, &h, &circle, &b), 1);
    EXPECT_EQ(b.top, 5);
    EXPECT_EQ(b.left, -2);
    EXPECT_EQ(b.bottom, -1);
    EXPECT_EQ(b.right, 4);

    h.kind = kCadSolid;
    const CadSolid solid{{{1, 1, 0}, {4, -2, 0}, {0, 3, 0}, {2, 2, 0}}};
    ASSERT_EQ(CadGetEntityExtents(d.h, &h, &solid, &b), 1);
    EXPECT_EQ(b.top, 3);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.bottom, -2);
    EXPECT_EQ(b.right, 4);

    h.kind = kCadPolyline;
    // The bulge of 5 would carry a real arc well past the vertices, but only the vertices are
    // measured. Without vertices there is no box and the call returns 0.
    CadVertex v[3] = {{1, 1, 0, 5}, {-3, 2, 0, 0}, {2, -4, 0, 0}};
    CadPolyline pl{v, 3, 0};
    ASSERT_EQ(CadGetEntityExtents(d.h, &h, &pl, &b), 1);
    EXPECT_EQ(b.top, 2);
    EXPECT_EQ(b.left, -3);
    EXPECT_EQ(b.bottom, -4);
    EXPECT_EQ(b.right, 2);
    pl.vertexCount = 0;
    EXPECT_EQ(CadGetEntityExtents(d.h, &h, &pl, &b), 0);
}

// An insert is measured by taking the box of its block, scaling it and moving it to the insertion
// point. The line from 0 to 1 with x scale 2 at x = 10 gives 10 to 12; the rotation of 45 degrees
// has no effect on the result.
TEST(EntityExtents, InsertsMeasuredThroughBlocks) {
    OwnedDrawing d;
    CadBlock block{};
    std::snprintf(block.name, sizeof block.name, "B");
    const int lineBlock = CadAddBlock(d.h, &block);
    CadEntityHeader lh{};
    lh.kind = kCadLine;
    const CadLine line{0, 0, 0, 1, 1, 0};
    CadAddEntity(d.h, lineBlock, &lh, &line);

    std::snprintf(block.name, sizeof block.name, "ARCS");
    const int arcBlock = CadAddBlock(d.h, &block);
    lh.kind = kCadArc;
    const CadArc arc{0, 0, 0, 5, 0, 180};
    CadAddEntity(d.h, arcBlock, &lh, &arc);

    CadEntityHeader ih{};
    ih.kind = kCadInsert;
    CadInsert ins{};
    ins.x = 10;
    ins.xScale = 2;
    ins.yScale = 1;
    ins.rotation = 45;  // not used
    ins.blockId = lineBlock;
    CadExtents b;
    ASSERT_EQ(CadGetEntityExtents(d.h, &ih, &ins, &b), 1);
    EXPECT_EQ(b.top, 1);
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.bottom, 0);
    EXPECT_EQ(b.right, 12);

    ins.blockId = arcBlock;
    // The block holds only an arc, which adds nothing. The call still succeeds, unlike for an arc
    // passed directly, and hands back the empty inverted box, so a return of 1 does not mean there
    // is a usable extent.
    ASSERT_EQ(CadGetEntityExtents(d.h, &ih, &ins, &b), 1);
    EXPECT_EQ(b.top, -DBL_MAX);
    EXPECT_EQ(b.left, DBL_MAX);

    // Nested: a block holding an INSERT of "B" at (1, 1), inserted at the origin.
    std::snprintf(block.name, sizeof block.name, "OUTER");
    const int outer = CadAddBlock(d.h, &block);
    CadInsert inner{};
    inner.x = inner.y = 1;
    inner.xScale = inner.yScale = 1;
    inner.blockId = lineBlock;
    CadAddEntity(d.h, outer, &ih, &inner);
    // A block that inserts itself must not recurse without end.
    CadInsert self = inner;
    self.blockId = outer;
    CadAddEntity(d.h, outer, &ih, &self);
    // Starts from a fresh insert, since the old one still carries x = 10. The inner insert covers
    // 1 to 2 on both axes, and the scale of 3 makes that 3 to 6. The block's insert of itself adds
    // nothing.
    ins = CadInsert{};
    ins.xScale = ins.yScale = 3;
    ins.blockId = outer;
    ASSERT_EQ(CadGetEntityExtents(d.h, &ih, &ins, &b), 1);
    EXPECT_EQ(b.top, 6);
    EXPECT_EQ(b.left, 3);
    EXPECT_EQ(b.bottom, 3);
    EXPECT_EQ(b.right, 6);
}

// Without a style the box is just the three points, so the top is 5. With one it grows on every
// side by text height plus gap, 2.5 + 0.625 = 3.125, and the top becomes 8.125.
TEST(EntityExtents, DimensionGrowsByTextHeightAndGap) {
    OwnedDrawing d;
    CadTextStyle ts{};
    std::snprintf(ts.name, sizeof ts.name, "STANDARD");
    const int tsId = CadAddTableEntry(d.h, kCadTableTextStyle, &ts);
    CadDimStyle ds{};
    std::snprintf(ds.name, sizeof ds.name, "DIM");
    ds.textStyleId = tsId;
    ds.textHeight = 2.5;
    ds.textGap = 0.625;
    const int dsId = CadAddTableEntry(d.h, kCadTableDimStyle, &ds);
    CadEntityHeader h{};
    h.kind = kCadDimension;
    CadDimension dim{};
    dim.x1 = 0;
    dim.y1 = 0;
    dim.x2 = 10;
    dim.y2 = 0;
    dim.xd = 5;
    dim.yd = 5;
    CadExtents b;
    ASSERT_EQ(CadGetEntityExtents(d.h, &h, &dim, &b), 1);
    EXPECT_EQ(b.top, 5);
    EXPECT_EQ(b.right, 10);
    dim.dimStyleId = dsId;
    ASSERT_EQ(CadGetEntityExtents(d.h, &h, &dim, &b), 1);
    EXPECT_DOUBLE_EQ(b.top, 8.125);
    EXPECT_DOUBLE_EQ(b.left, -3.125);
    EXPECT_DOUBLE_EQ(b.bottom, -3.125);
    EXPECT_DOUBLE_EQ(b.right, 13.125);
}

// ---- Text codes ----

TEST(TextCodes, DecodeWholeText) {
    // Codes work in either case: %%P becomes a question mark like %%d, while %%o and %%U vanish.
    // Three percent signs give one, an unknown code loses its percent signs but keeps its letter,
    // and a pair at the very end stays. The literal "\xD8" "10" is split because a hex escape
    // would otherwise take in the digits that follow.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"A%%dB%%%", "A?B%"},
        {"x%%", "x%%"},
        {"%%c10", "\xD8" "10"},
        {"%%P%%o%%U;", "?;"},
        {"%%zq", "zq"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        const int n = CadDecodeSpecialCodes(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
        // The return value is the decoded length without the terminator.
        EXPECT_EQ(n, int(std::strlen(c.out)));
    }
}

// The text starts after the first semicolon, which ends the font prefix, and the closing brace is
// left out. Later semicolons are dropped, so a;b gives ab. Text without a semicolon yields an
// empty string, and the bytes are otherwise read as UTF-8.
TEST(TextCodes, MTextString) {
    struct Case {
        const char* in;
        QString out;
    } cases[] = {
        {"{\\fArial;AB}", "AB"},
        {"{\\fX;%%c10}", QString(QChar(0xD8)) + "10"},
        {"{\\fX;a;b%%dc}", "ab?c"},
        {"{\\fX;%%%}", "%"},
        {"no semicolon", ""},
        {"x;", ""},
        {"", ""},
        {"{\\f;\xE4\xB8\xAD}", QString::fromUtf8("\xE4\xB8\xAD")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CadMTextString(c.in, std::strlen(c.in)), c.out) << c.in;
}

// ---- Vertex list ----

TEST(VertexList, NewestFirst) {
    CadVertexList* list = CadVertexListCreate();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(CadVertexListCurrent(list), nullptr);
    EXPECT_FALSE(CadVertexListAdvance(list));
    EXPECT_EQ(CadVertexListInsert(list, {1, 0, 0, 0}), 1);
    EXPECT_EQ(CadVertexListInsert(list, {2, 0, 0, 0}), 2);
    EXPECT_EQ(CadVertexListInsert(list, {3, 0, 0, 0.5}), 3);
    EXPECT_EQ(CadVertexListCount(list), 3);
    CadVertexListRewind(list);
    std::vector<double> seen;
    while (CadVertexListAdvance(list)) seen.push_back(CadVertexListCurrent(list)->x);
    EXPECT_EQ(seen, (std::vector<double>{3, 2, 1}));
    CadVertexListDestroy(list);
}

// ---- Stream steps ----

TEST(StreamSteps, WriteEllipseOnlyInsideEntities) {
    const std::string path = TempPath("ellipse.dxf");
    {
        CadDxfWriterContext w(path.c_str());
        ASSERT_TRUE(w.isOpen());
        EXPECT_EQ(CadWriteEllipse(&w, 1, 2, 3, 0, 0.5, 0, 6.28), 0);
        ASSERT_TRUE(w.BeginSection(CadDxfWriterContext::kEntities));
        w.current().color = 5;
        EXPECT_EQ(CadSetWriterLineType(&w, "DASHED"), 1);
        EXPECT_EQ(CadWriteEllipse(&w, 1, 2, 3, 0, 0.5, 0, 6.28), 1);
        // Colour 256 and an empty line type are the defaults taken from the layer, so groups 62
        // and 6 are left out for the second ellipse.
        w.current().color = 256;
        CadSetWriterLineType(&w, "");
        EXPECT_EQ(CadWriteEllipse(&w, 0, 0, 1, 1, 1, 0.5, 1), 1);
        w.EndSection();
        w.Close();
    }
    // Opened after the writer's scope has ended, so everything has reached the file. Binary mode
    // keeps the CR LF pairs, which are part of what is compared.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
              "0\r\nELLIPSE\r\n8\r\n0\r\n62\r\n5\r\n6\r\nDASHED\r\n10\r\n1.000000\r\n"
              "20\r\n2.000000\r\n11\r\n3.000000\r\n21\r\n0.000000\r\n40\r\n0.500000\r\n"
              "41\r\n0.000000\r\n42\r\n6.280000\r\n"
              "0\r\nELLIPSE\r\n8\r\n0\r\n10\r\n0.000000\r\n20\r\n0.000000\r\n11\r\n1.000000\r\n"
              "21\r\n1.000000\r\n40\r\n1.000000\r\n41\r\n0.500000\r\n42\r\n1.000000\r\n"
              "0\r\nENDSEC\r\n0\r\nEOF\r\n");
    EXPECT_EQ(CadWriteEllipse(nullptr, 0, 0, 1, 0, 1, 0, 1), 0);
}

// The file does contain a block, a line and a table, so each 0 comes from the reader never having
// entered a section, not from a lack of data.
TEST(StreamSteps, ReaderStepsRefuseOutsideTheirSections) {
    OwnedDrawing d;
    const std::string path = TempPath("steps.dxf");
    {
        std::ofstream out(path, std::ios::binary);
        out << "0\r\nBLOCK\r\n2\r\nB\r\n0\r\nLINE\r\n10\r\n0\r\n0\r\nTABLE\r\n2\r\nLAYER\r\n";
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    auto* reader = new CadDxfReaderContext(d.h, CadLockDrawing(d.h), f);
    CadBlock block{};
    CadEntityHeader h{};
    CadEntityData data;
    EXPECT_EQ(CadReadBlockHeader(reader, &block), 0);
    EXPECT_EQ(CadIsInBlock(reader), 0);
    EXPECT_EQ(CadReadEntity(reader, &h, &data), 0);
    EXPECT_EQ(CadReadTable(reader), 0);
    // The reader works on the open file and the locked drawing, so it goes first, then the file,
    // and the drawing last at the end of the scope.
    delete reader;
    std::fclose(f);
    EXPECT_EQ(CadReadTable(nullptr), 0);
    EXPECT_EQ(CadIsInBlock(nullptr), 0);
}

// Kept last: a tolerance of 0.1 or more cannot be set back to 1e-8.
TEST(Splines, ToleranceIgnoresSmallValues) {
    // The tolerance is shared by the whole process and outlives the test. gtest runs the tests of
    // one suite together in order of definition, so the other Splines tests are done before it
    // changes. A value of 0.05 is ignored without notice, while 0.5 is taken.
    EXPECT_EQ(CadGetSplineTolerance(), 1e-8);
    CadSetSplineTolerance(0.05);
    EXPECT_EQ(CadGetSplineTolerance(), 1e-8);
    CadSetSplineTolerance(0.5);
    EXPECT_EQ(CadGetSplineTolerance(), 0.5);
}
