/*
 * Builds two dark hot-key tips from shared helpers: TipPanel sizes the window and makes the panel,
 * then icon, texts and buttons are laid out on it at fixed pixel positions. Both constructors end
 * by handing the panel to the frameless base class and connecting the buttons.
 */
#include "app/settings/HotkeyTips.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "app/settings/SettingsHost.h"
#include "app/widgets/TipLooks.h"
#include "app/widgets/WidgetsResources.h"

namespace {

QLabel* TipIcon(QWidget* parent, const char* picture) {
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("label"));
    icon->setGeometry(20, 20, 24, 24);
    icon->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(QLatin1String(picture)));
    return icon;
}

QLabel* TipText(QWidget* parent, const char* name, const QRect& geometry, const char* colour, int pixels) {
    auto* text = new QLabel(parent);
    text->setObjectName(QLatin1String(name));
    text->setGeometry(geometry);
    // The style sheet below sets size and family, which take precedence over this font; only its
    // other attributes can show through.
    QFont font = TipButtonFont();
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-family: \"Microsoft YaHei\";")
                            .arg(QLatin1String(colour))
                            .arg(pixels));
    return text;
}

// The panel of both tips: 10 px inside the window, the dark look.
QWidget* TipPanel(QDialog* dialog, const char* form, int w, int h) {
    dialog->setObjectName(QLatin1String(form));
    dialog->setWindowTitle(QLatin1String(form));
    dialog->resize(w, h);
    auto* panel = new QWidget(dialog);
    panel->setObjectName(QStringLiteral("widget"));
    // A 430 x 136 window gets a 410 x 116 panel; the children's positions count from the panel's
    // corner, not the window's.
    panel->setGeometry(10, 10, w - 20, h - 20);
    panel->setStyleSheet(TipPanelLook("widget"));
    return panel;
}

}  // namespace

HotkeyFailedDialog::HotkeyFailedDialog(QWidget* parent) : FramelessDialog(parent) {
    InitWidgetsResources();
    // Also the translation context: when no translation is found under it, translate returns the
    // Chinese source text.
    const char* form = "HotkeyFailedDialog";
    widget = TipPanel(this, form, 430, 136);
    label = TipIcon(widget, ":/record/images/box_icon_error.png");
    label_2 = TipText(widget, "label_2", QRect(54, 22, 250, 20), "white", 16);
    label_2->setText(QCoreApplication::translate(form, "快捷键设置失败，请重新设置"));
    // The right edge is at 302 + 88 = 390, 20 px inside the 410 px panel, the same margin the icon
    // has on the left.
    ensureButton = MakeTipButton(widget, "ensureButton", "", QRect(302, 64, 88, 32), true, 14);
    ensureButton->setText(QCoreApplication::translate(form, "重新设置"));
    ensureButton->setFocusPolicy(Qt::StrongFocus);
    SetPanel(widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(ensureButton, &QPushButton::clicked, this, &QDialog::close);
}

// The host is kept as a plain pointer and not owned, so it must stay valid for as long as
// EnsureButton can be clicked.
HotkeyResetDialog::HotkeyResetDialog(QWidget* parent, ISettingsHost* host) : FramelessDialog(parent), m_host(host) {
    InitWidgetsResources();
    const char* form = "HotkeyResetDialog";
    widget = TipPanel(this, form, 430, 158);
    label = TipIcon(widget, ":/record/images/box_icon_warning.png");
    label_3 = TipText(widget, "label_3", QRect(54, 22, 321, 20), "white", 16);
    label_3->setText(QCoreApplication::translate(form, "检测到你的快捷键被其他程序注册"));
    label_4 = TipText(widget, "label_4", QRect(54, 48, 321, 18), "rgb(204, 204, 204)", 14);
    label_4->setText(QCoreApplication::translate(form, "\"Ctrl+B\""));
    EnsureButton = MakeTipButton(widget, "EnsureButton", "", QRect(222, 86, 88, 32), true, 14);
    EnsureButton->setText(QCoreApplication::translate(form, "前往设置"));
    EnsureButton->setMaximumSize(88, 32);
    CancelButton = MakeTipButton(widget, "CancelButton", "", QRect(330, 86, 60, 32), false, 14);
    CancelButton->setText(QCoreApplication::translate(form, "关闭"));
    CancelButton->setMaximumSize(88, 32);
    SetPanel(widget, 4, kTipShadow);
    SetDragArea(DragArea::Anywhere);
    connect(EnsureButton, &QPushButton::clicked, this, &HotkeyResetDialog::on_ensure);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::close);
}

// The label is the only store of this text, so tipText reads back the last value set, or the
// constructor's text before any call.
void HotkeyResetDialog::setTipText(const QString& text) { label_4->setText(text); }

QString HotkeyResetDialog::tipText() const { return label_4->text(); }

// Only the branch without a host closes the dialog here; with one, the slot just passes the
// request on.
void HotkeyResetDialog::on_ensure() {
    if (m_host) {
        m_host->OpenHotkeySettings();
    } else {
        close();
    }
}
