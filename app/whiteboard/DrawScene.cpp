/*
 * Passes mouse events to the tool that matches g_drawShape and runs one text editor that lives
 * inside the scene as a widget. A text edit starts with a state set by the caller and
 * OpenTextEditor; each change of the document then runs on_textAreaChanged, which resizes the
 * editor, and FinishTextEdit turns the result into a new or changed shape. These steps share the
 * state, the editor position, the maximum width and the wrap flag. The editor belongs to the
 * scene's items, so its pointer can turn null whenever the scene is cleared.
 */
#include "app/whiteboard/DrawScene.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPixmap>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <cstring>

#include "app/core/StringHelpers.h"
#include "app/whiteboard/DrawTool.h"
#include "app/whiteboard/GraphicsItem.h"
#include "app/whiteboard/GraphicstTextItem.h"
#include "app/whiteboard/MyTextEdit.h"
#include "app/whiteboard/WhiteboardResources.h"
#include "app/whiteboard/WhiteboardState.h"

bool g_pointerOverEditor = false;

namespace {

// Leaves the view alone when it already has the cursor: a cursor set anew
// makes the window system build a new cursor picture.
void SetViewCursor(QGraphicsView* view, const QCursor& cursor) {
    if (view->testAttribute(Qt::WA_SetCursor) && view->cursor() == cursor) return;
    view->setCursor(cursor);
}

}  // namespace

DrawScene::DrawScene(QObject* parent) : QGraphicsScene(parent) {
    InitWhiteboardResources();
    // An invisible item that keeps hover events flowing on an empty scene.
    QGraphicsRectItem* anchor = addRect(0, 0, 0, 0);
    anchor->setAcceptHoverEvents(true);
    CreateTextEditor();
}

DrawScene::~DrawScene() {
    // The editor goes with the items; its last signals must not reach a
    // scene that is half gone.
    if (m_editor) {
        disconnect(m_editor, nullptr, this, nullptr);
        disconnect(m_editor->document(), nullptr, this, nullptr);
    }
}

int DrawScene::ViewWidth() const { return m_view ? m_view->width() : int(sceneRect().width()); }

// Depends on the current g_fontSize, so the result changes with it: size 18 gives 28 by 40, while
// a size outside the four cases, such as 30, gives 40 by 50.
QSize DrawScene::MinEditorSize() {
    int height = 50;
    switch (g_fontSize) {
    case 14: height = 35; break;
    case 18: height = 40; break;
    case 22: height = 46; break;
    case 26: height = 53; break;
    default: break;
    }
    return QSize(g_fontSize + 10, height);
}

void DrawScene::CreateTextEditor() {
    if (m_editor) return;
    m_editor = new MyTextEdit;
    m_editor->setFixedSize(MinEditorSize());
    m_editor->setFont(QFont(ShapeFontFamily(), g_fontSize));
    m_editor->setStyleSheet(
        QStringLiteral("QTextEdit{ border: 2px solid  rgb(255, 125, 0); background: rgba(255,255,255,0);}"));
    m_editor->hide();
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, &DrawScene::on_textAreaChanged);
    connect(m_editor, &MyTextEdit::LostFocus, this, &DrawScene::on_textLoseFocus);
    // The scene's proxy item owns the editor from here on: clearing the scene deletes it, and
    // m_editor, a QPointer, becomes null by itself.
    addWidget(m_editor);
}

// Drops the pointer without deleting anything, so the old editor must already be gone with the
// scene's items; otherwise it would stay in the scene beside the new one.
void DrawScene::RecreateTextEditor() {
    m_editor = nullptr;
    CreateTextEditor();
}

void DrawScene::MoveEditor() {
    if (m_editor) m_editor->move(m_editorPos);
}

GraphicsItem* DrawScene::SelectedTextShape() const {
    const QList<QGraphicsItem*> selected = selectedItems();
    GraphicsItem* shape = selected.size() == 1 ? AsShape(selected.first()) : nullptr;
    return shape && shape->IsText() ? shape : nullptr;
}

void DrawScene::OpenTextEditor() {
    if (!m_editor) return;
    // Typing a new text only clears the selection and sets the colour here; this branch neither
    // places nor shows the editor.
    if (m_textEditState == 0) {
        clearSelection();
        m_editor->setTextColor(g_penColor);
        return;
    }
    if (m_textEditState != 1) return;
    GraphicsItem* shape = SelectedTextShape();
    if (!shape) {
        m_textEditState = -1;
        return;
    }
    // Half the view width less the shape's x, plus 47: in a view 1000 wide, a shape at x 100 may
    // grow to 447.
    m_maxTextWidth = int(ViewWidth() / 2 - shape->x() + 47);
    const int h = qRound(shape->LocalRect().height());
    m_editor->setFont(shape->font());
    m_editor->setTextColor(shape->color());
    m_editor->setPlainText(shape->Text());
    // Set after setPlainText, whose change signal runs on_textAreaChanged and may move the flag.
    // At font size 18 the minimum height is 40, so a shape 46 high wraps and one 45 high does not.
    m_wrap = MinEditorSize().height() + 5 < h;
    if (QPointF* textPos = ShownBoardTextPos()) *textPos = shape->pos();
    m_editorPos = QPoint(int(shape->x()), int(shape->y()));
    MoveEditor();
    m_editor->moveCursor(QTextCursor::End);
    m_editor->show();
    m_editor->setFocus();
    if (m_view) m_view->setCursor(Qt::IBeamCursor);
    // The shape stops painting its text; the editor shows it instead.
    shape->SetEditing(true);
}

// The document is held at the maximum width only if it wraps and its text width has already
// reached that limit; in the other cases adjustSize picks a size that suits the content.
void DrawScene::ApplyTextOption(bool wrap) {
    QTextDocument* doc = m_editor->document();
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    doc->setDefaultTextOption(option);
    if (wrap && doc->textWidth() >= m_maxTextWidth)
        doc->setTextWidth(m_maxTextWidth);
    else
        doc->adjustSize();
}

QSize DrawScene::MeasuredEditorSize() const {
    const QSizeF size = m_editor->document()->size();
    int w = int(size.width());
    // Text wider than the minimum gets 10 pixels of room: at font size 18 a document of 100 by 30
    // gives 110 by 35, while one 28 wide stays 28.
    if (w > MinEditorSize().width()) w += 10;
    return QSize(w, int(size.height() + 5));
}

void DrawScene::on_textAreaChanged() {
    if (!m_editor) return;
    // Text typed from now on takes the current colour.
    m_editor->setTextColor(g_penColor);
    // Bytes in the 8-bit code page: a Chinese character counts 2.
    const int n = int(QStringToAnsi(m_editor->toPlainText()).size());
    // Estimates the width at 0.67 of the font size per byte. At size 18 with a limit of 447, 36
    // bytes come to about 444 and end the wrapping; 37 come to about 456 and leave the flag as it
    // was.
    if (m_maxTextWidth > n * (g_fontSize * 0.67) + 10) m_wrap = false;
    ApplyTextOption(m_wrap);
    if (m_editor->toPlainText().isEmpty()) return;
    // Measured only after ApplyTextOption, because the wrap mode and text width decide the
    // document's size.
    const QSize measured = MeasuredEditorSize();
    const int minWidth = MinEditorSize().width();
    if (measured.width() >= m_maxTextWidth) m_wrap = true;  // the next change wraps
    if (m_editor->width() != measured.width())
        m_editor->setFixedWidth(measured.width() > minWidth ? measured.width() : minWidth);
    if (m_editor->height() != measured.height()) m_editor->setFixedHeight(measured.height());
}

void DrawScene::on_textLoseFocus() { FinishTextEdit(); }

// Safe to reach twice for one edit, by a direct call and by the loss of focus: the second call
// finds the editor hidden, resets the state and commits nothing.
void DrawScene::FinishTextEdit() {
    if (!m_editor) {
        m_textEditState = -1;
        return;
    }
    if (m_editor->isHidden()) {
        m_textEditState = -1;
        return;
    }
    const QString text = m_editor->toPlainText();
    if (m_textEditState == 0 && !text.isEmpty()) {
        auto* shape = new GraphicstTextItem(QRect(1, 1, m_editor->width(), m_editor->height()), text);
        if (g_whiteBoardOn)
            shape->setPos(g_whiteBoardTextPos);
        else if (g_doodleOn)
            shape->setPos(g_doodleTextPos);
        shape->setFont(QFont(ShapeFontFamily(), g_fontSize));
        shape->setPen(GraphicsItem::StandardShapePen());
        shape->SetEditing(false);
        // Selected before it joins the scene: no pen feedback to the tool bars.
        shape->setSelected(true);
        shape->SetPressed(false);
        // Joins the scene before the signal, so that a receiver building an undo command can read
        // the shape's own scene.
        addItem(shape);
        emit itemAdded(shape);
    } else if (m_textEditState == 1) {
        if (GraphicsItem* shape = SelectedTextShape()) {
            shape->SetEditing(false);
            // An emptied shape is not given the empty text: it keeps its old one, so undoing the
            // removal can bring back something to see.
            if (text.isEmpty()) {
                shape->setSelected(true);
                // The host takes it out through an undoable removal.
                emit itemRemove(shape);
                // The shape is read right after the signal, so a receiver may take it out of the
                // scene but must not delete it.
                if (shape->scene() == this) {
                    // Nobody took it: it leaves the page for good.
                    removeItem(shape);
                    delete shape;
                }
            } else {
                shape->SetText(text);
                shape->setWidth(m_editor->width());
                shape->setHeight(m_editor->height());
                shape->SetPressed(false);
            }
        }
    }
    // Checked again because receivers of the signals above could have cleared the scene, and the
    // editor with it.
    if (!m_editor) return;
    m_editor->hide();
    m_editor->clear();
    // The clear runs on_textAreaChanged, which returns on empty text before it resizes anything,
    // so the minimum size for the next text is set here.
    m_editor->setFixedSize(MinEditorSize());
    m_textEditState = -1;
}

void DrawScene::LayoutEditorText(int width, bool wrap) {
    if (!m_editor) return;
    ApplyTextOption(wrap);
    // Comes after ApplyTextOption, which sets a width of its own; the caller's width has to win.
    m_editor->document()->setTextWidth(width);
    if (!m_editor->toPlainText().isEmpty()) {
        const QSize measured = MeasuredEditorSize();
        const QSize minimum = MinEditorSize();
        if (m_editor->width() != measured.width() && measured.width() > minimum.width())
            m_editor->setFixedWidth(measured.width());
        if (m_editor->height() != measured.height() && measured.height() > minimum.height())
            m_editor->setFixedHeight(measured.height());
    }
    // The next change starts unwrapped; on_textAreaChanged raises the flag again once the measured
    // width reaches the maximum.
    m_wrap = false;
}

// Uses the editor as a measuring device: it loads the shape's font and text, lets the layout rules
// size the editor, copies that size to the shape and empties the editor. Text still being typed
// there would be lost, so an edit must be finished first.
void DrawScene::FitTextItem(GraphicsItem* text) {
    if (!text || !m_editor) return;
    m_maxTextWidth = int(ViewWidth() / 2 - text->x() + 47);
    const int h = qRound(text->LocalRect().height());
    const int w = qRound(text->LocalRect().width());
    m_wrap = MinEditorSize().height() + 5 < h;
    m_editor->setFont(text->font());
    m_editor->setTextColor(text->color());
    m_editor->setPlainText(text->Text());
    // Again: the change of text ran the layout rule, which moves the flag.
    m_wrap = MinEditorSize().height() + 5 < h;
    // Takes off the 10 pixels that MeasuredEditorSize adds, so a shape 110 wide is laid out at 100
    // and does not grow with each fit.
    LayoutEditorText(w - 10, m_wrap);
    m_editor->moveCursor(QTextCursor::End);
    m_editor->show();
    m_editorPos = QPoint(int(text->x()), int(text->y()));
    MoveEditor();
    on_textAreaChanged();
    text->setWidth(m_editor->width());
    text->setHeight(m_editor->height());
    m_editor->clear();
    m_editor->hide();
}

// Needs a view. The path pointer itself is kept for the next comparison, so it must outlive the
// scene, as the string literals passed by UpdateCursor do.
int DrawScene::SetPictureCursor(const char* path) {
    if (!m_cursorPicturePath || std::strcmp(m_cursorPicturePath, path) != 0) {
        const QPixmap picture(QString::fromLatin1(path));
        m_pictureCursor = QCursor(picture, picture.width() / 2, picture.height() / 2);
        m_cursorPictureWidth = picture.width();
        m_cursorPicturePath = path;
    }
    SetViewCursor(m_view, m_pictureCursor);
    return m_cursorPictureWidth;
}

void DrawScene::UpdateCursor() {
    if (!m_view) return;
    // While the pointer is over the editor, the selection tool drops through to the cross cursor
    // of the last branch.
    if (g_drawShape == kShapeSelect && !g_pointerOverEditor) {
        if (g_drawMode == 1 || g_drawMode == 2)
            SetPictureCursor(":/toolbar/images/icon_Drop.png");
        else
            SetViewCursor(m_view, Qt::ArrowCursor);
    } else if (g_drawShape == kShapePen || g_drawShape == kShapeHighlighter) {
        const int w = SetPictureCursor(g_drawShape == kShapePen ? ":/toolbar/images/icon_huab_sel.png"
                                                                : ":/toolbar/images/icon_yingb_sel.png");
        // Half the picture's width to the right and the same upwards, in whole pixels: a picture
        // 32 wide gives (16, -16).
        g_penCursorOffset = QPointF(w / 2, -(w / 2));
    } else {
        SetViewCursor(m_view, Qt::CrossCursor);
    }
}

// Tools call this to get the standard item handling. The base class is named explicitly because
// the virtual handlers would lead straight back to the tool and recurse without end.
void DrawScene::DefaultMouseEvent(QGraphicsSceneMouseEvent* event) {
    switch (event->type()) {
    case QEvent::GraphicsSceneMouseMove: QGraphicsScene::mouseMoveEvent(event); break;
    case QEvent::GraphicsSceneMousePress: QGraphicsScene::mousePressEvent(event); break;
    case QEvent::GraphicsSceneMouseRelease: QGraphicsScene::mouseReleaseEvent(event); break;
    default: break;
    }
}

void DrawScene::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    emit closeToolBar();
    // The base handler is not called here, so items see the press only if the tool passes it on; a
    // kind without a tool ignores it.
    if (DrawTool* tool = DrawTool::FindTool(g_drawShape)) tool->OnPress(event, this);
}

void DrawScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    // Runs before the tool, so the cursor follows the g_pointerOverEditor value left by an earlier
    // move.
    UpdateCursor();
    if (DrawTool* tool = DrawTool::FindTool(g_drawShape)) tool->OnMove(event, this);
}

void DrawScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (DrawTool* tool = DrawTool::FindTool(g_drawShape)) tool->OnRelease(event, this);
}

void DrawScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
    if (DrawTool* tool = DrawTool::FindTool(g_drawShape)) tool->OnDoubleClick(event, this);
}
