#pragma once

#include <QImage>
#include <QObject>
#include <QRunnable>
#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class QThreadPool;

// Decodes the inline images of one page of release notes on a thread of its
// own pool, never on the GUI thread: in page order, each distinct file once,
// and only within the page's allowances (see ReleaseNotesBrowser). A picture
// wider than the notes is decoded at the width they give it. An image that
// would take the page beyond its drawing allowance in all its places is
// refused as a whole. The job emits one
// decoded() per picture it accepts, refused() per picture it leaves out and
// finished() at its end, from the pool thread; the pool deletes it afterwards.
// Each picture is judged by what Qt's decoder of its format allocates for it,
// read from its header before anything is decoded. Once the page's cancel flag
// is set, it decodes nothing more, and a decode that runs stops at its next
// read of the file.
class ReleaseNotesDecoder : public QObject, public QRunnable
{
    Q_OBJECT
public:
    struct Image
    {
        QString name;    // the data: address as the notes write it
        int occurrences; // how often the page shows it
    };

    // Why a picture is left out.
    enum Refusal : int {
        NotAPicture, // not a PNG, JPEG or GIF
        TooLarge,    // beyond what the notes may decode or draw
        TooSlow,     // a JPEG of too many scans
        Unreadable,  // its decoder failed on it
    };

    ReleaseNotesDecoder(quint64 page, QVector<Image> images, int width,
                        std::shared_ptr<std::atomic<bool>> cancelled);
    ~ReleaseNotesDecoder() override;

    void run() override;

    // The pool every decode runs on: one thread, so that a page's decode
    // never takes a thread from the log reader's pool.
    static QThreadPool* pool();

    // The size to draw a picture of size in notes width pixels wide: the same
    // when it fits, else scaled down to that width, keeping its proportions.
    static QSize fittedSize(const QSize& size, int width);

    // How many scans a JPEG file may hold at most: the count its bytes can
    // hold, which is never below the number of scans a decoder finds in it.
    static int jpegScanBound(const QByteArray& file);

    // What Qt's decoder of format allocates to read file drawn at drawn: the
    // size of the picture it decodes into (for a GIF the logical screen, not
    // the first frame) and the bytes it takes at most. An invalid size when
    // the header cannot be read.
    struct Allocation
    {
        QSize canvas;
        qint64 bytes = 0;
    };
    static Allocation allocation(const QByteArray& file, const QByteArray& format,
                                 const QSize& drawn);

    // Called on the decoding thread just before a picture is decoded, with the
    // size it is decoded at; for tests, which see where and what is decoded.
    using DecodeHook = void (*)(const QSize& decodedSize);
    static void setDecodeHook(DecodeHook hook);

signals:
    // The index-th image asked for, at the size to draw.
    void decoded(quint64 page, int index, const QImage& image);
    // The index-th image asked for is left out, for reason (a Refusal).
    void refused(quint64 page, int index, int reason);
    void finished(quint64 page);

private:
    const quint64 m_page;
    const QVector<Image> m_images;
    const int m_width;
    const std::shared_ptr<std::atomic<bool>> m_cancelled;
};
