/*
 * Animates a label in two ways. The microphone and plain loading series load a picture into
 * m_pPixmap, which also sets the label's size and mask and is drawn in paintEvent; the other
 * series swap a border image in the style sheet and leave size and mask alone. Both ways share one
 * timer, and the loading series also share one frame counter. Frames count from 1, as the picture
 * names do.
 */
#include "app/widgets/DynamicShowMicLabel.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "app/widgets/MicroCheckWidget.h"
#include "app/widgets/WidgetsResources.h"

namespace {

// Microphone pictures by frame (rows) and sound mode (columns: microphone,
// system sound, both). System sound has three frames only.
const char* const kMicPictures[4][3] = {
    {":/micro_widget/images/icon_user_voice01.png", ":/micro_widget/images/icon_user_system_voice_01.png",
     ":/micro_widget/images/icon_user_all_voice01.png"},
    {":/micro_widget/images/icon_user_voice02.png", ":/micro_widget/images/icon_user_system_voice_02.png",
     ":/micro_widget/images/icon_user_all_voice02.png"},
    {":/micro_widget/images/icon_user_voice03.png", ":/micro_widget/images/icon_user_system_voice_03.png",
     ":/micro_widget/images/icon_user_all_voice03.png"},
    {":/micro_widget/images/icon_user_voice04.png", "", ":/micro_widget/images/icon_user_all_voice04.png"},
};

const char kLoadSeries[] = ":/micro_widget/images/load";
const char kCameraLoadSeries[] = ":/camera/images/img_loading";
const char kGray16Series[] = ":/camera/images/load16gray";
const char kWhite16Series[] = ":/camera/images/load16white";
const char kOrange16Series[] = ":/rtmp/images/load16orange";

constexpr int kLoadFrames = 8;

// Frame 3 of kLoadSeries gives ":/micro_widget/images/load3.png".
QString SeriesPath(const char* series, int frame) {
    return QLatin1String(series) + QString::number(frame) + QLatin1String(".png");
}

// A missing panel or a mode outside 0..2 becomes 0, so the result can index the three columns of
// kMicPictures.
int SoundMode() {
    const MicroCheckWidget* panel = GetMicroCheckWidget();
    const int mode = panel ? panel->getRecordModel() : 0;
    return (mode >= 0 && mode <= 2) ? mode : 0;
}

}  // namespace

DynamicShowMicLabel::DynamicShowMicLabel(QWidget* parent) : QLabel(parent) { InitWidgetsResources(); }

// The timer is a child of the label and goes with it; QPixmap is no QObject and has to be deleted
// here.
DynamicShowMicLabel::~DynamicShowMicLabel() { delete m_pPixmap; }

// Callers make sure that m_pTimer is null: a second timer would overwrite the pointer while the
// first went on ticking as a child of the label.
void DynamicShowMicLabel::StartTimer(int intervalMs, void (DynamicShowMicLabel::*slot)()) {
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, slot);
    m_pTimer->start(intervalMs);
}

void DynamicShowMicLabel::stopAnimation() {
    if (!m_pTimer) return;
    m_pTimer->stop();
    delete m_pTimer;
    m_pTimer = nullptr;
}

void DynamicShowMicLabel::ShowMasked(const QString& path) {
    if (!m_pPixmap) m_pPixmap = new QPixmap;
    if (!m_pPixmap->load(path, nullptr, Qt::AvoidDither | Qt::ThresholdDither | Qt::ThresholdAlphaDither)) {
        *m_pPixmap = QPixmap();
    }
    // After a failed load the pixmap is null and its size 0 x 0, so the label shrinks to nothing.
    resize(m_pPixmap->size());
    if (m_pPixmap->isNull()) {
        clearMask();
    } else {
        setMask(m_pPixmap->mask());
    }
    update();
}

void DynamicShowMicLabel::ShowMicFrame() {
    const int mode = SoundMode();
    const int frames = mode == 1 ? 3 : 4;
    // The mode can change while the animation runs. Frame 4 has no picture in mode 1, so it goes
    // back to 1 there.
    if (m_iMicFrame < 1 || m_iMicFrame > frames) m_iMicFrame = 1;
    ShowMasked(QLatin1String(kMicPictures[m_iMicFrame - 1][mode]));
}

void DynamicShowMicLabel::startMicAnimation() {
    if (m_pTimer) return;
    m_iMicFrame = 1;
    ShowMicFrame();
    StartTimer(300, &DynamicShowMicLabel::changePicture);
}

// The mode is read anew at each tick: mode 1 runs 1, 2, 3, 1, the others 1, 2, 3, 4, 1.
void DynamicShowMicLabel::changePicture() {
    const int frames = SoundMode() == 1 ? 3 : 4;
    if (++m_iMicFrame > frames) m_iMicFrame = 1;
    ShowMicFrame();
}

void DynamicShowMicLabel::startLoadAnimation() {
    m_iLoadFrame = 1;
    ShowMasked(SeriesPath(kLoadSeries, m_iLoadFrame));
    // A running timer keeps its interval and its slot, so the next tick steps the series it was
    // started for. Call stopAnimation() first to change series.
    if (!m_pTimer) StartTimer(150, &DynamicShowMicLabel::ChangePictureLoad);
}

void DynamicShowMicLabel::ChangePictureLoad() {
    if (++m_iLoadFrame > kLoadFrames) m_iLoadFrame = 1;
    ShowMasked(SeriesPath(kLoadSeries, m_iLoadFrame));
}

void DynamicShowMicLabel::StartSheetSeries(const char* series, void (DynamicShowMicLabel::*slot)()) {
    m_iLoadFrame = 1;
    setStyleSheet(QStringLiteral("border-image: url(") + SeriesPath(series, m_iLoadFrame) + QStringLiteral(");"));
    if (!m_pTimer) StartTimer(150, slot);
}

// After frame 8 the counter reaches 9 and wraps to 1. The style sheet is set again for each frame,
// since the picture's path is part of it.
void DynamicShowMicLabel::StepSheetSeries(const char* series) {
    if (++m_iLoadFrame > kLoadFrames) m_iLoadFrame = 1;
    setStyleSheet(QStringLiteral("border-image: url(") + SeriesPath(series, m_iLoadFrame) + QStringLiteral(");"));
    update();
}

void DynamicShowMicLabel::startCameraLoadAnimation() {
    StartSheetSeries(kCameraLoadSeries, &DynamicShowMicLabel::ChangePictureCameraLoad);
}
void DynamicShowMicLabel::startGray16Animation() {
    StartSheetSeries(kGray16Series, &DynamicShowMicLabel::ChangePicture16Gray);
}
void DynamicShowMicLabel::startWhite16Animation() {
    StartSheetSeries(kWhite16Series, &DynamicShowMicLabel::ChangePicture16White);
}
void DynamicShowMicLabel::startOrange16Animation() {
    StartSheetSeries(kOrange16Series, &DynamicShowMicLabel::ChangePicture16Orange);
}

// A timer slot takes no argument here, so each series has a slot of its own that supplies its
// path.
void DynamicShowMicLabel::ChangePictureCameraLoad() { StepSheetSeries(kCameraLoadSeries); }
void DynamicShowMicLabel::ChangePicture16Gray() { StepSheetSeries(kGray16Series); }
void DynamicShowMicLabel::ChangePicture16White() { StepSheetSeries(kWhite16Series); }
void DynamicShowMicLabel::ChangePicture16Orange() { StepSheetSeries(kOrange16Series); }

void DynamicShowMicLabel::paintEvent(QPaintEvent* event) {
    // QLabel draws the style-sheet series' border image (the label has no
    // text of its own); the picture series lie on top at the corner.
    QLabel::paintEvent(event);
    if (!m_pPixmap || m_pPixmap->isNull()) return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, *m_pPixmap);
}
