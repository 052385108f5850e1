#include "releasenotesdecoder.h"

#include "releasenotesbrowser.h"

#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QThreadPool>
#include <QUrl>

#include <climits>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

std::atomic<ReleaseNotesDecoder::DecodeHook> decodeHook{nullptr};

// The bytes of a data: address, or nothing when it has no comma.
QByteArray payloadOf(const QString& name)
{
    const QByteArray encoded = QUrl(name).toEncoded();
    const int comma = encoded.indexOf(',');
    if (comma < 0)
        return QByteArray();
    const QByteArray header = encoded.mid(5, comma - 5); // after "data:"
    QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    if (header.endsWith(";base64"))
        payload = QByteArray::fromBase64(payload);
    return payload;
}

// A file read through this ends as soon as the page's cancel flag is set, so
// that a decoder, which reads as it goes, finds the end soon after the flag:
// libpng asks for a few KiB of compressed rows at a time, libjpeg for the next
// scan of a progressive JPEG only once it has decoded the last. Qt hands
// libjpeg 4 KiB a read, which can hold a hundred scans, so for a JPEG each
// read gives at most a few hundred bytes (Qt's reader for libpng does not
// take a short read).
class CancellableFile : public QIODevice
{
public:
    CancellableFile(const QByteArray& bytes, const std::atomic<bool>& cancelled)
        : m_bytes(bytes), m_cancelled(cancelled)
    {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    void giveInSmallReads() { m_chunk = 256; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_cancelled.load())
            return -1;
        const qint64 n = std::min({maxSize, m_chunk, qint64(m_bytes.size()) - pos()});
        if (n <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char* /*data*/, qint64 /*maxSize*/) override { return -1; }

private:
    qint64 m_chunk = std::numeric_limits<qint64>::max();
    const QByteArray& m_bytes;
    const std::atomic<bool>& m_cancelled;
};

int byteAt(const QByteArray& file, int at)
{
    return at >= 0 && at < file.size() ? int(uchar(file.at(at))) : -1;
}

int littleEndian16(const QByteArray& file, int at)
{
    return byteAt(file, at) | (byteAt(file, at + 1) << 8);
}

int bigEndian16(const QByteArray& file, int at)
{
    return (byteAt(file, at) << 8) | byteAt(file, at + 1);
}

qint64 bigEndian32(const QByteArray& file, int at)
{
    return (qint64(bigEndian16(file, at)) << 16) | bigEndian16(file, at + 2);
}

qint64 area(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

// Qt's GIF decoder makes and clears a picture of the logical screen (bytes
// 6 to 9) at 4 bytes a pixel, whatever the frames cover; a side of 0 takes the
// first frame's far edge instead. When the first frame is to be restored
// afterwards, it keeps a copy of the screen under that frame as well.
ReleaseNotesDecoder::Allocation gifAllocation(const QByteArray& file)
{
    if (file.size() < 13)
        return {};
    const int screenWidth = littleEndian16(file, 6);
    const int screenHeight = littleEndian16(file, 8);
    const int flags = byteAt(file, 10);
    int at = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    int disposal = 0;
    while (at < file.size()) {
        const int introducer = byteAt(file, at);
        if (introducer == 0x21) {
            const int label = byteAt(file, at + 1);
            at += 2;
            if (label == 0xf9 && byteAt(file, at) >= 1)
                disposal = (byteAt(file, at + 1) >> 2) & 7;
            while (byteAt(file, at) > 0)
                at += byteAt(file, at) + 1;
            if (byteAt(file, at) < 0)
                return {};
            ++at;
            continue;
        }
        if (introducer != 0x2c || at + 9 >= file.size())
            return {};
        const int left = littleEndian16(file, at + 1);
        const int top = littleEndian16(file, at + 3);
        const int width = littleEndian16(file, at + 5);
        const int height = littleEndian16(file, at + 7);
        const QSize canvas(screenWidth > 0 ? screenWidth : left + width,
                           screenHeight > 0 ? screenHeight : top + height);
        qint64 bytes = 4 * area(canvas);
        if (disposal == 3)
            bytes +=
                4 * qint64(std::min(width, canvas.width())) * std::min(height, canvas.height());
        return {canvas, bytes};
    }
    return {};
}

// Qt's PNG decoder reads the whole picture the header (IHDR) names, at one bit
// a pixel for a black-and-white one, one byte for grey or a palette, four for
// colour and eight for 16 bits a channel; a transparency chunk can turn grey or
// a palette into colour. A picture to be drawn smaller is then converted to
// colour at the full size before it is scaled.
ReleaseNotesDecoder::Allocation pngAllocation(const QByteArray& file, bool scaled)
{
    if (file.size() < 26 || file.mid(12, 4) != "IHDR")
        return {};
    const qint64 width = bigEndian32(file, 16);
    const qint64 height = bigEndian32(file, 20);
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return {};
    const int depth = byteAt(file, 24);
    const int colour = byteAt(file, 25);
    bool transparency = false;
    for (qint64 at = 8; at + 8 <= file.size();) {
        const QByteArray type = file.mid(int(at) + 4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        transparency = transparency || type == "tRNS";
        at += 12 + bigEndian32(file, int(at));
    }
    const QSize canvas{int(width), int(height)};
    qint64 bytes;
    if ((colour == 0 || colour == 3) && depth <= 8 && !transparency)
        bytes = depth == 1 ? (width + 7) / 8 * height : area(canvas);
    else
        bytes = (depth == 16 ? 8 : 4) * area(canvas);
    if (scaled)
        bytes += (depth == 16 ? 8 : 4) * area(canvas);
    return {canvas, bytes};
}

// Qt's JPEG decoder asks libjpeg for the picture at the size the frame header
// (the first SOF) names, or at a half, quarter or eighth of it when it is
// drawn smaller, at four bytes a pixel, and scales that to the size drawn
// (converting it first at that size). A progressive file, or one of several
// scans, is first read whole into libjpeg's coefficients: 128 bytes for every
// 8 x 8 block of every component, rounded up to whole MCUs.
ReleaseNotesDecoder::Allocation jpegAllocation(const QByteArray& file, const QSize& drawn)
{
    int at = 2;
    while (at + 3 < file.size()) {
        if (byteAt(file, at) != 0xff)
            return {};
        const int marker = byteAt(file, at + 1);
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9)
            return {};
        const int length = bigEndian16(file, at + 2);
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (!frame) {
            at += 2 + length;
            continue;
        }
        const int height = bigEndian16(file, at + 5);
        const int width = bigEndian16(file, at + 7);
        const int components = byteAt(file, at + 9);
        if (width <= 0 || height <= 0 || components <= 0 || length < 8 + 3 * components)
            return {};
        const QSize canvas(width, height);

        int denominator = 1;
        if (drawn != canvas && drawn.width() > 0 && drawn.height() > 0) {
            const int ratio = std::min(width / drawn.width(), height / drawn.height());
            denominator = ratio < 2 ? 1 : ratio < 4 ? 2 : ratio < 8 ? 4 : 8;
        }
        const qint64 output = qint64((width + denominator - 1) / denominator) *
                              ((height + denominator - 1) / denominator);
        qint64 bytes = 4 * output + (drawn != canvas ? 4 * area(drawn) : 0);

        const bool progressive = (marker & 0x03) == 0x02; // SOF2, SOF6, SOF10, SOF14
        if (progressive || ReleaseNotesDecoder::jpegScanBound(file) > 1) {
            int maxH = 1;
            int maxV = 1;
            for (int c = 0; c < components; ++c) {
                const int sampling = byteAt(file, at + 11 + 3 * c);
                maxH = std::max(maxH, sampling >> 4);
                maxV = std::max(maxV, sampling & 15);
            }
            for (int c = 0; c < components; ++c) {
                const int sampling = byteAt(file, at + 11 + 3 * c);
                const int h = std::max(1, sampling >> 4);
                const int v = std::max(1, sampling & 15);
                const qint64 across = (qint64(width) * h + 8LL * maxH - 1) / (8LL * maxH);
                const qint64 down = (qint64(height) * v + 8LL * maxV - 1) / (8LL * maxV);
                bytes += 128 * ((across + h - 1) / h * h) * ((down + v - 1) / v * v);
            }
        }
        return {canvas, bytes};
    }
    return {};
}

} // namespace

ReleaseNotesDecoder::ReleaseNotesDecoder(quint64 page, QVector<Image> images, int width,
                                         std::shared_ptr<std::atomic<bool>> cancelled)
    : m_page(page), m_images(std::move(images)), m_width(width), m_cancelled(std::move(cancelled))
{
    setAutoDelete(true);
}

ReleaseNotesDecoder::~ReleaseNotesDecoder() = default;

QThreadPool* ReleaseNotesDecoder::pool()
{
    // Owned by the application, whose end waits for the decodes left; quitting
    // sets every page's cancel flag (ReleaseNotesBrowser), which ends each of
    // them at its next read, so that wait is short.
    static QThreadPool* decoders = [] {
        auto* p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(1);
        return p;
    }();
    return decoders;
}

QSize ReleaseNotesDecoder::fittedSize(const QSize& size, int width)
{
    if (size.width() <= width)
        return size;
    const qint64 height = (qint64(size.height()) * width + size.width() / 2) / size.width();
    return QSize(width, int(qMax<qint64>(1, height)));
}

int ReleaseNotesDecoder::jpegScanBound(const QByteArray& file)
{
    // Every start of scan is the marker FF DA, with any number of fill bytes
    // FF before it; entropy-coded data never holds it (an FF there is followed
    // by 00 or a restart marker). So the pairs FF DA in the file count every
    // scan a decoder can meet, and only over-count pairs inside other segments
    // (an embedded thumbnail's, say).
    int scans = 0;
    const char* bytes = file.constData();
    for (int i = 0; i + 1 < file.size(); ++i) {
        if (bytes[i] == '\xff' && bytes[i + 1] == '\xda')
            ++scans;
    }
    return scans;
}

ReleaseNotesDecoder::Allocation ReleaseNotesDecoder::allocation(const QByteArray& file,
                                                                const QByteArray& format,
                                                                const QSize& drawn)
{
    if (format == "gif")
        return gifAllocation(file);
    if (format == "png") {
        const Allocation whole = pngAllocation(file, false);
        return drawn.isValid() && drawn != whole.canvas ? pngAllocation(file, true) : whole;
    }
    if (format == "jpeg")
        return jpegAllocation(file, drawn);
    return {};
}

void ReleaseNotesDecoder::setDecodeHook(DecodeHook hook)
{
    decodeHook.store(hook);
}

void ReleaseNotesDecoder::run()
{
    // What this page has used of its allowances: the pixels decoded (at the
    // size the decoder makes) and the pixels drawn (at the drawn size, in each
    // place shown). A file written under several addresses is decoded once.
    qint64 decodedPixels = 0;
    qint64 drawnPixels = 0;
    QHash<QByteArray, QImage> decodedFiles;
    Refusal refusal = Unreadable;

    // The picture of a file at the size to draw, or a null one with the
    // refusal set when it is left out; places is how often the page shows it.
    const auto decode = [&](const QByteArray& payload, int places) {
        CancellableFile file(payload, *m_cancelled);
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QImageReader reader(&file);
        // Only the plain raster formats, told by the bytes whatever the address
        // declares: a decoder such as SVG's can read local files and take long.
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        refusal = NotAPicture;
        if (format != "png" && format != "jpeg" && format != "gif")
            return QImage();
        refusal = TooLarge;
        // A small file can name a huge picture, so what the decoder will make
        // of it decides before anything is decoded.
        const QSize size = allocation(payload, format, QSize()).canvas;
        if (!size.isValid() || size.isEmpty() || size.width() > ReleaseNotesBrowser::maxImageSide ||
            size.height() > ReleaseNotesBrowser::maxImageSide)
            return QImage();
        // Where Qt reads the size itself, it must read the one judged here.
        if (format != "gif" && reader.size() != size) {
            refusal = Unreadable;
            return QImage();
        }
        const qint64 pixels = area(size);
        if (pixels > ReleaseNotesBrowser::maxPagePixels - decodedPixels)
            return QImage();
        const QSize drawn = fittedSize(size, m_width);
        if (allocation(payload, format, drawn).bytes > ReleaseNotesBrowser::maxDecodeBytes)
            return QImage();
        // A progressive JPEG is decoded in full once per scan, whatever the size
        // it is scaled to: so the number of scans bounds its time before it starts.
        if (format == "jpeg" && jpegScanBound(payload) > ReleaseNotesBrowser::maxJpegScans) {
            refusal = TooSlow;
            return QImage();
        }
        const qint64 drawnHere = area(drawn) * places;
        if (drawnHere > ReleaseNotesBrowser::maxDrawnPixels - drawnPixels)
            return QImage();
        decodedPixels += pixels;

        if (format == "jpeg")
            file.giveInSmallReads();
        if (drawn != size)
            reader.setScaledSize(drawn);
        if (DecodeHook hook = decodeHook.load())
            hook(drawn);
        const QImage image = reader.read();
        refusal = Unreadable;
        // A decoder that goes beyond the size asked for is not believed.
        if (image.isNull() || image.width() > drawn.width() || image.height() > drawn.height())
            return QImage();
        // The format a pixmap is made from as it is, so that the GUI thread
        // only wraps it.
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    };

    for (int index = 0; index < m_images.size(); ++index) {
        if (m_cancelled->load())
            break;
        const Image& wanted = m_images[index];
        const QByteArray payload = payloadOf(wanted.name);
        QImage image;
        const auto known = decodedFiles.constFind(payload);
        if (known != decodedFiles.constEnd()) {
            image = known.value();
        } else {
            image = decode(payload, wanted.occurrences);
            if (!image.isNull())
                decodedFiles.insert(payload, image);
        }
        const qint64 drawn = area(image.size()) * wanted.occurrences;
        if (!image.isNull() && drawn <= ReleaseNotesBrowser::maxDrawnPixels - drawnPixels) {
            drawnPixels += drawn;
            emit decoded(m_page, index, image);
            continue;
        }
        // A decode the flag ended is no refusal.
        if (m_cancelled->load())
            break;
        emit refused(m_page, index, image.isNull() ? refusal : TooLarge);
    }
    emit finished(m_page);
}
