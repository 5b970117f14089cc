#pragma once

// Reading a watermark picture within bounds: the size the file declares and
// what decoding it takes are read from its header first, and a picture with
// too many pixels, or one that would take too much memory to decode, is
// refused before anything is decoded; the rest is decoded once and brought to
// the size it is kept at: by the decoder while it decodes where it can do so
// row by row (JPEG, SVG, 8-bit PNG that is not interlaced), else decoded whole
// and scaled down a row at a time, with no second whole copy. The kept picture
// is turned upright by its orientation tag and has at most 8 bits a channel.
// Any thread: only QImage is used.

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

#include <functional>

namespace markpicture {

// The largest a watermark can be shown: its overlay lies inside the
// recording area, at most a 4K screen.
constexpr int kShownWidth = 3840;
constexpr int kShownHeight = 2160;
// The most pixels a picture may declare: an 8K picture (four 4K screens),
// which holds a 24-megapixel camera photo with room to spare.
constexpr qint64 kMaxPixels = 7680LL * 4320LL;
// The most memory decoding a picture may take besides the kept picture. A
// picture the decoder cannot scale while decoding is decoded whole at the
// bytes a pixel of the decoder's format: 4 for 8-bit colour, 8 for 16 bits a
// channel (Qt 5.15 decodes 16-bit PNG to 64-bit RGBA and offers no 8-bit
// target), 2 or 1 for grey and palette pictures; a JPEG of several scans
// (progressive) keeps every coefficient, 2 bytes a sample of each component
// (3 bytes a pixel for 4:2:0 colour, 6 for 4:4:4). The bound is the largest
// shown picture, 4K, at the deepest of these formats, 8 bytes a pixel: 66.4 MB,
// 16.6 megapixels at 4 bytes. With the kept picture and its upright copy (at
// most 33.2 MB each, at the shown size) one intake takes at most 133 MB; a
// process with the program's windows, libraries and fonts holds about 155 MB
// before, so that its peak stays under 300 MB.
constexpr qint64 kMaxDecodeBytes = static_cast<qint64>(kShownWidth) * kShownHeight * 8;

struct Picture {
    QImage image;      // upright, at the kept size; null when refused
    QSize declared;    // as stored in the file, before turning; invalid when unknown
    bool scaled = false;
    QString refusal;   // why the picture is refused, in the program's words
};

// The size a picture is kept at, from its upright size.
using KeptSize = std::function<QSize(const QSize& upright)>;

// size fitted into kShownWidth x kShownHeight, the ratio kept.
QSize FitShown(const QSize& size);

// image turned by the turn its orientation tag asks for: 90, 180 or 270
// degrees; mirrored and other forms are left as stored.
QImage TurnUpright(const QImage& image, QImageIOHandler::Transformations transformation);

// The refusal of a picture of the declared size; empty when it may be read.
QString SizeRefusal(const QSize& declared);

// What decoding the picture at path takes besides the kept picture, in bytes,
// read from its header: 0 for one the decoder scales while decoding; -1 when
// the file declares no size.
qint64 DecodeBytes(const QString& path);

// Reads the picture at path (kept at FitShown when keptSize is empty).
Picture Read(const QString& path, const KeptSize& keptSize = KeptSize());

// Readies a stored picture for being shown: refused as Read would refuse it
// (nothing decoded for too many pixels or bytes), and one larger than FitShown
// rewritten in place at that size, upright, in its own format, so that
// showing it later is cheap. Empty when the file can be used, else why not.
QString PrepareStored(const QString& path);

// Writes image to path in format (the one its suffix names when empty; PNG
// when that cannot be written), replacing an older file in one step, readable
// and writable by its owner only. False when nothing was written.
bool StoreOwnerOnly(const QImage& image, const QString& path, QByteArray format = QByteArray());

}  // namespace markpicture
