#include "releasenotesbrowser.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextDocument>

ReleaseNotesBrowser::ReleaseNotesBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

void ReleaseNotesBrowser::showNotes(const QString& html)
{
    m_decodedPixels = 0;
    setHtml(html);
}

// The image of an inline data: address, or a null image. A small file can
// name a huge picture, so the size its header names decides before anything
// is decoded; an image whose size cannot be read is not decoded at all.
QImage ReleaseNotesBrowser::inlineImage(const QUrl& url)
{
    const QByteArray encoded = url.toEncoded();
    const int comma = encoded.indexOf(',');
    if (comma < 0)
        return QImage();
    const QByteArray header = encoded.mid(5, comma - 5); // after "data:"
    QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    if (header.endsWith(";base64"))
        payload = QByteArray::fromBase64(payload);

    QBuffer buffer(&payload);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Only the plain raster formats, told by the bytes whatever the address
    // declares: a decoder such as SVG's can read local files and take long.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "gif")
        return QImage();
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maxImageSide ||
        size.height() > maxImageSide)
        return QImage();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > maxPagePixels - m_decodedPixels)
        return QImage();
    m_decodedPixels += pixels;
    QImage image = reader.read();
    // A decoder that goes beyond the size its header named is not believed either.
    if (image.width() > size.width() || image.height() > size.height())
        return QImage();
    return image;
}

QVariant ReleaseNotesBrowser::loadResource(int type, const QUrl& name)
{
    // An empty answer is not enough: for a null one the document reads local
    // files itself, and for an image that does not decode the image handler
    // tries the name as a file. So every refused resource gets a harmless
    // stand-in: an empty text, or a transparent pixel for an image.
    if (type != QTextDocument::ImageResource)
        return QVariant(QString(QLatin1String("")));
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        const QImage image = inlineImage(name);
        if (!image.isNull())
            return image;
    }
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
}
