#include "releasenotesbrowser.h"

#include "releasenotesdecoder.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <cmath>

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
    // The application's end waits for the decode pool, and nothing deletes an
    // open update window at quit: without this, a page of slow pictures keeps
    // the process alive long after its windows are gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ReleaseNotesBrowser::cancelDecoding);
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

// Only sets the flag: the decode ends at its next read and reports its end,
// which the view still takes.
void ReleaseNotesBrowser::cancelDecoding()
{
    if (m_cancelled)
        m_cancelled->store(true);
}

void ReleaseNotesBrowser::showNotes(const QString& html)
{
    stopDecoding();
    ++m_page;
    m_images.clear();
    m_leftOut.clear();
    // Drops the last page's pictures with it, so that its allowance is its own.
    document()->clear();
    {
        // Parsed without a layout; as the view's child it asks the view for
        // what the notes name, so it loads nothing either.
        QTextDocument source(this);
        source.setUndoRedoEnabled(false);
        source.setHtml(html);
        showFlattened(source);
    }
    emit leftOutChanged();
    if (m_images.isEmpty())
        return;

    QVector<ReleaseNotesDecoder::Image> wanted;
    wanted.reserve(m_images.size());
    for (const PageImage& image : qAsConst(m_images))
        wanted.append({image.name, image.positions.size()});
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    auto* job = new ReleaseNotesDecoder(m_page, std::move(wanted), pictureWidth(), m_cancelled);
    connect(job, &ReleaseNotesDecoder::decoded, this, &ReleaseNotesBrowser::onDecoded);
    connect(job, &ReleaseNotesDecoder::refused, this, &ReleaseNotesBrowser::onRefused);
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

// The blocks of the parsed page in document order, which takes every table
// cell by cell, row by row, and a table in a cell where it stands; each block
// becomes one paragraph of the view's document, in new formats that carry
// only what the view keeps. Empty ones (of empty cells, or the ones Qt puts
// after each table) are dropped.
//
// Every inline image the page shows is listed once, in the order of its first
// place, with all its places, and each place gets a short name of the image:
// the document parses an image's name as an address each time it lays out or
// draws it, which for an inline image of a megabyte takes longer than the rest
// of the work. A picture the notes only name gets no name at all.
void ReleaseNotesBrowser::showFlattened(const QTextDocument& source)
{
    QTextDocument* doc = document();
    QTextCursor out(doc);
    out.beginEditBlock();
    QHash<QTextList*, QTextList*> lists;
    QHash<QString, int> indexOf;
    bool first = true;
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;

        const QTextBlockFormat from = block.blockFormat();
        QTextBlockFormat format;
        format.setHeadingLevel(qBound(0, from.headingLevel(), 6));
        // The spacing of paragraphs and headings, no more than a line or two.
        format.setTopMargin(qBound(0.0, from.topMargin(), 24.0));
        format.setBottomMargin(qBound(0.0, from.bottomMargin(), 24.0));
        if (first)
            out.setBlockFormat(format);
        else
            out.insertBlock(format, QTextCharFormat());
        first = false;

        if (QTextList* list = block.textList()) {
            const auto known = lists.constFind(list);
            if (known != lists.constEnd()) {
                known.value()->add(out.block());
            } else {
                QTextListFormat listFormat;
                listFormat.setStyle(list->format().style());
                listFormat.setIndent(qBound(1, list->format().indent(), maxListIndent));
                lists.insert(list, out.createList(listFormat));
            }
        }

        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat in = fragment.charFormat();
            if (in.isImageFormat()) {
                const QString name = in.toImageFormat().name();
                int index = -1;
                if (name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                    auto found = indexOf.find(name);
                    if (found == indexOf.end()) {
                        found = indexOf.insert(name, m_images.size());
                        m_images.append({name, imageKey(found.value()), {}});
                    }
                    index = found.value();
                }
                QTextImageFormat image;
                if (index >= 0)
                    image.setName(m_images[index].key);
                // Equal pictures side by side share one fragment.
                for (int i = 0; i < fragment.length(); ++i) {
                    if (index >= 0)
                        m_images[index].positions.append(out.position());
                    else
                        ++m_leftOut[notInside];
                    out.insertImage(image);
                }
                continue;
            }
            QTextCharFormat format;
            if (in.fontWeight() > QFont::Normal)
                format.setFontWeight(QFont::Bold);
            if (in.fontItalic())
                format.setFontItalic(true);
            if (in.fontUnderline())
                format.setFontUnderline(true);
            if (in.hasProperty(QTextFormat::FontSizeAdjustment))
                format.setProperty(QTextFormat::FontSizeAdjustment,
                                   qBound(-2, in.intProperty(QTextFormat::FontSizeAdjustment), 3));
            if (in.isAnchor() && !in.anchorHref().isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(in.anchorHref());
                format.setForeground(palette().link());
                format.setFontUnderline(true);
            }
            // An object character of the text would stand for an object the
            // view does not have.
            QString text = fragment.text();
            text.remove(QChar::ObjectReplacementCharacter);
            out.insertText(text, format);
        }
    }
    out.endEditBlock();
}

QString ReleaseNotesBrowser::leftOutLine() const
{
    int count = 0;
    QStringList reasons;
    for (auto it = m_leftOut.constBegin(); it != m_leftOut.constEnd(); ++it) {
        QString reason;
        switch (it.key()) {
        case notInside:
            reason = tr("not inside the notes");
            break;
        case ReleaseNotesDecoder::NotAPicture:
            reason = tr("not a PNG, JPEG or GIF picture");
            break;
        case ReleaseNotesDecoder::TooLarge:
            reason = tr("too large to show");
            break;
        case ReleaseNotesDecoder::TooSlow:
            reason = tr("too slow to decode");
            break;
        default:
            reason = tr("damaged");
            break;
        }
        count += it.value();
        reasons << reason;
    }
    if (count == 0)
        return QString();
    // With more than one reason, each says how many it left out.
    if (reasons.size() > 1) {
        int i = 0;
        for (auto it = m_leftOut.constBegin(); it != m_leftOut.constEnd(); ++it, ++i)
            reasons[i] = QStringLiteral("%1 %2").arg(it.value()).arg(reasons[i]);
    }
    const QString why = reasons.join(QLatin1String(", "));
    return count == 1 ? tr("1 picture was left out: %1.").arg(why)
                      : tr("%1 pictures were left out: %2.").arg(count).arg(why);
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
        contentsRect().width() - 2 * int(std::lround(document()->documentMargin())) -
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

void ReleaseNotesBrowser::onRefused(quint64 page, int index, int reason)
{
    if (page != m_page || !m_decoding)
        return;
    m_leftOut[reason] += m_images[index].positions.size();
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
        emit leftOutChanged();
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
