/*
 * Turns a skin into a fixed-size dialog whose subclass supplies the names and reactions. Until
 * Create() succeeds m_root stays null, which resizeEvent() tolerates. Close requests go to the
 * subclass, whose return value is not consulted.
 */
#include "updater/ui/WindowImplBase.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "updater/ui/Controls.h"
#include "updater/ui/GlobalManager.h"
#include "updater/ui/SkinBuilder.h"

namespace ui {

WindowImplBase::WindowImplBase()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {}

WindowImplBase::~WindowImplBase() = default;

bool WindowImplBase::Create(QString* error) {
    setWindowTitle(GetWindowClassName());
    const QString file = GlobalManager::ResourcePath() + "/" + GetSkinFolder() + "/" + GetSkinFile();
    SkinResult skin = BuildSkin(file, this);
    if (!skin.root) {
        *error = skin.error;
        return false;
    }
    m_root = skin.root;
    setFixedSize(skin.size);
    // A hidden widget gets its resize event only when shown, so the root is sized here for
    // InitWindow() to find it filling the window.
    m_root->setGeometry(rect());
    InitWindow();
    return true;
}

void WindowImplBase::CenterWindow() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = frameGeometry();
    // In a 1920x1040 available area at the origin, a 400x300 frame lands at (760, 370).
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void WindowImplBase::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnSysCommand(kScClose);
}

void WindowImplBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_root) m_root->setGeometry(rect());
}

}  // namespace ui
