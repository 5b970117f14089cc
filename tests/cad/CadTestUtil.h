#pragma once

// Helpers shared by the drawing engine tests.

#include <map>
#include <string>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/cad/CadModel.h"

// Owns a drawing for the length of a test.
class Drawing {
public:
    Drawing() : m_handle(CadCreateDrawing()) {}
    ~Drawing() {
        if (m_handle) CadDestroyDrawing(m_handle);
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    CadHandle get() const { return m_handle; }
    operator CadHandle() const { return m_handle; }
    CadDrawing& record() const { return *CadLockDrawing(m_handle); }

private:
    CadHandle m_handle;
};

inline CadEntityHeader MakeHeader(uint16_t kind, int color = kCadDefaultColor) {
    CadEntityHeader h{};
    h.kind = kind;
    h.color = int16_t(color);
    h.lineTypeScale = 1.0;
    h.extrusion[2] = 1.0;
    return h;
}

inline CadLineType MakeLineType(const char* name) {
    CadLineType t{};
    CadCopyText(t.name, sizeof t.name, name);
    return t;
}

inline CadLayer MakeLayer(const char* name, int32_t lineTypeId, int color = 7) {
    CadLayer l{};
    CadCopyText(l.name, sizeof l.name, name);
    l.lineTypeId = lineTypeId;
    l.color = int16_t(color);
    return l;
}

inline CadTextStyle MakeTextStyle(const char* name) {
    CadTextStyle s{};
    CadCopyText(s.name, sizeof s.name, name);
    return s;
}

inline CadBlock MakeBlock(const char* name) {
    CadBlock b{};
    CadCopyText(b.name, sizeof b.name, name);
    return b;
}

inline int AddLine(CadHandle d, double x1, double y1, double x2, double y2, int blockId = 0,
                   int color = kCadDefaultColor) {
    CadEntityHeader h = MakeHeader(kCadLine, color);
    CadLine line{x1, y1, 0, x2, y2, 0};
    return CadAddEntity(d, blockId, &h, &line);
}

// Entity kind -> count of a store, erased records included.
std::map<int, int> KindCounts(const CadEntityStore& store);

// The DXF name the counts of the interop tests use for a kind.
const char* DxfKindName(int kind);

// The test scratch folder, created when missing.
QString TestDir();

// Writes bytes to a file in the scratch folder and gives its path.
std::string WriteTestFile(const QString& name, const QByteArray& bytes);

QByteArray ReadFileBytes(const std::string& path);

// Joins group pairs given as "code", "value", ... into a DXF text with the
// given line end.
QByteArray DxfText(const QStringList& lines, const char* lineEnd = "\r\n");
