/*
 * Lets the user pick the recorded sound source and shows microphone state and levels for it. The
 * radio buttons drive the panel: setRecordModel clicks one, its toggled signal reaches
 * OnModeChosen, and that stores the mode, refreshes the first row, informs the record port and
 * adjusts the layout. Microphone state and levels are pushed in from outside and shown according
 * to the stored mode. The mode is atomic so that other threads can read it, while the widgets
 * belong to the GUI thread.
 */
#include "app/widgets/MicroCheckWidget.h"

#include <QFont>
#include <QLabel>
#include <QRadioButton>

#include "app/core/SoundModeLink.h"
#include "app/widgets/MyProgressWidget.h"
#include "app/widgets/RecordPort.h"
#include "app/widgets/TipLooks.h"
#include "app/widgets/TranslucentFrame.h"
#include "app/widgets/WidgetsResources.h"

namespace {

MicroCheckWidget* g_pMicroCheckWidget = nullptr;

// The heights differ by 88, the distance between the two rows (icons at y 59 and 147, meters at 86
// and 174). At 146 the body ends just above the second row's icon and text, which are its children
// and so get clipped without being hidden.
constexpr int kBodyHeightBoth = 234;
constexpr int kBodyHeightOne = 146;

const char kRadioLook[] =
    "QRadioButton{color: white; font-size: 14px; font-family: \"Microsoft YaHei\"; spacing: 2px;}"
    "QRadioButton::indicator{width: 24px; height: 24px; padding-top: 2px;}"
    "QRadioButton::indicator:unchecked{image: url(:/micro_widget/images/img_select_nor.png);}"
    "QRadioButton::indicator:unchecked:hover{image: url(:/micro_widget/images/img_select_hover.png);}"
    "QRadioButton::indicator:checked{image: url(:/micro_widget/images/img_select_sel.png);}";
const char kTextLook[] = "color: white; font-size: 14px; font-family: \"Microsoft YaHei\";";
// The selector must match the object name given to the icon in BuildForm, otherwise the picture
// does not show.
const char kIconOk[] = "#labelIcon{background-image: url(:/micro_widget/images/vo_img_ok.png);}";
const char kIconError[] = "#labelIcon{background-image: url(:/micro_widget/images/vo_img_error.png);}";

// A null text makes an icon label: it gets neither text nor style here, and its picture is set
// separately.
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    if (text) {
        label->setText(QString::fromUtf8(text));
        label->setStyleSheet(QString::fromLatin1(kTextLook));
    }
    return label;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), parent);
    radio->setObjectName(QString::fromLatin1(name));
    radio->setGeometry(geometry);
    radio->setStyleSheet(QString::fromLatin1(kRadioLook));
    return radio;
}

QString BodyLook(int height) {
    return QStringLiteral(
               "QWidget#widget{background-color:rgb(70, 70, 70);width:540;height:%1;"
               "border-bottom-left-radius:5px;border-bottom-right-radius:5px;}")
        .arg(height);
}

}  // namespace

MicroCheckWidget* GetMicroCheckWidget() { return g_pMicroCheckWidget; }

MicroCheckWidget::MicroCheckWidget(QWidget* parent, IRecordPort* record) : QWidget(parent), m_record(record) {
    InitWidgetsResources();
    // Creates the body and radio buttons that the calls below use.
    BuildForm();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    SetPanelShadow(m_pBody, 102, 50);
    UseTranslucentFrame(this, m_pBody, 5);

    g_pMicroCheckWidget = this;
    // The reader looks the panel up on each call instead of capturing this, and reports mode 0
    // when there is none.
    SetSoundModeReader([]() {
        MicroCheckWidget* panel = GetMicroCheckWidget();
        return panel ? panel->getRecordModel() : 0;
    });
    connect(m_pMicroRadio, &QRadioButton::toggled, this, &MicroCheckWidget::on_RecordModelChangeMicro);
    connect(m_pSystemRadio, &QRadioButton::toggled, this, &MicroCheckWidget::on_RecordModelChangeSystem);
    connect(m_pBothRadio, &QRadioButton::toggled, this, &MicroCheckWidget::on_RecordModelChangeBoth);

    m_pFirstMeter = new MyProgressWidget(this);
    m_pFirstMeter->setObjectName(QStringLiteral("firstMeter"));
    m_pFirstMeter->setGeometry(82, 86, 260, 50);
    // The meters are children of the panel, not of the body, so the shrinking body does not clip
    // them and the second one has to be hidden explicitly. With the body at x 50, x 82 lines up
    // with the state text at 32 inside it.
    m_pSecondMeter = new MyProgressWidget(this);
    m_pSecondMeter->setObjectName(QStringLiteral("secondMeter"));
    m_pSecondMeter->setGeometry(82, 174, 260, 50);

    // Needs the connections and both meters in place: the click runs OnModeChosen, which ends in
    // updateModelLayout and uses the second meter. The panel is not visible yet, so the port gets
    // CheckAudioDevices but not UpdateMarkSettingInfo.
    setRecordModel(0);
    updateModelLayout();
}

MicroCheckWidget::~MicroCheckWidget() {
    // Only the registered panel withdraws the reader and the pointer, so deleting another instance
    // leaves them alone.
    if (g_pMicroCheckWidget == this) {
        SetSoundModeReader(nullptr);
        g_pMicroCheckWidget = nullptr;
    }
}

void MicroCheckWidget::BuildForm() {
    setObjectName(QStringLiteral("MicroCheckWidget"));
    // The 540 x 234 body gets 50 pixels of room at the left, right and bottom, and none at the
    // top.
    resize(640, 284);
    setWindowTitle(QStringLiteral("Form"));
    m_pBody = new QWidget(this);
    m_pBody->setObjectName(QStringLiteral("widget"));
    m_pBody->setGeometry(50, 0, 540, kBodyHeightBoth);
    m_pBody->setStyleSheet(BodyLook(kBodyHeightBoth));
    MakeLabel(m_pBody, "labelTitle", QRect(10, 20, 70, 18), "声音接入：");
    m_pMicroRadio = MakeRadio(m_pBody, "radioButton", QRect(80, 17, 91, 24), "麦克风");
    m_pSystemRadio = MakeRadio(m_pBody, "radioButton_2", QRect(164, 17, 91, 24), "系统声音");
    m_pBothRadio = MakeRadio(m_pBody, "radioButton_3", QRect(262, 17, 141, 24), "麦克风+系统声音");
    m_pStateIcon = MakeLabel(m_pBody, "labelIcon", QRect(10, 59, 16, 16), nullptr);
    m_pStateText = MakeLabel(m_pBody, "labelState", QRect(32, 58, 98, 18), "麦克风接入");
    QLabel* systemIcon = MakeLabel(m_pBody, "labelIcon_2", QRect(10, 147, 16, 16), nullptr);
    systemIcon->setStyleSheet(QStringLiteral("#labelIcon_2{background-image: url(:/micro_widget/images/vo_img_ok.png);}"));
    MakeLabel(m_pBody, "labelState_2", QRect(32, 146, 98, 18), "系统声音接入");
}

// Goes through the button so that the checked button, stored mode and layout change together.
// Asking for the mode whose button is already checked stores and sends nothing.
void MicroCheckWidget::setRecordModel(int mode) {
    QRadioButton* radio = nullptr;
    switch (mode) {
    case 0: radio = m_pMicroRadio; break;
    case 1: radio = m_pSystemRadio; break;
    case 2: radio = m_pBothRadio; break;
    default: return;
    }
    // A click on the checked button of an exclusive group toggles nothing.
    radio->click();
}

void MicroCheckWidget::on_RecordModelChangeMicro(bool isChecked) { OnModeChosen(0, isChecked); }

void MicroCheckWidget::on_RecordModelChangeSystem(bool isChecked) { OnModeChosen(1, isChecked); }

void MicroCheckWidget::on_RecordModelChangeBoth(bool isChecked) { OnModeChosen(2, isChecked); }

// A switch calls this twice, once for each button involved. Going from 0 to 2 gives (0, false) and
// (2, true): the first stores nothing and just lays out the mode in force, the second stores 2 and
// shows the taller body.
void MicroCheckWidget::OnModeChosen(int mode, bool isChecked) {
    if (isChecked) {
        // Stored before the calls below, because ShowFirstRowState reads it back. Relaxed order is
        // enough, as no other data is published along with the mode.
        m_iRecordModel.store(mode, std::memory_order_relaxed);
        ShowFirstRowState();
        // Only a choice of the user goes back to the platform; a mode that
        // came from the platform's saved settings is not sent again.
        if (m_record) {
            if (isVisible()) m_record->UpdateMarkSettingInfo();
            m_record->CheckAudioDevices();
        }
    }
    updateModelLayout();
}

// The first row stands for system sound in mode 1 and for the microphone otherwise. Mode 1 shows
// the ok picture even with no microphone; mode 2 without one shows the error picture, while the
// second row stays as built.
void MicroCheckWidget::ShowFirstRowState() {
    const bool ok = getRecordModel() == 1 || m_bMicPresent;
    m_pStateIcon->setStyleSheet(QString::fromLatin1(ok ? kIconOk : kIconError));
    if (getRecordModel() == 1) {
        m_pStateText->setText(QString::fromUtf8("系统声音接入"));
    } else {
        m_pStateText->setText(QString::fromUtf8(m_bMicPresent ? "麦克风接入" : "麦克风未接入"));
    }
}

void MicroCheckWidget::setMicroState(bool microPresent) {
    // Kept in mode 1 too, where the row does not show it, so that a later switch to mode 0 or 2
    // displays the right state.
    m_bMicPresent = microPresent;
    if (getRecordModel() != 1) ShowFirstRowState();
}

// The first meter follows the first row, so in mode 1 it takes the system level. A level that the
// mode does not use is ignored.
void MicroCheckWidget::setVolumeLevel(int micLevel, int systemLevel) {
    switch (getRecordModel()) {
    case 0:
        m_pFirstMeter->setValue(micLevel);
        break;
    case 1:
        m_pFirstMeter->setValue(systemLevel);
        break;
    case 2:
        m_pFirstMeter->setValue(micLevel);
        m_pSecondMeter->setValue(systemLevel);
        break;
    default:
        break;
    }
}

// Only the body changes height; the window keeps its size and its lower part stays transparent.
// The style sheet repeats the height, so it is rebuilt along with it.
void MicroCheckWidget::updateModelLayout() {
    const bool both = getRecordModel() == 2;
    const int height = both ? kBodyHeightBoth : kBodyHeightOne;
    m_pBody->setFixedHeight(height);
    m_pBody->setStyleSheet(BodyLook(height));
    m_pSecondMeter->setVisible(both);
}

void MicroCheckWidget::updateLevelBars() { m_pSecondMeter->setVisible(getRecordModel() == 2); }
