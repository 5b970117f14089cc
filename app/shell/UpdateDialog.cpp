/*
 * Lays out the update prompt in code and wires its buttons. The constructor runs BuildForm first,
 * because the panel setup and the connections after it use the widgets made there. SetUpdateInfo
 * then fills in the version and the notes, and may be called again for a later update, each call
 * replacing what the last one showed. Accepting starts the updater and asks the main window to
 * close, while the other two buttons just close the dialog.
 */
#include "app/shell/UpdateDialog.h"

#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "app/core/Log.h"
#include "app/core/UserInfo.h"
#include "app/shell/RECMainWindow.h"
#include "app/shell/UpdateCheck.h"
#include "app/widgets/WidgetsResources.h"

namespace {

// Looks text up under the form's name, which differs from the class name, so translations must be
// filed under "NeedUpdateDialog". Without a matching translation Qt returns the source text
// itself.
QString Tr(const char* text) {
    return QCoreApplication::translate("NeedUpdateDialog", text);
}

QFont YaHei(int points) {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(points);
    return font;
}

// The label starts with white text; a caller wanting another colour sets a new sheet, which
// replaces this one. A null text leaves the label empty, to be filled later as m_versionLabel is.
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const char* text, int points) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(YaHei(points));
    label->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    if (text) label->setText(Tr(text));
    return label;
}

QFrame* MakeLine(QWidget* parent, const char* name, const QRect& geometry, const char* colour) {
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(geometry);
    line->setFrameShape(QFrame::NoFrame);
    line->setStyleSheet(QStringLiteral("background-color: %1;").arg(QString::fromLatin1(colour)));
    return line;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QRect& geometry, const char* text,
                        const char* picture) {
    auto* button = new QPushButton(Tr(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(YaHei(11));
    button->setCursor(Qt::PointingHandCursor);
    // Both arguments go in at once: %1 is the object name that ties the rules to this one button,
    // %2 the picture's base name. With "btn_blue_26" the button shows btn_blue_26.png, and
    // btn_blue_26_sel.png when hovered or pressed, so a new picture needs both files.
    const QString sheet = QStringLiteral(
        "QPushButton#%1{color: rgb(255, 255, 255); border-image: url(:/uploadDir/images/%2.png);}"
        "QPushButton#%1:hover{border-image: url(:/uploadDir/images/%2_sel.png);}"
        "QPushButton#%1:pressed{border-image: url(:/uploadDir/images/%2_sel.png);}");
    button->setStyleSheet(sheet.arg(QString::fromLatin1(name), QString::fromLatin1(picture)));
    return button;
}

}  // namespace

UpdateDialog::UpdateDialog(QWidget* parent) : FramelessDialog(parent) {
    // Comes before BuildForm, whose style sheets name pictures by ":/" resource paths.
    InitWidgetsResources();
    BuildForm();
    SetPanel(m_widget, 5, kNoShadow);
    SetDragArea(DragArea::Anywhere);
    connect(m_ensureButton, &QPushButton::clicked, this, &UpdateDialog::on_ensureUpdate, Qt::UniqueConnection);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::close, Qt::UniqueConnection);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close, Qt::UniqueConnection);
}

UpdateDialog::~UpdateDialog() = default;

void UpdateDialog::BuildForm() {
    setObjectName(QStringLiteral("NeedUpdateDialog"));
    setWindowTitle(Tr("星帆录制"));
    resize(450, 338);
    m_widget = new QWidget(this);
    m_widget->setObjectName(QStringLiteral("widget"));
    m_widget->setGeometry(0, 0, 450, 338);
    // The rule selects by object name, so the border and rounded corners stay on the panel and are
    // not inherited by the widgets inside it.
    m_widget->setStyleSheet(QStringLiteral(
        "QWidget#widget{background-color: rgb(56, 56, 56); border: 1px solid rgb(56, 56, 56); border-radius: 5px;}"));

    auto* title = new QWidget(m_widget);
    title->setObjectName(QStringLiteral("TitleWidget"));
    title->setGeometry(0, 0, 450, 38);
    title->setStyleSheet(QStringLiteral("QWidget#TitleWidget{background-color: rgb(56, 56, 56); "
                                        "border-top-left-radius: 5px; border-top-right-radius: 5px;}"));
    // The label reaches past the right edge of the title and under the close button. The button
    // still gets its clicks because it is created later and so stacks above the label.
    auto* name = MakeLabel(title, "kelvoLabel", QRect(9, 9, 490, 20), "星帆录制", 12);
    name->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204);"));
    m_closeButton = new QPushButton(title);
    m_closeButton->setObjectName(QStringLiteral("CloseButton"));
    m_closeButton->setGeometry(420, 11, 16, 16);
    m_closeButton->setFixedSize(16, 16);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(QStringLiteral(
        "QPushButton#CloseButton{border-image: url(:/title_bar/images/index_icon_colse.png);}"
        "QPushButton#CloseButton:hover{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"
        "QPushButton#CloseButton:pressed{border-image: url(:/title_bar/images/index_icon_colse_sel.png);}"));

    MakeLine(m_widget, "line", QRect(0, 38, 450, 1), "rgb(0, 0, 0)");
    auto* logo = new QLabel(m_widget);
    logo->setObjectName(QStringLiteral("label_2"));
    logo->setGeometry(30, 60, 60, 60);
    logo->setStyleSheet(QStringLiteral("border-image: url(:/title_bar/images/about_logo.png);"));
    MakeLabel(m_widget, "label", QRect(100, 70, 81, 21), "发现新版本", 12);
    m_versionLabel = MakeLabel(m_widget, "versionLabel", QRect(100, 95, 131, 21), nullptr, 12);
    MakeLine(m_widget, "line_2", QRect(15, 135, 420, 1), "rgb(56, 56, 56)");
    MakeLine(m_widget, "line_3", QRect(15, 137, 420, 1), "rgb(86, 86, 86)");
    MakeLabel(m_widget, "label_4", QRect(20, 160, 81, 21), "更新内容:", 12);

    m_scrollArea = new QScrollArea(m_widget);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setGeometry(20, 190, 420, 81);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setStyleSheet(QStringLiteral(
        "QScrollArea{background-color: rgb(56, 56, 56); border: none;}"
        "QScrollBar:vertical{width: 10px; background: transparent;}"
        "QScrollBar::handle:vertical{background: rgba(255, 255, 255, 26); border-radius: 5px;}"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 0px;}"));
    // An empty placeholder until SetUpdateInfo runs. It needs no parent, since setWidget hands it
    // to the scroll area.
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents_3"));
    contents->setGeometry(0, 0, 420, 81);
    m_scrollArea->setWidget(contents);

    m_ensureButton = MakeButton(m_widget, "ensureButton", QRect(130, 290, 80, 30), "确定", "btn_blue_26");
    m_cancelButton = MakeButton(m_widget, "cancelButton", QRect(220, 290, 80, 30), "取消", "btn_gray_26");
}

void UpdateDialog::SetUpdateInfo(const QStringList& contents, const QString& versionInfo) {
    const QStringList fields = versionInfo.split(QLatin1Char('&'));
    // "x&2.1.0" shows as "云雀课堂v2.1.0"; without an '&' there is one field and just the prefix
    // remains. Fields after the second are ignored.
    m_versionLabel->setText(QStringLiteral("云雀课堂v") + (fields.size() > 1 ? fields.at(1) : QString()));
    QString rich;
    for (const QString& line : contents) rich += QStringLiteral("<p style='margin:9px'>") + line + QStringLiteral("</p>");
    auto* label = new QLabel;
    label->setStyleSheet(QStringLiteral(
        "padding-left: -9px; color: rgb(204, 204, 204); font-size: 16px; font-family: \"Microsoft YaHei\";"));
    label->setText(rich);
    label->adjustSize();
    // 410 is the scroll area's width of 420 less the 10 pixels of its vertical scroll bar, so the
    // bar does not cover the text. The width holds although the area resizes its widget, and word
    // wrap makes long lines grow downwards. Change these numbers together.
    label->setFixedWidth(410);
    label->setWordWrap(true);
    m_scrollArea->setWidget(label);  // the previous contents go
}

void UpdateDialog::on_ensureUpdate() {
    LogInfo("lumo - %s()", LOG_FN);
    // The command line is handed over before the window is asked to close, while the session data
    // is still there. LaunchUpdater does not report whether the start succeeded, so the program is
    // asked to close either way.
    LaunchUpdater(UpdaterPath(), CUserInfo::Instance().GetCommandLine());
    if (RECMainWindow* window = GetRECMainWindow()) window->CloseApp();
}
