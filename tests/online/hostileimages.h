#pragma once

// Release-notes images: files of a few bytes or KiB whose header names far
// more pixels, or that take long to decode; and pages whose markup Qt lays
// out slowly. Made at run time, so the repository holds no bomb. The tests
// and the release-notes benchmark share them.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace hostile {

inline QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// One bit a pixel, all black: deflate packs it about a thousand to one.
inline QByteArray monoPng(const QSize& size)
{
    QImage image(size, QImage::Format_Mono);
    image.fill(0);
    return encoded(image, "PNG");
}

// A 16 x 16 grey JPEG whose frame header is then made to name size; the
// decoder fills what the data does not cover, so the whole size is decoded.
inline QByteArray jpegNaming(const QSize& size)
{
    QImage image(16, 16, QImage::Format_Grayscale8);
    image.fill(128);
    QByteArray bytes = encoded(image, "JPEG");
    const int frame = bytes.indexOf("\xff\xc0"); // baseline frame: length, precision, height, width
    if (frame < 0)
        return QByteArray();
    bytes[frame + 5] = char(size.height() >> 8);
    bytes[frame + 6] = char(size.height() & 0xff);
    bytes[frame + 7] = char(size.width() >> 8);
    bytes[frame + 8] = char(size.width() & 0xff);
    return bytes;
}

namespace detail {

inline void put16(QByteArray& bytes, int value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xff));
}

// Huffman-coded bits, most significant first, with a 00 stuffed after each
// FF byte as entropy-coded data needs.
struct BitWriter
{
    QByteArray out;
    unsigned byte = 0;
    int used = 0;

    void put(unsigned value, int length)
    {
        for (int i = length - 1; i >= 0; --i) {
            byte = (byte << 1) | ((value >> i) & 1);
            if (++used == 8) {
                out.append(char(byte));
                if (byte == 0xff)
                    out.append('\0');
                byte = 0;
                used = 0;
            }
        }
    }
    // The last byte is padded with one bits.
    QByteArray finish()
    {
        while (used != 0)
            put(1, 1);
        return out;
    }
};

} // namespace detail

// A grey progressive JPEG of size with the given number of scans: the first
// codes the DC of every block as zero, each further one codes all AC
// coefficients as zero again in a few end-of-band runs. Every scan is a few
// dozen bytes, and a decoder passes over every block of the picture for each.
inline QByteArray progressiveJpeg(const QSize& size, int scans)
{
    using detail::put16;
    QByteArray b("\xff\xd8", 2);
    b.append("\xff\xdb", 2); // quantisation table 0, all ones
    put16(b, 67);
    b.append('\0');
    b.append(QByteArray(64, '\1'));
    b.append("\xff\xc2", 2); // progressive frame, one component
    put16(b, 11);
    b.append(char(8));
    put16(b, size.height());
    put16(b, size.width());
    b.append(char(1));
    b.append(char(1));
    b.append(char(0x11));
    b.append('\0');
    // DC table 0: the one category 0, coded as 0.
    b.append("\xff\xc4", 2);
    put16(b, 2 + 1 + 16 + 1);
    b.append('\0');
    QByteArray counts(16, '\0');
    counts[0] = 1;
    b.append(counts);
    b.append('\0');
    // AC table 0: end-of-band runs; the longest plain one (2^14 blocks) coded
    // as 0, runs 2^0 to 2^13 in five bits each.
    b.append("\xff\xc4", 2);
    put16(b, 2 + 1 + 16 + 15);
    b.append(char(0x10));
    counts.fill('\0');
    counts[0] = 1;
    counts[4] = 14;
    b.append(counts);
    b.append(char(0xe0));
    for (int r = 0; r < 14; ++r)
        b.append(char(r << 4));

    const int blocks = ((size.width() + 7) / 8) * ((size.height() + 7) / 8);
    const auto scanHeader = [&b](int first, int last) {
        b.append("\xff\xda", 2);
        put16(b, 8);
        b.append(char(1)); // one component: 1, tables 0 and 0
        b.append(char(1));
        b.append('\0');
        b.append(char(first));
        b.append(char(last));
        b.append('\0'); // no successive approximation
    };
    scanHeader(0, 0);
    detail::BitWriter dc;
    for (int i = 0; i < blocks; ++i)
        dc.put(0, 1);
    b.append(dc.finish());

    detail::BitWriter ac;
    for (int left = blocks; left > 0;) {
        if (left >= (1 << 14)) {
            ac.put(0, 1);
            ac.put(0, 14);
            left -= 1 << 14;
            continue;
        }
        int r = 0;
        while ((2 << r) <= left)
            ++r;
        ac.put(0x10 + r, 5); // the r-th code of length 5
        ac.put(unsigned(left - (1 << r)), r);
        left = 0;
    }
    const QByteArray acData = ac.finish();
    for (int s = 1; s < scans; ++s) {
        scanHeader(1, 63);
        b.append(acData);
    }
    b.append("\xff\xd9", 2);
    return b;
}

// A GIF of a logical screen of screen pixels whose one frame is a single
// black pixel at the top left: Qt's decoder makes and clears a picture of the
// whole screen, whatever the frame covers.
inline QByteArray gifScreen(const QSize& screen)
{
    const auto put16 = [](QByteArray& bytes, int value) {
        bytes.append(char(value & 0xff));
        bytes.append(char(value >> 8));
    };
    QByteArray b("GIF89a");
    put16(b, screen.width());
    put16(b, screen.height());
    b.append(char(0x80)); // a global colour table of two entries
    b.append('\0');
    b.append('\0');
    b.append(QByteArray("\0\0\0\xff\xff\xff", 6));
    b.append(char(0x2c)); // the frame: at 0, 0, 1 x 1, no colour table of its own
    put16(b, 0);
    put16(b, 0);
    put16(b, 1);
    put16(b, 1);
    b.append('\0');
    // Codes of 3 bits from a minimum of 2: clear, colour 0, end.
    b.append(QByteArray("\x02\x02\x44\x01\x00", 5));
    b.append(char(0x3b));
    return b;
}

// The pages whose tables froze the window: depth tables, each in the one cell
// of the last, repeated side by side up to the text limit of the notes
// (bytes). inner goes in the innermost cell, beside before the table of each
// level, in the cell around it.
inline QByteArray nestedTables(int depth, qint64 bytes, const QByteArray& inner,
                               const QByteArray& beside = QByteArray())
{
    QByteArray nest;
    for (int i = 0; i < depth; ++i)
        nest += beside + "<table border=1><tr><td>";
    nest += inner;
    for (int i = 0; i < depth; ++i)
        nest += "</td></tr></table>";
    QByteArray html;
    while (html.size() + nest.size() <= bytes)
        html += nest;
    return html;
}

inline QByteArray inlineImage(const QByteArray& file, const char* type)
{
    return "<img src=\"data:image/" + QByteArray(type) + ";base64," + file.toBase64() + "\">";
}

// The two feeds that froze the window: a progressive JPEG of 4096 x 4096 px
// with 30,000 scans, and one 4096 x 4096 px PNG of one bit a pixel, named 100
// times. Each is a page of notes, good first.
inline QByteArray manyScansNotes(const QByteArray& good)
{
    return good + inlineImage(progressiveJpeg(QSize(4096, 4096), 30000), "jpeg");
}

inline QByteArray repeatedImageNotes(const QByteArray& good)
{
    const QByteArray image = inlineImage(monoPng(QSize(4096, 4096)), "png");
    QByteArray notes = good;
    for (int i = 0; i < 100; ++i)
        notes += image;
    return notes;
}

} // namespace hostile
