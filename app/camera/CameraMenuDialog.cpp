/*
 * Builds a two-column popup whose rows act on the live camera preview at once. Neither column
 * holds its own state: a camera row is recognised by its vertical position, and a format row by
 * its "width*height" text. Opening fills the camera column first and the format column second,
 * since the second step also sets the menu height from both button lists. A camera press runs from
 * the button through the preview's device switch, back into a rebuilt format column, and on to the
 * camera panel. A format press goes to the preview and the panel without rebuilding anything here.
 */
#include "app/camera/CameraMenuDialog.h"

#include <QFont>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include <algorithm>

#include "app/camera/CameraListWidget.h"
#include "app/camera/CameraResources.h"
#include "app/camera/CameraWidget.h"
#include "app/core/StringHelpers.h"
#include "app/widgets/WindowStacking.h"

namespace {

// Row height in pixels. It also maps a button's position back to its camera index, so the buttons
// must sit at exact multiples of it.
constexpr int kRow = 30;
// Upper bound of the whole menu's height. Six rows need 6 * 30 + 22 = 202 and fit; seven would
// need 232, so the menu stays at 217 and the columns scroll.
constexpr int kMaxHeight = 217;

// The radio indicator is flattened to a bar 2 pixels wide, so the checked camera shows a blue
// stripe at its left edge instead of a round button.
const char kCameraEntryStyle[] =
    "QRadioButton{color: #ffffff; font: 14px \"Microsoft YaHei\"; padding-left: 0px; background: transparent;}"
    "QRadioButton:checked{color: #0091ff;}"
    "QRadioButton::indicator{width: 2px; height: 14px;}"
    "QRadioButton::indicator:checked{background-color: rgb(0,145,255); border: none;}"
    "QRadioButton::indicator:unchecked{background-color: transparent; border: none;}";

const char kCurrentFormatStyle[] =
    "QPushButton{color: #0091ff; font: 14px \"Microsoft YaHei\"; text-align: left; padding-left: 10px;"
    " background-color: rgb(51, 51, 51); border: none;}"
    "QPushButton:hover{color: #ffffff; background-color: rgb(0, 145, 255);}";

const char kOtherFormatStyle[] =
    "QPushButton{color: #ffffff; font: 14px \"Microsoft YaHei\"; text-align: left; padding-left: 10px;"
    " background-color: rgb(51, 51, 51); border: none;}"
    "QPushButton:hover{background-color: rgb(0, 145, 255);}";

const char kCameraColumnStyle[] =
    "QScrollArea{background-color: rgb(41, 41, 41); border: none; border-top-left-radius: 4px;"
    " border-bottom-left-radius: 4px;}"
    "QScrollArea > QWidget > QWidget{background-color: rgb(41, 41, 41);}"
    "QScrollBar:vertical{width: 10px; background: #383838; margin: 0px; border: none;}"
    "QScrollBar::handle:vertical{background: rgba(255,255,255,26); border-radius: 5px;}"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 10px; border: none;"
    " subcontrol-origin: margin;}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background: none;}";

// The arrows take 16 pixels at each end, and the bar's top and bottom margins of 16 keep the
// handle from running under them. The selector with two child steps reaches the contents widget
// inside the viewport.
const char kFormatColumnStyle[] =
    "QScrollArea{background-color: rgb(41, 41, 41); border: none; border-top-left-radius: 4px;"
    " border-bottom-left-radius: 4px;}"
    "QScrollArea > QWidget > QWidget{background-color: rgb(41, 41, 41);}"
    "QScrollBar:vertical{width: 16px; background: #2e2e2e; margin: 16px 0px 16px 0px; border: none;}"
    "QScrollBar::handle:vertical{background: #575757; border-radius: 0px; margin: 0px 2px 0px 2px;"
    " width: 12px;}"
    "QScrollBar::sub-line:vertical{height: 16px; subcontrol-position: top; subcontrol-origin: margin;"
    " background: #2e2e2e; border-top-right-radius: 4px; image: url(:/menu/images/icon_roll_arrow_up.png);}"
    "QScrollBar::add-line:vertical{height: 16px; subcontrol-position: bottom; subcontrol-origin: margin;"
    " background: #2e2e2e; border-bottom-right-radius: 4px;"
    " image: url(:/menu/images/icon_roll_arrow_down.png);}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background: none;}";

}  // namespace

CameraMenuDialog::CameraMenuDialog(QWidget* parent)
    : FramelessDialog(parent) {
    // Comes before the style sheets below, which refer to the arrow pictures by resource path.
    InitCameraResources();
    setMouseTracking(true);

    if (objectName().isEmpty()) setObjectName(QStringLiteral("CameraMenuDialog"));
    setWindowTitle(QStringLiteral("CameraMenuDialog"));
    resize(302, 202);
    m_centralWidget = new QWidget(this);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    // The panel leaves 10 pixels free on each side of the window: 302 - 20 = 282. Inside it, two
    // columns of 140 and a border of 1 on each side add up to the same 282. The sizes set later
    // keep these sums.
    m_centralWidget->setGeometry(10, 10, 282, 182);
    m_centralWidget->setStyleSheet(QStringLiteral(
        "#centralWidget{background-color: rgb(41, 41, 41); border: 1px solid rgb(87,87,87); border-radius: 4px;}"));
    m_cameraWidget = new QScrollArea(m_centralWidget);
    m_cameraWidget->setObjectName(QStringLiteral("cameraWidget"));
    m_cameraWidget->setGeometry(1, 1, 140, 180);
    // Without a focus policy, a press in the column leaves the keyboard focus with the menu.
    // Losing it would run focusOutEvent and hide the menu.
    m_cameraWidget->setFocusPolicy(Qt::NoFocus);
    m_cameraWidget->setWidgetResizable(true);
    m_cameraWidget->viewport()->setCursor(Qt::PointingHandCursor);
    m_cameraWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cameraWidget->setStyleSheet(QString::fromLatin1(kCameraColumnStyle));
    m_scrollAreaWidgetContents = new QWidget();
    m_scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_scrollAreaWidgetContents->setGeometry(0, 0, 140, 180);
    // The scroll area takes ownership of the contents widget, which is why that widget is created
    // without a parent.
    m_cameraWidget->setWidget(m_scrollAreaWidgetContents);
    m_resolutionWidget = new QScrollArea(m_centralWidget);
    m_resolutionWidget->setObjectName(QStringLiteral("resolutionWidget"));
    m_resolutionWidget->setGeometry(141, 1, 140, 180);
    m_resolutionWidget->setFocusPolicy(Qt::NoFocus);
    m_resolutionWidget->setWidgetResizable(true);
    m_resolutionWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_resolutionWidget->setStyleSheet(QString::fromLatin1(kFormatColumnStyle));
    m_scrollAreaWidgetContents_2 = new QWidget();
    m_scrollAreaWidgetContents_2->setObjectName(QStringLiteral("scrollAreaWidgetContents_2"));
    m_scrollAreaWidgetContents_2->setGeometry(0, 0, 140, 180);
    m_resolutionWidget->setWidget(m_scrollAreaWidgetContents_2);

    // Without a compositing manager: the menu's panel alone, opaque.
    SetPanel(m_centralWidget, 4, kTipShadow, WindowSheet::Inherited, Qt::Tool | Qt::WindowStaysOnTopHint);
    SetClosesOnEscape(true);
    MarkAsTip(this);
}

CameraMenuDialog::~CameraMenuDialog() = default;

// Text exactly maxWidth wide is already handed to the elision, while narrower text is returned
// unchanged.
QString CameraMenuDialog::getElidedText(const QFont& font, const QString& text, int maxWidth) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) >= maxWidth) return metrics.elidedText(text, Qt::ElideRight, maxWidth);
    return text;
}

void CameraMenuDialog::initCameraButtons(const std::vector<std::string>& names, int width, int height) {
    // With a single camera there is nothing to choose, so the format column moves to the left edge
    // and the widths shrink by one column: 140 + 2 = 142 for the panel, and 162 with the margins.
    // The other branch restores every one of these values, because the same dialog is reused when
    // the number of cameras changes.
    if (names.size() == 1) {
        m_cameraWidget->hide();
        m_resolutionWidget->move(1, 1);
        m_centralWidget->setFixedWidth(142);
        setFixedWidth(162);
    } else {
        m_cameraWidget->show();
        m_resolutionWidget->move(141, 1);
        m_centralWidget->setFixedWidth(282);
        setFixedWidth(302);
        qDeleteAll(m_cameraButtons);
        m_cameraButtons.clear();
        // The contents get their full height even when it exceeds the visible column; the
        // difference is what the scroll area scrolls over.
        m_scrollAreaWidgetContents->setFixedHeight(kRow * static_cast<int>(names.size()));
        const QFont font(QString::fromUtf8("微软雅黑"), 14);
        for (size_t i = 0; i < names.size(); ++i) {
            auto* button = new QRadioButton(getElidedText(font, AnsiToQString(names[i]), 186));
            button->setFixedSize(140, kRow);
            button->setStyleSheet(QString::fromLatin1(kCameraEntryStyle));
            button->setParent(m_scrollAreaWidgetContents);
            button->move(0, kRow * static_cast<int>(i));
            // Keeps the focus with the menu, so that it stays open after a camera is picked and
            // the new formats can be chosen.
            button->setFocusPolicy(Qt::NoFocus);
            // A widget given a new parent is hidden until it is shown, so each button needs this
            // call when the column is already visible.
            button->show();
            connect(button, &QRadioButton::pressed, this, &CameraMenuDialog::on_cameraBtnClicked,
                    Qt::UniqueConnection);
            m_cameraButtons.append(button);
        }
        CameraWidget* preview = GetCameraWidget();
        const int current = preview ? preview->getCurCameraIndex() : -1;
        // Checking the button from code emits no pressed signal, so marking the current camera
        // does not switch the device. An index of -1 or one past the list leaves all buttons
        // unchecked.
        if (current >= 0 && current < m_cameraButtons.size()) m_cameraButtons[current]->setChecked(true);
    }
    // Runs last because the height computed there depends on the camera buttons as well.
    initResolutionButtons(width, height);
}

// The formats come from the preview's current device, so after a camera change the preview must
// have switched before this is called. Without a preview the column is empty and the result is 0.
int CameraMenuDialog::initResolutionButtons(int width, int height) {
    for (QPushButton* button : m_resolutionButtons) {
        button->hide();
        delete button;
    }
    m_resolutionButtons.clear();
    CameraWidget* preview = GetCameraWidget();
    const std::vector<std::pair<int, int>> formats =
        preview ? preview->getFormatList() : std::vector<std::pair<int, int>>();
    m_scrollAreaWidgetContents_2->setFixedHeight(kRow * static_cast<int>(formats.size()));
    for (size_t j = 0; j < formats.size(); ++j) {
        // The label doubles as the entry's data: on_changeResolution splits it at the '*' to get
        // the numbers back, so both places must keep the same form.
        auto* button = new QPushButton(QString::number(formats[j].first) + QLatin1Char('*') +
                                       QString::number(formats[j].second));
        button->setFixedSize(140, kRow);
        const bool current = formats[j].first == width && formats[j].second == height;
        button->setStyleSheet(QString::fromLatin1(current ? kCurrentFormatStyle : kOtherFormatStyle));
        button->setParent(m_scrollAreaWidgetContents_2);
        button->move(0, kRow * static_cast<int>(j));
        button->setCursor(Qt::PointingHandCursor);
        button->setVisible(true);
        // These buttons keep the default focus policy, unlike the camera entries. A press
        // therefore takes the focus from the menu, and focusOutEvent closes it.
        connect(button, &QPushButton::pressed, this, &CameraMenuDialog::on_changeResolution, Qt::UniqueConnection);
        m_resolutionButtons.append(button);
    }
    // The longer column decides the height. Three cameras and five formats give 5 * 30 + 22 = 172,
    // with 152 for the panel and 150 for each column.
    const int rows = std::max(m_cameraButtons.size(), m_resolutionButtons.size());
    const int h = std::min(kRow * rows + 22, kMaxHeight);
    if (h != this->height()) {
        const int oldHeight = this->height();
        setFixedHeight(h);
        m_centralWidget->setFixedHeight(h - 20);
        m_cameraWidget->setFixedHeight(h - 22);
        m_resolutionWidget->setFixedHeight(h - 22);
        // Keeps the bottom edge in place while the menu is open: shrinking from 172 to 112 moves
        // the top down by 60.
        if (isVisible()) move(x(), y() + oldHeight - h);
    }
    return m_resolutionButtons.size();
}

void CameraMenuDialog::on_cameraBtnClicked() {
    auto* button = qobject_cast<QRadioButton*>(sender());
    if (!button) return;
    // The pressed signal comes before the click would check the button, so it is checked here to
    // move the mark at once.
    if (!button->isChecked()) button->setChecked(true);
    // The button at y = 60 is row 60 / 30 = 2, the third camera.
    on_changeCamera(button->y() / kRow);
}

// The preview switches first, because the format list and the current resolution read afterwards
// belong to the new device. The rebuilt column may change the menu's height, so the preview then
// places the menu again.
void CameraMenuDialog::on_changeCamera(int index) {
    CameraWidget* preview = GetCameraWidget();
    if (!preview) return;
    preview->changeDevice(index);
    const std::pair<int, int> res = preview->getCurResolution();
    initResolutionButtons(res.first, res.second);
    preview->placeMenuDialog();
    // The preview has already sent the panel its new resolution list when the switch succeeded;
    // only the selected camera row remains to be set.
    if (CameraListWidget* panel = GetCameraListWidget()) panel->setLocalCurCamera(index);
}

void CameraMenuDialog::on_changeResolution() {
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button) return;
    const QStringList parts = button->text().split(QLatin1Char('*'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // A label that does not split into exactly two parts is ignored.
    if (parts.size() != 2) return;
    const int width = parts[0].toInt();
    const int height = parts[1].toInt();
    if (CameraWidget* preview = GetCameraWidget()) preview->changeResolution(width, height);
    // A resolution change in the preview does not touch the panel, so the selected entry is
    // updated from here.
    if (CameraListWidget* panel = GetCameraListWidget()) panel->setLocalCurRes(width, height);
}

void CameraMenuDialog::focusOutEvent(QFocusEvent* event) {
    hide();
    FramelessDialog::focusOutEvent(event);
}
