/*
 * Builds image files in memory for the tests and reads the process's peak memory. Both PNG
 * builders hand filtered rows to one assembler, which compresses them and frames each chunk with
 * its length and checksum, so a header can declare a size that its rows do not fill. The JPEG
 * comes from Qt's writer instead and has its size bytes patched afterwards. For a memory
 * measurement, the peak is reset first, the picture read next and the peak read last.
 */
#include "tests/watermark/PictureFiles.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>

namespace picturefiles {

namespace {

// Bitwise CRC-32 as PNG wants it, lowest bit first. The subtraction gives a mask of all ones when
// the low bit is set and zero otherwise, so the polynomial is applied without a branch.
quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void AppendBigEndian(QByteArray* out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->append(static_cast<char>((value >> shift) & 0xff));
}

QByteArray PngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk;
    AppendBigEndian(&chunk, static_cast<quint32>(data.size()));
    // The checksum covers the type and the data, while the length written before them counts the
    // data alone: IEND has length 0 but still a CRC over its four letters.
    const QByteArray body = QByteArray(type) + data;
    chunk.append(body);
    AppendBigEndian(&chunk, Crc32(body));
    return chunk;
}

QByteArray PngFile(int w, int h, int depth, bool interlaced, const QByteArray& rows) {
    QByteArray header;
    AppendBigEndian(&header, static_cast<quint32>(w));
    AppendBigEndian(&header, static_cast<quint32>(h));
    // Colour type 6 is RGBA; the two zeros are the only compression and filter methods PNG
    // defines.
    header.append(static_cast<char>(depth)).append('\x06').append('\0').append('\0');
    header.append(interlaced ? '\x01' : '\0');
    // The signature needs its explicit length of 8. qCompress puts a four-byte length before the
    // zlib stream, which PNG does not have, so mid(4) drops it.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", qCompress(rows).mid(4)) +
           PngChunk("IEND", QByteArray());
}

}  // namespace

const QRgb kQuarterColours[4] = {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 255), qRgba(0, 0, 255, 255),
                                 qRgba(255, 255, 255, 128)};

// Four rows of zeros, each a filter byte plus the pixels: at w = 100 and depth 8 that is 4 * (1 +
// 400) = 1604 bytes before compression, whatever h is.
QByteArray DeclaredPng(int w, int h, int depth) {
    return PngFile(w, h, depth, false, QByteArray(4 * (1 + depth / 2 * w), '\0'));
}

QByteArray PngBytes(const QImage& picture, int depth, bool interlaced) {
    const QImage image = picture.convertToFormat(depth == 16 ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    const int w = image.width(), h = image.height(), size = depth / 2;  // bytes a pixel
    struct Pass {
        int x0, y0, dx, dy;
    };
    // First column, first row, column step and row step of each Adam7 pass, in the order in which
    // the passes must be stored.
    static const Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const Pass kWhole[] = {{0, 0, 1, 1}};
    const Pass* passes = interlaced ? kAdam7 : kWhole;
    QByteArray rows;
    for (int n = 0; n < (interlaced ? 7 : 1); ++n) {
        const Pass& pass = passes[n];
        // Rounds up to the pixels the pass really holds. For the second pass, w = 5 gives (5 - 4 +
        // 7) / 8 = 1 and w = 4 gives 0; an empty pass must add nothing, not even filter bytes.
        const int pw = (w - pass.x0 + pass.dx - 1) / pass.dx;
        const int ph = (h - pass.y0 + pass.dy - 1) / pass.dy;
        if (pw <= 0 || ph <= 0) continue;
        QByteArray row(pw * size, '\0'), above;
        for (int py = 0; py < ph; ++py) {
            const uchar* line = image.constScanLine(pass.y0 + py * pass.dy);
            for (int px = 0; px < pw; ++px) {
                const uchar* from = line + (pass.x0 + px * pass.dx) * size;
                char* to = row.data() + px * size;
                if (depth == 16) {
                    for (int i = 0; i < 8; i += 2) {  // stored little-endian, written big-endian
                        to[i] = static_cast<char>(from[i + 1]);
                        to[i + 1] = static_cast<char>(from[i]);
                    }
                } else {
                    std::memcpy(to, from, 4);
                }
            }
            // The filter byte is 0 for a row stored as it is and 2 for a difference from the row
            // above. A pass starts afresh because its rows are not neighbours of the previous
            // pass's rows.
            if (py == 0) {
                rows.append('\0').append(row);
            } else {
                QByteArray up = row;
                // Differences wrap modulo 256, which the reader undoes by adding: 5 below 10 is
                // stored as 251, and 251 + 10 gives 5 again.
                for (int i = 0; i < up.size(); ++i) up[i] = static_cast<char>(row[i] - above[i]);
                rows.append('\x02').append(up);
            }
            // Keeps the unfiltered row, since the next difference is taken from real pixel values.
            above = row;
        }
    }
    return PngFile(w, h, depth, interlaced, rows);
}

QByteArray DeclaredJpeg(int w, int h, bool progressive) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image)) return QByteArray();
    // The frame marker is ff c0 for baseline and ff c2 for progressive. Two length bytes and one
    // precision byte follow it, so the height starts at offset 5 and the width at 7, both
    // big-endian: 1000 becomes 03 e8. An empty array tells the caller that writing or the search
    // failed.
    const int sof = jpeg.indexOf(QByteArray(progressive ? "\xff\xc2" : "\xff\xc0", 2));
    if (sof < 0) return QByteArray();
    jpeg[sof + 5] = static_cast<char>(h >> 8);
    jpeg[sof + 6] = static_cast<char>(h & 0xff);
    jpeg[sof + 7] = static_cast<char>(w >> 8);
    jpeg[sof + 8] = static_cast<char>(w & 0xff);
    return jpeg;
}

QImage Quarters(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Bottom adds 2 and right adds 1 to the index. Halves round down, so with w = 5 columns 0
        // and 1 are left and 2 to 4 are right.
        for (int x = 0; x < w; ++x) line[x] = kQuarterColours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
    }
    return image;
}

// Replaces an existing file's content; a short write counts as failure.
bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// stol skips the blanks after the colon and stops before the unit. Without such a line the result
// is -1.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

bool ResetPeak() {
    // Must come before the reset: the new peak starts from the resident size, which would
    // otherwise still include freed heap pages.
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The stream buffers the digit, so only closing hands it to the kernel; a refused write shows
    // in the state tested next.
    clear.close();
    return static_cast<bool>(clear);
}

}  // namespace picturefiles
