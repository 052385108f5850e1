#include "releasenotesbrowser.h"

#include <QImage>
#include <QTextDocument>

namespace {

// The image of an inline data: address, or a null image.
QImage inlineImage(const QUrl& url)
{
    const QByteArray encoded = url.toEncoded();
    const int comma = encoded.indexOf(',');
    if (comma < 0)
        return QImage();
    const QByteArray header = encoded.mid(5, comma - 5); // after "data:"
    QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    if (header.endsWith(";base64"))
        payload = QByteArray::fromBase64(payload);
    return QImage::fromData(payload);
}

} // namespace

ReleaseNotesBrowser::ReleaseNotesBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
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
