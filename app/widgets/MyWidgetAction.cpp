/*
 * Draws one custom menu row from an icon, a text and a right-hand picture. One of the init layouts
 * sets the geometry and the flags that decide how the row shows a checked state. setChecked and
 * setDisabled store the state and restyle the labels, while enterEvent and leaveEvent switch
 * between the hover and normal looks using that stored state.
 */
#include "app/widgets/MyWidgetAction.h"

#include <QLabel>

#include "app/widgets/Ui_MyWidgetAction.h"
#include "app/widgets/WidgetsResources.h"

namespace {

const char kWhite[] = "rgb(255,255,255)";
const char kBlue[] = "rgb(0,145,255)";
const char kGrey[] = "rgb(91,91,91)";
const char kWhiteMark[] = "background-image: url(:/menu/images/img_mark_sel_fff_16.png);";
const char kBlueMark[] = "background-image: url(:/menu/images/img_mark_sel_blue.png);";

// The recording commands, with their greyed and normal pictures.
struct RecordCommand {
    const char* text;
    const char* disabled;
    const char* enabled;
};
// Looked up by the row's text in setDisabled, so these strings must equal the menu's texts
// exactly.
const RecordCommand kRecordCommands[] = {
    {"开始录制", ":/menu/images/menu_icon_luzhi_start_dis.png", ":/menu/images/menu_icon_luzhi_start.png"},
    {"暂停录制", ":/menu/images/menu_icon_luzhi_push_dis.png", ":/menu/images/menu_icon_luzhi_push.png"},
    {"继续录制", ":/menu/images/menu_icon_luzhi_play_dis.png", ":/menu/images/menu_icon_luzhi_play.png"},
    {"结束录制", ":/menu/images/menu_icon_luzhi_stop_dis.png", ":/menu/images/menu_icon_luzhi_stop.png"},
};

}  // namespace

MyWidgetAction::MyWidgetAction(QWidget* parent) : QWidget(parent), ui(new Ui_MyWidgetAction) {
    InitWidgetsResources();
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    // Tracking is set on the child labels as well, because they cover the row and would otherwise
    // get moves only with a button pressed.
    setMouseTracking(true);
    ui->frame->setMouseTracking(true);
    ui->iconLabel->setMouseTracking(true);
    ui->textLabel->setMouseTracking(true);
}

MyWidgetAction::~MyWidgetAction() { delete ui; }

void MyWidgetAction::setIcon(const QPixmap& icon) {
    m_icon = icon;
    ui->iconLabel->setPixmap(icon);
}

void MyWidgetAction::setHoverIcon(const QPixmap& icon) { m_hoverIcon = icon; }

void MyWidgetAction::setRightIcon(const QPixmap& picture) { ui->label->setPixmap(picture); }

void MyWidgetAction::setText(const QString& text) { ui->textLabel->setText(text); }

QString MyWidgetAction::text() const { return ui->textLabel->text(); }

void MyWidgetAction::SetTextColour(const char* colour) {
    ui->textLabel->setStyleSheet(QStringLiteral("color: %1; font: 14px \"Microsoft YaHei\";").arg(QLatin1String(colour)));
}

void MyWidgetAction::initIconTextLayout() {
    setFixedWidth(140);
    ui->iconLabel->move(10, 7);
    ui->textLabel->setGeometry(32, 7, 70, 18);
    ui->label->move(122, 7);
    // Keeps setChecked and the hover events from recolouring the text; setDisabled still does.
    m_bTextColourFixed = true;
}

void MyWidgetAction::initCheckLayout() {
    setFixedWidth(158);
    ui->iconLabel->move(132, 7);
    ui->textLabel->setGeometry(10, 7, 112, 18);
    // At x = width() the label lies just outside the row and is clipped away, so the width must be
    // fixed first.
    ui->label->move(width(), ui->label->y());
    m_bCheckable = true;
    m_bTextColourFixed = true;
}

// Icon and right picture are both moved out of sight, so the checked state shows through the text
// colour alone: blue, or white while hovered.
void MyWidgetAction::initTextOnlyLayout() {
    setFixedWidth(125);
    ui->textLabel->setGeometry(9, 6, 112, 18);
    ui->iconLabel->move(width(), ui->iconLabel->y());
    ui->label->move(width(), ui->label->y());
    m_bCheckable = true;
}

void MyWidgetAction::setChecked(bool checked) {
    if (checked) {
        if (!m_bTextColourFixed) SetTextColour(kBlue);
        ui->iconLabel->setStyleSheet(QLatin1String(kBlueMark));
    } else {
        if (!m_bTextColourFixed) SetTextColour(kWhite);
        ui->iconLabel->setStyleSheet(QString());
    }
    m_bChecked = checked;
}

// Marks the row without touching QWidget's own enabled state, so enter and leave events still
// arrive. The picture is found through the text, which therefore has to be set before this call.
void MyWidgetAction::setDisabled(bool disabled) {
    if (disabled == m_bDisabled) return;
    m_bDisabled = disabled;
    SetTextColour(disabled ? kGrey : kWhite);
    const QString current = text();
    for (const RecordCommand& command : kRecordCommands) {
        // Rows that match no recording command change only their colour.
        if (current != QString::fromUtf8(command.text)) continue;
        const QPixmap picture(QLatin1String(disabled ? command.disabled : command.enabled));
        setIcon(picture);
        // The same picture for hover, so a greyed command does not light up under the mouse.
        m_hoverIcon = picture;
        break;
    }
}

void MyWidgetAction::enterEvent(QEvent* event) {
    setStyleSheet(m_bDisabled ? QStringLiteral("background-color: transparent;")
                              : QStringLiteral("background-color: #0091ff;"));
    ui->iconLabel->setPixmap(m_hoverIcon);
    if (m_bCheckable && m_bChecked) {
        // Blue text and a blue mark would vanish on the blue hover background, so both turn white
        // until leaveEvent.
        if (!m_bTextColourFixed) SetTextColour(kWhite);
        ui->iconLabel->setStyleSheet(QLatin1String(kWhiteMark));
    }
    QWidget::enterEvent(event);
}

void MyWidgetAction::leaveEvent(QEvent* event) {
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    ui->iconLabel->setPixmap(m_icon);
    if (m_bCheckable && m_bChecked) {
        if (!m_bTextColourFixed) SetTextColour(kBlue);
        ui->iconLabel->setStyleSheet(QLatin1String(kBlueMark));
    }
    QWidget::leaveEvent(event);
}
