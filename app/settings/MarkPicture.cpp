#include "app/settings/MarkPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPixelFormat>
#include <QSaveFile>
#include <QTransform>

#include <algorithm>
#include <cstring>
#include <vector>

namespace markpicture {

namespace {

const char kDamaged[] = "图片数据不完整或已损坏";

QImage Rotated(const QImage& image, int degrees) {
    QTransform turn;
    turn.rotate(degrees, Qt::ZAxis);
    return image.transformed(turn, Qt::FastTransformation);
}

bool TurnsAcross(QImageIOHandler::Transformations transformation) {
    return transformation == QImageIOHandler::TransformationRotate90 ||
           transformation == QImageIOHandler::TransformationRotate270;
}

// What the markers of a JPEG file say about its decoding.
struct JpegLayout {
    bool complete = false;        // the markers run from the start to the end-of-image marker
    qint64 coefficientBytes = 0;  // kept whole for a file of several scans; 0 for one scan
};

// The coefficients of every component of a w x h frame, 2 bytes each, in
// blocks of 8 x 8 rounded up to whole units of its sampling, as the decoder
// keeps them for a file of several scans.
qint64 CoefficientBytes(qint64 w, qint64 h, const std::vector<std::pair<int, int>>& sampling) {
    int hMax = 1, vMax = 1;
    for (const auto& s : sampling) {
        hMax = std::max(hMax, s.first);
        vMax = std::max(vMax, s.second);
    }
    qint64 bytes = 0;
    for (const auto& s : sampling) {
        const qint64 hs = std::max(1, s.first), vs = std::max(1, s.second);
        qint64 across = ((w * hs + hMax - 1) / hMax + 7) / 8;
        qint64 down = ((h * vs + vMax - 1) / vMax + 7) / 8;
        across = (across + hs - 1) / hs * hs;
        down = (down + vs - 1) / vs * vs;
        bytes += across * down * 64 * 2;
    }
    return bytes;
}

// The JPEG decoder fills the rest of a cut-off file with grey and reports
// success: the file's markers are walked from its start to its end-of-image
// marker, over the entropy-coded data of each scan. The frame header gives
// the components; a progressive frame, or a first scan that leaves out some
// of them, makes the decoder keep all coefficients.
JpegLayout ReadJpegLayout(const QString& path) {
    JpegLayout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return layout;
    const qint64 size = file.size();
    const uchar* data = size >= 4 ? file.map(0, size) : nullptr;
    if (!data || data[0] != 0xff || data[1] != 0xd8) return layout;
    qint64 w = 0, h = 0;
    bool progressive = false, scanned = false, severalScans = false;
    std::vector<std::pair<int, int>> sampling;
    qint64 p = 2;
    while (p + 1 < size) {
        if (data[p] != 0xff) {
            ++p;  // stray bytes between segments, as the decoder skips them
            continue;
        }
        while (p < size && data[p] == 0xff) ++p;
        if (p >= size) return layout;
        const uchar marker = data[p++];
        if (marker == 0xd9) {
            layout.complete = true;
            if (severalScans) layout.coefficientBytes = CoefficientBytes(w, h, sampling);
            return layout;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
        if (p + 2 > size) return layout;
        const qint64 length = (static_cast<qint64>(data[p]) << 8) | data[p + 1];
        if (length < 2 || p + length > size) return layout;
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame && length >= 8 && sampling.empty()) {
            h = (static_cast<qint64>(data[p + 3]) << 8) | data[p + 4];
            w = (static_cast<qint64>(data[p + 5]) << 8) | data[p + 6];
            const int components = data[p + 7];
            for (int c = 0; c < components && 8 + 3 * c + 2 < length; ++c) {
                const uchar factors = data[p + 8 + 3 * c + 1];
                sampling.emplace_back(factors >> 4, factors & 0x0f);
            }
            progressive = (marker & 0x03) == 0x02;  // 0xc2, 0xc6, 0xca, 0xce
        }
        if (marker == 0xda && !scanned && length >= 3) {
            scanned = true;
            severalScans = progressive || data[p + 2] < static_cast<int>(sampling.size());
        }
        p += length;
        if (marker != 0xda) continue;
        // Entropy-coded data: 0xff is followed by 0x00 (a stuffed byte) or a
        // restart marker inside it.
        while (true) {
            const void* ff = std::memchr(data + p, 0xff, static_cast<size_t>(size - p));
            if (!ff) return layout;
            p = static_cast<const uchar*>(ff) - data;
            if (p + 1 >= size) return layout;
            const uchar next = data[p + 1];
            if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
                p += 2;
                continue;
            }
            break;
        }
    }
    return layout;
}

// The PNG decoder scales while decoding only 8-bit colour pictures (with or
// without alpha) that are not interlaced; it decodes the others whole and
// then scales them with a whole converted copy.
bool PngScalesWhileDecoding(const QString& path, QImage::Format decoded) {
    if (decoded != QImage::Format_RGB32 && decoded != QImage::Format_ARGB32) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(29);  // signature, IHDR length, type and fields
    return head.size() == 29 && head.mid(12, 4) == "IHDR" && head[28] == 0;
}

qint64 WholeBytes(const QSize& size, QImage::Format decoded) {
    const int bits = decoded == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(decoded).bitsPerPixel();
    return (static_cast<qint64>(size.width()) * size.height() * std::max(bits, 1) + 7) / 8;
}

// How a picture is decoded, from its header.
struct Plan {
    QSize declared;
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
    bool decoderScales = false;  // the decoder is given the kept size
    qint64 bytes = 0;            // besides the kept picture
    QString refusal;
};

// The average of the source pixels that fall in each pixel of size, one
// source row at a time converted to 8 bits a channel, premultiplied; the
// source is not copied. size is at most the source's in both directions.
QImage AreaScaled(const QImage& source, const QSize& size) {
    const int sw = source.width(), sh = source.height(), w = size.width(), h = size.height();
    const bool alpha = source.hasAlphaChannel();
    QImage out(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull()) return out;
    std::vector<int> column(static_cast<size_t>(sw));
    std::vector<quint64> across(static_cast<size_t>(w), 0);
    for (int x = 0; x < sw; ++x) {
        column[x] = static_cast<int>(static_cast<qint64>(x) * w / sw);
        ++across[column[x]];
    }
    std::vector<quint64> sums(static_cast<size_t>(w) * 4, 0);
    quint64 rows = 0;
    int line = 0;
    const auto flush = [&] {
        QRgb* target = reinterpret_cast<QRgb*>(out.scanLine(line));
        for (int x = 0; x < w; ++x) {
            const quint64 n = across[x] * rows;
            const quint64* s = &sums[static_cast<size_t>(x) * 4];
            const auto mean = [n](quint64 sum) { return static_cast<int>((sum + n / 2) / n); };
            target[x] = qRgba(mean(s[0]), mean(s[1]), mean(s[2]), alpha ? mean(s[3]) : 255);
        }
        std::fill(sums.begin(), sums.end(), 0);
        rows = 0;
    };
    for (int y = 0; y < sh; ++y) {
        const int to = static_cast<int>(static_cast<qint64>(y) * h / sh);
        if (to != line) {
            flush();
            line = to;
        }
        QImage view(source.constScanLine(y), sw, 1, source.bytesPerLine(), source.format());
        if (source.colorCount() > 0) view.setColorTable(source.colorTable());
        const QImage row = view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRgb* pixels = reinterpret_cast<const QRgb*>(row.constScanLine(0));
        for (int x = 0; x < sw; ++x) {
            quint64* s = &sums[static_cast<size_t>(column[x]) * 4];
            const QRgb pixel = pixels[x];
            s[0] += qRed(pixel);
            s[1] += qGreen(pixel);
            s[2] += qBlue(pixel);
            s[3] += qAlpha(pixel);
        }
        ++rows;
    }
    flush();
    return out;
}

QString ReaderRefusal(const QImageReader& reader) {
    switch (reader.error()) {
    case QImageReader::FileNotFoundError:
    case QImageReader::DeviceError:
        return QString::fromUtf8("图片文件无法打开");
    case QImageReader::UnsupportedFormatError:
        return QString::fromUtf8("不是可用的图片格式");
    default:
        return QString::fromUtf8(kDamaged);
    }
}

}  // namespace

QSize FitShown(const QSize& size) {
    const qint64 w = size.width();
    const qint64 h = size.height();
    if (w <= kShownWidth && h <= kShownHeight) return size;
    // The side that reaches its bound first gets it exactly.
    if (w * kShownHeight >= h * kShownWidth)
        return QSize(kShownWidth, static_cast<int>(std::max<qint64>(1, h * kShownWidth / w)));
    return QSize(static_cast<int>(std::max<qint64>(1, w * kShownHeight / h)), kShownHeight);
}

QImage TurnUpright(const QImage& image, QImageIOHandler::Transformations transformation) {
    if (transformation == QImageIOHandler::TransformationRotate90) return Rotated(image, 90);
    if (transformation == QImageIOHandler::TransformationRotate180) return Rotated(image, 180);
    if (transformation == QImageIOHandler::TransformationRotate270) return Rotated(image, 270);
    return image;
}

QString SizeRefusal(const QSize& declared) {
    if (declared.width() <= 0 || declared.height() <= 0) return QString::fromUtf8("图片尺寸无效");
    if (static_cast<qint64>(declared.width()) * declared.height() > kMaxPixels) {
        return QString::fromUtf8("%1×%2像素，上限%3万像素")
            .arg(declared.width())
            .arg(declared.height())
            .arg(kMaxPixels / 10000);
    }
    return QString();
}

namespace {

// On one line of the tip: what decoding needs, rounded up, and the bound,
// rounded down, in MB.
QString BytesRefusal(qint64 bytes) {
    return QString::fromUtf8("解码需%1 MB内存，上限%2 MB")
        .arg((bytes + 999999) / 1000000)
        .arg(kMaxDecodeBytes / 1000000);
}

// The plan of reading the picture that reader (without its automatic turn)
// has open at path: refused, or decoded by the decoder at the kept size or
// whole.
Plan Inspect(QImageReader& reader, const QString& path) {
    Plan plan;
    plan.declared = reader.size();
    if (!plan.declared.isValid()) {
        plan.refusal = ReaderRefusal(reader);
        return plan;
    }
    plan.refusal = SizeRefusal(plan.declared);
    if (!plan.refusal.isEmpty()) return plan;
    const QByteArray format = reader.format();
    if (format == "jpeg") {
        const JpegLayout layout = ReadJpegLayout(path);
        if (!layout.complete) {
            plan.refusal = QString::fromUtf8(kDamaged);
            return plan;
        }
        plan.decoderScales = true;
        plan.bytes = layout.coefficientBytes;
    } else if (format == "svg" || format == "svgz") {
        plan.decoderScales = true;  // drawn at the size asked for
    } else {
        const QImage::Format decoded = reader.imageFormat();
        plan.decoderScales = format == "png" && PngScalesWhileDecoding(path, decoded);
        if (!plan.decoderScales) plan.bytes = WholeBytes(plan.declared, decoded);
    }
    if (plan.bytes > kMaxDecodeBytes) {
        plan.refusal = BytesRefusal(plan.bytes);
        return plan;
    }
    plan.turn = reader.transformation();
    return plan;
}

}  // namespace

qint64 DecodeBytes(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const Plan plan = Inspect(reader, path);
    if (!plan.declared.isValid()) return -1;
    return plan.bytes;
}

Picture Read(const QString& path, const KeptSize& keptSize) {
    Picture out;
    QImageReader reader(path);
    // The tag is applied below, after any scaling, so that the decoder scales
    // the stored picture.
    reader.setAutoTransform(false);
    const Plan plan = Inspect(reader, path);
    out.declared = plan.declared;
    out.refusal = plan.refusal;
    if (!out.refusal.isEmpty()) return out;

    const bool across = TurnsAcross(plan.turn);
    const QSize upright = across ? out.declared.transposed() : out.declared;
    const QSize kept = (keptSize ? keptSize(upright) : FitShown(upright)).expandedTo(QSize(1, 1));
    out.scaled = kept != upright;
    const QSize stored = across ? kept.transposed() : kept;
    if (out.scaled && plan.decoderScales) reader.setScaledSize(stored);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        out.refusal = ReaderRefusal(reader);
        return out;
    }
    if (image.size() != stored) {
        image = image.width() >= stored.width() && image.height() >= stored.height()
                    ? AreaScaled(image, stored)
                    : image.scaled(stored, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (image.depth() > 32) {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    }
    out.image = TurnUpright(image, plan.turn);
    return out;
}

QString PrepareStored(const QString& path) {
    QByteArray format;
    {
        QImageReader reader(path);
        reader.setAutoTransform(false);
        const Plan plan = Inspect(reader, path);
        if (!plan.refusal.isEmpty()) return plan.refusal;
        const QSize upright = TurnsAcross(plan.turn) ? plan.declared.transposed() : plan.declared;
        if (FitShown(upright) == upright) return QString();
        format = reader.format();
    }
    const Picture picture = Read(path);
    if (picture.image.isNull()) return picture.refusal;
    if (!QImageWriter::supportedImageFormats().contains(format) || !StoreOwnerOnly(picture.image, path, format))
        return QString::fromUtf8("图片过大且无法缩小");
    return QString();
}

bool StoreOwnerOnly(const QImage& image, const QString& path, QByteArray format) {
    if (format.isEmpty()) format = QFileInfo(path).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format)) format = "png";
    QSaveFile file(path);  // a temporary file beside path, renamed over it at commit
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace markpicture
