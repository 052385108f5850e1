#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The addresses of the maker's web services that the online services talk to.
// Each has a default under our own host name, over https, can be replaced once
// per process through an environment variable (FRAYMETER_RECORDS_URL,
// FRAYMETER_UPDATES_URL) and at run time through a setter, so that tests and users with their own
// server can point the clients elsewhere; and the limits every request to them
// keeps. It sends nothing itself.
class OnlineEndpoints
{
public:
    // Full address of the record service, path included ("/api.php").
    static QUrl recordsUrl();
    static void setRecordsUrl(const QUrl& url);

    // Full address of the release feed, path included ("/updates/versions.xml").
    static QUrl updatesFeedUrl();
    static void setUpdatesFeedUrl(const QUrl& url);

    // A server that stops sending must not keep a request open for ever.
    static constexpr int transferTimeoutMs = 30000;
    // Nor may one that keeps redirecting keep a client busy.
    static constexpr int maxRedirects = 10;

    // What else a broken or hostile server may not stretch: the size of each
    // reply, and the time of a whole transfer with its redirects, however
    // slowly the bytes come.
    static constexpr qint64 maxFeedBytes = qint64(4) * 1024 * 1024;
    // Most of that for inline images: the notes' text is laid out on the GUI
    // thread, and some markup (many pictures in a line, deep lists) costs
    // tens of milliseconds every few KiB. Counted as in
    // ReleaseNotesBrowser::textBytes.
    static constexpr qint64 maxReleaseNotesBytes = qint64(2) * 1024 * 1024;
    static constexpr qint64 maxReleaseNotesTextBytes = qint64(8) * 1024;
    static constexpr qint64 maxRecordBytes = qint64(64) * 1024;
    // The upload's reply holds one link.
    static constexpr qint64 maxUploadReplyBytes = qint64(64) * 1024;
    static constexpr int transferDeadlineMs = 30000;
    // The deadline in force: transferDeadlineMs unless set otherwise.
    static int transferDeadline();
    static void setTransferDeadline(int milliseconds);

    // A GET of the update server (feed or release notes): the given content
    // type, the application name as user agent, redirects left to the caller
    // (which counts them), and the transfer time-out.
    static QNetworkRequest updateRequest(const QUrl& url, const QString& contentType);

    // Full address of the combat upload, path included ("/upload.php");
    // FRAYMETER_UPLOAD_URL replaces the default.
    static QUrl uploadUrl();
    static void setUploadUrl(const QUrl& url);
};
