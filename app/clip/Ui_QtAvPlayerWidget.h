/*
 * Builds the widget tree of a video player form and keeps a pointer to each part that other code
 * has to reach. setupUi runs once on an empty form and fills the pointers, so they must not be
 * used before it. The title bar and the body lie at fixed places on the form, while most controls
 * within the bars are arranged by horizontal layouts. Appearance comes from style sheets that
 * often select by object name, and the two static helpers produce such sheets for looks that
 * change at run time.
 */
#pragma once

// The form of the player window ("QtAvPlayerWidget", 1026 x 664): a 36-pixel
// title bar with the name edit, its rename button and the close button; the
// body with the video (placed by the window), the play slider and the bottom
// bar with play/pause, the times, the clip button and maximise/restore.

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

#include "app/widgets/MyLineEdit.h"
#include "app/widgets/Slider.h"

// Holds plain pointers and deletes nothing: the widgets belong to their Qt parents under the form
// and go away with it. An object of this class must therefore not be used after its form is
// destroyed. setupUi gives each member its own name as object name, odd spellings included.
class Ui_QtAvPlayerWidget {
public:
    QWidget* AvplayerHeadWidget = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* widget = nullptr;
    MyLineEdit* lineEdit = nullptr;
    QPushButton* pushButton = nullptr;
    QPushButton* closeButton = nullptr;
    QWidget* mainWidget = nullptr;
    QWidget* AvplayerBottomWidgrt = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QPushButton* playOrPauseButton = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* curTimeLable = nullptr;
    QLabel* allTimeLabel = nullptr;
    QWidget* vedioClipwidget = nullptr;
    QPushButton* vedioClipButton = nullptr;
    QLabel* vedioClipLabel = nullptr;
    QPushButton* minMaxButton = nullptr;
    Slider* horizontalSlider = nullptr;

    // The name edit's look while idle (centred) and while renaming.
    static QString NameEditStyle(const char* border) {
        // The border is 1 pixel wide whatever its colour, so switching between looks does not move
        // the text. The font in the sheet takes precedence over one given by setFont.
        return QStringLiteral("QLineEdit{color: #ffffff; font: 14px \"Microsoft YaHei\"; background: transparent; "
                              "border: 1px solid %1; border-radius: 4px;}")
            .arg(QLatin1String(border));
    }
    // The rules match by object name, so name must equal the button's objectName exactly or the
    // pictures do not appear. All three values are filled in by one arg call, so a percent sign
    // inside a path is not mistaken for a place to fill.
    static QString ButtonPictures(const char* name, const char* normal, const char* hover) {
        return QStringLiteral("#%1{border-image: url(%2);}#%1:hover{border-image: url(%3);}")
            .arg(QLatin1String(name), QLatin1String(normal), QLatin1String(hover));
    }

    // Parents are created before their children, and siblings created later lie above earlier
    // ones. That order matters where widgets overlap, as with the slider and the bottom bar.
    void setupUi(QWidget* form) {
        form->setObjectName(QStringLiteral("QtAvPlayerWidget"));
        form->setWindowTitle(QString::fromUtf8("播放器"));
        form->resize(1026, 664);
        form->setMinimumSize(1024, 664);
        // Without a selector the rule also reaches the form's children, so the title bar and the
        // body set their own background under their object names.
        form->setStyleSheet(QStringLiteral("background-color: transparent;"));
        QFont yahei14(QStringLiteral("Microsoft YaHei"));
        yahei14.setPixelSize(14);
        QFont time12(QString::fromUtf8("微软雅黑"));
        // Sized in points, so the times follow the screen's logical DPI, unlike the pixel-sized
        // font above.
        time12.setPointSize(12);

        AvplayerHeadWidget = new QWidget(form);
        AvplayerHeadWidget->setObjectName(QStringLiteral("AvplayerHeadWidget"));
        // The form itself has no layout. Title bar and body start at 36 + 628 = 664 pixels, the
        // form's height, and do not follow a later resize by themselves.
        AvplayerHeadWidget->setGeometry(0, 0, 1026, 36);
        AvplayerHeadWidget->setFixedHeight(36);
        AvplayerHeadWidget->setStyleSheet(
            QStringLiteral("#AvplayerHeadWidget{background-color: rgb(51, 51, 51); border-top-left-radius: 8px; "
                           "border-top-right-radius: 8px;}"));
        horizontalLayout_2 = new QHBoxLayout(AvplayerHeadWidget);
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; addLayout below hands it to horizontalLayout_2. Until then it
        // cannot give its widgets a parent, which is why they are constructed with one.
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(8);
        horizontalLayout->setContentsMargins(0, 0, 10, 0);
        // This spacer and the one after the name block both expand, which keeps the name near the
        // middle and pushes the close button to the right edge. Their widths are hints and can
        // shrink.
        horizontalLayout->addItem(new QSpacerItem(353, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        widget = new QWidget(AvplayerHeadWidget);
        widget->setObjectName(QStringLiteral("widget"));
        // The edit and its button are placed by hand, so this widget has no layout to report a
        // size. The minimum keeps room for both: 300 for the edit plus 16 for the button makes 316
        // of 320.
        widget->setMinimumWidth(320);
        lineEdit = new MyLineEdit(widget);
        lineEdit->setObjectName(QStringLiteral("lineEdit"));
        lineEdit->setGeometry(0, 6, 300, 24);
        lineEdit->setFixedSize(300, 24);
        // The name cannot be typed into until the edit is enabled.
        lineEdit->setEnabled(false);
        lineEdit->setAlignment(Qt::AlignCenter);
        lineEdit->setFont(yahei14);
        lineEdit->setTextMargins(10, 0, 10, 0);
        lineEdit->setText(QString::fromUtf8("我是视频名称我是视频名称"));
        // The same colour as the title bar's background, so the idle edit shows no visible border.
        lineEdit->setStyleSheet(NameEditStyle("rgb(51, 51, 51)"));
        pushButton = new QPushButton(widget);
        pushButton->setObjectName(QStringLiteral("pushButton"));
        // Starts where the edit ends, at x 300. Both are centred on y 18 of the 36-pixel bar: 6 +
        // 24 / 2 and 10 + 16 / 2.
        pushButton->setGeometry(300, 10, 16, 16);
        pushButton->setFixedSize(16, 16);
        pushButton->setToolTip(QString::fromUtf8("重命名"));
        pushButton->setStyleSheet(QStringLiteral("border-image: url(:/watermark/images/icon_title_rename.png);"));
        horizontalLayout->addWidget(widget);
        horizontalLayout->addItem(new QSpacerItem(300, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        closeButton = new QPushButton(AvplayerHeadWidget);
        closeButton->setObjectName(QStringLiteral("closeButton"));
        closeButton->setFixedSize(16, 16);
        closeButton->setStyleSheet(QStringLiteral("border-image: url(:/title_bar/images/index_icon_colse.png);"));
        horizontalLayout->addWidget(closeButton);
        horizontalLayout_2->addLayout(horizontalLayout);

        mainWidget = new QWidget(form);
        mainWidget->setObjectName(QStringLiteral("mainWidget"));
        mainWidget->setGeometry(0, 36, 1026, 628);
        mainWidget->setStyleSheet(QStringLiteral(
            "#mainWidget{background-color: rgb(51, 51, 51); border: 1px solid rgb(26, 26, 26); "
            "border-bottom-left-radius: 8px; border-bottom-right-radius: 8px;}"));

        AvplayerBottomWidgrt = new QWidget(mainWidget);
        AvplayerBottomWidgrt->setObjectName(QStringLiteral("AvplayerBottomWidgrt"));
        // Sits at the bottom of the body: 580 + 48 = 628. It is positioned by hand, so a change of
        // the body's height must move it too.
        AvplayerBottomWidgrt->setGeometry(0, 580, 1026, 48);
        AvplayerBottomWidgrt->setFixedHeight(48);
        AvplayerBottomWidgrt->setMinimumWidth(1024);
        horizontalLayout_4 = new QHBoxLayout(AvplayerBottomWidgrt);
        horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
        horizontalLayout_4->setSpacing(10);
        horizontalLayout_4->setContentsMargins(15, 0, 15, 0);
        playOrPauseButton = new QPushButton(AvplayerBottomWidgrt);
        playOrPauseButton->setObjectName(QStringLiteral("playOrPauseButton"));
        // Only the size is set here; this button and minMaxButton get no picture in setupUi.
        playOrPauseButton->setFixedSize(24, 24);
        horizontalLayout_4->addWidget(playOrPauseButton);
        horizontalLayout_3 = new QHBoxLayout();
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        // No gap, so the two labels read as one text such as 00:00/00:00; the slash belongs to the
        // second label.
        horizontalLayout_3->setSpacing(0);
        curTimeLable = new QLabel(QStringLiteral("00:00"), AvplayerBottomWidgrt);
        curTimeLable->setObjectName(QStringLiteral("curTimeLable"));
        curTimeLable->setFont(time12);
        curTimeLable->setStyleSheet(QStringLiteral("color: #ffffff;"));
        horizontalLayout_3->addWidget(curTimeLable);
        allTimeLabel = new QLabel(QStringLiteral("/00:00"), AvplayerBottomWidgrt);
        allTimeLabel->setObjectName(QStringLiteral("allTimeLabel"));
        allTimeLabel->setFont(time12);
        allTimeLabel->setStyleSheet(QStringLiteral("color: rgb(153, 153, 153);"));
        horizontalLayout_3->addWidget(allTimeLabel);
        horizontalLayout_4->addLayout(horizontalLayout_3);
        // Takes the free width and so keeps the clip button and minMaxButton at the right.
        horizontalLayout_4->addItem(new QSpacerItem(824, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        vedioClipwidget = new QWidget(AvplayerBottomWidgrt);
        vedioClipwidget->setObjectName(QStringLiteral("vedioClipwidget"));
        vedioClipwidget->setMinimumWidth(96);
        vedioClipButton = new QPushButton(QString::fromUtf8("视频剪辑"), vedioClipwidget);
        vedioClipButton->setObjectName(QStringLiteral("vedioClipButton"));
        vedioClipButton->setGeometry(0, 0, 86, 48);
        vedioClipButton->setMaximumSize(86, 48);
        vedioClipButton->setFont(yahei14);
        // The left padding of 28 pixels leaves room for the 24-pixel label that is laid over the
        // button.
        vedioClipButton->setStyleSheet(QStringLiteral(
            "QPushButton{color: #ffffff; background: transparent; border: none; text-align: left; "
            "padding-left: 28px;}QPushButton:hover{color: #0091ff;}QPushButton:disabled{color: #525252;}"));
        vedioClipLabel = new QLabel(vedioClipwidget);
        vedioClipLabel->setObjectName(QStringLiteral("vedioClipLabel"));
        vedioClipLabel->setGeometry(0, 12, 24, 24);
        horizontalLayout_4->addWidget(vedioClipwidget);
        minMaxButton = new QPushButton(AvplayerBottomWidgrt);
        minMaxButton->setObjectName(QStringLiteral("minMaxButton"));
        minMaxButton->setMaximumSize(24, 24);
        minMaxButton->setMinimumSize(24, 24);
        horizontalLayout_4->addWidget(minMaxButton);

        horizontalSlider = new Slider(mainWidget);
        horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
        // Covers y 570 to 586 of the body and so overlaps the top 6 pixels of the bottom bar. It
        // is created after the bar and therefore lies above it, which keeps the whole handle
        // visible.
        horizontalSlider->setGeometry(1, 570, 1024, 16);
        horizontalSlider->setMaximumHeight(16);
        horizontalSlider->setOrientation(Qt::Horizontal);
        // The handle is 16 pixels high on a groove of 4, so the margin of -6 above and below lets
        // it stand out evenly: 4 + 6 + 6 = 16.
        horizontalSlider->setStyleSheet(QStringLiteral(
            "QSlider{background: transparent;}"
            "QSlider::groove:horizontal{background: #a9a9a9; height: 4px; border-radius: 2px;}"
            "QSlider::sub-page:horizontal{background: #0091ff; height: 4px; border-radius: 2px;}"
            "QSlider::handle:horizontal{background: #ffffff; width: 16px; height: 16px; margin: -6px 0; "
            "border-radius: 8px;}"));

        // Must come last, since the list reads pointers that are null until the buttons exist.
        for (QPushButton* b : {pushButton, closeButton, playOrPauseButton, vedioClipButton, minMaxButton})
            b->setCursor(Qt::PointingHandCursor);
    }
};
