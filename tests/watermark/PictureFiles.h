#pragma once

// Picture files made by the tests: PNG files written byte by byte (16 bits a
// channel, interlaced, or only a header declaring a size), a JPEG whose frame
// declares another size, a picture of four coloured quarters; and the
// process's peak memory, by which the tests weigh what reading them costs.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace picturefiles {

// A small PNG file whose header declares w x h RGBA pixels of depth bits a
// channel (8 or 16); the data holds only its first rows.
QByteArray DeclaredPng(int w, int h, int depth = 8);

// image as an RGBA PNG file of depth bits a channel (8 or 16), in Adam7
// passes when interlaced; each row but a pass's first stored as its
// difference from the row above, so that pictures of plain areas stay small.
QByteArray PngBytes(const QImage& image, int depth, bool interlaced);

// A small JPEG (progressive when asked) whose frame header is made to declare
// w x h; its data is that of a 16 x 16 picture.
QByteArray DeclaredJpeg(int w, int h, bool progressive = false);

// A w x h picture of four quarters: red, green and blue at full opacity on
// the top left, top right and bottom left, white at alpha 128 on the bottom
// right.
QImage Quarters(int w, int h);
// The colours of the quarters, in that order.
extern const QRgb kQuarterColours[4];

bool WriteBytes(const QString& path, const QByteArray& bytes);

// The peak resident memory of this process in KiB, and its reset to the
// present use, what the heap keeps free given back first; false when the
// kernel offers no reset.
long PeakKiB();
bool ResetPeak();

}  // namespace picturefiles
