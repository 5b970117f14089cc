// Build step: writes the 178 figure drawings as DXF files under the "SEG"
// folder and their 24 x 24 previews, rendered from the written files with the
// CAD painter, with a resource list that compiles them in at their paths.
//
// Usage: SegGenerator SEG_FOLDER PREVIEW_FOLDER QRC_FILE

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

#include "app/cad/CCadDrawing.h"
#include "app/whiteboard/SegCatalogue.h"
#include "app/whiteboard/figures/SegSketch.h"

namespace {

constexpr int kPreviewSize = 24;
// The preview is painted at 96 x 96 and scaled down by 4, so lengths given to the painter carry
// this factor: the 1.25-pixel pen is set to 5.
constexpr int kOversample = 4;

// Returns false in all cases, so a bool step can print its message and give up in one return
// statement. In main the result goes through "? 0 : 1", which therefore yields exit code 1.
bool Fail(const QString& what) {
    std::fprintf(stderr, "SegGenerator: %s\n", what.toUtf8().constData());
    return false;
}

// Constructing the SegSketch already puts the line types, the layer and the frame into the
// drawing, so it has to come after Create() and before the figure's own strokes. The folder is
// made before saving, as the path includes a subfolder from the catalogue.
bool WriteDrawing(int id, const QString& path) {
    CCadDrawing drawing;
    if (!drawing.Create()) return Fail(QStringLiteral("no drawing for %1").arg(id));
    SegSketch sketch(drawing);
    if (!DrawSegFigure(id, sketch)) return Fail(QStringLiteral("no drawing of figure %1").arg(id));
    if (!QDir().mkpath(QFileInfo(path).path())) return Fail(QStringLiteral("cannot create the folder of ") + path);
    drawing.SaveDxf(QFile::encodeName(path).constData());
    if (!QFileInfo(path).isFile()) return Fail(QStringLiteral("not written: ") + path);
    return true;
}

// The figure as the library shows it: light strokes on nothing, fitted into
// the preview with a 2-pixel margin.
bool WritePreview(const QString& dxfPath, const QString& pngPath) {
    CCadDrawing drawing;
    drawing.Create();
    if (!drawing.LoadDxf(QFile::encodeName(dxfPath).constData()))
        return Fail(QStringLiteral("the CAD engine cannot read ") + dxfPath);
    const int size = kPreviewSize * kOversample;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the blank test below relies on unpainted pixels
    // having zero alpha.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read for scaling.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(242, 242, 242), 1.25 * kOversample, Qt::SolidLine, Qt::RoundCap));
        // The engine insets the fitted figure by 10 pixels.
        const int margin = 2 * kOversample;
        // With a margin of 8 the viewport starts at -2 and is 100 wide. The engine's inset of 10
        // then leaves the figure in 8 to 88, which is 2 to 22 after scaling down. The viewport is
        // set before ZoomExtents() because the fit depends on it.
        drawing.SetViewport(margin - 10, margin - 10, size - 2 * margin + 20, size - 2 * margin + 20);
        drawing.ZoomExtents();
        drawing.Paint(&painter);
    }
    const QImage preview =
        image.scaled(kPreviewSize, kPreviewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // One pixel with alpha above 128 is enough. Fainter traces count as blank, which stops the
    // build instead of shipping an empty picture.
    bool drawn = false;
    for (int y = 0; y < kPreviewSize && !drawn; ++y)
        for (int x = 0; x < kPreviewSize && !drawn; ++x) drawn = qAlpha(preview.pixel(x, y)) > 128;
    if (!drawn) return Fail(QStringLiteral("blank preview of ") + dxfPath);
    if (!QDir().mkpath(QFileInfo(pngPath).path()) || !preview.save(pngPath, "PNG"))
        return Fail(QStringLiteral("cannot write ") + pngPath);
    return true;
}

QString XmlEscaped(QString text) { return text.toHtmlEscaped(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: SegGenerator SEG_FOLDER PREVIEW_FOLDER QRC_FILE\n");
        return 2;
    }
    // Qt picks its platform plugin while the application object is constructed, so this must be
    // set first. It lets the tool run on a build machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString segFolder = QString::fromLocal8Bit(argv[1]);
    const QString previewFolder = QString::fromLocal8Bit(argv[2]);
    const QString qrcPath = QString::fromLocal8Bit(argv[3]);
    // The resource compiler resolves file entries against the folder of the list, so preview paths
    // are written relative to it.
    const QDir qrcDir = QFileInfo(qrcPath).absoluteDir();

    QString qrc = QStringLiteral("<RCC>\n");
    int written = 0;
    for (int g = 0; g < SegGroupCount(); ++g) {
        const SegGroup& group = SegGroups()[g];
        qrc += QStringLiteral("  <qresource prefix=\"%1\">\n").arg(SegImageResourcePrefix(group));
        for (int n = 1; n <= group.count; ++n) {
            // Figures in a group have consecutive ids while n counts from 1: with firstId 10, n =
            // 3 gives id 12.
            const int id = group.firstId + n - 1;
            const QString dxf = segFolder + QLatin1Char('/') + SegDxfRelativePath(group, n);
            const QString png = previewFolder + QLatin1Char('/') + SegImageRelativePath(group, n);
            // The order matters, since the preview is read back from the DXF just saved. The first
            // failure ends the run before the resource list is touched.
            if (!WriteDrawing(id, dxf) || !WritePreview(dxf, png)) return 1;
            qrc += QStringLiteral("    <file alias=\"images/seg/%1\">%2</file>\n")
                       .arg(XmlEscaped(SegImageRelativePath(group, n)), XmlEscaped(qrcDir.relativeFilePath(png)));
            ++written;
        }
        qrc += QStringLiteral("  </qresource>\n");
    }
    qrc += QStringLiteral("</RCC>\n");
    // Two counts must agree with the constant: the figures the catalogue groups led to, and the
    // figures that have drawing code. A figure added on one side alone fails here.
    if (written != kSegFigureCount || SegFigureDrawingCount() != kSegFigureCount)
        return Fail(QStringLiteral("%1 figures written, %2 drawn").arg(written).arg(SegFigureDrawingCount())) ? 0 : 1;

    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed run
    // leaves an earlier list intact.
    QSaveFile file(qrcPath);
    if (!file.open(QIODevice::WriteOnly)) return Fail(QStringLiteral("cannot write ") + qrcPath) ? 0 : 1;
    file.write(qrc.toUtf8());
    if (!file.commit()) return Fail(QStringLiteral("cannot write ") + qrcPath) ? 0 : 1;
    return 0;
}
