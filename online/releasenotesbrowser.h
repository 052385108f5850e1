#pragma once

#include <QMap>
#include <QPixmap>
#include <QTextBrowser>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <memory>

class QImage;
class QTextDocument;

// The view of the release notes, which come from the update server as HTML.
// Qt's layout time depends on the markup's structure (tables in table cells
// about double it with each level), so the view never lays out the markup as
// written: it parses the page into a document of its own and shows only
// paragraphs, headings, lists, bold, italic and underlined text, links, line
// breaks and pictures made from it, with every table's cells as paragraphs of
// their own. Laying that out, at any width, costs about as much as the text.
// It loads nothing the notes name (no local file, no network address, no style
// sheet) except images written inline as data: addresses, and opens no link
// by itself. Those images are decoded away from the GUI thread
// (ReleaseNotesDecoder), each distinct file once, while the notes show with
// empty pictures; when they are done, they take their places. An image is
// decoded only when it is a PNG, JPEG or GIF, the picture its decoder makes
// (for a GIF the logical screen) is at most maxImageSide pixels each way and
// takes at most maxDecodeBytes, the page's images stay within maxPagePixels
// in all and a JPEG has at most maxJpegScans scans. It is drawn at most as
// wide as the notes, and the notes draw at most maxDrawnPixels in all,
// counted in every place an image shows: an image that would go beyond that,
// or one refused, shows as the empty picture, and leftOutLine() says how many
// places are empty and why. Quitting the application cancels the decode.
class ReleaseNotesBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr int maxImageSide = 4096;
    // Two images of the largest size, counted at the size their headers name.
    static constexpr qint64 maxPagePixels = 32LL * 1024 * 1024;
    // Counted at the size drawn, once in each place an image shows.
    static constexpr qint64 maxDrawnPixels = 16LL * 1024 * 1024;
    // Encoders write about ten; each costs a pass over the whole picture.
    static constexpr int maxJpegScans = 100;
    // What one decode may allocate, as its decoder's header says: with the
    // pictures drawn, the page stays within 200 MiB.
    static constexpr qint64 maxDecodeBytes = 96LL * 1024 * 1024;
    // Lists nested deeper are drawn at this depth.
    static constexpr int maxListIndent = 8;

    explicit ReleaseNotesBrowser(QWidget* parent = nullptr);
    ~ReleaseNotesBrowser() override;

    // The bytes of a page of notes that the view parses and lays out as text
    // and markup: all of them but the values of tag attributes written in
    // quotes that start with "data:", which hold inline images.
    static qint64 textBytes(const QByteArray& html);
    // Shows a new page of notes, with the whole image allowance for it.
    void showNotes(const QString& html);

    // Whether the images of the page shown are still being decoded.
    bool decodingImages() const { return m_decoding; }

    // The widest a picture is drawn: the width of the text, with room kept for
    // the scroll bar that a long page gets.
    int pictureWidth() const;

    // The plain line that says how many pictures of the page are left out,
    // and why; empty when none is.
    QString leftOutLine() const;

    QVariant loadResource(int type, const QUrl& name) override;

signals:
    // The images of the page shown are decoded and in their places.
    void imagesShown();
    // leftOutLine() has changed.
    void leftOutChanged();

private:
    struct PageImage
    {
        QString name;           // as the notes write it
        QString key;            // as the document knows it
        QVector<int> positions; // of each place it shows, in page order
    };

    static constexpr const char* imageScheme = "fraymeter-notes-image:";
    static QString imageKey(int index);

    void stopDecoding();
    void cancelDecoding();
    void showFlattened(const QTextDocument& source);
    void onDecoded(quint64 page, int index, const QImage& image);
    void onRefused(quint64 page, int index, int reason);
    void onDecodeFinished(quint64 page);
    void placeDecoded();

    const QPixmap m_blank;
    quint64 m_page = 0;
    QVector<PageImage> m_images;
    // The places left empty, by reason: a ReleaseNotesDecoder::Refusal, or
    // notInside for a picture the notes only name.
    static constexpr int notInside = -1;
    QMap<int, int> m_leftOut;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    bool m_decoding = false;
    // Pictures that came and are not in their places yet: they are placed
    // together, with one new layout.
    struct Decoded
    {
        int index;
        QPixmap pixmap;
    };
    QVector<Decoded> m_arrived;
    bool m_finishedArrived = false;
    QTimer m_placeTimer;
};
