#pragma once

// Picture bombs: small files that declare more pixels than any decoder
// should be asked to hold. Header only.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace testsupport {

// A PNG of w x h RGB pixels, all black, made by python's zlib (20000 x 20000
// is 1.2 MB that decodes to 1.6 GB); empty when python fails.
inline std::string BlackPng(int w, int h) {
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import struct,sys,zlib\n"
                  "w,h=int(sys.argv[1]),int(sys.argv[2])\n"
                  "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
                  "z=zlib.compressobj(9)\nrow=b'\\0'*(3*w+1)\nout=[]\n"
                  "for _ in range(h): out.append(z.compress(row))\n"
                  "out.append(z.flush())\n"
                  "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
                  "+chunk(b'IDAT',b''.join(out))+chunk(b'IEND',b''))\n",
                  QString::number(w), QString::number(h)});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) return std::string();
    return python.readAllStandardOutput().toStdString();
}

// An SVG of about 120 bytes that declares side x side pixels, all drawn.
inline std::string DeclaredSvg(int side) {
    const std::string s = std::to_string(side);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s + "\"><rect width=\"" + s +
           "\" height=\"" + s + "\" fill=\"red\"/></svg>";
}

}  // namespace testsupport
