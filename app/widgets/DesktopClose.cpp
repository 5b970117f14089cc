/*
 * Keeps a list of windows and swallows the close requests addressed to them in a native event
 * filter shared by the whole application. The list holds QPointers, so a destroyed window needs no
 * deregistration.
 */
#include "app/widgets/DesktopClose.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "platform/stacking/CloseRequest.h"

namespace {

std::vector<QPointer<QWidget>>& Refusing() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

class CloseRequestFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override {
        const unsigned long target = plat::CloseRequestWindow(eventType, message);
        if (target == 0) return false;
        auto& windows = Refusing();
        // Destroyed windows have turned null and must go before the search below, which
        // dereferences each entry.
        windows.erase(std::remove(windows.begin(), windows.end(), nullptr), windows.end());
        // winId() of a window not created yet would create it: only those that have one.
        return std::any_of(windows.begin(), windows.end(), [target](const QPointer<QWidget>& w) {
            return w->internalWinId() == target;
        });
    }
};

}  // namespace

void RefuseDesktopClose(QWidget* window) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!window || !app) return;
    static CloseRequestFilter filter;
    static QPointer<QCoreApplication> installedOn;
    // Installs the filter once per application object; a new one made after the first is gone gets
    // it again.
    if (installedOn != app) {
        app->installNativeEventFilter(&filter);
        installedOn = app;
    }
    auto& windows = Refusing();
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.emplace_back(window);
}
