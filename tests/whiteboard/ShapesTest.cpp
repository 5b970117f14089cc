// Shape items: construction with the current pen, base and working geometry,
// handles, arrow and wave shapes, the highlight frame, the selection rules and
// offscreen renders of every kind.

#include <QGraphicsItemGroup>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>

#include <cmath>

#include "app/cad/CCadDrawing.h"
#include "app/whiteboard/GraphicsArrowItem.h"
#include "app/whiteboard/GraphicsBrushItem.h"
#include "app/whiteboard/GraphicsCADItem.h"
#include "app/whiteboard/GraphicsEllipseItem.h"
#include "app/whiteboard/GraphicsLinesItem.h"
#include "app/whiteboard/GraphicsRectItem.h"
#include "app/whiteboard/GraphicsWaveItem.h"
#include "app/whiteboard/GraphicstTextItem.h"
#include "app/whiteboard/WhiteboardState.h"
#include "tests/whiteboard/WhiteboardTestUtil.h"

using namespace wbtest;

namespace {

// Builds shape items directly, without the mouse except in the stroke handle test, and checks them
// at three levels: geometry, selection in a scene, and rendered pixels. An item fixes its kind and
// pen from the globals at construction, whereas frames and handles look at the current tool when
// painted or placed, so the tests often switch g_drawShape between making and rendering. Scaling
// works from a base geometry that stays put until CommitGeometry takes over the result. Shapes
// made of points keep the pointer in point 0 and the recorded path behind it.
const QColor kHandleBlue(0, 163, 255);
const QColor kFrameOrange(255, 125, 0);

class ShapesTest : public WhiteboardTest {};

// A point shape at pos with its press point and the path of a drag, as the
// tools feed it: each step overwrites point 0 and appends the position.
template <typename Shape>
Shape* PointShape(const QPointF& pos, const QList<QPointF>& path) {
    // The position has to be set before the first point, because points arrive in scene
    // coordinates and are stored relative to the item. The caller owns the result until a scene
    // takes it.
    auto* shape = new Shape(nullptr);
    shape->setPos(pos);
    shape->AppendPoint(pos);
    for (const QPointF& p : path) {
        // Vertex 9 is point 0. With steps A and B the points end up as B, A, B: the newest
        // position in front, then the path.
        shape->MoveVertex(9, p);
        shape->AppendPoint(p);
    }
    shape->CommitGeometry();
    return shape;
}

}  // namespace

TEST_F(ShapesTest, EveryShapeTakesTheCurrentPenAndKind) {
    g_penColor = QColor(200, 16, 40);
    g_penWidth = 6;
    struct Row {
        int tool;
        std::function<GraphicsItem*()> make;
        int kind;
        int penWidth;
        Qt::PenStyle style;
        int alpha;
        int handles;
    };
    const QRect r(1, 1, 1, 1);
    // Box shapes start with 8 frame handles; shapes made of points have none until a point is
    // added. The arrow's pen is half of the width 6, and the highlighter's alpha of 153 is 60
    // percent of 255.
    const std::vector<Row> rows = {
        {kShapeLine, [] { return new GraphicsLinesItem; }, 1, 6, Qt::SolidLine, 255, 0},
        {kShapeDashLine, [] { return new GraphicsLinesItem; }, 2, 6, Qt::DashLine, 255, 0},
        {kShapeArrow, [] { return new GraphicsArrowItem; }, 3, 3, Qt::SolidLine, 255, 0},
        {kShapeWave, [] { return new GraphicsWaveItem; }, 4, 6, Qt::SolidLine, 255, 0},
        {kShapeRect, [r] { return new GraphicsRectItem(r); }, 5, 6, Qt::SolidLine, 255, 8},
        {kShapeEllipse, [r] { return new GraphicsEllipseItem(r); }, 6, 6, Qt::SolidLine, 255, 8},
        {kShapePen, [] { return new GraphicsBrushItem; }, 7, 6, Qt::SolidLine, 255, 0},
        {kShapeHighlighter, [] { return new GraphicsBrushItem; }, 8, 6, Qt::SolidLine, 153, 0},
        {kShapeText, [r] { return new GraphicstTextItem(r, QStringLiteral("a")); }, 9, 6, Qt::SolidLine, 255, 8},
        {kShapeFigure, [r] { return new GraphicsCADItem(r); }, 10, 6, Qt::SolidLine, 255, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tool);
        // Must come before make(): the same class becomes a solid or a dashed line, or a pen or a
        // highlighter, depending on the current tool.
        g_drawShape = row.tool;
        std::unique_ptr<GraphicsItem> shape(row.make());
        // QGraphicsItem::UserType + 1, the first value after the start of the range Qt leaves to
        // applications.
        EXPECT_EQ(shape->type(), 65537);
        EXPECT_EQ(AsShape(shape.get()), shape.get());
        EXPECT_EQ(shape->Kind(), row.kind);
        EXPECT_EQ(shape->pen().width(), row.penWidth);
        EXPECT_EQ(shape->pen().style(), row.style);
        EXPECT_EQ(shape->pen().capStyle(), Qt::SquareCap);
        EXPECT_EQ(shape->pen().joinStyle(), Qt::BevelJoin);
        EXPECT_EQ(shape->color().rgb(), g_penColor.rgb());
        EXPECT_EQ(shape->color().alpha(), row.alpha);
        EXPECT_EQ(int(shape->Handles().size()), row.handles);
        EXPECT_EQ(shape->font().family(), QString::fromUtf8("宋体"));
        EXPECT_EQ(shape->font().pointSize(), 18);
        const QColor brush = shape->brushColor();
        EXPECT_EQ(brush.alpha(), 255);
        // The brush colour is checked by its pattern rather than by value: each channel is a
        // multiple of 8, at most 31 * 8 = 248. The arrow's brush is not held to this.
        if (row.kind != kShapeArrow) {
            for (int c : {brush.red(), brush.green(), brush.blue()}) {
                EXPECT_EQ(c % 8, 0);
                EXPECT_LE(c, 248);
            }
        }
        EXPECT_TRUE(shape->flags() & QGraphicsItem::ItemIsMovable);
        EXPECT_TRUE(shape->flags() & QGraphicsItem::ItemIsSelectable);
    }
    // A plain Qt item and a null pointer both give null, so callers can pass whatever a scene
    // lookup returned.
    QGraphicsRectItem plain(0, 0, 5, 5);
    EXPECT_EQ(AsShape(&plain), nullptr);
    EXPECT_EQ(AsShape(nullptr), nullptr);
}

TEST_F(ShapesTest, ArrowPenIsHalfTheWidthAndTheHeadNineTimesThatUpTo45) {
    // Columns are drawing width, pen width and head length. At width 12 the pen is 6 and nine
    // times that would be 54, so the limit of 45 applies.
    const int table[][3] = {{2, 1, 9}, {4, 2, 18}, {6, 3, 27}, {8, 4, 36}, {10, 5, 45}, {12, 6, 45}};
    for (const auto& row : table) {
        g_penWidth = row[0];
        GraphicsArrowItem arrow;
        EXPECT_EQ(arrow.pen().width(), row[1]) << row[0];
        EXPECT_EQ(arrow.ArrowPenWidth(), row[1]);
        EXPECT_EQ(arrow.ArrowHeadLength(), row[2]) << row[0];
        EXPECT_EQ(arrow.brush().style(), Qt::SolidPattern);
    }
}

TEST_F(ShapesTest, TextMadeRightAfterATextPressHasNoHandles) {
    // The flag is read while the item is constructed; clearing it afterwards affects only texts
    // made later, such as the second one here.
    g_creatingText = true;
    GraphicstTextItem text(QRect(1, 1, 40, 30), QStringLiteral("x"));
    EXPECT_TRUE(text.Handles().empty());
    EXPECT_TRUE(text.IsText());
    g_creatingText = false;
    GraphicstTextItem other(QRect(1, 1, 40, 30), QStringLiteral("x"));
    EXPECT_EQ(other.Handles().size(), 8u);
}

TEST_F(ShapesTest, RectangleScalesFromItsBaseAndRecentresOnCommit) {
    struct Row {
        int handle;
        double sx, sy;
        QPointF origin;
        QRectF expected;
    };
    // Base (0, 0, 100, 50); edge handles keep one factor at 1.
    const std::vector<Row> rows = {
        {5, 2, 2, {0, 0}, {0, 0, 200, 100}},
        {5, 0.5, 3, {0, 0}, {0, 0, 50, 150}},
        {1, 2, 2, {100, 50}, {-100, -50, 200, 100}},
        {2, 5, 2, {50, 50}, {0, -50, 100, 100}},
        {6, 5, 2, {50, 0}, {0, 0, 100, 100}},
        {4, 2, 5, {0, 25}, {0, 0, 200, 50}},
        {8, 3, 5, {100, 25}, {-200, 0, 300, 50}},
        // Mirrored through the top-left corner: the same size.
        {5, -1, -1, {0, 0}, {-100, -50, 100, 50}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.handle);
        GraphicsRectItem rect(QRect(0, 0, 100, 50));
        rect.ScaleFromHandle(row.handle, row.sx, row.sy, row.origin);
        // Repeated calls of one drag do not accumulate.
        rect.ScaleFromHandle(row.handle, row.sx, row.sy, row.origin);
        EXPECT_EQ(rect.LocalRect(), row.expected);
        EXPECT_EQ(rect.width(), row.expected.width());
        EXPECT_EQ(rect.height(), row.expected.height());
        // The base is untouched by scaling, which is why the factors of a drag are always relative
        // to its start and a repeated call changes nothing.
        EXPECT_EQ(rect.BaseRect(), QRectF(0, 0, 100, 50));
    }

    // Commit: the rectangle is centred on the item origin and the item moves
    // so that the shape stays where it was drawn.
    GraphicsRectItem rect(QRect(1, 1, 1, 1));
    rect.setPos(100, 100);
    // Like a fresh drag: a 1 x 1 box grows from its corner at (1, 1) to 59 x 39.
    rect.ScaleFromHandle(5, 59, 39, QPointF(1, 1));
    EXPECT_EQ(rect.LocalRect(), QRectF(1, 1, 59, 39));
    const QRectF onScene = rect.mapRectToScene(rect.LocalRect());
    // The local centre is (1 + 29.5, 1 + 19.5) = (30.5, 20.5). The item moves by that much, from
    // (100, 100) to (130.5, 120.5), and the rectangle shifts back by the same amount, so its place
    // in the scene is unchanged.
    rect.CommitGeometry();
    EXPECT_EQ(rect.LocalRect(), QRectF(-29.5, -19.5, 59, 39));
    EXPECT_EQ(rect.BaseRect(), rect.LocalRect());
    EXPECT_EQ(rect.mapRectToScene(rect.LocalRect()), onScene);
    EXPECT_EQ(rect.pos(), QPointF(130.5, 120.5));
    // The commit moves the item through its position alone and leaves no transform that later
    // mappings would have to include.
    EXPECT_TRUE(rect.transform().isIdentity());

    GraphicsRectItem mirrored(QRect(0, 0, 100, 50));
    mirrored.setPos(10, 10);
    mirrored.ScaleFromHandle(5, -1, -1, QPointF(0, 0));
    const QRectF mirroredOnScene = mirrored.mapRectToScene(mirrored.LocalRect());
    EXPECT_EQ(mirroredOnScene, QRectF(-90, -40, 100, 50));
    // The commit also has to hold for a box that was flipped past its corner: the size stays
    // positive, and the centre at scene (-40, -15) becomes the new origin.
    mirrored.CommitGeometry();
    EXPECT_EQ(mirrored.LocalRect(), QRectF(-50, -25, 100, 50));
    EXPECT_EQ(mirrored.mapRectToScene(mirrored.LocalRect()), mirroredOnScene);
}

TEST_F(ShapesTest, TextBoxKeepsItsCornerAtOneOne) {
    GraphicstTextItem text(QRect(1, 1, 60, 40), QStringLiteral("abc"));
    // Setting a text's width or height takes effect on the base at once, with no commit, and keeps
    // the top-left corner instead of recentring. The bounding rectangle is the box itself, with no
    // margin for the pen.
    text.setWidth(120);
    EXPECT_EQ(text.LocalRect(), QRectF(1, 1, 120, 40));
    text.setHeight(55);
    EXPECT_EQ(text.LocalRect(), QRectF(1, 1, 120, 55));
    EXPECT_EQ(text.BaseRect(), text.LocalRect());
    EXPECT_EQ(text.boundingRect(), QRectF(1, 1, 120, 55));
}

TEST_F(ShapesTest, FrameHandlesSitOnTheBoxAndPairWithTheirOpposite) {
    GraphicsRectItem rect(QRect(0, 0, 100, 50));
    // Directions run clockwise from the top-left corner: odd numbers are corners, even numbers
    // edge middles.
    const QPointF expected[8] = {{0, 0}, {50, 0}, {100, 0}, {100, 25}, {100, 50}, {50, 50}, {0, 50}, {0, 25}};
    for (int d = 1; d <= 8; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(rect.HandlePosition(d), expected[d - 1]);
        EXPECT_EQ(rect.Handles()[d - 1]->Direction(), d);
        // The opposite handle is four steps on. For direction 1 the index is 4, the bottom-right
        // corner; for direction 6 it wraps to index 1, the top middle.
        EXPECT_EQ(rect.OppositeHandlePosition(d), expected[(d + 3) % 8]);
        // Hidden handles are hit as well.
        EXPECT_EQ(rect.HandleAt(expected[d - 1] + QPointF(2, -2)), d);
    }
    // Directions outside 1 to 8 have no opposite and give the null point.
    EXPECT_TRUE(rect.OppositeHandlePosition(0).isNull());
    EXPECT_TRUE(rect.OppositeHandlePosition(9).isNull());
    EXPECT_EQ(rect.HandleAt(QPointF(30, 20)), 0);
    EXPECT_EQ(rect.HandleAt(QPointF(4, 0)), 0);  // just off the 6 x 6 square

    // A drawing tool hides the handles whenever they are placed.
    rect.SetHandlesState(2);
    EXPECT_TRUE(rect.Handles()[0]->isVisible());
    // Changing the tool alone does not touch the handles; the scaling call places them again and
    // hides them at that moment. They still get the right position, as the last check shows.
    g_drawShape = kShapeRect;
    rect.ScaleFromHandle(5, 2, 2, QPointF(0, 0));
    EXPECT_FALSE(rect.Handles()[0]->isVisible());
    EXPECT_EQ(rect.HandlePosition(5), QPointF(200, 100));
}

TEST_F(ShapesTest, VertexHandlesFollowThePointsNewestFirst) {
    GraphicsLinesItem line;
    line.setPos(50, 50);
    line.AppendPoint(QPointF(50, 50));
    // The count is 8 frame directions plus one per point, even though a line has no frame handles.
    // With four points it is 12 while Handles() holds four entries, with directions 9 to 12.
    EXPECT_EQ(line.HandleCount(), 9);
    EXPECT_EQ(line.Handles().back()->Direction(), 9);
    for (QPointF p : {QPointF(60, 55), QPointF(70, 60), QPointF(80, 65)}) {
        line.MoveVertex(9, p);  // the first point's handle, as the tools do
        line.AppendPoint(p);
    }
    // Point 0 holds the newest position; points 1 .. n-1 the path.
    EXPECT_EQ(line.Points(), QPolygonF({{30, 15}, {10, 5}, {20, 10}, {30, 15}}));
    EXPECT_EQ(line.HandleCount(), 12);
    for (size_t i = 0; i < line.Handles().size(); ++i) {
        EXPECT_EQ(line.Handles()[i]->Direction(), int(i) + 9);
        EXPECT_EQ(line.Handles()[i]->pos(), QPointF(0, 0));  // never placed
    }
    // Frame directions move nothing.
    line.MoveVertex(8, QPointF(0, 0));
    EXPECT_EQ(line.Points()[0], QPointF(30, 15));
    // HandleAt takes scene coordinates: (51, 49) is one unit off the item's position at (50, 50).
    // All four handles overlap there, and the search starts at the end, so direction 12 wins.
    EXPECT_EQ(line.HandleAt(QPointF(51, 49)), 12);  // the last handle first
    // The line is drawn and hit between points 1 and n - 1 only.
    EXPECT_TRUE(line.shape().contains(QPointF(20, 10)));
    EXPECT_FALSE(line.shape().contains(QPointF(0, 0)));
}

TEST_F(ShapesTest, RepeatedLastPointIsDropped) {
    struct Row {
        QList<QPointF> path;
        int pointsAfter;
    };
    // Each path gives one point more than it has entries, because point 0 repeats the newest
    // position. Three entries thus make four points, and a drop leaves three. In the last row both
    // points are equal, but a stroke is never cut below two.
    const std::vector<Row> rows = {
        {{{10, 10}, {20, 10}, {20, 10}}, 3},    // last equals the one before
        {{{10, 10}, {20, 10}, {21, 10}}, 3},    // one unit further on the same row
        {{{10, 10}, {20, 10}, {22, 10}}, 4},    // a real point
        {{{10, 10}, {20, 10}, {21, 11}}, 4},    // another row
        {{{10, 10}}, 2},                        // two points are kept
    };
    for (const Row& row : rows) {
        auto* brush = PointShape<GraphicsBrushItem>(QPointF(0, 0), row.path);
        brush->DropRepeatedLastPoint();
        EXPECT_EQ(brush->Points().size(), row.pointsAfter);
        // The dropped point takes its vertex handle with it; otherwise directions would no longer
        // match point indexes.
        EXPECT_EQ(brush->HandleCount(), row.pointsAfter + 8);
        delete brush;
    }
}

TEST_F(ShapesTest, PenStrokeScalesItsPointsFromTheBase) {
    auto* brush = PointShape<GraphicsBrushItem>(QPointF(0, 0), {{10, 10}, {20, 30}, {40, 20}});
    brush->ScaleFromHandle(5, 2, 0.5, QPointF(0, 0));
    brush->ScaleFromHandle(5, 2, 0.5, QPointF(0, 0));
    // Every point is scaled from the base once, although the call was made twice: (20, 30) becomes
    // (40, 15), not (80, 7.5). Point 0 is scaled like the rest.
    EXPECT_EQ(brush->Points(), QPolygonF({{80, 10}, {20, 5}, {40, 15}, {80, 10}}));
    EXPECT_EQ(brush->LocalRect(), QRectF(20, 5, 60, 10));
    brush->ScaleFromHandle(4, 2, 0.5, QPointF(0, 0));  // the right edge: x only
    // y is back at 30 rather than 15, because the new scaling starts from the base again and not
    // from the result of the previous one.
    EXPECT_EQ(brush->Points()[2], QPointF(40, 30));
    delete brush;
}

// The outline of a stroke being drawn grows by one segment per point; it must
// stay the outline made from all the points at once, also where the stroke
// doubles back over itself, and follow a recorded point that is moved.
TEST_F(ShapesTest, PenOutlineGrownPerPointIsTheOneMadeWhole) {
    g_penWidth = 6;
    // The path doubles back from x = 60 to 20 and repeats (70, 40), so overlapping and zero-length
    // segments are both covered.
    const QList<QPointF> path = {{10, 10}, {60, 12}, {20, 14}, {70, 40}, {70, 40}, {15, 45}, {40, 5}};
    auto* whole = PointShape<GraphicsBrushItem>(QPointF(5, 5), path);
    auto* grown = new GraphicsBrushItem(nullptr);
    grown->setPos(5, 5);
    grown->AppendPoint(QPointF(5, 5));
    (void)grown->boundingRect();  // as a scene asks after every change
    for (const QPointF& p : path) {
        // Point 0 is moved off the path and the bounds are asked for, so an outline that wrongly
        // took in the pointer would show up as a difference from the whole one.
        grown->MoveVertex(9, p + QPointF(3, 3));  // the pointer, part of no outline
        (void)grown->boundingRect();
        grown->MoveVertex(9, p);
        grown->AppendPoint(p);
        (void)grown->shape();
    }
    ASSERT_EQ(grown->Points(), whole->Points());
    EXPECT_EQ(grown->boundingRect(), whole->boundingRect());
    // Overlapping segments make the fill rule matter: with another rule the doubled parts could
    // turn into holes.
    EXPECT_EQ(grown->shape().fillRule(), whole->shape().fillRule());
    for (int y = -5; y <= 50; y += 1) {
        for (int x = -5; x <= 75; x += 1) {
            // Half units keep the samples off whole coordinates, where a point on an edge could
            // fall to either side.
            const QPointF p(x + 0.5, y + 0.5);
            ASSERT_EQ(grown->shape().contains(p), whole->shape().contains(p)) << x << "," << y;
        }
    }
    // Moving recorded point 3 through its vertex handle rebuilds the outline.
    grown->MoveVertex(12, QPointF(100, 80));
    EXPECT_TRUE(grown->shape().contains(grown->mapFromScene(QPointF(100, 80))));
    EXPECT_TRUE(grown->boundingRect().contains(grown->mapFromScene(QPointF(100, 80))));
    delete grown;
    delete whole;
}

TEST_F(ShapesTest, ArrowHeadAndShaftInWholeUnits) {
    QPolygon head, shaft;
    // With length 18 the head's base lies at 100 - 18 = 82 and reaches 9, half the length, to
    // either side. The shaft is a triangle that starts as a point and widens to 3, a sixth of the
    // length, at the head.
    GraphicsArrowItem::ArrowPolygons(QPointF(0, 0), QPointF(100, 0), 18, &head, &shaft);
    EXPECT_EQ(head, QPolygon({{100, 0}, {82, 9}, {82, -9}}));
    EXPECT_EQ(shaft, QPolygon({{0, 0}, {82, 3}, {82, -3}}));
    GraphicsArrowItem::ArrowPolygons(QPointF(0.7, 0.2), QPointF(100.6, 0.2), 18, &head, &shaft);
    // Coordinates are cut towards zero, not rounded: the tip's 100.6 becomes 100, and the lower
    // corner's 0.2 - 9 = -8.8 becomes -8, so the head is no longer symmetrical.
    EXPECT_EQ(head, QPolygon({{100, 0}, {82, 9}, {82, -8}}));

    // Only the shaft's line is hit; the head is painted inside the box.
    g_penWidth = 4;
    auto* arrow = PointShape<GraphicsArrowItem>(QPointF(0, 0), {{10, 50}, {110, 50}});
    EXPECT_TRUE(arrow->shape().contains(QPointF(60, 50)));
    EXPECT_FALSE(arrow->shape().contains(QPointF(100, 56)));
    // Width 4 gives a head length of 18, so the head's base is at x = 110 - 18 = 92 and reaches
    // down to y = 59. The bounding box must include it, or repaints would clip the head.
    EXPECT_TRUE(arrow->boundingRect().contains(QPointF(92, 58)));
    delete arrow;
}

TEST_F(ShapesTest, WaveDirectionAndHalfArcCount) {
    struct Dir {
        QPointF s, e;
        double degrees;
    };
    // Angles grow from the x axis towards positive y, which points down in a scene, and stay from
    // 0 up to below 360: straight up is 270, not -90. Equal points give 0.
    const std::vector<Dir> dirs = {
        {{5, 5}, {5, 5}, 0},     {{0, 0}, {0, 10}, 90},    {{0, 10}, {0, 0}, 270},
        {{0, 0}, {10, 0}, 0},    {{10, 0}, {0, 0}, 180},   {{0, 0}, {10, 10}, 45},
        {{10, 0}, {0, 10}, 135}, {{10, 10}, {0, 0}, 225},  {{0, 10}, {10, 0}, 315},
    };
    for (const Dir& d : dirs)
        EXPECT_NEAR(GraphicsWaveItem::DirectionDegrees(d.s, d.e), d.degrees, 1e-6) << d.degrees;

    // From the item origin: the loop starts one half-wave early while the
    // wave is shorter than a half-wave past the start, so 15 gets two arcs
    // and 29 one.
    const int counts[][2] = {{10, 1}, {15, 2}, {29, 1}, {30, 2}, {45, 3}, {100, 6}};
    // From 30 on the count is the number of whole half-waves of 15 that fit: 45 gives 3, and 100
    // gives 6 with 10 units left over.
    for (const auto& c : counts) {
        EXPECT_EQ(GraphicsWaveItem::HalfArcs(QPointF(0, 0), QPointF(c[0], 0), 15, 8).size(), c[1]) << c[0];
        // The count follows the length, whatever the direction.
        EXPECT_EQ(GraphicsWaveItem::HalfArcs(QPointF(0, 0), QPointF(0, -c[0]), 15, 8).size(), c[1]) << c[0];
    }
    const QList<QPainterPath> arcs = GraphicsWaveItem::HalfArcs(QPointF(0, 0), QPointF(0, 40), 15, 8);
    // Turned by 90 degrees: the arcs run down the y axis, swinging 8 aside.
    EXPECT_NEAR(arcs[0].pointAtPercent(1).y(), 15, 1e-6);
    EXPECT_NEAR(arcs[0].pointAtPercent(1).x(), 0, 1e-6);
    // At its middle the arc is 4 aside, half of the 8 passed in, as a quadratic curve reaches only
    // half of its control point's distance.
    EXPECT_NEAR(std::fabs(arcs[0].pointAtPercent(0.5).x()), 4, 0.2);
}

TEST_F(ShapesTest, HighlightFrameOnTheShapesThatHaveIt) {
    g_penColor = QColor(0, 0, 0);
    g_penWidth = 2;
    struct Row {
        const char* name;
        std::function<GraphicsItem*()> make;
        int tool;  // g_drawShape while painting
        bool frame;
    };
    // The columns after the name are how to build the shape, the tool while painting and whether a
    // frame is expected. Ellipse and figure show it only under the selection tool, text under the
    // rectangle tool as well, and the rectangle not at all.
    const QRect r(0, 0, 80, 50);
    const std::vector<Row> rows = {
        {"ellipse, select tool", [r] { return new GraphicsEllipseItem(r); }, 0, true},
        {"ellipse, rect tool", [r] { return new GraphicsEllipseItem(r); }, 5, false},
        {"rect", [r] { return new GraphicsRectItem(r); }, 0, false},
        {"text, select tool", [r] { return new GraphicstTextItem(r, QStringLiteral("t")); }, 0, true},
        {"text, rect tool", [r] { return new GraphicstTextItem(r, QStringLiteral("t")); }, 5, true},
        {"figure, select tool", [r] { return new GraphicsCADItem(r); }, 0, true},
        {"figure, rect tool", [r] { return new GraphicsCADItem(r); }, 5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<GraphicsItem> shape(row.make());
        shape->setPos(20, 20);
        // Set after construction on purpose: the frame depends on the tool at the time of
        // painting, not on the one the shape was made with.
        g_drawShape = row.tool;
        const QImage selected = RenderItem(shape.get(), QRectF(0, 0, 140, 100), true);
        const QImage plain = RenderItem(shape.get(), QRectF(0, 0, 140, 100), false);
        EXPECT_EQ(CountColor(selected, kFrameOrange, 30) > 20, row.frame);
        EXPECT_EQ(CountColor(plain, kFrameOrange, 30), 0);
    }
    // The text's frame runs 2 units inside its box.
    GraphicstTextItem text(QRect(0, 0, 80, 50), QString());
    text.setPos(20, 20);
    const QImage image = RenderItem(&text, QRectF(0, 0, 140, 100), true);
    EXPECT_TRUE(NearColor(image.pixel(98, 45), kFrameOrange, 30));  // right edge at 20 + 78
    EXPECT_FALSE(NearColor(image.pixel(101, 45), kFrameOrange, 30));
    // Nothing when the painter shrinks the shape below one unit.
    GraphicsEllipseItem tiny(QRect(0, 0, 80, 50));
    QImage small(50, 50, QImage::Format_ARGB32);
    small.fill(Qt::white);
    {
        QPainter painter(&small);
        painter.scale(0.01, 0.01);
        QStyleOptionGraphicsItem option;
        // The selected state is set, so only the size can suppress the frame: at a scale of 0.01
        // the 80 x 50 box covers 0.8 x 0.5 pixels.
        option.state = QStyle::State_Selected;
        tiny.paint(&painter, &option, nullptr);
    }
    EXPECT_EQ(CountColor(small, kFrameOrange, 30), 0);
}

TEST_F(ShapesTest, OneSelectionAtATimeAndThePenFedBack) {
    TestHost host;
    DrawScene* scene = host.scene();
    // The arrow is made black at width 6, the rectangles red and black at width 4. These
    // differences from the current pen decide below which signals are sent.
    g_penColor = QColor(0, 0, 0);
    g_penWidth = 6;
    g_drawShape = kShapeArrow;
    auto* arrow = PointShape<GraphicsArrowItem>(QPointF(10, 10), {{20, 20}, {80, 20}});
    g_drawShape = kShapeRect;
    g_penColor = QColor(250, 0, 0);
    g_penWidth = 4;
    auto* red = new GraphicsRectItem(QRect(0, 0, 40, 40));
    red->setPos(200, 50);
    g_penColor = QColor(0, 0, 0);
    auto* black = new GraphicsRectItem(QRect(0, 0, 40, 40));
    black->setPos(300, 50);
    for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(arrow), static_cast<QGraphicsItem*>(red),
                                static_cast<QGraphicsItem*>(black)})
        scene->addItem(item);

    g_drawShape = kShapeSelect;
    QSignalSpy colors(scene, &DrawScene::itemCurColor);
    QSignalSpy sizes(scene, &DrawScene::itemCurSize);
    // An arrow drawn at width 6 reports 6 (its pen is 3 wide).
    arrow->setSelected(true);
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.takeFirst().at(0).toInt(), 6);
    EXPECT_EQ(colors.size(), 0);  // the colour is the current one
    EXPECT_EQ(arrow->Handles().front()->State(), 2);
    // With 4 current again, the red rectangle's own width is no news, so selecting it later
    // reports its colour alone.
    g_penWidth = 4;  // the tool bar took 6 from the arrow
    // A second shape selected beside it deselects itself.
    red->setSelected(true);
    // The newcomer gives way: the arrow stays selected, and the rectangle's handles return to
    // state 0.
    EXPECT_FALSE(red->isSelected());
    EXPECT_EQ(red->Handles().front()->State(), 0);
    EXPECT_EQ(scene->selectedItems().size(), 1);

    scene->clearSelection();
    red->setSelected(true);
    ASSERT_EQ(colors.size(), 1);
    EXPECT_EQ(colors.takeFirst().at(0).value<QColor>(), QColor(250, 0, 0));
    EXPECT_EQ(sizes.size(), 0);

    // A rubber band over all three leaves one selected.
    scene->clearSelection();
    QPainterPath band;
    band.addRect(0, 0, 400, 200);
    scene->setSelectionArea(band);
    EXPECT_EQ(scene->selectedItems().size(), 1);

    // With a drawing tool current several may be selected; handles follow.
    scene->clearSelection();
    g_drawShape = kShapeRect;
    red->setSelected(true);
    black->setSelected(true);
    EXPECT_EQ(scene->selectedItems().size(), 2);
    // Selecting shows the handles even under a drawing tool, which otherwise hides them when they
    // are placed.
    EXPECT_TRUE(black->Handles().front()->isVisible());

    // Inside a group a shape is never selected.
    g_drawShape = kShapeSelect;
    scene->clearSelection();
    QGraphicsItemGroup group;
    scene->addItem(&group);
    auto* grouped = new GraphicsRectItem(QRect(0, 0, 10, 10));
    grouped->setParentItem(&group);
    grouped->setSelected(true);
    EXPECT_FALSE(grouped->isSelected());
    // The group is a local object, so it is taken out of the scene; its child rectangle belongs to
    // it and is deleted with it.
    scene->removeItem(&group);
}

TEST_F(ShapesTest, EraserModeErasesTheShapeASelectionReaches) {
    TestHost host;
    DrawScene* scene = host.scene();
    g_penColor = QColor(0, 0, 200);
    auto* rect = new GraphicsRectItem(QRect(0, 0, 40, 40));
    rect->setPos(50, 50);
    scene->addItem(rect);
    // The current colour now differs from the rectangle's, so a normal selection would report it.
    // The eraser must not, which the empty colour spy confirms.
    g_penColor = QColor(0, 0, 0);
    g_drawShape = kShapeSelect;
    g_drawMode = 2;
    QSignalSpy colors(scene, &DrawScene::itemCurColor);
    rect->setSelected(true);
    EXPECT_EQ(host.erasures, 1);
    EXPECT_EQ(rect->scene(), nullptr);  // removed through an undoable command
    EXPECT_EQ(colors.size(), 0);
    EXPECT_EQ(host.stack()->count(), 1);
    // The undo command keeps the erased item alive, so the same pointer goes back into the scene.
    // It has to come back unselected, since selecting it in this mode would erase it again.
    host.stack()->undo();
    EXPECT_EQ(rect->scene(), scene);
    EXPECT_FALSE(rect->isSelected());
    // Mode 1 goes to the whiteboard, which this test does not have.
    g_drawMode = 1;
    rect->setSelected(true);
    EXPECT_EQ(host.erasures, 1);
    EXPECT_EQ(rect->scene(), scene);
}

TEST_F(ShapesTest, HandlesAreBlueCirclesExceptUnderTheLineTools) {
    g_penColor = QColor(0, 0, 0);
    g_penWidth = 2;
    GraphicsRectItem rect(QRect(0, 0, 100, 60));
    rect.setPos(40, 40);
    QGraphicsScene scene;
    scene.addItem(&rect);
    g_drawShape = kShapeSelect;
    rect.setSelected(true);
    const QImage selected = Render(&scene, 200, 150);
    // Radius 3 around each corner and edge middle: e.g. 3 right of the top-left corner.
    EXPECT_TRUE(NearColor(selected.pixel(43, 40), kHandleBlue, 50));
    EXPECT_TRUE(NearColor(selected.pixel(140, 97), kHandleBlue, 50));
    // Eight handles with more than eight blue pixels each on average, so finding a single one is
    // not enough.
    EXPECT_GT(CountColor(selected, kHandleBlue, 50), 8 * 8);
    // The rectangle stays selected throughout; only the tool changes, and the handles check it on
    // each paint.
    for (int tool : {kShapeLine, kShapeDashLine, kShapeArrow, kShapeWave}) {
        g_drawShape = tool;
        EXPECT_EQ(CountColor(Render(&scene, 200, 150), kHandleBlue, 50), 0) << tool;
    }
    for (int tool : {kShapeRect, kShapePen, kShapeText, kShapeFigure}) {
        g_drawShape = tool;
        EXPECT_GT(CountColor(Render(&scene, 200, 150), kHandleBlue, 50), 0) << tool;
    }
    // A scene deletes the items it still holds when it is destroyed. This one is destroyed before
    // the rectangle, which is a local object, so the rectangle has to be taken out first.
    scene.removeItem(&rect);
}

// A drawn stroke's vertex handles are hidden children the scene need not
// index; once the stroke is selected they show at its origin and are found
// there, and hide again when the pen is taken up.
TEST_F(ShapesTest, StrokeHandlesShowAtTheOriginWhenSelected) {
    TestHost host;
    SceneMouse mouse(host.scene());
    g_drawShape = kShapePen;
    mouse.Drag(QPointF(60, 60), QPointF(160, 100), 10);
    ASSERT_EQ(host.stack()->count(), 1);
    GraphicsItem* stroke = nullptr;
    // items() lists the handles too; AsShape gives null for them and leaves the stroke as the only
    // match.
    for (QGraphicsItem* item : host.scene()->items())
        if (GraphicsItem* shape = AsShape(item)) stroke = shape;
    ASSERT_NE(stroke, nullptr);
    ASSERT_GT(stroke->Handles().size(), 5u);
    const QPointF origin = stroke->scenePos();
    auto handlesAtOrigin = [&] {
        int n = 0;
        // A lookup by point returns visible items only, so this counts the handles that are shown
        // and can be hit there, not those that merely exist.
        for (QGraphicsItem* item : host.scene()->items(origin))
            if (item->parentItem() == stroke) ++n;
        return n;
    };
    EXPECT_EQ(handlesAtOrigin(), 0);
    EXPECT_EQ(CountColor(Render(host.scene()), kHandleBlue, 50), 0);

    g_drawShape = kShapeSelect;
    stroke->setSelected(true);
    // The vertex handles of a stroke are not placed along its path, so all of them are found
    // together at its origin.
    EXPECT_EQ(handlesAtOrigin(), int(stroke->Handles().size()));
    const QImage selected = Render(host.scene());
    EXPECT_TRUE(NearColor(selected.pixel(int(origin.x()) - 3, int(origin.y())), kHandleBlue, 50));

    g_drawShape = kShapePen;
    stroke->setSelected(false);
    EXPECT_EQ(handlesAtOrigin(), 0);
    EXPECT_EQ(CountColor(Render(host.scene()), kHandleBlue, 50), 0);
}

TEST_F(ShapesTest, EveryKindRendersWhereItWasDrawn) {
    // Drawn at the highlighter's alpha over white this red becomes about (234, 102, 102), which
    // the colour test below still accepts.
    g_penColor = QColor(220, 0, 0);
    g_penWidth = 4;
    struct Probe {
        const char* name;
        int tool;
        std::function<GraphicsItem*()> make;
        QList<QPoint> ink;    // pixels in the pen colour
        QList<QPoint> paper;  // pixels left white
    };
    // Probes follow from the geometry. The line leaves its press point (50, 50) white, because it
    // starts at the first recorded move. The arrow's head spans x from 182 to 200, so (186, 104)
    // lies inside it. The dashed line is probed only near its start, since gaps may fall
    // elsewhere, and the wave has no fixed probe.
    const std::vector<Probe> probes = {
        {"rect", kShapeRect, [] { auto* s = new GraphicsRectItem(QRect(0, 0, 100, 60)); s->setPos(50, 50); return s; },
         {{50, 80}, {150, 80}, {100, 50}, {100, 110}}, {{100, 80}, {60, 60}}},
        {"ellipse", kShapeEllipse,
         [] { auto* s = new GraphicsEllipseItem(QRect(0, 0, 100, 60)); s->setPos(50, 50); return s; },
         {{50, 80}, {150, 80}, {100, 50}, {100, 110}}, {{100, 80}, {52, 52}}},
        {"line", kShapeLine, [] { return PointShape<GraphicsLinesItem>({50, 50}, {{60, 100}, {200, 100}}); },
         {{60, 100}, {130, 100}, {199, 100}}, {{130, 90}, {50, 50}}},
        {"dashed line", kShapeDashLine,
         [] { return PointShape<GraphicsLinesItem>({50, 50}, {{60, 100}, {200, 100}}); }, {{61, 100}}, {}},
        {"arrow", kShapeArrow, [] { return PointShape<GraphicsArrowItem>({50, 50}, {{60, 100}, {200, 100}}); },
         {{120, 100}, {190, 100}, {186, 104}}, {{120, 110}}},
        {"wave", kShapeWave, [] { return PointShape<GraphicsWaveItem>({50, 100}, {{50, 100}, {200, 100}}); },
         {}, {}},
        {"pen", kShapePen,
         [] { return PointShape<GraphicsBrushItem>({50, 50}, {{60, 60}, {100, 60}, {100, 120}}); },
         {{80, 60}, {100, 90}}, {{55, 55}, {80, 90}}},
        {"highlighter", kShapeHighlighter,
         [] { return PointShape<GraphicsBrushItem>({50, 50}, {{60, 60}, {100, 60}, {100, 120}}); },
         {{80, 60}, {100, 90}, {55, 55}}, {{80, 90}}},
        {"text", kShapeText,
         [] { auto* s = new GraphicstTextItem(QRect(1, 1, 120, 40), QStringLiteral("WWWW")); s->setPos(50, 50); return s; },
         {}, {{45, 45}}},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        g_drawShape = probe.tool;
        QGraphicsScene scene;
        GraphicsItem* shape = probe.make();
        // The scene takes ownership, so the shape is deleted at the end of each round.
        scene.addItem(shape);
        g_drawShape = kShapeSelect;
        const QImage image = Render(&scene, 300, 200);
        // The pen colour, also at the highlighter's alpha over white.
        auto reddish = [](QRgb c) { return qRed(c) > 150 && qRed(c) > qGreen(c) + 80 && qRed(c) > qBlue(c) + 80; };
        int inked = 0;
        // Counting all the ink covers the kinds without probe pixels, wave and text, which still
        // have to draw something.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += reddish(image.pixel(x, y));
        for (const QPoint& p : probe.ink)
            EXPECT_TRUE(reddish(image.pixel(p))) << p.x() << "," << p.y() << " "
                                                 << QColor(image.pixel(p)).name().toStdString();
        for (const QPoint& p : probe.paper)
            EXPECT_TRUE(NearColor(image.pixel(p), Qt::white, 10)) << p.x() << "," << p.y();
        EXPECT_GT(inked, 20);
    }
}

TEST_F(ShapesTest, HighlighterIsTranslucentWiderAndStartsAtTheOrigin) {
    g_penColor = QColor(0, 0, 255);
    g_penWidth = 4;
    g_drawShape = kShapePen;
    auto* pen = PointShape<GraphicsBrushItem>({50, 50}, {{60, 60}, {150, 60}});
    g_drawShape = kShapeHighlighter;
    auto* marker = PointShape<GraphicsBrushItem>({50, 150}, {{60, 160}, {150, 160}});
    EXPECT_TRUE(marker->IsHighlighter());
    EXPECT_EQ(marker->color().alpha(), 153);
    QGraphicsScene scene;
    scene.addItem(pen);
    scene.addItem(marker);
    g_drawShape = kShapeSelect;
    const QImage image = Render(&scene, 200, 200);
    // Counts the blue pixels of one column, which at x = 100 crosses the flat part of both strokes
    // and so measures their thickness. The limit on red leaves out white and faint edge pixels but
    // keeps the highlighter, whose red is about 102.
    auto columnInk = [&image](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            if (qBlue(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 200) ++n;
        return n;
    };
    const int penWidth = columnInk(100, 50, 70);
    const int markerWidth = columnInk(100, 150, 170);
    EXPECT_NEAR(penWidth, 4, 1);
    EXPECT_NEAR(markerWidth, 10, 1);  // 6 wider
    // Translucent: blue mixed with white.
    EXPECT_GT(qRed(image.pixel(100, 160)), 60);
    // The highlighter's path begins at the origin (50, 150); the pen's at
    // its first recorded move (60, 60).
    EXPECT_LT(qRed(image.pixel(53, 153)), 200);
    EXPECT_EQ(image.pixel(53, 53), QColor(Qt::white).rgb());
}

namespace {

// A figure of 100 x 100 with a blue (colour 5) diagonal, framed or not.
std::string WriteDiagonal(const QString& dir, bool framed) {
    return WriteFigure(dir + (framed ? QStringLiteral("/framed.dxf") : QStringLiteral("/bare.dxf")), 100, framed,
                       [](CCadDrawing& d) {
                           d.SetColor(5);
                           d.AddLine(0, 0, 100, 100);
                       });
}

// Looks at the 5 x 5 pixels around p, so a line may be off by two pixels; p must therefore lie at
// least two pixels inside the image. The orange selection frame, with green at 125, would count as
// ink as well, so figures are probed unselected.
bool Inked(const QImage& image, QPoint p) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QRgb c = image.pixel(p + QPoint(dx, dy));
            if (qRed(c) < 150 || qGreen(c) < 150) return true;
        }
    return false;
}

}  // namespace

TEST_F(ShapesTest, FigureStretchesWithItsRectangle) {
    QTemporaryDir dir;
    // The figure takes its path at construction, so flag and path have to be in place before it is
    // made.
    g_whiteBoardOn = true;
    g_whiteBoardSegPath = QString::fromStdString(WriteDiagonal(dir.path(), true));
    g_drawShape = kShapeFigure;
    GraphicsCADItem figure(QRect(1, 1, 1, 1));
    EXPECT_EQ(figure.FigurePath(), g_whiteBoardSegPath);
    figure.setPos(100, 100);
    figure.ScaleFromHandle(5, 100, 100, QPointF(1, 1));  // 100 x 100
    figure.CommitGeometry();
    ASSERT_TRUE(figure.HasFrame());
    g_drawShape = kShapeSelect;
    QGraphicsScene scene;
    scene.addItem(&figure);

    // The frame maps onto the rectangle (101, 101) .. (201, 201) inset by 10;
    // the diagonal runs from bottom-left to top-right through the centre.
    QImage square = Render(&scene, 320, 260);
    // Inset by 10 the frame covers 111 to 191 both ways, so the diagonal runs where x + y = 302,
    // and both inked probes add up to 300. (130, 130) would lie on the other diagonal, which an
    // unflipped y axis would give.
    EXPECT_TRUE(Inked(square, QPoint(150, 150)));
    EXPECT_TRUE(Inked(square, QPoint(130, 170)));
    EXPECT_FALSE(Inked(square, QPoint(130, 130)));

    // Twice as wide: the diagonal stretches with it.
    figure.ScaleFromHandle(4, 2, 1, figure.OppositeHandlePosition(4));
    figure.CommitGeometry();
    EXPECT_EQ(figure.LocalRect().size(), QSizeF(200, 100));
    QImage wide = Render(&scene, 320, 260);
    const QRectF box = figure.mapRectToScene(figure.LocalRect());
    const QPointF c = box.center();
    // Inset by 10 the box is 180 x 80, so the diagonal rises 80 over 180: 45 to the side means 20
    // up or down. The blank probe (-22, 22) is where a diagonal that kept its 45 degrees would
    // run.
    EXPECT_TRUE(Inked(wide, (c + QPointF(-45, 20)).toPoint()));
    EXPECT_TRUE(Inked(wide, (c + QPointF(45, -20)).toPoint()));
    EXPECT_FALSE(Inked(wide, (c + QPointF(-22, 22)).toPoint()));
    scene.removeItem(&figure);
}

TEST_F(ShapesTest, FigureWithoutReadableFrameShowsOnlyItsFrame) {
    QTemporaryDir dir;
    const QString bare = QString::fromStdString(WriteDiagonal(dir.path(), false));
    const QString broken = dir.path() + QStringLiteral("/broken.dxf");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The data breaks off inside a LINE: group code 8 has no value after it, and neither
        // coordinates nor an end of the section follow.
        f.write("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n");
    }
    // The doodle flag makes the figure use g_doodleSegPath, the counterpart of the whiteboard's
    // pair of globals in the test above.
    g_doodleOn = true;
    for (const QString& path : {QString(), dir.path() + QStringLiteral("/missing.dxf"), bare, broken}) {
        SCOPED_TRACE(path.toStdString());
        g_doodleSegPath = path;
        g_drawShape = kShapeFigure;
        auto* figure = new GraphicsCADItem(QRect(0, 0, 120, 80));
        figure->setPos(20, 20);
        EXPECT_FALSE(figure->HasFrame());
        QGraphicsScene scene;
        scene.addItem(figure);
        g_drawShape = kShapeSelect;
        QImage plain = Render(&scene, 200, 150);
        plain = Render(&scene, 200, 150);  // painted twice, reported once
        // With a tolerance of 0 all 30000 pixels must be pure white, so an unusable drawing leaves
        // no partial lines behind.
        EXPECT_EQ(CountColor(plain, Qt::white, 0), 200 * 150);
        figure->setSelected(true);
        const QImage selected = Render(&scene, 200, 150);
        // Selected, the figure can still be seen and grasped, though there is no drawing to show.
        EXPECT_GT(CountColor(selected, kFrameOrange, 30), 100);
        // It still scales like any other shape.
        figure->ScaleFromHandle(5, 0.5, 0.5, figure->OppositeHandlePosition(5));
        figure->CommitGeometry();
        EXPECT_EQ(figure->LocalRect().size(), QSizeF(60, 40));
    }
}
