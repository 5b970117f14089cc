/*
 * Builds a frameless dialog from fixed pixel rectangles and answers its three buttons. The
 * constructor builds the widgets, then hands the finished panel to the base class and connects the
 * signals, so whatever follows BuildForm may use the member pointers. Two helpers make the labels
 * and the link buttons, and the parent widget passed in owns what they return. Hovering over the
 * close button is handled by an event filter, which swaps two style strings as the pointer enters
 * and leaves.
 */
#include "app/shell/AboutDialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "app/portal/TermsPage.h"
#include "app/shell/RECMainWindow.h"
#include "app/widgets/WidgetsResources.h"

namespace {

// The strings are bare declarations without a selector, and setting one replaces the whole style
// sheet the button had before.
const char kCloseLook[] = "border-image: url(:/title_bar/images/index_icon_colse.png);";
const char kCloseHoverLook[] = "border-image: url(:/title_bar/images/index_icon_colse_sel.png);";
const char kLinkLook[] = "color: rgb(0, 145, 255); font-size: 12px; font-family: \"Microsoft YaHei\"; "
                         "background-color: transparent; border: none;";

// The text is also the key for the translation lookup; without a translation it is shown as it
// stands. A null text leaves the label empty, as for the logo, which is drawn by its style alone.
QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const char* text, const char* look) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    if (text) label->setText(QCoreApplication::translate("AboutDialog", text));
    label->setStyleSheet(QString::fromLatin1(look));
    return label;
}

QPushButton* MakeLink(QWidget* parent, const char* name, const QRect& geometry, const char* text) {
    auto* button = new QPushButton(QCoreApplication::translate("AboutDialog", text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString::fromLatin1(kLinkLook));
    return button;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : FramelessDialog(parent) {
    InitWidgetsResources();
    BuildForm();
    SetPanel(m_pShadow, 5, kWindowShadow);
    SetDragArea(DragArea::Panel);
    m_pClose->installEventFilter(this);
    connect(m_pClose, &QPushButton::clicked, this, &AboutDialog::on_closeAboutDialog);
    connect(m_pUser, &QPushButton::clicked, this, &AboutDialog::on_OpenUserLicense);
    connect(m_pPrivacy, &QPushButton::clicked, this, &AboutDialog::on_OpenPrivacyLicense);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::BuildForm() {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QCoreApplication::translate("AboutDialog", "Dialog"));
    resize(550, 376);
    m_pShadow = new QWidget(this);
    m_pShadow->setObjectName(QStringLiteral("shadowWidget"));
    // The panel leaves 50 pixels free on every side: 550 - 2 * 50 = 450 and 376 - 2 * 50 = 276.
    // The title bar and the body fill its height, 36 + 240 = 276.
    m_pShadow->setGeometry(50, 50, 450, 276);

    auto* title = new QWidget(m_pShadow);
    title->setObjectName(QStringLiteral("widget_2"));
    title->setGeometry(0, 0, 450, 36);
    // Without the id selector the picture would also reach the label and the button inside the
    // title bar.
    title->setStyleSheet(QStringLiteral("#widget_2{border-image: url(:/record/images/bg_top.png); "
                                        "border-top-left-radius: 5px; border-top-right-radius: 5px;}"));
    MakeLabel(title, "aboutLabel", QRect(10, 9, 56, 18), "关于软件",
              "color: white; font-size: 14px; font-family: \"Microsoft YaHei\";");
    m_pClose = new QPushButton(title);
    m_pClose->setObjectName(QStringLiteral("closeAboutButton"));
    m_pClose->setGeometry(424, 10, 16, 16);
    m_pClose->setMinimumSize(16, 16);
    m_pClose->setMaximumSize(16, 16);
    m_pClose->setCursor(Qt::PointingHandCursor);
    m_pClose->setStyleSheet(QString::fromLatin1(kCloseLook));

    auto* body = new QWidget(m_pShadow);
    body->setObjectName(QStringLiteral("widget"));
    body->setGeometry(0, 36, 450, 240);
    body->setStyleSheet(QStringLiteral("#widget{background-color: rgb(70, 70, 70); "
                                       "border-bottom-left-radius: 5px; border-bottom-right-radius: 5px;}"));
    MakeLabel(body, "label", QRect(193, 32, 64, 64), nullptr,
              "border-image: url(:/title_bar/images/about_logo.png);");
    MakeLabel(body, "label_4", QRect(193, 112, 64, 20), "星帆录制",
              "color: white; font-size: 16px; font-family: \"Microsoft YaHei\";");
    QLabel* version = MakeLabel(body, "label_2", QRect(193, 136, 63, 16), "版本：3.8.0",
                                "color: rgb(153, 153, 153); font-size: 12px; font-family: \"Microsoft YaHei\";");
    version->setAlignment(Qt::AlignCenter);
    // The two links touch and are centred as a pair: 141 + 96 = 237 is where the second starts,
    // and it ends at 237 + 72 = 309, leaving 450 - 309 = 141 on the right. A new width for one
    // moves both.
    m_pUser = MakeLink(body, "userButton", QRect(141, 180, 96, 16), "《用户服务协议》");
    m_pPrivacy = MakeLink(body, "privacyButton", QRect(237, 180, 72, 16), "《隐私政策》");
}

void AboutDialog::on_closeAboutDialog() {
    // Without a main window there is no mask to hide, but the dialog closes all the same.
    if (RECMainWindow* mainWindow = GetRECMainWindow()) mainWindow->HideMaskWidget();
    close();
}

void AboutDialog::on_OpenUserLicense() { OpenTermsPage("0"); }

void AboutDialog::on_OpenPrivacyLicense() { OpenTermsPage("1"); }

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pClose) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Enter) {
            m_pClose->setStyleSheet(QString::fromLatin1(kCloseHoverLook));
        } else if (type == QEvent::Leave || type == QEvent::FocusOut) {
            // Losing the focus brings back the plain look too, even with the pointer still over
            // the button.
            m_pClose->setStyleSheet(QString::fromLatin1(kCloseLook));
        }
    }
    return QDialog::eventFilter(watched, event);
}
