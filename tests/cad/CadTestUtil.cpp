/*
 * Supports the drawing tests in two ways: it tallies an entity store's records by kind and names
 * those kinds as DXF does, and it builds DXF text and moves bytes to and from files.
 */
#include "tests/cad/CadTestUtil.h"

#include <QFile>
#include <QStringList>

#include "tests/support/Scratch.h"

std::map<int, int> KindCounts(const CadEntityStore& store) {
    std::map<int, int> counts;
    CadEntityHeader h;
    uint32_t offset = 0;
    // Each header's endOffset is where the next read starts, and the first failed read ends the
    // walk.
    while (CadReadStoreRecord(store, offset, &h, nullptr)) {
        ++counts[h.kind];
        offset = h.endOffset;
    }
    return counts;
}

const char* DxfKindName(int kind) {
    switch (kind) {
    case kCadLine: return "LINE";
    case kCadPoint: return "POINT";
    case kCadCircle: return "CIRCLE";
    case kCadEllipse: return "ELLIPSE";
    case kCadText: return "TEXT";
    case kCadArc: return "ARC";
    case kCadSolid: return "SOLID";
    case kCadInsert: return "INSERT";
    case kCadPolyline: return "LWPOLYLINE";
    case kCadDimension: return "DIMENSION";
    case kCadHatch: return "HATCH";
    case kCadSpline: return "SPLINE";
    case kCadMText: return "MTEXT";
    default: return "?";
    }
}

QString TestDir() {
    return QString::fromStdString(testsupport::ScratchRoot().string());
}

std::string WriteTestFile(const QString& name, const QByteArray& bytes) {
    const QString path = TestDir() + "/" + name;
    QFile f(path);
    // Truncate drops what an earlier test left under the same name.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
    return path.toStdString();
}

QByteArray ReadFileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened looks the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray DxfText(const QStringList& lines, const char* lineEnd) {
    QByteArray out;
    for (const QString& line : lines) {
        out += line.toUtf8();
        // The last line is ended too: "0", "EOF" becomes "0\r\nEOF\r\n" with the default line end.
        out += lineEnd;
    }
    return out;
}
