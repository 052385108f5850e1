#include "releasenotesdecoder.h"

#include "releasenotesbrowser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QThreadPool>
#include <QUrl>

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
    // Owned by the application, whose end waits for the decode that runs; a
    // decode is bounded, so that wait is short.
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

void ReleaseNotesDecoder::setDecodeHook(DecodeHook hook)
{
    decodeHook.store(hook);
}

void ReleaseNotesDecoder::run()
{
    // What this page has used of its allowances: the pixels decoded (at the
    // size the headers name) and the pixels drawn (at the drawn size, in each
    // place shown). A file written under several addresses is decoded once.
    qint64 decodedPixels = 0;
    qint64 drawnPixels = 0;
    QHash<QByteArray, QImage> decodedFiles;

    // The picture of a file at the size to draw, or a null one when it is
    // refused; places is how often the page shows it.
    const auto decode = [&](QByteArray payload, int places) {
        QBuffer buffer(&payload);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Only the plain raster formats, told by the bytes whatever the address
        // declares: a decoder such as SVG's can read local files and take long.
        reader.setDecideFormatFromContent(true);
        const QByteArray format = reader.format();
        if (format != "png" && format != "jpeg" && format != "gif")
            return QImage();
        // A small file can name a huge picture, so the size its header names
        // decides before anything is decoded.
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty() || size.width() > ReleaseNotesBrowser::maxImageSide ||
            size.height() > ReleaseNotesBrowser::maxImageSide)
            return QImage();
        const qint64 pixels = qint64(size.width()) * size.height();
        if (pixels > ReleaseNotesBrowser::maxPagePixels - decodedPixels)
            return QImage();
        // A progressive JPEG is decoded in full once per scan, whatever the size
        // it is scaled to, and nothing stops the decoder once it runs: so the
        // number of scans bounds its time before it starts.
        if (format == "jpeg" && jpegScanBound(payload) > ReleaseNotesBrowser::maxJpegScans)
            return QImage();
        const QSize drawn = fittedSize(size, m_width);
        const qint64 drawnHere = qint64(drawn.width()) * drawn.height() * places;
        if (drawnHere > ReleaseNotesBrowser::maxDrawnPixels - drawnPixels)
            return QImage();
        decodedPixels += pixels;

        if (drawn != size)
            reader.setScaledSize(drawn);
        if (DecodeHook hook = decodeHook.load())
            hook(drawn);
        const QImage image = reader.read();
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
        const qint64 drawn = qint64(image.width()) * image.height() * wanted.occurrences;
        if (image.isNull() || drawn > ReleaseNotesBrowser::maxDrawnPixels - drawnPixels)
            continue;
        drawnPixels += drawn;
        emit decoded(m_page, index, image);
    }
    emit finished(m_page);
}
