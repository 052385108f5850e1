#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkReply;

// Keeps one request to the maker's web services, with the redirects it
// follows, within bounds that a broken or hostile server could otherwise
// stretch without end: a reply is refused as soon as it grows past a size
// limit (a Content-Length over it at once), the whole transfer ends at a
// deadline besides the idle time-out, and a redirect is followed only to an
// http or https address, never from https to http, and only
// OnlineEndpoints::maxRedirects times. The owner
// sends the requests and reads the body through readAll(); the guard watches,
// aborts and says why. It neither sends nor interprets anything.
class ReplyGuard : public QObject
{
    Q_OBJECT
public:
    // How the watched reply ended: refused by the guard (too large, too slow,
    // a redirect it may not follow), failed with a network or HTTP error, a
    // redirect to follow, or a complete body.
    enum Outcome { Refused, Failed, Redirected, Finished };

    explicit ReplyGuard(qint64 maxBytes, QObject* parent = nullptr);

    // The only schemes a request may go to.
    static bool isWebAddress(const QUrl& url);

    // A new request, not a redirect: the deadline starts now and no redirect is counted.
    void begin();
    // Watches the reply of the request, or of a redirect it follows. Call it
    // right after sending, before the owner connects its own slots, so that the
    // guard sees every arriving piece first.
    void watch(QNetworkReply* reply);
    // What has arrived of the watched reply's body since the last call.
    QByteArray readAll();

    // Takes in the end of the watched reply (call it from its finished()). A
    // redirect is resolved against base; when it may be followed, the result is
    // Redirected and redirectTarget() names the next address.
    Outcome finish(const QUrl& base);

    // Why the request was refused or failed, ready for the owner's failure text.
    QString failure() const { return m_failure; }
    QUrl redirectTarget() const { return m_redirectTarget; }

private:
    void checkDeclaredLength();
    void checkArrived();
    void deadlinePassed();
    void refuse(const QString& reason);
    void take();
    QString tooLarge() const;

    const qint64 m_maxBytes;
    QPointer<QNetworkReply> m_reply;
    qint64 m_received = 0; // of the watched reply's body
    QByteArray m_body;     // what the owner has not taken yet
    int m_redirects = 0;
    QString m_failure;
    QUrl m_redirectTarget;
    QTimer m_deadline;
};
