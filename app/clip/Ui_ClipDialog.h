/*
 * Builds the widget tree of the clip editor in code, with fixed pixel geometry and no layouts, so
 * resizing the window moves nothing. setupUi creates the widgets under the given dialog and leaves
 * their pointers in public members for the dialog's own code; no signals are connected here.
 * Siblings stack in creation order, so the order of statements decides what is drawn on top and
 * which widget gets a click. The private helpers hold the settings that buttons, click areas,
 * handles and labels share.
 */
#pragma once

// The form of the clip editor ("ClipDialog"): a 1024 x 694 window with a
// 36-pixel title bar and the body below it, which holds the still-frame
// picture, the play slider over the timeline bar with its cut bar and range
// handles, the play button and times, the tool row (undo, quick clip, add
// node, cut, more, each an icon over a label with a transparent click area),
// the selected length and the export button; a dimming mask lies over all.

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/clip/ClipPartWidget.h"
#include "app/clip/DragButton.h"
#include "app/widgets/MyFrameWidget.h"
#include "app/widgets/Slider.h"

// Holds plain pointers and deletes nothing: the widgets belong to their Qt parents and go with the
// dialog. The members are null before setupUi and must not be used after the dialog is destroyed.
class Ui_ClipDialog {
public:
    QWidget* centralWidget = nullptr;
    QWidget* titleWidget = nullptr;
    QPushButton* closeButton = nullptr;
    QLabel* titleLabel = nullptr;
    QWidget* mainWidget = nullptr;
    QLabel* hLineLabel = nullptr;
    MyFrameWidget* frameLabel = nullptr;
    QPushButton* playButton = nullptr;
    QLabel* curTimeLabel = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* allTimeLabel = nullptr;
    QLabel* undoLabel = nullptr;
    QPushButton* quickClipButton = nullptr;
    QLabel* quickIconLabel = nullptr;
    QLabel* addNodeLabel = nullptr;
    QLabel* doClipLabel = nullptr;
    QLabel* durTextLabel = nullptr;
    QLabel* durLabel = nullptr;
    QPushButton* saveButton = nullptr;
    ClipPartWidget* selectWidget = nullptr;
    Slider* horizontalSlider = nullptr;
    DragButton* rightButton = nullptr;
    DragButton* leftButton = nullptr;
    QPushButton* addNodeButton = nullptr;
    QPushButton* clipPartButton = nullptr;
    QPushButton* undoMaskButton = nullptr;
    QPushButton* quickClipMaskButton = nullptr;
    QPushButton* addNodeMaskButton = nullptr;
    QPushButton* clipPartMaskButton = nullptr;
    QPushButton* moreButton = nullptr;
    QLabel* moreLabel = nullptr;
    QPushButton* moreMaskButton = nullptr;
    QWidget* maskWidget = nullptr;

    // A tool-row label: 12 px "Microsoft YaHei" in the colour of its state.
    static QString ToolLabelStyle(const char* colour) {
        // The undo and cut labels start in the darker #525252, the other three in #787878. Setting
        // a new string from here replaces the label's whole style.
        return QStringLiteral("color: %1; font: 12px \"Microsoft YaHei\";").arg(QLatin1String(colour));
    }

    // Call once per dialog, before any member is used. A second call would build another tree over
    // the first and overwrite the pointers to it.
    void setupUi(QWidget* dlg) {
        // A name the caller has already set is kept, so style rules and lookups that use it still
        // match.
        if (dlg->objectName().isEmpty()) dlg->setObjectName(QStringLiteral("ClipDialog"));
        dlg->resize(1024, 694);
        dlg->setWindowTitle(QStringLiteral("ClipDialog"));
        centralWidget = new QWidget(dlg);
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        centralWidget->setGeometry(0, 0, 1024, 694);

        titleWidget = new QWidget(centralWidget);
        titleWidget->setObjectName(QStringLiteral("titleWidget"));
        titleWidget->setGeometry(0, 0, 1024, 36);
        // The #titleWidget selector keeps the rule to this widget. Without a selector the
        // background image and rounded corners would also apply to the close button and title
        // inside it.
        titleWidget->setStyleSheet(QStringLiteral(
            "#titleWidget{border-image: url(:/record/images/bg_top.png); border-top-left-radius: 8px; "
            "border-top-right-radius: 8px;}"));
        closeButton = new QPushButton(titleWidget);
        closeButton->setObjectName(QStringLiteral("closeButton"));
        closeButton->setGeometry(998, 10, 16, 16);
        closeButton->setFocusPolicy(Qt::NoFocus);
        closeButton->setCursor(Qt::PointingHandCursor);
        closeButton->setStyleSheet(QStringLiteral("border-image: url(:/title_bar/images/index_icon_colse.png);"));
        titleLabel = new QLabel(titleWidget);
        titleLabel->setObjectName(QStringLiteral("titleLabel"));
        titleLabel->setGeometry(390, 8, 300, 20);
        titleLabel->setStyleSheet(QStringLiteral("color: #ffffff; font: 14px \"Microsoft YaHei\";"));
        // fromUtf8 reads the literal's bytes as UTF-8, so the compiler must emit narrow strings in
        // that encoding or the Chinese texts here come out garbled.
        titleLabel->setText(QString::fromUtf8("我是视频名称我是视频名称"));

        mainWidget = new QWidget(centralWidget);
        mainWidget->setObjectName(QStringLiteral("mainWidget"));
        // Fills the window below the title bar: 36 + 658 = 694. Children use coordinates relative
        // to this widget, so the play button's y of 613 is 649 in the window.
        mainWidget->setGeometry(0, 36, 1024, 658);
        mainWidget->setStyleSheet(QStringLiteral(
            "#mainWidget{background-color: #333333; border: 1px solid rgb(26, 26, 26); "
            "border-bottom-left-radius: 8px; border-bottom-right-radius: 8px;}"));

        // Bottom to top: the video widget goes below all of these later.
        hLineLabel = new QLabel(mainWidget);
        hLineLabel->setObjectName(QStringLiteral("hLineLabel"));
        // Spans x 10 to 1014, the same range as the centre of the slider handle, so a handle
        // position lines up with the point on the bar beneath it. Change the inset of 10 in both
        // places together.
        hLineLabel->setGeometry(10, 576, 1004, 16);
        hLineLabel->setStyleSheet(QStringLiteral("background-color: #787878; border-radius: 2px;"));
        frameLabel = new MyFrameWidget(mainWidget);
        frameLabel->setObjectName(QStringLiteral("frameLabel"));
        // Stays inside the 1-pixel border of mainWidget (1024 - 2 = 1022) and ends at y 576, where
        // the timeline bar begins.
        frameLabel->setGeometry(1, 1, 1022, 575);

        playButton = MakeButton(mainWidget, "playButton", 10, 613, 24, 24);
        playButton->setStyleSheet(QStringLiteral(
            "#playButton{border-image:url(:/mini_widget/images/mini_icon_play.png);}#playButton:hover{border-image: "
            "url(:/mini_widget/images/mini_icon_play_sel.png);}"));
        curTimeLabel = MakeLabel(mainWidget, "curTimeLabel", 44, 616, 56, 18, "color: #ffffff; font: 14px", "00:00:00");
        label_2 = MakeLabel(mainWidget, "label_2", 101, 616, 10, 18, "color: #787878; font: 14px", "/");
        allTimeLabel = MakeLabel(mainWidget, "allTimeLabel", 111, 616, 56, 18, "color: #787878; font: 14px",
                                 "00:00:00");
        // A null style skips the one MakeLabel would build, since ToolLabelStyle supplies the
        // complete string on the next line.
        undoLabel = MakeLabel(mainWidget, "undoLabel", 366, 630, 48, 15, nullptr, "撤销裁剪");
        undoLabel->setStyleSheet(ToolLabelStyle("#525252"));
        quickClipButton = MakeButton(mainWidget, "quickClipButton", 442, 606, 24, 24);
        quickClipButton->setStyleSheet(
            QStringLiteral("border-image: url(:/clip_dialog/images/video_icon_cut_quick.png);"));
        quickIconLabel = MakeLabel(mainWidget, "quickIconLabel", 430, 630, 48, 15, nullptr, "快速裁剪");
        quickIconLabel->setStyleSheet(ToolLabelStyle("#787878"));
        addNodeLabel = MakeLabel(mainWidget, "addNodeLabel", 488, 630, 60, 15, nullptr, "添加裁剪点");
        addNodeLabel->setStyleSheet(ToolLabelStyle("#787878"));
        doClipLabel = MakeLabel(mainWidget, "doClipLabel", 570, 630, 24, 15, nullptr, "裁剪");
        doClipLabel->setStyleSheet(ToolLabelStyle("#525252"));
        durTextLabel = MakeLabel(mainWidget, "durTextLabel", 792, 616, 60, 18, "color: #787878; font: 14px",
                                 "选取时长:");
        durLabel = MakeLabel(mainWidget, "durLabel", 862, 616, 84, 18, "color: #ffffff; font: 14px", "00:00:00");
        saveButton = MakeButton(mainWidget, "saveButton", 966, 613, 48, 24);
        saveButton->setStyleSheet(QStringLiteral(
            "#saveButton{color: #ffffff; background-color: #0091ff; border-radius: 4px; font: 12px \"Microsoft "
            "YaHei\";}"));
        saveButton->setText(QString::fromUtf8("导出"));

        selectWidget = new ClipPartWidget(mainWidget);
        selectWidget->setObjectName(QStringLiteral("selectWidget"));
        // Runs from y 574 to 594, which leaves 2 pixels above and below the 16-pixel bar at 576.
        selectWidget->setGeometry(0, 574, 1024, 20);

        horizontalSlider = new Slider(mainWidget);
        horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
        // The handle fills this height: a 4-pixel groove plus 26 pixels of negative margin above
        // and below gives 4 + 2 * 26 = 56. A change to one of the three numbers needs the others
        // adjusted.
        horizontalSlider->setGeometry(0, 548, 1024, 56);
        horizontalSlider->setOrientation(Qt::Horizontal);
        // The 20-pixel handle's centre runs from x 10 to width - 10.
        horizontalSlider->setStyleSheet(QStringLiteral(
            "QSlider{background: transparent;}"
            "QSlider::groove:horizontal{height: 4px; background: transparent; border: none;}"
            "QSlider::handle:horizontal{width: 20px; margin: -26px 0px; "
            "border-image: url(:/clip_dialog/images/icon_timeline_huakuai.png);}"
            "QSlider::sub-page:horizontal, QSlider::add-page:horizontal{background: transparent;}"));

        // The handles must come after the slider, which covers the same area and would otherwise
        // take their presses. At full range their inner edges sit at x 10 and 1014, the two ends
        // of the bar. The left handle is created last, so it lies on top where the two overlap.
        rightButton = MakeHandle(mainWidget, "rightButton", 1014);
        leftButton = MakeHandle(mainWidget, "leftButton", 0);

        // Centred over its label: 506 + 12 and 488 + 30 both give 518.
        addNodeButton = MakeButton(mainWidget, "addNodeButton", 506, 606, 24, 24);
        addNodeButton->setStyleSheet(QStringLiteral("border-image: url(:/clip_dialog/images/video_icon_cut_add.png);"));
        clipPartButton = MakeButton(mainWidget, "clipPartButton", 570, 606, 24, 24);
        clipPartButton->setStyleSheet(
            QStringLiteral("border-image: url(:/clip_dialog/images/video_icon_cut_cut_dis.png);"));

        // The click areas follow the icons and labels they cover, so they receive the mouse.
        // Handlers for these tools therefore belong on the mask buttons; an icon button beneath
        // gets no click while its mask is shown.
        undoMaskButton = MakeMask(mainWidget, "undoMaskButton", 366, 48);
        quickClipMaskButton = MakeMask(mainWidget, "quickClipMaskButton", 430, 48);
        addNodeMaskButton = MakeMask(mainWidget, "addNodeMaskButton", 488, 60);
        clipPartMaskButton = MakeMask(mainWidget, "clipPartMaskButton", 570, 24);

        moreButton = MakeButton(mainWidget, "moreButton", 634, 606, 24, 24);
        moreButton->setStyleSheet(QStringLiteral("border-image: url(:/clip_dialog/images/video_icon_cut_more.png);"));
        moreLabel = MakeLabel(mainWidget, "moreLabel", 634, 630, 24, 15, nullptr, "更多");
        moreLabel->setStyleSheet(ToolLabelStyle("#787878"));
        moreMaskButton = MakeMask(mainWidget, "moreMaskButton", 634, 24);

        maskWidget = new QWidget(centralWidget);
        maskWidget->setObjectName(QStringLiteral("maskWidget"));
        // Zero width, so nothing is dimmed until the widget is widened. As the last child of
        // centralWidget it then covers both the title bar and the body.
        maskWidget->setGeometry(0, 0, 0, 694);
        maskWidget->setStyleSheet(
            QStringLiteral("#maskWidget{background-color: rgba(0, 0, 0, 178); border-radius: 5px;}"));
        // Makes the widget paint its style sheet background, black at 178 / 255, or about 70
        // percent.
        maskWidget->setAttribute(Qt::WA_StyledBackground);
    }

private:
    // With Qt::NoFocus a click leaves the keyboard focus where it was, and the button cannot be
    // reached with Tab. The name also serves as the # selector in style sheets, so the two must
    // agree.
    static QPushButton* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h) {
        auto* button = new QPushButton(parent);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(x, y, w, h);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    }
    // Takes x and width from the tool's label. The fixed height spans icon and label together: 606
    // + 39 = 645, the bottom of a label at 630 with height 15.
    static QPushButton* MakeMask(QWidget* parent, const char* name, int x, int w) {
        QPushButton* button = MakeButton(parent, name, x, 606, w, 39);
        button->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        return button;
    }
    // %1 becomes the object name, giving each handle a rule that matches only itself. Both share y
    // and height with selectWidget.
    static DragButton* MakeHandle(QWidget* parent, const char* name, int x) {
        auto* handle = new DragButton(parent);
        handle->setObjectName(QLatin1String(name));
        handle->setGeometry(x, 574, 10, 20);
        handle->setCursor(Qt::SizeHorCursor);
        handle->setFocusPolicy(Qt::NoFocus);
        handle->setStyleSheet(QStringLiteral("#%1{background-color: #ffaa00; border-radius: 2px; border: none;}")
                                  .arg(QLatin1String(name)));
        return handle;
    }
    // A given style must end with an unfinished font size, because the family and closing
    // semicolon are appended: "font: 14px" becomes font: 14px "Microsoft YaHei";. Anything after
    // the size would break the rule.
    static QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* style,
                             const char* text) {
        auto* label = new QLabel(parent);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(x, y, w, h);
        if (style) label->setStyleSheet(QLatin1String(style) + QStringLiteral(" \"Microsoft YaHei\";"));
        label->setText(QString::fromUtf8(text));
        return label;
    }
};
