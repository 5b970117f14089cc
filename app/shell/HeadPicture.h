#pragma once

// The user's head picture in the title bar: read from a file or from the
// bytes of its download within the watermark pictures' bounds (a picture
// that declares too many pixels, or whose decoding would take too much
// memory, is refused before anything is decoded), kept only at the size it
// is shown, and stored so, readable by its owner only, so that a later start
// reads a small file. Any thread: only QImage and files are used.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace headpicture {

// The side of the picture in the title bar, in pixels.
constexpr int kShownSide = 23;

// The picture at path at the size shown; null with *refusal (the program's
// words) when it cannot be had.
QImage ReadShown(const QString& path, QString* refusal);

// Stores image at path in the format its suffix names (PNG when that format
// cannot be written), replacing an older file in one step; owner only.
bool Store(const QImage& image, const QString& path);

// The downloaded bytes as a picture at the size shown, stored at target;
// the bytes pass through a temporary file beside target, which is removed.
QImage FromDownload(const QByteArray& bytes, const QString& target, QString* refusal);

// The stored picture at path at the size shown; a larger one (an earlier
// version stored the download whole) is rewritten at that size.
QImage FromStored(const QString& path, QString* refusal);

}  // namespace headpicture
