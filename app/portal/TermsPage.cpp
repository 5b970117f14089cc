#include "app/portal/TermsPage.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <string>

#include "app/core/Log.h"
#include "app/portal/NetSettings.h"

bool OpenTermsPage(const char* type) {
    const std::string host = NetSettings::Instance().GetTermsHost();
    if (host.empty()) {
        LogWarn("lumo - %s() no terms host", LOG_FN);
        return false;
    }
    // The setting names a host, with a port at most: anything else in it
    // (a path, a query, credentials) would change what the page is.
    QUrl page(QStringLiteral("https://") + QString::fromStdString(host), QUrl::StrictMode);
    if (!page.isValid() || page.host().isEmpty() || !page.path().isEmpty() || page.hasQuery() ||
        page.hasFragment() || !page.userInfo().isEmpty()) {
        LogWarn("lumo - %s() bad terms host", LOG_FN);
        return false;
    }
    page.setPath(QStringLiteral("/companion/protocol"));
    page.setQuery(QStringLiteral("type=%1").arg(QString::fromLatin1(type)));
    return QDesktopServices::openUrl(page);
}
