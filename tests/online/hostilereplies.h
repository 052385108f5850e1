#pragma once

// The answers of a broken or hostile server that each online request (feed,
// release notes, record query, combat upload) must survive, as one table for
// all of them. The
// test serves a row's answer at /start and the request's good answer at
// /moved; "%HOST%" in a header stands for the server's host and port. A row
// with a reason must end as a failure for that reason; a row without one must
// end with the good answer taken.

#include "hostileimages.h"
#include "httptestserver.h"
#include "onlineendpoints.h"
#include "releasenotesbrowser.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QTest>

struct HostileReply
{
    const char* name;
    TestHttpResponse response;
    QString reason;
    // For release notes: the size every picture the notes show names in its
    // header (drawn no wider than the notes), in page order; 1 x 1 for the
    // empty picture.
    QList<QSize> images = {};
    // For release notes: how many pictures are decoded.
    int decodes = 0;
};

namespace hostile {

// The short deadline of the rows that must time out, so that they take
// seconds, not 30.
constexpr int deadlineMs = 2000;

inline QString timedOut()
{
    return QStringLiteral("timed out");
}

// Holds the short deadline for one row that must time out. Every other row
// keeps the long one and must end by its own rule long before it: a test that
// waits for the failure then fails if only the deadline would have ended it.
struct ShortDeadline
{
    explicit ShortDeadline(const QString& reason)
    {
        if (reason == timedOut())
            OnlineEndpoints::setTransferDeadline(deadlineMs);
    }
    ~ShortDeadline() { OnlineEndpoints::setTransferDeadline(OnlineEndpoints::transferDeadlineMs); }
    ShortDeadline(const ShortDeadline&) = delete;
    ShortDeadline& operator=(const ShortDeadline&) = delete;
};

inline QString notWeb()
{
    return QStringLiteral("redirect to an address that is not http or https");
}
inline QString tooManyRedirects()
{
    return QStringLiteral("too many redirects");
}
inline QString tooLarge(qint64 limit)
{
    return QStringLiteral("reply larger than %1 KiB").arg(limit / 1024);
}

// The good answer with blanks after it, size bytes in all; still a good answer
// for every request, so only the size can make it fail.
inline QByteArray padded(const QByteArray& good, qint64 size)
{
    return good + QByteArray(int(size - good.size()), ' ');
}

inline TestHttpResponse sized(const QByteArray& good, qint64 size, bool chunked,
                              bool unfinished = false)
{
    TestHttpResponse r = TestHttpResponse::ok(padded(good, size));
    r.chunked = chunked;
    r.unfinished = unfinished;
    return r;
}

// localFile holds the good answer too: a redirect there must not reach it.
inline QList<HostileReply> replies(const QByteArray& good, qint64 limit, const QString& localFile)
{
    TestHttpResponse declared = TestHttpResponse::ok(QByteArray());
    declared.declaredLength = 100 * 1024 * 1024;
    TestHttpResponse trickle = TestHttpResponse::ok(padded(good, 64));
    trickle.trickleMs = 1000;
    TestHttpResponse drip = TestHttpResponse::ok(padded(good, 64));
    drip.trickleMs = 5000;
    // Far past every limit, and counted only as it comes: no length is declared.
    TestHttpResponse endlessLine =
        TestHttpResponse::ok(QByteArray(int(qMax<qint64>(5 << 20, 2 * limit)), 'x'));
    endlessLine.chunked = true;
    TestHttpResponse huge = TestHttpResponse::ok(padded(good, qMax<qint64>(16 << 20, 4 * limit)));
    huge.chunked = true;

    return {
        {"redirect to file:", TestHttpResponse::redirect("file://" + localFile.toUtf8()), notWeb()},
        {"redirect to data:",
         TestHttpResponse::redirect("data:text/plain;base64," + good.toBase64()), notWeb()},
        {"redirect to ftp:", TestHttpResponse::redirect("ftp://%HOST%/moved"), notWeb()},
        {"redirect to a path", TestHttpResponse::redirect("/moved"), QString()},
        {"redirect to //host/path", TestHttpResponse::redirect("//%HOST%/moved"), QString()},
        {"redirect loop", TestHttpResponse::redirect("/start"), tooManyRedirects()},
        {"at the limit", sized(good, limit, false), QString()},
        {"at the limit, chunked", sized(good, limit, true), QString()},
        {"one byte over", sized(good, limit + 1, false), tooLarge(limit)},
        {"one byte over, chunked", sized(good, limit + 1, true), tooLarge(limit)},
        // Only counting the bytes as they come can end this one.
        {"one byte over, chunked, never ends", sized(good, limit + 1, true, true), tooLarge(limit)},
        // Only the header can end this one before the deadline.
        {"Content-Length over the limit, body withheld", declared, tooLarge(limit)},
        {"first line of megabytes without a break", endlessLine, tooLarge(limit)},
        {"good answer, then megabytes more", huge, tooLarge(limit)},
        {"one byte a second", trickle, timedOut()},
        // Each byte comes well within the idle time-out; only the deadline ends it.
        {"one byte every 5 s", drip, timedOut()},
        {"accepts and never answers", TestHttpResponse::stalled(), timedOut()},
    };
}

// An SVG picture of size that draws what body says; with Qt's SVG plugin
// installed, a reader that goes by the content decodes it whatever type the
// address declares.
inline QByteArray svg(const QSize& size, const QByteArray& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"" +
           QByteArray::number(size.width()) + "\" height=\"" + QByteArray::number(size.height()) +
           "\">" + body + "</svg>";
}

// The rows whose pictures only a decoder of SVG would show.
inline bool needsSvgDecoder(const char* row)
{
    return QByteArray(row).startsWith("SVG");
}

// Notes that hold the good answer and images that must not be decoded; each
// must end with the good answer shown and every image within the limits of
// the notes view. localImage is a picture on this machine that no page may show.
inline QList<HostileReply> imageBombs(const QByteArray& good, const QString& localImage)
{
    const auto page = [&good](const QByteArray& images) {
        return TestHttpResponse::ok(good + images, "text/html");
    };
    const auto times = [](int n, const QByteArray& image) {
        QByteArray images;
        for (int i = 0; i < n; ++i)
            images += image;
        return images;
    };
    const auto sizes = [](int n, const QSize& size) {
        QList<QSize> all;
        for (int i = 0; i < n; ++i)
            all << size;
        return all;
    };
    const QSize blank(1, 1);
    const QSize largest(4096, 4096);
    const QByteArray largestPng = inlineImage(monoPng(largest), "png");
    const int scans = ReleaseNotesBrowser::maxJpegScans;
    return {
        {"PNG bomb, 16384 x 16384 px in 32 KiB",
         page(inlineImage(monoPng(QSize(16384, 16384)), "png")),
         QString(),
         {blank}},
        {"JPEG bomb, 8192 x 8192 px in 333 bytes",
         page(inlineImage(jpegNaming(QSize(8192, 8192)), "jpeg")),
         QString(),
         {blank}},
        // Each within the limit; the page's allowance ends at the third.
        {"three images of about the largest size",
         page(largestPng + inlineImage(monoPng(QSize(4096, 4095)), "png") +
              inlineImage(monoPng(QSize(4095, 4096)), "png")),
         QString(),
         {largest, QSize(4096, 4095), blank},
         2},
        // Took 46 s to decode.
        {"progressive JPEG of 4096 x 4096 px, 30,000 scans",
         TestHttpResponse::ok(manyScansNotes(good), "text/html"),
         QString(),
         {blank}},
        {"progressive JPEG, as many scans as allowed",
         page(inlineImage(progressiveJpeg(QSize(640, 480), scans), "jpeg")),
         QString(),
         {QSize(640, 480)},
         1},
        {"progressive JPEG, one scan too many",
         page(inlineImage(progressiveJpeg(QSize(640, 480), scans + 1), "jpeg")),
         QString(),
         {blank}},
        // Took 47.6 s to show: a pixmap of 64 MiB for each place. Drawn at the
        // width of the notes, it would still be far more than they may draw.
        {"one PNG of 4096 x 4096 px, 100 times",
         TestHttpResponse::ok(repeatedImageNotes(good), "text/html"), QString(), sizes(100, blank)},
        {"one PNG of 4096 x 4096 px, 10 times", page(times(10, largestPng)), QString(),
         sizes(10, largest), 1},
        // Took 1 GiB and 6 to 8 s each: the decoder clears the whole screen.
        {"GIF of a 16000 x 16000 px screen, one 1 x 1 px frame",
         page(inlineImage(gifScreen(QSize(16000, 16000)), "gif")),
         QString(),
         {blank}},
        {"five GIFs of a 16000 x 16000 px screen, then a good picture",
         page([] {
             QByteArray five; // five files, each decoded on its own
             for (int i = 0; i < 5; ++i)
                 five += inlineImage(gifScreen(QSize(16000, 16000 - i)), "gif");
             return five;
         }() + inlineImage(gifScreen(QSize(40, 30)), "gif")),
         QString(),
         {blank, blank, blank, blank, blank, QSize(40, 30)},
         1},
        {"GIF of a screen one pixel too high, one 1 x 1 px frame",
         page(inlineImage(gifScreen(QSize(16, 4097)), "gif")),
         QString(),
         {blank}},
        {"SVG drawing a local picture, sent as a PNG",
         page(inlineImage(svg(QSize(16, 16), "<image xlink:href=\"" + localImage.toUtf8() +
                                                 "\" width=\"16\" height=\"16\"/>"),
                          "png")),
         QString(),
         {blank}},
        // Within the size limits, but slow to draw.
        {"SVG of 4096 x 4096 px",
         page(inlineImage(svg(QSize(4096, 4096), "<circle cx=\"2048\" cy=\"2048\" r=\"2000\"/>"),
                          "svg+xml")),
         QString(),
         {blank}},
    };
}

inline void addColumns()
{
    QTest::addColumn<TestHttpResponse>("response");
    QTest::addColumn<QString>("reason"); // empty: the good answer is taken
    QTest::addColumn<QList<QSize>>("images");
    QTest::addColumn<int>("decodes");
}

inline void addRows(const QList<HostileReply>& rows)
{
    for (const HostileReply& row : rows)
        QTest::newRow(row.name) << row.response << row.reason << row.images << row.decodes;
}

// An error whose reason phrase is markup naming an image, for requests that
// show the server's words: they must show them as text and load nothing.
inline TestHttpResponse markupInReasonPhrase(const QString& image)
{
    TestHttpResponse r;
    r.status = 500;
    r.reasonPhrase = "<img src=\"file://" + image.toUtf8() + "\"><b>Broken</b>";
    r.body = "broken";
    return r;
}

// Serves the row at /start and the good answer at /moved.
inline void serve(HttpTestServer& server, TestHttpResponse response, const QByteArray& good)
{
    const QByteArray base = server.base();
    const QByteArray host = base.mid(base.indexOf("://") + 3);
    for (auto& header : response.headers)
        header.second.replace("%HOST%", host);
    server.route("/start", response);
    server.route("/moved", TestHttpResponse::ok(good));
}

inline int requestsTo(const HttpTestServer& server, const QByteArray& path)
{
    int n = 0;
    for (const TestHttpRequest& r : server.requests)
        if (r.path() == path)
            ++n;
    return n;
}

} // namespace hostile
