/*
 * Makes random GUIDs and prints them in three text forms. Two forms go through QUuid and follow
 * the field values; the lower-case one lays out the bytes itself. The NewGuid... helpers chain
 * creation and printing.
 */
#include "platform/guid/Guid.h"

#include <QUuid>

namespace plat {

namespace {

QUuid ToUuid(const Guid& g) {
    return QUuid(g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                 g.data4[5], g.data4[6], g.data4[7]);
}

// Loses nothing here, since the GUID texts are plain ASCII.
std::string Latin1(const QString& text) {
    return text.toLatin1().toStdString();
}

}  // namespace

bool NewGuid(Guid* out) {
    if (!out) return false;
    const QUuid u = QUuid::createUuid();
    // On failure *out keeps its old content.
    if (u.isNull()) return false;
    out->data1 = u.data1;
    out->data2 = u.data2;
    out->data3 = u.data3;
    for (int i = 0; i < 8; ++i) out->data4[i] = u.data4[i];
    return true;
}

// QUuid prints lower-case digits, hence the toUpper.
std::string GuidToBraced(const Guid& g) {
    return Latin1(ToUuid(g).toString(QUuid::WithBraces).toUpper());
}

std::string GuidToHexUpper(const Guid& g) {
    return Latin1(ToUuid(g).toString(QUuid::Id128).toUpper());
}

// Differs from GuidToHexUpper in byte order as well as case: data1 0x01020304 starts this text
// with "04030201", the other with "01020304".
std::string GuidToHexLower(const Guid& g) {
    // The bytes in memory order: the three integer fields least significant
    // byte first, then data4.
    const unsigned char b[16] = {
        static_cast<unsigned char>(g.data1),       static_cast<unsigned char>(g.data1 >> 8),
        static_cast<unsigned char>(g.data1 >> 16), static_cast<unsigned char>(g.data1 >> 24),
        static_cast<unsigned char>(g.data2),       static_cast<unsigned char>(g.data2 >> 8),
        static_cast<unsigned char>(g.data3),       static_cast<unsigned char>(g.data3 >> 8),
        g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]};
    // The shifts above fix the byte order, so the text is the same on a big-endian machine.
    return QByteArray(reinterpret_cast<const char*>(b), sizeof b).toHex().toStdString();
}

std::string NewGuidBraced() {
    Guid g;
    // Failure gives an empty text rather than the all-zero GUID that g starts as.
    return NewGuid(&g) ? GuidToBraced(g) : std::string();
}

std::string NewGuidHexUpper() {
    Guid g;
    return NewGuid(&g) ? GuidToHexUpper(g) : std::string();
}

std::string NewGuidHexLower() {
    Guid g;
    return NewGuid(&g) ? GuidToHexLower(g) : std::string();
}

}  // namespace plat
