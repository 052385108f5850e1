#include "releasenotesbrowser.h"

#include "releasenotesdecoder.h"

#include <QHash>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>
#include <climits>

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

QPixmap transparentPixel()
{
    QPixmap blank(1, 1);
    blank.fill(Qt::transparent);
    return blank;
}

} // namespace

ReleaseNotesBrowser::ReleaseNotesBrowser(QWidget* parent)
    : QTextBrowser(parent), m_blank(transparentPixel())
{
    // Nothing here is edited but by the view itself.
    document()->setUndoRedoEnabled(false);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    m_placeTimer.setSingleShot(true);
    m_placeTimer.setInterval(0);
    connect(&m_placeTimer, &QTimer::timeout, this, &ReleaseNotesBrowser::placeDecoded);
}

ReleaseNotesBrowser::~ReleaseNotesBrowser()
{
    // A decode still running finds the flag and stops; what it sends after
    // this goes nowhere, since Qt drops the connections to this object.
    stopDecoding();
}

void ReleaseNotesBrowser::stopDecoding()
{
    if (m_cancelled)
        m_cancelled->store(true);
    m_cancelled.reset();
    m_decoding = false;
    m_arrived.clear();
    m_finishedArrived = false;
    m_placeTimer.stop();
}

void ReleaseNotesBrowser::showNotes(const QString& html)
{
    stopDecoding();
    ++m_page;
    m_images.clear();
    // Drops the last page's pictures with it, so that its allowance is its own.
    document()->clear();
    setHtml(html);
    collectImages();
    if (m_images.isEmpty())
        return;

    QVector<ReleaseNotesDecoder::Image> wanted;
    wanted.reserve(m_images.size());
    for (const PageImage& image : qAsConst(m_images))
        wanted.append({image.name, image.positions.size()});
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    auto* job = new ReleaseNotesDecoder(m_page, std::move(wanted), pictureWidth(), m_cancelled);
    connect(job, &ReleaseNotesDecoder::decoded, this, &ReleaseNotesBrowser::onDecoded);
    connect(job, &ReleaseNotesDecoder::finished, this, &ReleaseNotesBrowser::onDecodeFinished);
    m_decoding = true;
    ReleaseNotesDecoder::pool()->start(job);
}

// Skips only what the HTML parser, too, reads as one quoted attribute value
// inside a tag; anything it might take for text, such as a quote outside a
// tag, counts.
qint64 ReleaseNotesBrowser::textBytes(const QByteArray& html)
{
    const int size = html.size();
    qint64 skipped = 0;
    bool inTag = false;
    bool afterEquals = false;
    for (int i = 0; i < size; ++i) {
        const char c = html.at(i);
        if (!inTag) {
            inTag = c == '<' && i + 1 < size && (isLetter(html.at(i + 1)) || html.at(i + 1) == '/');
            afterEquals = false;
            continue;
        }
        if (c == '>') {
            inTag = false;
        } else if (c == '"' || c == '\'') {
            const int end = html.indexOf(c, i + 1);
            if (end < 0)
                break;
            if (afterEquals && html.mid(i + 1, 5).toLower() == "data:")
                skipped += end - i - 1;
            i = end;
            afterEquals = false;
        } else if (c == '=') {
            afterEquals = true;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            afterEquals = false;
        }
    }
    return size - skipped;
}

// Counts tags, not tables the parser would build: a table it closes on its
// own only makes the count higher.
int ReleaseNotesBrowser::tableDepth(const QByteArray& html)
{
    const auto isTableTag = [&html](int at) {
        return html.mid(at, 5).toLower() == "table" &&
               (at + 5 >= html.size() || !isLetter(html.at(at + 5)));
    };
    int depth = 0;
    int deepest = 0;
    for (int at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1)) {
        if (isTableTag(at + 1))
            deepest = std::max(deepest, ++depth);
        else if (at + 1 < html.size() && html.at(at + 1) == '/' && isTableTag(at + 2))
            depth = std::max(0, depth - 1);
    }
    return deepest;
}

// Every inline image the page shows, once each, in the order of its first
// place, with all its places. Each place is then renamed to a short name of
// the image: the document parses an image's name as an address each time it
// lays out or draws it, which for an inline image of a megabyte takes longer
// than the rest of the work. The notes cannot use those names themselves.
void ReleaseNotesBrowser::collectImages()
{
    struct Renamed
    {
        int from;
        int length;
        QTextImageFormat format;
    };
    QVector<Renamed> renamed;
    QHash<QString, int> indexOf;
    QTextDocument* doc = document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            QTextImageFormat image = format.toImageFormat();
            const QString name = image.name();
            if (name.startsWith(QLatin1String(imageScheme), Qt::CaseInsensitive)) {
                image.setName(QString());
                renamed.append({fragment.position(), fragment.length(), image});
                continue;
            }
            if (!name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                continue;
            auto found = indexOf.find(name);
            if (found == indexOf.end()) {
                found = indexOf.insert(name, m_images.size());
                m_images.append({name, imageKey(found.value()), {}});
            }
            // Equal pictures side by side share one fragment.
            for (int i = 0; i < fragment.length(); ++i)
                m_images[found.value()].positions.append(fragment.position() + i);
            image.setName(m_images[found.value()].key);
            renamed.append({fragment.position(), fragment.length(), image});
        }
    }

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (const Renamed& place : qAsConst(renamed)) {
        cursor.setPosition(place.from);
        cursor.setPosition(place.from + place.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(place.format);
    }
    cursor.endEditBlock();
}

QString ReleaseNotesBrowser::imageKey(int index)
{
    return QLatin1String(imageScheme) + QString::number(index);
}

int ReleaseNotesBrowser::pictureWidth() const
{
    // From the frame's inside rather than the viewport, whose size a hidden
    // view sets only when it is shown; the scroll bar's room is kept either way.
    const int width =
        contentsRect().width() - 2 * int(document()->documentMargin() + 0.5) -
        style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    // The document draws pictures larger on a screen of more than 96 dpi.
    const int dpi = viewport()->logicalDpiY();
    return qMax(1, dpi > 96 ? width * 96 / dpi : width);
}

void ReleaseNotesBrowser::onDecoded(quint64 page, int index, const QImage& image)
{
    if (page != m_page || !m_decoding)
        return;
    m_arrived.append({index, QPixmap::fromImage(image)});
    m_placeTimer.start();
}

void ReleaseNotesBrowser::onDecodeFinished(quint64 page)
{
    if (page != m_page || !m_decoding)
        return;
    m_finishedArrived = true;
    m_placeTimer.start();
}

void ReleaseNotesBrowser::placeDecoded()
{
    QTextDocument* doc = document();
    int from = INT_MAX;
    int to = -1;
    for (const Decoded& decoded : qAsConst(m_arrived)) {
        const PageImage& image = m_images[decoded.index];
        // Under the name the document looks it up by, ahead of the empty
        // picture it took while the decode ran.
        doc->addResource(QTextDocument::ImageResource, doc->baseUrl().resolved(QUrl(image.key)),
                         decoded.pixmap);
        from = std::min(from, image.positions.first());
        to = std::max(to, image.positions.last());
    }
    m_arrived.clear();
    if (to >= from)
        doc->markContentsDirty(from, to - from + 1);
    if (m_finishedArrived) {
        m_finishedArrived = false;
        m_decoding = false;
        m_cancelled.reset();
        emit imagesShown();
    }
}

QVariant ReleaseNotesBrowser::loadResource(int type, const QUrl& name)
{
    Q_UNUSED(name)
    // An empty answer is not enough: for a null one the document reads local
    // files itself, and for an image that does not decode the image handler
    // tries the name as a file. So every resource the notes name gets a
    // harmless stand-in: an empty text, or a transparent pixel for an image.
    // A decoded inline image is given to the document as it comes; until then
    // it, too, is the empty picture.
    if (type != QTextDocument::ImageResource)
        return QVariant(QString(QLatin1String("")));
    return m_blank;
}
