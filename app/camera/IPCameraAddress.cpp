/*
 * Cuts user information out of an address by plain text search instead of parsing it as a URL, so
 * the rest of the address stays exactly as typed.
 */
#include "app/camera/IPCameraAddress.h"

#include <QUrl>

AddressCredentials SplitAddressCredentials(const QString& address) {
    AddressCredentials out;
    out.address = address;
    const int scheme = address.indexOf(QLatin1String("://"));
    if (scheme < 0) return out;
    const int hostStart = scheme + 3;
    int hostEnd = hostStart;
    while (hostEnd < address.size() && !QStringLiteral("/?#").contains(address[hostEnd])) ++hostEnd;
    const int at = address.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (at < hostStart) return out;
    const QString info = address.mid(hostStart, at - hostStart);
    const int colon = info.indexOf(QLatin1Char(':'));
    const QString user = colon < 0 ? info : info.left(colon);
    const QString password = colon < 0 ? QString() : info.mid(colon + 1);
    out.userName = QUrl::fromPercentEncoding(user.toUtf8());
    out.password = QUrl::fromPercentEncoding(password.toUtf8());
    out.address = address.left(hostStart) + address.mid(at + 1);
    out.found = true;
    return out;
}
