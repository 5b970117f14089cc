/*
 * Creates the widgets that make up a watermark dialog, placed at fixed coordinates and owned by
 * their Qt parents. BuildMarkFrame comes first, since the slider and footer are placed inside the
 * mainWidget it returns. Clicks and slider moves are not connected here; that is left to the
 * caller. The opacity note is the one part that updates itself, through a watch on the compositing
 * manager.
 */
#include "app/widgets/MarkFormParts.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include "platform/compositor/Compositor.h"

// The extern declaration in the header gives this const array external linkage; without it the
// name would be local to this file.
const char kMarkCaptionSheet[] = "color: white; font: 14px \"Microsoft YaHei\";";

// formName serves as both object name and window title, while title appears in the drawn title
// bar. The sizes fit together: 640 = 540 + 2 * 50 and 477 = 377 + 2 * 50 leave a 50-pixel margin,
// and the panel height of 377 is the 36 of the title bar plus the 341 of the body.
MarkFrame BuildMarkFrame(QDialog* dialog, const QString& formName, const QString& title) {
    dialog->setObjectName(formName);
    dialog->setWindowTitle(formName);
    dialog->resize(640, 477);
    dialog->setWindowModality(Qt::WindowModal);
    MarkFrame frame{};
    frame.centralWidget = new QWidget(dialog);
    frame.centralWidget->setObjectName(QStringLiteral("centralWidget"));
    frame.centralWidget->setGeometry(50, 50, 540, 377);
    frame.titleWidget = new QWidget(frame.centralWidget);
    frame.titleWidget->setObjectName(QStringLiteral("titleWidget"));
    frame.titleWidget->setGeometry(0, 0, 540, 36);
    frame.titleWidget->setStyleSheet(QStringLiteral(
        "#titleWidget{border-image: url(:/record/images/bg_top.png); border-top-left-radius: 5px;"
        "border-top-right-radius: 5px;}"));
    MarkLabel(frame.titleWidget, "titleLabel", 12, 0, 101, 36, title,
              "color: rgb(204, 204, 204); font: 14px \"Microsoft YaHei\";");
    frame.closeButton = MarkButton(frame.titleWidget, "closeButton", 513, 10, 16, 16, QString(),
                                   "QPushButton{border-image: url(:/title_bar/images/index_icon_colse.png);}"
                                   "QPushButton:hover,QPushButton:pressed{"
                                   "border-image: url(:/title_bar/images/index_icon_colse_sel.png);}");
    frame.mainWidget = new QWidget(frame.centralWidget);
    frame.mainWidget->setObjectName(QStringLiteral("mainWidget"));
    frame.mainWidget->setGeometry(0, 36, 540, 341);
    frame.mainWidget->setStyleSheet(QStringLiteral(
        "#mainWidget{background: #464646; border-bottom-left-radius: 5px; border-bottom-right-radius: 5px;}"));
    frame.markWidget = new QWidget(frame.mainWidget);
    frame.markWidget->setObjectName(QStringLiteral("markWidget"));
    frame.markWidget->setGeometry(20, 20, 245, 245);
    // With no selector the rule also reaches widgets placed inside the preview, so a child that
    // needs another background must set its own.
    frame.markWidget->setStyleSheet(QStringLiteral("background:#ffffff;"));
    return frame;
}

QLabel* MarkLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text,
                  const char* sheet) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(x, y, w, h);
    label->setStyleSheet(QString::fromUtf8(sheet));
    return label;
}

QPushButton* MarkButton(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text,
                        const char* sheet) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, w, h);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one of them.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString::fromUtf8(sheet));
    return button;
}

QSlider* MarkOpacitySlider(QWidget* mainWidget, int value, QLabel** transLabel) {
    auto* slider = new QSlider(Qt::Horizontal, mainWidget);
    slider->setObjectName(QStringLiteral("horizontalSlider"));
    slider->setGeometry(275, 249, 200, 16);
    slider->setRange(0, 100);
    slider->setValue(value);
    // The handle is 16 pixels high on a groove of 4, and its margin of -6 lets it stand out on
    // both sides: 6 + 4 + 6 = 16.
    slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{height: 4px; background: #333333; border-radius: 2px;}"
        "QSlider::sub-page:horizontal{background: #0091ff; border-radius: 2px;}"
        "QSlider::add-page:horizontal{background: #333333; border-radius: 2px;}"
        "QSlider::handle:horizontal{width: 16px; height: 16px; margin: -6px 0; border-radius: 8px;"
        "background: white;}"));
    *transLabel = MarkLabel(mainWidget, "transLabel", 492, 249, 41, 16, QString::number(value) + QLatin1Char('%'),
                            kMarkCaptionSheet);
    // Starts right under the slider (249 + 16 = 265) and ends at x 533, inside the 540-pixel body.
    AddOpacityNote(mainWidget, 275, 265, 258);
    return slider;
}

QLabel* AddOpacityNote(QWidget* parent, int x, int y, int width) {
    QLabel* note = MarkLabel(parent, "opacityNote", x, y, width, 13,
                             QString::fromUtf8("未检测到窗口合成管理器，录制时水印不透明"),
                             "color: rgb(255, 170, 0); font: 12px \"Microsoft YaHei\";");
    // Sets the state for now; the watch below handles later changes.
    note->setVisible(!plat::CompositorRunning());
    // The callback may run after the dialog is gone. The QPointer turns null when the label is
    // deleted, which a plain pointer would not do.
    plat::WatchCompositor([note = QPointer<QLabel>(note)](bool running) {
        if (note) note->setVisible(!running);
    });
    return note;
}

void AddMarkFooter(QWidget* mainWidget, const char* iconName, const char* hintName) {
    // Two lines, each one pixel high, dark above light, read as a single engraved separator.
    MarkLabel(mainWidget, "LineLabel", 14, 279, 512, 1, QString(), "background:#383838;");
    MarkLabel(mainWidget, "LineLabel_2", 14, 280, 512, 1, QString(), "background:#565656;");
    MarkLabel(mainWidget, iconName, 14, 305, 12, 12, QString(),
              "border-image: url(:/watermark/images/img_tips_warning.png);");
    // The minimum height grows the label from 11 to 13 pixels, giving the 12-pixel text enough
    // room.
    MarkLabel(mainWidget, hintName, 30, 306, 132, 11, QString::fromUtf8("录制前可手动拖水印位置"),
              "color: rgb(153, 153, 153); font: 12px \"Microsoft YaHei\";")
        ->setMinimumHeight(13);
}

// over should be a top-level window, since the frame geometry of a child is relative to its
// parent. The size of tip is read before it is shown and must be final. For a 640 x 477 frame at
// (200, 100) and a 430 x 134 tip, x is 200 + 105 = 305 and y is 100 + 171 = 271, the half pixel
// dropped.
void RunTipCentred(QWidget* over, QDialog* tip) {
    const QRect frame = over->frameGeometry();
    tip->move(frame.x() + (frame.width() - tip->width()) / 2, frame.y() + (frame.height() - tip->height()) / 2);
    tip->exec();
}
