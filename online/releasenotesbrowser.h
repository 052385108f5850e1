#pragma once

#include <QTextBrowser>

// The view of the release notes, which come from the update server and are
// shown as HTML: it loads nothing the notes name (no local file, no network
// address, no style sheet) except images written inline as data: addresses,
// and opens no link by itself. An inline image is decoded only when it is a
// PNG, JPEG or GIF, its header names a size of at most maxImageSide pixels
// each way and the page's images stay within maxPagePixels in all; any other
// shows as the empty picture a refused image gets.
class ReleaseNotesBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    static constexpr int maxImageSide = 4096;
    // Two images of the largest size.
    static constexpr qint64 maxPagePixels = 32LL * 1024 * 1024;

    explicit ReleaseNotesBrowser(QWidget* parent = nullptr);

    // Shows a new page of notes, with the whole image allowance for it.
    void showNotes(const QString& html);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    QImage inlineImage(const QUrl& url);

    qint64 m_decodedPixels = 0;
};
