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
// decoded() per picture it accepts and finished() at its end, from the pool
// thread; the pool deletes it afterwards. Once the page's cancel flag is set,
// it decodes nothing more.
class ReleaseNotesDecoder : public QObject, public QRunnable
{
    Q_OBJECT
public:
    struct Image
    {
        QString name;    // the data: address as the notes write it
        int occurrences; // how often the page shows it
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

    // Called on the decoding thread just before a picture is decoded, with the
    // size it is decoded at; for tests, which see where and what is decoded.
    using DecodeHook = void (*)(const QSize& decodedSize);
    static void setDecodeHook(DecodeHook hook);

signals:
    // The index-th image asked for, at the size to draw.
    void decoded(quint64 page, int index, const QImage& image);
    void finished(quint64 page);

private:
    const quint64 m_page;
    const QVector<Image> m_images;
    const int m_width;
    const std::shared_ptr<std::atomic<bool>> m_cancelled;
};
