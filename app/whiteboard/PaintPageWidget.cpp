/*
 * Builds the page bar and keeps its label and three buttons in step with the board. Each click is
 * passed to the board first, then UpdatePageLabel reads the page and count back, so the bar keeps
 * no page number of its own. Until SetBoard has supplied a board, clicks and updates change
 * nothing.
 */
#include "app/whiteboard/PaintPageWidget.h"

#include <QLabel>
#include <QPushButton>

#include "app/whiteboard/WhiteBlackBoardWidget.h"
#include "app/whiteboard/WhiteboardResources.h"
#include "app/widgets/WindowStacking.h"

namespace {

QString ArrowStyle(const char* picture) {
    return QStringLiteral("border-image: url(:/toolbar/images/%1.png);").arg(QLatin1String(picture));
}

// A line one pixel wide. Two of them side by side, dark at x 111 and lighter at 112, form the
// divider before the add button.
QLabel* SeparatorLabel(QWidget* parent, const char* name, int x, const char* style) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(x, 10, 1, 16);
    label->setFixedSize(1, 16);
    label->setStyleSheet(QLatin1String(style));
    return label;
}

QPushButton* PageButton(QWidget* parent, const char* name, int x, const char* picture) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, 10, 16, 16);
    button->setStyleSheet(ArrowStyle(picture));
    return button;
}

}  // namespace

void Ui::PaintPageWidget::setupUi(QWidget* top) {
    if (top->objectName().isEmpty()) top->setObjectName(QStringLiteral("PaintPageWidget"));
    top->resize(159, 36);
    top->setWindowTitle(QStringLiteral("PaintPageWidget"));
    widget = new QWidget(top);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(0, 0, 159, 36);
    // The selector limits the background to this one widget; a bare rule would reach the label and
    // buttons inside it too.
    widget->setStyleSheet(
        QStringLiteral("QWidget#widget\n{\nbackground-color: rgb(38, 38, 38);\nborder-radius:8px; \n}"));
    pageLabel = new QLabel(widget);
    pageLabel->setObjectName(QStringLiteral("pageLabel"));
    // Fills the space between the arrows: the left one ends at 19 + 16 = 35 and the right one
    // starts at 35 + 51 = 86.
    pageLabel->setGeometry(35, 6, 51, 23);
    pageLabel->setStyleSheet(QStringLiteral("font:18px \"Microsoft YaHei\";\ncolor:#787878;"));
    pageLabel->setAlignment(Qt::AlignCenter);
    // Stands only until the first UpdatePageLabel with a board.
    pageLabel->setText(QStringLiteral("1/7"));
    LineLabel = SeparatorLabel(widget, "LineLabel", 111, "background:#1b1b1b;");
    LineLabel_2 = SeparatorLabel(widget, "LineLabel_2", 112, "background:#3b3b3b;");
    preButton = PageButton(widget, "preButton", 19, "whiteboard_icon_arrow_left");
    nextButton = PageButton(widget, "nextButton", 86, "whiteboard_icon_arrow_right");
    addButton = PageButton(widget, "addButton", 123, "whiteboard_icon_add");
}

PaintPageWidget::PaintPageWidget(QWidget* parent) : QWidget(parent) {
    InitWhiteboardResources();
    m_ui.setupUi(this);
    // A tool window of its own despite the parent, so the geometry is not clipped to the parent's
    // area.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Together with the transparent style below, leaves only the rounded inner widget visible.
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    for (QPushButton* button : {m_ui.preButton, m_ui.nextButton, m_ui.addButton}) {
        button->setCursor(Qt::PointingHandCursor);
    }
    connect(m_ui.preButton, &QPushButton::clicked, this, &PaintPageWidget::on_preBoard);
    connect(m_ui.nextButton, &QPushButton::clicked, this, &PaintPageWidget::on_nextBoard);
    connect(m_ui.addButton, &QPushButton::clicked, this, &PaintPageWidget::on_addBoard);
    // Above the board whatever the user clicks there.
    MarkAsPalette(this);
}

// Needs calling whenever the board's page or count changes by another route than these buttons,
// since nothing here listens to the board.
void PaintPageWidget::UpdatePageLabel() {
    if (!m_board) return;
    const int count = m_board->PageCount();
    const int current = m_board->CurrentPage();
    // The page index counts from 0, so page 0 of 3 reads "1/3". The markup whitens only the
    // current number; the slash and the total keep the label's grey.
    m_ui.pageLabel->setText(tr("<font color = #ffffff>%1</font>").arg(current + 1) + QLatin1Char('/') +
                            QString::number(count));
    // On page 0 of 3 only next is enabled, on page 2 only previous; a single page disables both.
    const bool canPrev = current >= 1;
    // Picture and enabled state are set as a pair, because the style has no rule for the disabled
    // state.
    m_ui.preButton->setStyleSheet(ArrowStyle(canPrev ? "whiteboard_icon_arrow_left" : "whiteboard_icon_arrow_left_dis"));
    m_ui.preButton->setEnabled(canPrev);
    const bool canNext = current < count - 1;
    m_ui.nextButton->setStyleSheet(
        ArrowStyle(canNext ? "whiteboard_icon_arrow_right" : "whiteboard_icon_arrow_right_dis"));
    m_ui.nextButton->setEnabled(canNext);
    // At the page limit the add button greys out, while the arrows still follow the current page.
    const bool full = count == WhiteBlackBoardWidget::kMaxPages;
    m_ui.addButton->setStyleSheet(ArrowStyle(full ? "whiteboard_icon_add_dis" : "whiteboard_icon_add"));
    m_ui.addButton->setEnabled(!full);
}

void PaintPageWidget::on_preBoard() {
    // The result of the step is not looked at; the label is read afresh afterwards, whether or not
    // the page changed.
    if (m_board) m_board->PrevPage();
    UpdatePageLabel();
}

void PaintPageWidget::on_nextBoard() {
    if (m_board) m_board->NextPage();
    UpdatePageLabel();
}

void PaintPageWidget::on_addBoard() {
    if (m_board) m_board->AddPage();
    UpdatePageLabel();
}
