#include "app/widgets/WindowStacking.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "app/widgets/DesktopClose.h"
#include "platform/stacking/WindowStack.h"

namespace {

const char kTipProperty[] = "stackedAsTip";

// The floating windows marked.
std::vector<QPointer<QWidget>>& Floating() {
    static std::vector<QPointer<QWidget>> floating;
    return floating;
}

// The palettes marked, in the order they were marked (a popup after its tool bar).
std::vector<QPointer<QWidget>>& Palettes() {
    static std::vector<QPointer<QWidget>> palettes;
    return palettes;
}

// The dialogs, menus and tips shown, oldest first.
std::vector<QPointer<QWidget>>& Shown() {
    static std::vector<QPointer<QWidget>> shown;
    return shown;
}

void Remember(QWidget* window) {
    auto& shown = Shown();
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                shown.end());
    shown.emplace_back(window);
}

class StackingFilter : public QObject {
public:
    explicit StackingFilter(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (!window->isWindow()) return false;
            QWindow* handle = window->windowHandle();
            if (IsDialogMenuOrTip(window)) {
                // Sent before the window is mapped: the window manager maps it
                // in the layer of the frame and its overlays.
                if (handle && !(handle->flags() & Qt::WindowStaysOnTopHint)) {
                    handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
                }
                Remember(window);
            }
            if (handle && !m_awaiting.contains(handle)) m_awaiting.append(handle);
        } else if (event->type() == QEvent::Expose && watched->isWindowType()) {
            // Mapped (and placed by a window manager): the open dialogs, menus
            // and tips go over it, or, when it is one of them, it goes on top.
            auto* handle = static_cast<QWindow*>(watched);
            m_awaiting.removeAll(nullptr);
            if (handle->isExposed() && m_awaiting.removeAll(handle) > 0 && !m_pending) {
                m_pending = true;
                QTimer::singleShot(0, this, [this]() {
                    m_pending = false;
                    RaiseDialogsMenusAndTips();
                });
            }
        }
        return false;
    }

private:
    // Windows shown and not yet exposed.
    QList<QPointer<QWindow>> m_awaiting;
    bool m_pending = false;
};

// Watches a palette's parent: a parent shown after the palette was managed
// by a window manager that did not know the parent yet, so the palette is
// announced as the parent's transient again once the manager has mapped the
// parent (its window's first expose after the show).
class PaletteParentWatch : public QObject {
public:
    PaletteParentWatch(QWidget* palette, QWidget* parent) : QObject(palette), m_palette(palette), m_parent(parent) {
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_parent && event->type() == QEvent::Show) {
            QWindow* window = m_parent->windowHandle();
            if (window && window != m_window) {
                window->installEventFilter(this);
                m_window = window;
            }
            m_armed = true;
        } else if (m_armed && watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_armed = false;
            if (m_palette && m_palette->isVisible()) plat::RestateTransientFor(m_palette->windowHandle());
        }
        return false;
    }

private:
    QPointer<QWidget> m_palette;
    QPointer<QWidget> m_parent;
    QPointer<QWindow> m_window;
    bool m_armed = false;
};

}  // namespace

void InstallWindowStacking() {
    static QPointer<StackingFilter> filter;
    if (filter || !qApp) return;
    filter = new StackingFilter(qApp);
    qApp->installEventFilter(filter);
}

void MarkAsTip(QWidget* window) {
    if (window) window->setProperty(kTipProperty, true);
}

void MarkAsFloating(QWidget* window) {
    if (!window) return;
    auto& floating = Floating();
    floating.erase(std::remove_if(floating.begin(), floating.end(),
                                  [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                   floating.end());
    floating.emplace_back(window);
}

void MarkAsPalette(QWidget* window) {
    if (!window) return;
    window->setWindowFlag(Qt::WindowStaysOnTopHint);
    auto& palettes = Palettes();
    palettes.erase(std::remove_if(palettes.begin(), palettes.end(),
                                  [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                   palettes.end());
    palettes.emplace_back(window);
    if (QWidget* parent = window->parentWidget()) new PaletteParentWatch(window, parent);
    RefuseDesktopClose(window);
}

bool IsDialogMenuOrTip(const QWidget* window) {
    if (!window || !window->isWindow()) return false;
    const Qt::WindowType type = window->windowType();
    return type == Qt::Dialog || type == Qt::Popup || type == Qt::ToolTip || window->isModal() ||
           window->property(kTipProperty).toBool();
}

void RaiseDialogsMenusAndTips() {
    for (const QPointer<QWidget>& w : Floating()) {
        if (w && w->isVisible()) plat::RaiseStaysOnTop(w->windowHandle());
    }
    // The drawing layers' tool bars and their popups, over the frame and its
    // layer too (a window manager restacks them within it).
    for (const QPointer<QWidget>& w : Palettes()) {
        if (w && w->isVisible()) plat::RaiseWindow(w->windowHandle());
    }
    // While a modal dialog runs, it and the modal dialogs it opened are the
    // top; the tips stay where they are, below it.
    const bool modalOpen = QApplication::activeModalWidget() != nullptr;
    for (const QPointer<QWidget>& w : Shown()) {
        if (w && w->isVisible() && w->isModal() == modalOpen) plat::RaiseWindow(w->windowHandle(), true);
    }
    // A menu (of the dialog, or of the program) opens over it all.
    if (QWidget* popup = QApplication::activePopupWidget()) plat::RaiseWindow(popup->windowHandle());
}
