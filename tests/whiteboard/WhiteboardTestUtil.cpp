/*
 * Plays user actions on a DrawScene and turns the resulting page into values a test can compare.
 * SceneMouse sends hand-made mouse events to the scene; the scene's signals reach TestHost, which
 * pushes undo commands or takes over the selected shape's pen. Describe and Render then capture
 * the page as text and pixels. Pen, tool and mode are globals shared by scene, host and tests, and
 * ResetSharedState returns them to fixed values.
 */
#include "tests/whiteboard/WhiteboardTestUtil.h"

#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include "app/cad/CCadDrawing.h"
#include "app/whiteboard/DrawTool.h"
#include "app/whiteboard/GraphicsArrowItem.h"
#include "app/whiteboard/GraphicsBrushItem.h"
#include "app/whiteboard/GraphicsLinesItem.h"
#include "app/whiteboard/GraphicsWaveItem.h"
#include "app/whiteboard/MyTextEdit.h"
#include "app/whiteboard/ShapeUndoCommands.h"
#include "app/whiteboard/WhiteboardState.h"
#include "tests/support/TestApp.h"

namespace wbtest {

// Globals outlive a test: a g_drawMode left at 2, for instance, would make the next test's click
// erase a shape.
void ResetSharedState() {
    g_whiteBoardOn = g_doodleOn = false;
    g_penColor = QColor(0, 0, 0, 255);
    g_whiteBoardTextPos = g_doodleTextPos = g_penCursorOffset = QPointF(0, 0);
    g_drawShape = g_drawMode = 0;
    g_penWidth = 4;
    // Agrees with the rule TestHost uses, 2 * width + 10: width 4 gives 18.
    g_fontSize = 18;
    g_creatingText = false;
    g_pointerOverEditor = false;
    g_editMode = g_activeHandle = 0;
    g_whiteBoardSegPath.clear();
    g_doodleSegPath.clear();
}

void WhiteboardTest::SetUpTestSuite() {
    testsupport::TestApp();
    qRegisterMetaType<QGraphicsItem*>("QGraphicsItem*");
}

// ---- mouse ----

void SceneMouse::Send(QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(p);
    event.setScreenPos(p.toPoint());
    event.setPos(p);
    // m_last still holds the previous event's position here and moves on only after sending, so a
    // handler can take the step as the difference between the two.
    event.setLastScenePos(m_last);
    event.setLastScreenPos(m_last.toPoint());
    event.setButton(button);
    event.setButtons(buttons);
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        event.setButtonDownScenePos(b, m_down);
        event.setButtonDownScreenPos(b, m_down.toPoint());
        event.setButtonDownPos(b, m_down);
    }
    // Events are constructed accepted; clearing the flag means an accepted event was really taken
    // by a handler. sendEvent is synchronous, so commands pushed in response are on the stack when
    // this returns.
    event.setAccepted(false);
    QApplication::sendEvent(m_scene, &event);
    m_last = p;
}

void SceneMouse::Press(const QPointF& p, Qt::MouseButton button) {
    // Setting m_last as well makes a press carry no movement. The button joins m_held before
    // sending, because Qt's buttons() includes the button being pressed but, on release, no longer
    // the one let go.
    m_down = m_last = p;
    m_held |= button;
    Send(QEvent::GraphicsSceneMousePress, p, button, m_held);
}

void SceneMouse::Move(const QPointF& p) { Send(QEvent::GraphicsSceneMouseMove, p, Qt::NoButton, m_held); }

void SceneMouse::Release(const QPointF& p, Qt::MouseButton button) {
    m_held &= ~button;
    Send(QEvent::GraphicsSceneMouseRelease, p, button, m_held);
}

void SceneMouse::DoubleClick(const QPointF& p) {
    // Sends only the double-click and its release; a real mouse delivers a full click before
    // these.
    m_down = p;
    m_held |= Qt::LeftButton;
    Send(QEvent::GraphicsSceneMouseDoubleClick, p, Qt::LeftButton, m_held);
    Release(p);
}

void SceneMouse::Drag(const QPointF& from, const QPointF& to, int steps) {
    Move(from);
    Press(from);
    // The last step lands exactly on the end point, so the release adds no movement. From x = 100
    // to 200 in 4 steps the moves go to 125, 150, 175 and 200.
    for (int i = 1; i <= steps; ++i) Move(from + (to - from) * (double(i) / steps));
    Release(to);
}

void SceneMouse::Click(const QPointF& p) {
    Move(p);
    Press(p);
    Release(p);
}

// ---- host ----

TestHost::TestHost() {
    m_view = new QGraphicsView(this);
    m_view->setGeometry(0, 0, 800, 600);
    m_scene = new DrawScene(this);
    m_scene->SetView(m_view);
    m_view->setScene(m_scene);
    // A fixed scene rect keeps the page from growing as items are added or dragged outwards.
    m_scene->setSceneRect(0, 0, 800, 600);
    DrawScene* scene = m_scene;
    QUndoStack* stack = &m_stack;
    QObject::connect(scene, &DrawScene::itemAdded, this, [scene, stack](QGraphicsItem* item) {
        if (item) stack->push(new AddShapeUndoCommand(item, item->scene() ? item->scene() : scene));
    });
    // A null item means that the whole selection was moved. The shapes have already moved when
    // this arrives, yet push() calls redo() at once, so the command must not apply the delta a
    // second time.
    QObject::connect(scene, &DrawScene::itemMoved, this, [scene, stack](QGraphicsItem* item, QPointF delta) {
        if (item)
            stack->push(new MoveShapeUndoCommand(item, delta));
        else
            stack->push(new MoveShapeUndoCommand(scene, delta));
    });
    // Each notice during a drag pushes its own command; the stack merges those for the same shape
    // and handle, which leaves one undo step per drag.
    QObject::connect(scene, &DrawScene::itemResize, this,
                     [scene, stack](QGraphicsItem* item, int handle, QPointF scale) {
                         if (item) stack->push(new ResizeShapeUndoCommand(item, scene, handle, scale));
                     });
    // The item only serves as a null check: what goes is the scene's selection, so a shape must be
    // selected to be removed this way.
    QObject::connect(scene, &DrawScene::itemRemove, this, [this](QGraphicsItem* item) {
        if (item) EraseSelected();
    });
    // The tool bar takes the pen of a selected shape as the current one.
    QObject::connect(scene, &DrawScene::itemCurColor, this, [](QColor color) { g_penColor = color; });
    QObject::connect(scene, &DrawScene::itemCurSize, this, [](int size) {
        g_penWidth = size;
        g_fontSize = 2 * size + 10;
    });
}

TestHost::~TestHost() {
    // As the layers go: the stack frees what it owns, then the scene the rest.
    m_stack.clear();
}

void TestHost::EraseSelected() {
    // Counts requests, including those that find nothing selected and push no command.
    ++erasures;
    if (m_scene->selectedItems().isEmpty()) return;
    m_stack.push(new RemoveShapeUndoCommand(m_scene));
}

void TestHost::ApplyPen(const QColor& color, int width) {
    if (m_scene->selectedItems().isEmpty()) return;
    // Built before the globals change, because it is handed the old pen and font size that undo
    // has to restore.
    m_stack.push(new SizeColorUndoCommand(g_penWidth, g_penColor, g_fontSize, m_scene));
    g_penColor = color;
    g_penWidth = width;
    g_fontSize = 2 * width + 10;
    for (QGraphicsItem* item : m_scene->selectedItems()) {
        GraphicsItem* shape = AsShape(item);
        if (!shape) continue;
        QColor c = color;
        // Alpha 153 is 60 % of 255. It is set on a copy, so the other selected shapes keep the
        // colour as given.
        if (shape->Kind() == kShapeHighlighter) c.setAlpha(153);
        QPen pen = GraphicsItem::StandardShapePen(c, width);
        if (shape->Kind() == kShapeDashLine) pen.setStyle(Qt::DashLine);
        if (shape->Kind() == kShapeArrow) {
            // Integer halving: width 8 gives a pen of 4 and a head of 36, and width 7 gives 3 and
            // 27.
            pen.setWidth(width / 2);
            shape->SetArrowHeadLength(9 * (width / 2));
            shape->setBrushColor(color);
        }
        shape->CommitGeometry();
        shape->setPen(pen);
        shape->setFont(QFont(ShapeFontFamily(), g_fontSize));
        if (shape->IsText()) m_scene->FitTextItem(shape);
    }
    m_scene->update();
}

void TestHost::Clear() {
    // Deletes the shapes on the page, while the stack still owns those taken off it. No undo may
    // run before the stack is cleared, since commands can still point to deleted shapes.
    m_scene->clear();
    m_scene->update();
    m_stack.clear();
    m_scene->RecreateTextEditor();
}

// ---- description ----

namespace {

QString PointsText(const QPolygonF& points) {
    QStringList parts;
    // arg() writes a double with six significant digits, so tiny rounding differences after an
    // undo do not show up as changes.
    for (const QPointF& p : points) parts << QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// The selection state is part of the text, so clear the selection before comparing two
// descriptions. Only the four point-based classes fill the pts list.
QString Describe(GraphicsItem* shape) {
    const QRectF r = shape->LocalRect();
    QString points;
    if (auto* b = dynamic_cast<GraphicsBrushItem*>(shape)) points = PointsText(b->Points());
    if (auto* l = dynamic_cast<GraphicsLinesItem*>(shape)) points = PointsText(l->Points());
    if (auto* a = dynamic_cast<GraphicsArrowItem*>(shape)) points = PointsText(a->Points());
    if (auto* w = dynamic_cast<GraphicsWaveItem*>(shape)) points = PointsText(w->Points());
    return QStringLiteral("kind %1 pos %2,%3 rect %4,%5 %6x%7 size %8x%9 pen %10 w%11 s%12 head %13 font %14 "
                          "text '%15' sel %16 pts [%17]")
        .arg(shape->Kind())
        .arg(shape->x())
        .arg(shape->y())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(shape->width())
        .arg(shape->height())
        .arg(shape->color().name(QColor::HexArgb))
        .arg(shape->pen().width())
        .arg(int(shape->pen().style()))
        .arg(shape->ArrowHeadLength())
        .arg(shape->font().pointSize())
        .arg(shape->Text())
        .arg(shape->isSelected())
        .arg(points);
}

QList<GraphicsItem*> Shapes(QGraphicsScene* scene) {
    QList<GraphicsItem*> shapes;
    // Ascending order runs from the bottom up, so last() is the topmost shape, which is the newest
    // one when z values are equal.
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder))
        if (GraphicsItem* shape = AsShape(item)) shapes << shape;
    return shapes;
}

QMap<const void*, QString> Describe(QGraphicsScene* scene) {
    // Keyed by address, so a comparison also shows whether undo brought back the same object
    // rather than an equal copy.
    QMap<const void*, QString> all;
    for (GraphicsItem* shape : Shapes(scene)) all.insert(shape, Describe(shape));
    return all;
}

std::string DescriptionDiff(const QMap<const void*, QString>& expected, const QMap<const void*, QString>& actual) {
    // An empty result means equal. The first pass finds missing and changed shapes, the second
    // extra ones; a shape replaced by an identical copy is reported as both missing and extra.
    std::string diff;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!actual.contains(it.key()))
            diff += "missing: " + it.value().toStdString() + "\n";
        else if (actual.value(it.key()) != it.value())
            diff += "want: " + it.value().toStdString() + "\n got: " + actual.value(it.key()).toStdString() + "\n";
    }
    for (auto it = actual.begin(); it != actual.end(); ++it)
        if (!expected.contains(it.key())) diff += "extra: " + it.value().toStdString() + "\n";
    return diff;
}

int ShapeCount(QGraphicsScene* scene) { return Shapes(scene).size(); }

// ---- figures ----

std::string WriteFigure(const QString& path, double size, bool framed, const std::function<void(CCadDrawing&)>& draw) {
    const std::string file = path.toStdString();
    CCadDrawing drawing;
    EXPECT_EQ(drawing.Create(), 1);
    // The frame fixes the drawing's extent: with size 50, a circle of radius 20 around (25, 25)
    // stays inside it. Colour 1 remains current until the callback sets another.
    if (framed) {
        drawing.SetColor(1);
        drawing.AddLine(0, 0, size, 0);
        drawing.AddLine(size, 0, size, size);
        drawing.AddLine(size, size, 0, size);
        drawing.AddLine(0, size, 0, 0);
    }
    draw(drawing);
    EXPECT_EQ(drawing.SaveDxf(file.c_str()), 1);
    return file;
}

// ---- renders ----

QImage Render(QGraphicsScene* scene, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so without the fill two renders of the same page
    // could differ.
    image.fill(Qt::white);
    QPainter painter(&image);
    scene->render(&painter, QRectF(0, 0, w, h), QRectF(0, 0, w, h));
    return image;
}

QImage RenderItem(QGraphicsItem* item, const QRectF& source, bool selected) {
    QImage image(source.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Makes the source's top left pixel (0, 0): with source at (100, 50), an item at (110, 60) has
    // its origin at pixel (10, 10). Only pos() is applied, not the item's rotation, scale or
    // parent.
    painter.translate(-source.topLeft());
    painter.translate(item->pos());
    QStyleOptionGraphicsItem option;
    option.palette = QApplication::palette();
    option.state = selected ? QStyle::State_Selected : QStyle::State_None;
    item->paint(&painter, &option, nullptr);
    return image;
}

bool NearColor(QRgb pixel, const QColor& color, int tolerance) {
    // Alpha is ignored and the limit is inclusive: tolerance 10 around 200 accepts 190 to 210 in
    // each channel.
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

int CountColor(const QImage& image, const QColor& color, int tolerance, const QRect& area) {
    // A null area means the whole image. Clipping keeps pixel() within bounds, and an area wholly
    // outside counts 0.
    const QRect r = area.isNull() ? image.rect() : area.intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (NearColor(image.pixel(x, y), color, tolerance)) ++count;
    return count;
}

}  // namespace wbtest
