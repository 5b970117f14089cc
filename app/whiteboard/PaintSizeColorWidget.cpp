/*
 * Lays out pen widths and colours from two tables and reports a click as a number. The table row
 * decides both the place of a button and its group id: the width itself for sizes, 11 plus the row
 * for colours. User clicks emit signals, while ShowColorMark and CheckSizeButton only adjust what
 * is shown, so a caller can set the popup without getting a signal back.
 */
#include "app/whiteboard/PaintSizeColorWidget.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "app/whiteboard/WhiteboardResources.h"

namespace {

// One colour swatch: object name, top-left corner in the panel and RGB background.
struct ColorButtonLook {
    const char* name;
    int x, y;
    int r, g, b;
};

// In the order of the colour group, ids 11 to 18.
const ColorButtonLook kColors[] = {
    {"RedRadioButton", 15, 69, 255, 0, 9},      {"OrangeRadioButton", 54, 69, 255, 125, 0},
    {"YellowRadioButton", 93, 69, 255, 218, 0}, {"GreenRadioButton", 132, 69, 0, 155, 64},
    {"BlueRadioButton", 15, 108, 0, 200, 246},  {"PurpleRadioButton", 54, 108, 186, 0, 255},
    {"BlackRadioButton", 93, 108, 0, 0, 0},     {"WhiteRadioButton", 132, 108, 255, 255, 255},
};
// The id is this plus the table row: blue is row 4 and so has id 15. Reordering the table
// therefore changes what ColorChanged reports.
constexpr int kFirstColorId = 11;

struct SizeButtonLook {
    const char* name;
    int x;
    // The width that is reported, used as the group id. It differs from the number in the object
    // name: "TenPxButton" stands for 8.
    int px;
    const char* picture;
};

// In the order the buttons join the size group.
const SizeButtonLook kSizes[] = {
    {"TenPxButton", 132, 8, "04"},
    {"EightPxButton", 93, 6, "03"},
    {"SixPxButton", 54, 4, "02"},
    {"FourPxButton", 15, 2, "01"},
};

}  // namespace

namespace Ui {

// Form "SizeColorWidget".
class SizeColorWidget {
public:
    QWidget* widget;
    // Same order as kColors, so an index here also gives the id.
    QRadioButton* colors[8];
    QFrame* line;
    QLabel* RedLabel;
    QPushButton* sizes[4];

    void setupUi(QWidget* form) {
        if (form->objectName().isEmpty()) form->setObjectName(QStringLiteral("SizeColorWidget"));
        form->resize(170, 147);
        form->setWindowTitle(QCoreApplication::translate("SizeColorWidget", "Form"));
        widget = new QWidget(form);
        widget->setObjectName(QStringLiteral("widget"));
        widget->setGeometry(0, 0, 170, 147);
        widget->setStyleSheet(QStringLiteral(
            "QWidget#widget\n{\nbackground-color: rgb(70, 70, 70);\nborder-color: rgb(255, 255, "
            "255);\nborder-style:solid;\nborder-width:1px;\nborder-radius:5px; \n}"));
        for (int i = 0; i < 8; ++i) {
            const ColorButtonLook& c = kColors[i];
            QRadioButton* b = new QRadioButton(widget);
            b->setObjectName(QString::fromLatin1(c.name));
            // The swatches form a grid of four columns and two rows, 39 apart in both directions.
            b->setGeometry(c.x, c.y, 24, 24);
            b->setEnabled(true);
            b->setCheckable(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setIconSize(QSize(16, 16));
            b->setText(QString());
            // A zero-sized indicator hides the radio circle, so the plain 24 by 24 background
            // serves as the swatch. The chained arg calls fill %1, %2 and %3 in turn.
            b->setStyleSheet(QStringLiteral("QRadioButton{\nbackground-color: rgb(%1, %2, %3);\nborder-width:1px;  "
                                            "\nborder-radius:3px;\n}\nQRadioButton::indicator { \n    width:0px;\n  "
                                            "  height:0px;\n}\n")
                                 .arg(c.r)
                                 .arg(c.g)
                                 .arg(c.b));
            colors[i] = b;
        }
        // Holds only until the constructor checks black.
        colors[0]->setChecked(true);
        colors[7]->setAutoExclusive(true);

        line = new QFrame(widget);
        line->setObjectName(QStringLiteral("line"));
        line->setGeometry(12, 53, 150, 1);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setStyleSheet(QStringLiteral("background-color: rgb(111, 111, 111);"));

        // Created after the swatches and therefore stacked above them. Its first place, (93, 108),
        // is that of the black button, which the constructor checks.
        RedLabel = new QLabel(widget);
        RedLabel->setObjectName(QStringLiteral("RedLabel"));
        RedLabel->setGeometry(93, 108, 24, 24);
        RedLabel->setCursor(Qt::PointingHandCursor);
        RedLabel->setStyleSheet(QStringLiteral("background-image: url(:/toolbar/images/icon_gjt_ok.png);"));

        for (int i = 0; i < 4; ++i) {
            const SizeButtonLook& s = kSizes[i];
            QPushButton* b = new QPushButton(widget);
            b->setObjectName(QString::fromLatin1(s.name));
            b->setGeometry(s.x, 14, 24, 24);
            b->setCheckable(true);
            b->setChecked(false);
            b->setCursor(Qt::PointingHandCursor);
            b->setText(QString());
            // All three %1 take the same picture number; hover and checked share the "_sel"
            // picture.
            b->setStyleSheet(QStringLiteral("QPushButton\n{\n\tborder-image: url(:/toolbar/images/icon_yd%1.png);\n}\n"
                                            "QPushButton:hover\n{\nborder-image: url(:/toolbar/images/"
                                            "icon_yd%1_sel.png);\n}\nQPushButton::checked\n{\nborder-image: "
                                            "url(:/toolbar/images/icon_yd%1_sel.png);\n}")
                                 .arg(QLatin1String(s.picture)));
            sizes[i] = b;
        }
    }
};

}  // namespace Ui

PaintSizeColorWidget::PaintSizeColorWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::SizeColorWidget), m_colorGroup(new QButtonGroup(this)),
      m_sizeGroup(new QButtonGroup(this)) {
    InitWhiteboardResources();
    m_ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));

    m_sizeGroup->setExclusive(true);
    // With the width as id, idClicked delivers the width and needs no lookup.
    for (int i = 0; i < 4; ++i) m_sizeGroup->addButton(m_ui->sizes[i], kSizes[i].px);
    // Row 2 of kSizes. The table runs from the widest down, so the index does not rise with the
    // width.
    m_ui->sizes[2]->setChecked(true);  // width 4
    connect(m_sizeGroup, &QButtonGroup::idClicked, this,
            &PaintSizeColorWidget::on_SizeButtonClicked);

    m_colorGroup->setExclusive(true);
    for (int i = 0; i < 8; ++i) m_colorGroup->addButton(m_ui->colors[i], kFirstColorId + i);
    // The exclusive group unchecks red, which setupUi had checked. Neither this nor the size
    // default emits a click signal, so creating the popup reports nothing.
    m_ui->colors[6]->setChecked(true);  // black
    // A click is taken twice: here as a button, to move the mark, and below as an id, to emit
    // ColorChanged.
    connect(m_colorGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            QOverload<QAbstractButton*>::of(&PaintSizeColorWidget::on_ColorRadioClicked));
    connect(m_colorGroup, &QButtonGroup::idClicked, this,
            QOverload<int>::of(&PaintSizeColorWidget::on_ColorRadioClicked));
}

// The struct has no owner but this widget; the controls it points to are deleted as children.
PaintSizeColorWidget::~PaintSizeColorWidget() { delete m_ui; }

void PaintSizeColorWidget::on_ColorRadioClicked(QAbstractButton* button) {
    // Mark and swatches share one parent, so a swatch's geometry can be used for the mark
    // unchanged.
    if (button) m_ui->RedLabel->setGeometry(button->geometry());
}

void PaintSizeColorWidget::on_ColorRadioClicked(int id) { emit ColorChanged(id); }

void PaintSizeColorWidget::on_SizeButtonClicked(int id) { emit SizeChanged(id); }

void PaintSizeColorWidget::ShowColorMark(int id) {
    QAbstractButton* button = m_colorGroup->button(id);
    // Id 13 puts the mark on yellow; 10 or 19 falls outside 11 to 18 and falls back to the checked
    // button.
    if (id < kFirstColorId || id > kFirstColorId + 7 || !button) button = m_colorGroup->checkedButton();
    // With nothing checked either, the mark stays where it is.
    if (button) m_ui->RedLabel->setGeometry(button->geometry());
}

void PaintSizeColorWidget::CheckSizeButton(int px) {
    if (px != 2 && px != 4 && px != 6 && px != 8) return;
    // The exclusive group releases the previous width. setChecked does not raise idClicked, so
    // SizeChanged stays silent.
    if (QAbstractButton* button = m_sizeGroup->button(px)) button->setChecked(true);
}
