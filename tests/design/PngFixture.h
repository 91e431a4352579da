#pragma once

// Huge one-colour PNGs made quickly, for tests of how large pictures are decoded: a file of a few
// hundred KB that opens to tens of millions of pixels, as a maximally compressed encoder writes
// it. The first row's first pixel holds the colour; every other byte says "same as the one to the
// left" or "same as the one above", so the pixel data is almost all zeros. The colour-free rest is
// deflated once per size and shared, after a stored block holding the colour: encoding 100 MB for
// every colour would take longer than the tests.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QtEndian>

#include <array>

namespace tavrenhold::test {

// A picture PNG-encoded by Qt.
inline QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small picture of one colour, PNG-encoded by Qt.
inline QByteArray plainPng(const QColor &colour, QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return pngBytes(image);
}

namespace png_detail {

inline quint32 crc32(QByteArrayView data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

inline quint32 adler32(QByteArrayView data)
{
    quint64 sum = 1, run = 0;
    for (const char byte : data) {
        sum = (sum + quint8(byte)) % 65521;
        run = (run + sum) % 65521;
    }
    return quint32(run << 16 | sum);
}

// Adler-32 of A followed by B, from the checksums of the two and the length of B.
inline quint32 adlerJoined(quint32 a, quint32 b, qint64 lengthB)
{
    constexpr quint64 base = 65521;
    const quint64 sumA = a & 0xffff, runA = a >> 16;
    const quint64 sumB = b & 0xffff, runB = b >> 16;
    const quint64 sum = (sumA + sumB + base - 1) % base;
    const quint64 run = (runA + runB + (quint64(lengthB) % base) * ((sumA + base - 1) % base)) % base;
    return quint32(run << 16 | sum);
}

inline void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    char word[4];
    qToBigEndian<quint32>(quint32(data.size()), word);
    png.append(word, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    qToBigEndian<quint32>(crc32(body), word);
    png.append(word, 4);
}

// A PNG of `size` whose rows are `rowBytes` long, every byte a repeat of `first` (at most four bytes).
inline QByteArray flat(QSize size, char colourType, char bitDepth, qsizetype rowBytes, QByteArray first)
{
    struct Tail {
        QByteArray deflated; // raw deflate blocks, the last one final
        quint32 adler = 0;
        qint64 length = 0;
    };
    static QMap<QByteArray, Tail> tails;
    const qsizetype row = 1 + rowBytes;
    const QByteArray head = QByteArray(1, '\1') + first; // "Sub" filter, then the first pixel
    const QByteArray key =
        QByteArray::number(row) + 'x' + QByteArray::number(size.height()) + 'x' + QByteArray::number(head.size());
    if (!tails.contains(key)) {
        QByteArray rest(row * size.height() - head.size(), '\0');
        for (int y = 1; y < size.height(); ++y)
            rest[y * row - head.size()] = 2;               // "Up" filter
        const QByteArray zlib = qCompress(rest, 9).mid(4); // past Qt's length prefix
        tails.insert(key, Tail{zlib.mid(2, zlib.size() - 6), adler32(rest), rest.size()});
    }
    const Tail &tail = tails[key];

    QByteArray idat("\x78\xda", 2);
    // A stored block, not final, holding the head: its length, the length's complement, the bytes.
    char length[4];
    qToLittleEndian<quint16>(quint16(head.size()), length);
    qToLittleEndian<quint16>(quint16(~head.size()), length + 2);
    idat.append('\0');
    idat.append(length, 4);
    idat.append(head);
    idat.append(tail.deflated);
    char word[4];
    qToBigEndian<quint32>(adlerJoined(adler32(head), tail.adler, tail.length), word);
    idat.append(word, 4);

    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(size.width()), header.data());
    qToBigEndian<quint32>(quint32(size.height()), header.data() + 4);
    header[8] = bitDepth;
    header[9] = colourType;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace png_detail

// An opaque RGB PNG of `size` in one colour; it opens to four bytes a pixel.
inline QByteArray flatPng(QSize size, QColor colour)
{
    const char rgb[3] = {char(colour.red()), char(colour.green()), char(colour.blue())};
    return png_detail::flat(size, 2, 8, 3 * qsizetype(size.width()), QByteArray(rgb, 3));
}

// A white PNG of `size` at one bit a pixel: the most pixels for the fewest bytes.
inline QByteArray whiteBitPng(QSize size)
{
    return png_detail::flat(size, 0, 1, (qsizetype(size.width()) + 7) / 8, QByteArray(1, char(0xff)));
}

} // namespace tavrenhold::test
