/*
 * Builds a frameless dialog around one volume slider and passes the chosen percentage to the clip
 * editor on confirmation. The slider holds the value itself: setVolume writes it, on_volumeChanged
 * mirrors it in a label that follows the handle, and on_Ensure reads it back. The child widgets
 * belong to the dialog through their Qt parents and are deleted with it.
 */
#include "app/clip/ClipVolSetDialog.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "app/clip/ClipDialog.h"

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, const char* normal, const char* hover,
                        const char* pressed, int x) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(x, 104, 48, 24);
    button->setMaximumSize(52, 26);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    // Every %1 becomes the object name, so the name set above has to be the same one for these
    // colours to reach the button.
    button->setStyleSheet(QStringLiteral("#%1{color: #ffffff; background-color: %2; border-radius: 4px;}"
                                         "#%1:hover{background-color: %3;}#%1:pressed{background-color: %4;}")
                              .arg(QLatin1String(name), QLatin1String(normal), QLatin1String(hover),
                                   QLatin1String(pressed)));
    button->setText(QString::fromUtf8(text));
    return button;
}

}  // namespace

ClipVolSetDialog::ClipVolSetDialog(QWidget* parent) : FramelessDialog(parent) {
    setObjectName(QStringLiteral("ClipVolSetDialog"));
    resize(320, 168);
    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setGeometry(10, 10, 300, 148);
    widget->setStyleSheet(QStringLiteral(
        "#widget{background-color: rgb(51, 51, 51); border: 1px solid rgb(87, 87, 87); border-radius: 4px;}"));

    volLabel = new QLabel(widget);
    volLabel->setObjectName(QStringLiteral("volLabel"));
    volLabel->setGeometry(81, 20, 50, 20);
    QFont bold(QStringLiteral("Microsoft YaHei"));
    bold.setBold(true);
    volLabel->setFont(bold);
    volLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    volLabel->setAlignment(Qt::AlignCenter);
    volLabel->setText(QStringLiteral("100%"));

    horizontalSlider = new QSlider(Qt::Horizontal, widget);
    horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
    horizontalSlider->setGeometry(12, 44, 276, 16);
    horizontalSlider->setRange(0, 300);
    // Set before valueChanged is connected, so on_volumeChanged does not run for it: the label's
    // "100%" and its x of 81 are written by hand and must agree with this value.
    horizontalSlider->setValue(100);
    // The 16 px handle runs on a groove inset by 8 px at both ends, so its centre travels 276 - 16
    // = 260 px; on_volumeChanged relies on that 16.
    horizontalSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{height: 4px; background: #4d4d4d; border-radius: 2px; margin: 0px 8px;}"
        "QSlider::sub-page:horizontal{background: #0091ff; border-radius: 2px; margin-left: 8px;}"
        "QSlider::add-page:horizontal{background: #4d4d4d; border-radius: 2px; margin-right: 8px;}"
        "QSlider::handle:horizontal{width: 16px; height: 16px; margin: -6px -8px; border-radius: 8px; "
        "background: #ffffff;}"));

    tipLabel = new QLabel(widget);
    tipLabel->setObjectName(QStringLiteral("tipLabel"));
    tipLabel->setGeometry(20, 70, 150, 14);
    QFont small(QStringLiteral("Microsoft YaHei"));
    small.setPixelSize(12);
    tipLabel->setFont(small);
    tipLabel->setStyleSheet(QStringLiteral("color: #cccccc;"));
    tipLabel->setText(QString::fromUtf8("*调节音量后导出时间将变长"));

    EnsureButton = MakeButton(widget, "EnsureButton", "确定", "#0091ff", "#26a1ff", "#007bd9", 174);
    CancelButton = MakeButton(widget, "CancelButton", "取消", "#777777", "#8b8b8b", "#656565", 232);

    SetPanel(widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(EnsureButton, &QPushButton::clicked, this, &ClipVolSetDialog::on_Ensure, Qt::UniqueConnection);
    connect(CancelButton, &QPushButton::clicked, this, &ClipVolSetDialog::on_Cancel, Qt::UniqueConnection);
    connect(horizontalSlider, &QSlider::valueChanged, this, &ClipVolSetDialog::on_volumeChanged);
}

// The slider clamps the value to 0..300, and the label is updated only when the value changes.
void ClipVolSetDialog::setVolume(int percent) { horizontalSlider->setValue(percent); }

void ClipVolSetDialog::on_Ensure() {
    // With no editor the value is dropped and the dialog still closes.
    if (ClipDialog* editor = GetClipDialog()) editor->SetClipVolume(horizontalSlider->value());
    close();
}

void ClipVolSetDialog::on_Cancel() { close(); }

void ClipVolSetDialog::on_volumeChanged(int vol) {
    volLabel->setText(QString::number(vol) + QLatin1Char('%'));
    // Centres the 50 px label over the handle: the slider's x of 12 plus half a handle (8) minus
    // half the label (25) gives the -5. At 100 this is 260 / 3 - 5 = 81.67, cut to 81, the
    // constructor's position.
    const int x = static_cast<int>((horizontalSlider->width() - 16) * (vol / 300.0) - 5.0);
    volLabel->move(x, volLabel->y());
}
