/*
 * Drives the update window, its confirmation dialog and the release-notes view end to end against
 * a local HTTP test server. Each test routes a feed and a notes page, points the shared FvUpdater
 * at the feed, and inspects the window that the silent check offers. Picture decodes are watched
 * through a hook installed once in initTestCase: it logs each decode's thread and size into a
 * shared log, and can hold decodes at a semaphore gate so a test decides when pictures arrive.
 * init and cleanup reset the request list, the browser stub, the decode pool and the log, and
 * close the windows between tests. QtTest runs the slots in declaration order, which the first
 * test (nothing offered yet) and the last (quitting the application) depend on.
 */
#include "fvavailableupdate.h"
#include "fvupdateconfirmdialog.h"
#include "fvupdater.h"
#include "fvupdatewindow.h"
#include "releasenotesbrowser.h"
#include "releasenotesdecoder.h"

#include "hostilereplies.h"
#include "httptestserver.h"
#include "updatetesthelpers.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMutex>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>

namespace {
// Built at namespace scope, so it exists before the first test slot runs and lasts until the
// process ends.
PrivateConfigHome configHome;

// Every decode of a release-notes picture: on which thread, at which size. A
// test can hold each decode at its start until it lets it go.
struct DecodeLog
{
    // Guards all three fields: the hook writes them from decode pool threads while the tests read
    // them from the GUI thread.
    QMutex mutex;
    // One entry per decode, at the same index as its size in sizes; decodedOffTheGuiThread
    // searches this list for the main thread.
    QList<QThread*> threads;
    // Grows in step with threads, so its length is the number of decodes that have begun.
    QList<QSize> sizes;
    // Null lets decodes run straight through; a HeldDecodes points it at its own semaphore for as
    // long as it lives.
    QSemaphore* gate = nullptr;

    // Leaves gate as it is, so a HeldDecodes in scope keeps holding decodes after init clears the
    // log.
    void clear()
    {
        QMutexLocker lock(&mutex);
        threads.clear();
        sizes.clear();
    }
    int count()
    {
        QMutexLocker lock(&mutex);
        return sizes.size();
    }
} decodes;

// The decode hook: it records the decode under the lock, then waits on the gate outside the lock,
// so the test thread can still read the log and let the gate go while the decode is blocked.
void recordDecode(const QSize& size)
{
    // The gate pointer is copied under the lock so the wait below uses the gate that was set when
    // this decode began.
    QSemaphore* gate = nullptr;
    {
        QMutexLocker lock(&decodes.mutex);
        decodes.threads << QThread::currentThread();
        decodes.sizes << size;
        gate = decodes.gate;
    }
    // The 20 s timeout turns a test that forgets to let go into a delay and a warning instead of a
    // hung pool thread; on timeout the decode goes on.
    if (gate && !gate->tryAcquire(1, 20000))
        qWarning("a held decode was never let go");
}

// Holds every decode at its start while it lives.
struct HeldDecodes
{
    // Starts with no permits, so every decode that reaches the hook blocks until letGo releases
    // some.
    QSemaphore gate;
    HeldDecodes()
    {
        QMutexLocker lock(&decodes.mutex);
        decodes.gate = &gate;
    }
    // Each permit frees one decode: letGo(1) frees exactly the first held one, and the default of
    // 1000 is enough to free every decode a test starts. The parameter hides the global log inside
    // this function.
    void letGo(int decodes = 1000) { gate.release(decodes); }
    // Releases first so held decodes can finish, then waits for the pool so no pool thread still
    // uses the semaphore, and only then clears the pointer; without the release, waitForDone would
    // sit out its whole timeout.
    ~HeldDecodes()
    {
        letGo();
        ReleaseNotesDecoder::pool()->waitForDone(20000);
        QMutexLocker lock(&decodes.mutex);
        decodes.gate = nullptr;
    }
};
} // namespace

class TestFvUpdateWindow : public QObject
{
    Q_OBJECT

private:
    // Its request list is cleared in init, so pathsAsked and the request counts see only the
    // current test's requests.
    HttpTestServer server;
    // Registered in initTestCase as the http and https URL handler, so any attempt to open a web
    // address lands in its opened list instead of a real browser.
    BrowserStub browser;
    // Holds the local files that notes and versions name; the tests check that these files never
    // reach a view.
    QTemporaryDir localFiles;

    // Offers version 0.5 with the given release-notes address and returns its window
    // (version as written in the feed's XML).
    FvUpdateWindow* offer(const QByteArray& notesLink,
                          const QByteArray& download = "http://d.example/f.zip",
                          const QByteArray& version = "0.5")
    {
        // The %BASE% placeholder becomes the server's base address, e.g. "%BASE%/notes.html" turns
        // into the base followed by "/notes.html"; links without it, such as the unreachable port,
        // pass unchanged.
        QByteArray link = notesLink;
        link.replace("%BASE%", server.base());
        // The feed is routed again on every call with one item built from this link, the version
        // and the download, so each test offers its own notes.
        server.route("/updates/versions.xml",
                     TestHttpResponse::ok(
                         feedDocument(feedItem(link, enclosure(version, "Q_OS_LINUX", download))),
                         "application/xml"));
        // checkSilently is a shared helper that returns the offered window or null, which is why
        // every caller QVERIFYs the result.
        FvUpdater::Instance()->setFeedURL(server.url("/updates/versions.xml"));
        return checkSilently();
    }

    static QAbstractButton* okButton(FvUpdateConfirmDialog* dialog)
    {
        // Looks the OK button up through the box's object name, so a renamed confirmButtonBox in
        // the dialog makes every caller fail here.
        return dialog->findChild<QDialogButtonBox*>(QStringLiteral("confirmButtonBox"))
            ->button(QDialogButtonBox::Ok);
    }

    template <typename T> static T* child(QWidget* w, const char* name)
    {
        // Finds by object name and returns null when no child of that type and name exists.
        return w->findChild<T*>(QLatin1String(name));
    }

    // Offers version 0.5 whose notes the server answers with html and returns
    // the notes view once it shows them.
    QTextBrowser* notesShowing(const QByteArray& html)
    {
        // The notes page is routed before the offer so the window's first fetch already finds it.
        server.route("/notes.html", TestHttpResponse::ok(html, "text/html"));
        FvUpdateWindow* window = offer("%BASE%/notes.html");
        if (!window)
            return nullptr;
        auto* view = child<ReleaseNotesBrowser>(window, "textBrowser");
        // Waits first for any text (10 s), then for the picture decodes to finish (20 s); if
        // either wait runs out the helper returns null and the caller's QVERIFY fails.
        if (!QTest::qWaitFor([&] { return !view->toPlainText().isEmpty(); }, 10000) ||
            !QTest::qWaitFor([&] { return !view->decodingImages(); }, 20000))
            return nullptr;
        // Lay out and paint, which is when a view loads what the notes name.
        view->grab();
        // Returned only after the grab, so the resources the document asked for during painting
        // are already in it.
        return view;
    }

    QList<QByteArray> pathsAsked() const
    {
        // In the order the server received them, so callers can compare the whole sequence.
        QList<QByteArray> paths;
        for (const TestHttpRequest& r : server.requests)
            paths << r.path();
        return paths;
    }

    QString writeLocalFile(const char* name, const QByteArray& content)
    {
        const QString path = localFiles.filePath(QLatin1String(name));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

    // The size of every picture the view's document shows, in document order.
    static QList<QSize> imageSizes(QTextBrowser* view)
    {
        // Walks every block and every fragment in document order, collecting one size per image
        // character.
        QList<QSize> sizes;
        QTextDocument* document = view->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isImageFormat())
                    continue;
                // The image format's name is the resource key the view registered, so resource()
                // returns what the document draws, not what the page named.
                const QUrl name(format.toImageFormat().name());
                const QSize size =
                    document->resource(QTextDocument::ImageResource, name).value<QImage>().size();
                // Equal pictures side by side share one fragment.
                for (int i = 0; i < it.fragment().length(); ++i)
                    sizes << size;
            }
        }
        return sizes;
    }

    // The sizes as the notes view draws them: no wider than its text.
    static QList<QSize> drawn(const QList<QSize>& sizes, ReleaseNotesBrowser* view)
    {
        // Expected lists are written at the pictures' natural sizes; mapping them through
        // fittedSize with the view's current pictureWidth makes them comparable with the scaled
        // sizes the document holds.
        QList<QSize> fitted;
        for (const QSize& size : sizes)
            fitted << ReleaseNotesDecoder::fittedSize(size, view->pictureWidth());
        return fitted;
    }

    // Whether every picture in the document is held as one pixmap that all
    // its places share; an image would become a pixmap of its own in each.
    static bool picturesArePixmaps(QTextBrowser* view)
    {
        // Returns false at the first image whose resource is not a QPixmap, and true when the
        // document has no image at all.
        QTextDocument* document = view->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat() &&
                    document->resource(QTextDocument::ImageResource,
                                       QUrl(format.toImageFormat().name()))
                            .userType() != QMetaType::QPixmap)
                    return false;
            }
        }
        return true;
    }

    // The pixels the document draws: each picture in each of its places.
    static qint64 drawnPixels(QTextBrowser* view)
    {
        // Each product is taken in 64 bits, since several 4096 x 4096 pictures together would
        // overflow an int.
        qint64 pixels = 0;
        for (const QSize& size : imageSizes(view))
            pixels += qint64(size.width()) * size.height();
        return pixels;
    }

    static bool decodedOffTheGuiThread()
    {
        // Also true when no decode took place, because an empty list holds no thread.
        QMutexLocker lock(&decodes.mutex);
        return !decodes.threads.contains(QCoreApplication::instance()->thread());
    }

    static QByteArray png(const QSize& size)
    {
        // A solid 32-bit picture encoded as PNG in memory, so each test controls the exact pixel
        // size the notes carry.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Notes whose text, outside their inline images, is at its limit or past
    // it, each with pictures, which do not count, however large. A page past
    // the limit was fetched, only not shown.
    static QList<HostileReply> longTexts(const QByteArray& good)
    {
        // The same limit the view applies to text outside inline images, so these rows sit exactly
        // at it or past it.
        const qint64 limit = OnlineEndpoints::maxReleaseNotesTextBytes;
        // The limit is shown in whole KiB, e.g. a limit of 65536 bytes reads "64 KiB".
        const QString tooLong =
            QStringLiteral("Release Notes are not shown: text larger than %1 KiB")
                .arg(limit / 1024);
        // One decodable 30 x 20 PNG and a raw inline image whose data is a megabyte of 'A', which
        // decodes to no picture; neither payload counts as text.
        const QByteArray pictures = hostile::inlineImage(png(QSize(30, 20)), "png") +
                                    "<img src='data:image/png;base64," +
                                    QByteArray(1024 * 1024, 'A') + "'>";
        // What the two img tags still count as text once their src values are dropped: 12 bytes
        // for each empty tag, 24 in all; sizeof counts the terminating zero, hence the minus one.
        const int picturesText = 2 * int(sizeof("<img src=\"\">") - 1);
        // Pads good plus the pictures with blanks so the counted text equals the given size, e.g.
        // a size of limit gives limit - good.size() - 24 blanks; blanksStart overwrites the start
        // of the blanks.
        const auto page = [&](qint64 text, const QByteArray& blanksStart) {
            QByteArray blanks(int(text - good.size() - picturesText), ' ');
            blanks.replace(0, blanksStart.size(), blanksStart);
            return TestHttpResponse::ok(good + pictures + blanks, "text/html");
        };
        // The small PNG shows at its size and the run of 'A' as an empty 1 x 1 picture, with one
        // decode.
        const QList<QSize> shown = {QSize(30, 20), QSize(1, 1)};
        return {
            {"text at its limit", page(limit, {}), QString(), shown, 1},
            {"text one byte over its limit", page(limit + 1, {}), tooLong},
            // Looks like an inline image, but stands outside every tag: it is text.
            {"text at its limit, data: outside the tags",
             page(limit, "x=\"data:" + QByteArray(int(limit), ' ') + '"'), tooLong},
        };
    }

    // The document the notes view shows holds no table, whatever the page.
    static bool holdsNoTable(QTextBrowser* view)
    {
        // A table becomes a child frame of the root frame in a QTextDocument, so an empty list
        // means no table was built.
        return view->document()->rootFrame()->childFrames().isEmpty();
    }

    static QString leftOutLine(FvUpdateWindow* window)
    {
        // A rich-text label returns a marker that no expected line matches, so it fails any
        // compare; a hidden label reads as empty, the same as no line.
        auto* label = child<QLabel>(window, "picturesLeftOutLabel");
        if (label->textFormat() != Qt::PlainText)
            return QStringLiteral("(not plain text)");
        return label->isVisible() ? label->text() : QString();
    }

private slots:
    void initTestCase()
    {
        // Every test reaches this server, so nothing can run if it failed to listen.
        QVERIFY(server.isListening());
        // The window texts quote this identity; version 0.4.5 is what the offered 0.5 is compared
        // with.
        QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("fraymeter.example"));
        QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
        // QDesktopServices::openUrl calls the stub's open slot for web addresses, so tests can
        // assert that nothing was opened.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        // Installed once for the whole run; ReleaseNotesDecoder calls it at the start of each
        // decode.
        ReleaseNotesDecoder::setDecodeHook(&recordDecode);
    }

    void cleanupTestCase()
    {
        // Removes the handlers so nothing calls the stub once the test object is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init()
    {
        // Clears what the last test left so its opens and requests do not count here.
        browser.opened.clear();
        server.requests.clear();
        // Decodes a previous test started may still be running; waiting before the clear keeps
        // them out of this test's count.
        ReleaseNotesDecoder::pool()->waitForDone(20000);
        decodes.clear();
    }

    void cleanup()
    {
        // Closes whatever windows the test left open, then checks that none of either kind is
        // still visible.
        closeUpdateWindows();
        QCOMPARE(visibleCount<FvUpdateWindow>(), 0);
        QCOMPARE(visibleCount<FvUpdateConfirmDialog>(), 0);
    }

    // Runs first, while the shared checker has offered nothing yet.
    void withoutOfferNothingIsFilled()
    {
        // Held through QPointer because the wait at the end checks that close deleted both
        // widgets.
        QPointer<FvUpdateWindow> window = new FvUpdateWindow();
        // With nothing offered, ShowProposedUpdate returns false and the labels keep their form
        // texts, placeholders included.
        QVERIFY(!window->ShowProposedUpdate());
        QCOMPARE(window->windowTitle(), QStringLiteral("Software Update"));
        QCOMPARE(child<QLabel>(window, "newVersionIsAvailableLabel")->text(),
                 QStringLiteral("A new version of vuq-ryx is available!"));
        QCOMPARE(child<QLabel>(window, "wouldYouLikeToDownloadLabel")->text(),
                 QStringLiteral(
                     "%1 %2 is now available - you have %3. Would you like to download it now?"));
        QCOMPARE(child<QGroupBox>(window, "groupBox")->title(), QStringLiteral("Release Notes:"));

        QPointer<FvUpdateConfirmDialog> dialog = new FvUpdateConfirmDialog();
        QVERIFY(!dialog->ShowProposedUpdate());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Software Update"));
        QCOMPARE(child<QLabel>(dialog, "updateFileLinkLabel")->text(),
                 QStringLiteral("<a href=\"%1\">%1</a>"));
        QCOMPARE(child<QLabel>(dialog, "downloadThisUpdateLabel")->text(),
                 QStringLiteral("Download this update, close \"vuq-ryx\", install it, and then "
                                "reopen \"vuq-ryx\"."));

        // ignoreMessage swallows one matching warning, so each of the two calls below needs its
        // own.
        const char* warning = "Proposed update is NULL (shouldn't be at this point)";
        QTest::ignoreMessage(QtWarningMsg, warning);
        FvUpdater::Instance()->SkipUpdate();
        QTest::ignoreMessage(QtWarningMsg, warning);
        FvUpdater::Instance()->UpdateInstallationConfirmed();
        // Neither skipping nor confirming with nothing offered opens a download.
        QVERIFY(browser.opened.isEmpty());

        window->close();
        dialog->close();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull() && dialog.isNull(); }));
    }

    void textsNameTheApplicationAndVersions()
    {
        server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
        // The feed writes the ampersand as &amp; in XML, so the download address itself contains a
        // plain ampersand.
        FvUpdateWindow* window = offer("%BASE%/notes.html", "https://d.example/f.zip?a=1&amp;b=2");
        QVERIFY(window);
        QCOMPARE(child<QLabel>(window, "newVersionIsAvailableLabel")->text(),
                 QStringLiteral("A new version of vuq-ryx is available!"));
        QCOMPARE(child<QLabel>(window, "wouldYouLikeToDownloadLabel")->text(),
                 QStringLiteral("vuq-ryx 0.5 is now available - you have 0.4.5. Would you like to "
                                "download it now?"));

        // install is a shared helper that returns the confirmation dialog or null.
        FvUpdateConfirmDialog* dialog = install(window);
        QVERIFY(dialog);
        // The address is escaped for the rich-text label, both as target and as text.
        QCOMPARE(child<QLabel>(dialog, "updateFileLinkLabel")->text(),
                 QStringLiteral("<a "
                                "href=\"https://d.example/f.zip?a=1&amp;b=2\">https://d.example/"
                                "f.zip?a=1&amp;b=2</a>"));
        // The application name is quoted twice in the same line.
        QCOMPARE(child<QLabel>(dialog, "downloadThisUpdateLabel")->text(),
                 QStringLiteral("Download this update, close \"vuq-ryx\", install it, and then "
                                "reopen \"vuq-ryx\"."));
        QCOMPARE(
            child<QLabel>(dialog, "whenYouClickOkLabel")->text(),
            QStringLiteral("When you click \"OK\", this link will be opened in your browser."));
    }

    void onlyWebAddressesBecomeLinks_data()
    {
        QTest::addColumn<QByteArray>("download"); // as written in the feed's XML
        QTest::addColumn<QString>("shown");
        // A file: address is shown as plain text, not turned into a link.
        QTest::newRow("file:") << QByteArray("file:///etc/passwd")
                               << QStringLiteral("file:///etc/passwd");
        // Shown as it stands: neither markup nor an entity is read.
        QTest::newRow("file: with markup and an ampersand")
            << QByteArray("file:///tmp/a&amp;b&lt;img src=x&gt;")
            << QUrl(QStringLiteral("file:///tmp/a&b<img src=x>")).toString();
    }

    void onlyWebAddressesBecomeLinks()
    {
        QFETCH(QByteArray, download);
        QFETCH(QString, shown);
        FvUpdateWindow* window = offer("%BASE%/notes.html", download);
        QVERIFY(window);
        FvUpdateConfirmDialog* dialog = install(window);
        QVERIFY(dialog);
        auto* label = child<QLabel>(dialog, "updateFileLinkLabel");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), shown);
    }

    // A version that names a local picture must not load it.
    void versionIsPlainText()
    {
        // The picture is 155 px tall, so if the label read the version as rich text and loaded it,
        // the size hint checked below would be at least that tall.
        const QString picture = writeLocalFile("version.png", png(QSize(77, 155)));
        const QString version = QStringLiteral("9.9.9<img src=\"%1\">").arg(picture);
        server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
        FvUpdateWindow* window =
            offer("%BASE%/notes.html", "http://d.example/f.zip", version.toHtmlEscaped().toUtf8());
        QVERIFY(window);
        auto* label = child<QLabel>(window, "wouldYouLikeToDownloadLabel");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(),
                 QStringLiteral("vuq-ryx %1 is now available - you have 0.4.5. Would "
                                "you like to download it now?")
                     .arg(version));
        // The height message is printed on failure to show how far the label grew.
        QVERIFY2(label->sizeHint().height() < 155,
                 qPrintable(QString::number(label->sizeHint().height())));
    }

    // The server's reason phrase is quoted in the notes view, as it stands.
    void notesFailureReasonIsPlainText()
    {
        // Same 155 px trick as for the version: loading the picture named in the reason phrase
        // would add a tall image to the view.
        const QString picture = writeLocalFile("reason.png", png(QSize(77, 155)));
        TestHttpResponse failing = TestHttpResponse::notFound();
        // A 500 status with a custom reason phrase makes the window quote that phrase.
        failing.status = 500;
        failing.reasonPhrase = "<img src=\"" + picture.toUtf8() + "\">";
        server.route("/notes/failing.html", failing);
        FvUpdateWindow* window = offer("%BASE%/notes/failing.html");
        QVERIFY(window);
        auto* view = child<QTextBrowser>(window, "textBrowser");
        QVERIFY(QTest::qWaitFor([&] { return !view->toPlainText().isEmpty(); }, 10000));
        view->grab();
        QVERIFY2(view->toPlainText().startsWith(
                     QStringLiteral("Release Notes could not be fetched: ")) &&
                     view->toPlainText().endsWith(
                         QStringLiteral("server replied: <img src=\"%1\">").arg(picture)),
                 qPrintable(view->toPlainText()));
        // No image fragment at all proves the phrase was shown as text.
        QVERIFY(imageSizes(view).isEmpty());
    }

    void releaseNotes_data()
    {
        QTest::addColumn<QByteArray>("notesLink");
        QTest::addColumn<QString>("shown"); // plain text of the browser (or its start)

        QTest::newRow("page") << QByteArray("%BASE%/notes/plain.html") << QStringLiteral("Fixes");
        // Text after an embedded zero byte is dropped; the exact compare below checks that nothing
        // after it shows.
        QTest::newRow("up to the first zero byte")
            << QByteArray("%BASE%/notes/zero.html") << QStringLiteral("Before");
        QTest::newRow("UTF-8") << QByteArray("%BASE%/notes/utf8.html")
                               << QStringLiteral("Gr\u00fc\u00dfe");
        QTest::newRow("relative redirect")
            << QByteArray("%BASE%/notes/relative") << QStringLiteral("Target");
        QTest::newRow("absolute redirect")
            << QByteArray("%BASE%/notes/absolute") << QStringLiteral("Target");
        QTest::newRow("not found") << QByteArray("%BASE%/notes/missing.html")
                                   << QStringLiteral("Release Notes could not be fetched: ");
        QTest::newRow("redirect loop")
            << QByteArray("%BASE%/notes/loop")
            << QStringLiteral("Release Notes could not be fetched: too many redirects");
    }

    void releaseNotes()
    {
        QFETCH(QByteArray, notesLink);
        QFETCH(QString, shown);
        server.route("/notes/plain.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
        server.route(
            "/notes/zero.html",
            TestHttpResponse::ok(QByteArray("<p>Before</p>\0<p>After</p>", 26), "text/html"));
        // The literal is split because a hex escape takes every following hex digit, and "\x9fe"
        // would read the e as part of the escape.
        server.route("/notes/utf8.html", TestHttpResponse::ok("<p>Gr\xc3\xbc\xc3\x9f"
                                                              "e</p>",
                                                              "text/html"));
        server.route("/notes/target.html", TestHttpResponse::ok("<h1>Target</h1>", "text/html"));
        server.route("/notes/relative", TestHttpResponse::redirect("target.html"));
        server.route("/notes/absolute",
                     TestHttpResponse::redirect(server.base() + "/notes/target.html", 301));
        // Redirects to itself, so the view follows it until it gives up.
        server.route("/notes/loop", TestHttpResponse::redirect("loop"));

        FvUpdateWindow* window = offer(notesLink);
        QVERIFY(window);
        auto* browserView = child<QTextBrowser>(window, "textBrowser");
        QVERIFY(QTest::qWaitFor([&] { return !browserView->toPlainText().isEmpty(); }, 10000));
        QVERIFY2(browserView->toPlainText().startsWith(shown),
                 qPrintable(browserView->toPlainText()));
        if (shown == QLatin1String("Before"))
            QCOMPARE(browserView->toPlainText(), shown);

        QList<QByteArray> notesRequests;
        for (const TestHttpRequest& r : server.requests) {
            if (!r.path().startsWith("/notes/"))
                continue;
            notesRequests << r.path();
            // Every notes request, redirects included, must carry these two headers, with the
            // application name as user agent.
            QCOMPARE(r.headers.value("content-type"), QByteArray("text/html"));
            QCOMPARE(r.headers.value("user-agent"), QByteArray("vuq-ryx"));
        }
        // A loop makes 11 requests, the first plus ten redirects followed; a working redirect
        // makes two; everything else one.
        QCOMPARE(notesRequests.size(), shown.contains(QLatin1String("redirects")) ? 11
                                       : shown == QLatin1String("Target")         ? 2
                                                                                  : 1);
    }

    void hostileReleaseNotes_data()
    {
        // The good page whose text every passing row expects to see.
        const QByteArray good = "<p>Fixes</p>";
        const QString path = writeLocalFile("notes.html", "<p>Local secret</p>");
        hostile::addColumns();
        QList<HostileReply> replies =
            hostile::replies(good, OnlineEndpoints::maxReleaseNotesBytes, path);
        // A page of notes may be that large only with its bulk in an inline
        // image; the blanks that pad the other answers would be text.
        for (HostileReply& reply : replies) {
            // Passing answers that are padded to size get a body of the same length whose bulk is
            // an inline image, since blank padding would count as text; answers near the size of
            // good stay as they are.
            if (reply.reason.isEmpty() && reply.response.body.size() > good.size() + 64) {
                const QByteArray start = good + "<img src=\"data:image/png;base64,";
                // Length is kept: start, then size - start - 2 letters, then the 2 closing bytes.
                reply.response.body =
                    start + QByteArray(reply.response.body.size() - start.size() - 2, 'A') + "\">";
                // The run of 'A' decodes to no picture, so it shows as a single empty 1 x 1.
                reply.images = {QSize(1, 1)};
            }
        }
        hostile::addRows(replies);
        hostile::addRows(longTexts(good));
        // Picture attacks, with a local 7 x 9 file for those that name one.
        hostile::addRows(hostile::imageBombs(good, writeLocalFile("secret.png", png(QSize(7, 9)))));
    }

    void hostileReleaseNotes()
    {
        QFETCH(TestHttpResponse, response);
        QFETCH(QString, reason);
        QFETCH(QList<QSize>, images);
        QFETCH(int, decodes);
        // Rows that need an SVG decoder are skipped where the image plugins cannot read SVG.
        if (hostile::needsSvgDecoder(QTest::currentDataTag()) &&
            !QImageReader::supportedImageFormats().contains("svg"))
            QSKIP("Qt's SVG image plugin is not installed: no SVG can be decoded here");
        hostile::ShortDeadline deadline(reason);
        // The shared helper routes the row's reply with good as the passing page; the offer below
        // starts at /start.
        hostile::serve(server, response, "<p>Fixes</p>");

        FvUpdateWindow* window = offer("%BASE%/start");
        QVERIFY(window);
        auto* view = child<ReleaseNotesBrowser>(window, "textBrowser");
        // Text first, then the end of decoding; both waits bound a row that never settles.
        QVERIFY(QTest::qWaitFor([&] { return !view->toPlainText().isEmpty(); }, 10000));
        QVERIFY2(QTest::qWaitFor([&] { return !view->decodingImages(); }, 20000),
                 "the pictures never took their places");
        view->grab();
        QString text = view->toPlainText();
        // Each picture is one object-replacement character in the plain text, removed so only
        // words are compared.
        text.remove(QChar::ObjectReplacementCharacter);
        // A row gives the whole line when the notes came but are not shown.
        QCOMPARE(text.trimmed(),
                 reason.isEmpty() ? QStringLiteral("Fixes")
                 : reason.startsWith(QLatin1String("Release Notes"))
                     ? reason
                     : QStringLiteral("Release Notes could not be fetched: %1").arg(reason));
        // Every empty picture is told of, in one line under the notes.
        const int leftOut = int(std::count(images.begin(), images.end(), QSize(1, 1)));
        const QString line = leftOutLine(window);
        if (leftOut == 0)
            QCOMPARE(line, QString());
        else
            QVERIFY2(line.startsWith(
                         leftOut == 1 ? QStringLiteral("1 picture was left out: ")
                                      : QStringLiteral("%1 pictures were left out: ").arg(leftOut)),
                     qPrintable(line));
        // The checks that follow bound what the view draws: width per picture, total pixels, exact
        // sizes, no horizontal scrolling, pixmaps only and decode threads.
        for (const QSize& size : imageSizes(view))
            QVERIFY2(size.width() <= view->pictureWidth(),
                     qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        QVERIFY2(drawnPixels(view) <= ReleaseNotesBrowser::maxDrawnPixels,
                 qPrintable(QString::number(drawnPixels(view))));
        QCOMPARE(imageSizes(view), drawn(images, view));
        // Drawn within the width of the notes.
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QVERIFY(picturesArePixmaps(view));
        // The global log is qualified because the local int decodes hides it.
        QCOMPARE(::decodes.count(), decodes);
        QVERIFY(decodedOffTheGuiThread());
        // Only the redirect-loop row checks the request count against the configured redirect
        // limit.
        if (reason == hostile::tooManyRedirects())
            QCOMPARE(hostile::requestsTo(server, "/start"), 1 + OnlineEndpoints::maxRedirects);

        // The buttons still work.
        QPointer<FvUpdateWindow> alive = window;
        // Remind me later closes and deletes the window, which the QPointer detects.
        window->findChild<QPushButton*>(QStringLiteral("remindMeLaterButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }));
    }

    void notesLoadNothingTheyName()
    {
        // A 77 x 155 file and a style sheet that would colour text red if it were loaded.
        const QString image = writeLocalFile("secret.png", png(QSize(77, 155)));
        const QString style = writeLocalFile("secret.css", "p { color: #ff0000; }");
        // The only picture the notes may show: an inline 3 x 5.
        const QByteArray inline35 = "data:image/png;base64," + png(QSize(3, 5)).toBase64();
        const QByteArray html = "<html><head>"
                                "<link rel=\"stylesheet\" type=\"text/css\" href=\"%BASE%/x\">"
                                "<link rel=\"stylesheet\" type=\"text/css\" href=\"file://" +
                                style.toUtf8() +
                                "\"></head><body><p>Fixes</p>"
                                "<img src=\"file://" +
                                image.toUtf8() + "\"><img src=\"" + image.toUtf8() +
                                "\"><img src=\"%BASE%/y.png\"><img src=\"" + inline35 +
                                "\"></body></html>";
        // The served copy points the style sheet and the picture at the live server, so loading
        // either would show up as a request.
        QByteArray served = html;
        served.replace("%BASE%", server.base());

        QTextBrowser* view = notesShowing(served);
        QVERIFY(view);
        // Only the feed and the notes page were asked for: neither /x nor /y.png was requested.
        QCOMPARE(pathsAsked(), (QList<QByteArray>{"/updates/versions.xml", "/notes.html"}));

        // Neither the local style sheet nor the local image reached the document.
        QTextDocument* document = view->document();
        QTextCursor cursor = document->find(QStringLiteral("Fixes"));
        QVERIFY(!cursor.isNull());
        QVERIFY(cursor.charFormat().foreground().color() != QColor(Qt::red));
        // A loaded 77 x 155 picture would make the document at least 155 px tall.
        QVERIFY2(document->documentLayout()->documentSize().height() < 155,
                 qPrintable(QString::number(document->documentLayout()->documentSize().height())));
        // Both names the page used for the local file must map to something other than its
        // picture.
        for (const QString& name : {QStringLiteral("file://") + image, image}) {
            const QImage shown =
                document->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
            QVERIFY(shown.size() != QSize(77, 155));
        }
        // Inline images still show.
        QCOMPARE(imageSizes(view),
                 (QList<QSize>{QSize(1, 1), QSize(1, 1), QSize(1, 1), QSize(3, 5)}));
    }

    void notesBrowserResources_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<QSize>("image"); // for image resources: the size handed out

        // Real files on disk, so a row fails if the view reads them.
        const QString local = writeLocalFile("resource.png", png(QSize(7, 9)));
        const QString css = writeLocalFile("resource.css", "p { color: red; }");
        const QString inline35 = QStringLiteral("data:image/png;base64,") +
                                 QString::fromLatin1(png(QSize(3, 5)).toBase64());
        const int image = QTextDocument::ImageResource;
        const int style = QTextDocument::StyleSheetResource;
        const QSize blank(1, 1);
        QTest::newRow("file: image") << QStringLiteral("file://") + local << image << blank;
        QTest::newRow("image path") << local << image << blank;
        QTest::newRow("relative image") << QStringLiteral("resource.png") << image << blank;
        // A loopback address for the web-image row; the view must answer without requesting it.
        QTest::newRow("web image") << QStringLiteral("http://127.0.0.1:9/i.png") << image << blank;
        QTest::newRow("qrc: image")
            << QStringLiteral("qrc:/qt-project.org/styles/commonstyle/images/file-16.png") << image
            << blank;
        // Decoded away from the GUI thread, and given to the document as they come.
        QTest::newRow("inline image") << inline35 << image << blank;
        QTest::newRow("inline, not an image")
            << QStringLiteral("data:text/plain,hello") << image << blank;
        // Style sheets, local or inline, are answered with an empty string.
        QTest::newRow("file: style sheet") << QStringLiteral("file://") + css << style << QSize();
        QTest::newRow("inline style sheet")
            << QStringLiteral("data:text/css,p%20%7Bcolor:red%7D") << style << QSize();
    }

    void notesBrowserResources()
    {
        QFETCH(QString, url);
        QFETCH(int, type);
        QFETCH(QSize, image);
        // A bare view, not inside an update window; loadResource is called directly.
        ReleaseNotesBrowser view;
        const QVariant loaded = view.loadResource(type, QUrl(url));
        // Never a null answer: for that the document goes to the file itself.
        QVERIFY(!loaded.isNull());
        // Image requests are compared by size and style sheets by text.
        if (type == QTextDocument::ImageResource)
            QCOMPARE(loaded.value<QImage>().size(), image);
        else
            QCOMPARE(loaded.toString(), QString());
    }

    void inlineImages_data()
    {
        QTest::addColumn<QByteArray>("images");
        QTest::addColumn<QList<QSize>>("shown"); // as their headers name them; 1 x 1: empty
        QTest::addColumn<int>("decodes");

        const QSize blank(1, 1);
        // Monochrome PNGs are cheap per pixel, so these rows test the size limits apart from the
        // memory limit.
        const auto mono = [](const QSize& size) {
            return hostile::inlineImage(hostile::monoPng(size), "png");
        };
        const QByteArray small = hostile::inlineImage(png(QSize(3, 5)), "png");
        QTest::newRow("PNG") << small << QList<QSize>{QSize(3, 5)} << 1;
        // 4096 is the largest size shown in either direction; one pixel more is refused before any
        // decode, hence 0 decodes.
        QTest::newRow("of the largest size")
            << mono(QSize(4096, 4096)) << QList<QSize>{QSize(4096, 4096)} << 1;
        QTest::newRow("one pixel too wide") << mono(QSize(4097, 1)) << QList<QSize>{blank} << 0;
        QTest::newRow("one pixel too high") << mono(QSize(1, 4097)) << QList<QSize>{blank} << 0;
        // Refused from the size the JPEG header states, without decoding.
        QTest::newRow("JPEG naming 8192 x 8192 px")
            << hostile::inlineImage(hostile::jpegNaming(QSize(8192, 8192)), "jpeg")
            << QList<QSize>{blank} << 0;
        // Drawn smaller, a colour PNG is decoded at four bytes a pixel and
        // converted at its full size before it is scaled.
        QTest::newRow("colour PNG of 4096 x 4096 px, drawn smaller: 128 MiB to decode")
            << hostile::inlineImage(png(QSize(4096, 4096)), "png") << QList<QSize>{blank} << 0;
        QTest::newRow("colour PNG of 4096 x 2048 px, drawn smaller: 64 MiB to decode")
            << hostile::inlineImage(png(QSize(4096, 2048)), "png")
            << QList<QSize>{QSize(4096, 2048)} << 1;
        // Decoded at its logical screen, not at its one pixel of a frame.
        QTest::newRow("GIF") << hostile::inlineImage(hostile::gifScreen(QSize(40, 30)), "gif")
                             << QList<QSize>{QSize(40, 30)} << 1;
        QTest::newRow("progressive JPEG")
            << hostile::inlineImage(hostile::progressiveJpeg(QSize(64, 48), 10), "jpeg")
            << QList<QSize>{QSize(64, 48)} << 1;
        // One decode serves both places.
        QTest::newRow("the same address twice, side by side")
            << small + small << QList<QSize>{QSize(3, 5), QSize(3, 5)} << 1;
        // The same bytes under two declared types are decoded once.
        QTest::newRow("the same file under two addresses")
            << small + "<p>and</p>" + hostile::inlineImage(png(QSize(3, 5)), "jpeg")
            << QList<QSize>{QSize(3, 5), QSize(3, 5)} << 1;
        // The view's own names for the pictures it decoded.
        QTest::newRow("naming a decoded picture by the view's name for it")
            << small + "<img src=\"fraymeter-notes-image:0\"><img src=\"FRAYMETER-NOTES-IMAGE:0\">"
            << QList<QSize>{QSize(3, 5), blank, blank} << 1;
    }

    void inlineImages()
    {
        QFETCH(QByteArray, images);
        QFETCH(QList<QSize>, shown);
        QFETCH(int, decodes);
        ReleaseNotesBrowser view;
        // A fixed size fixes pictureWidth, so drawn() and the document scale alike.
        view.resize(300, 200);
        // The test markup is ASCII, so Latin-1 reads it unchanged.
        view.showNotes(QString::fromLatin1("<p>Fixes</p>" + images));
        QVERIFY(QTest::qWaitFor([&] { return !view.decodingImages(); }, 20000));
        view.grab();
        // Unlike the window tests, the view here is never grabbed before decoding ends; sizes are
        // compared once it has.
        QCOMPARE(imageSizes(&view), drawn(shown, &view));
        QVERIFY(picturesArePixmaps(&view));
        QCOMPARE(::decodes.count(), decodes);
        QVERIFY(decodedOffTheGuiThread());
    }

    void eachPageHasItsOwnImageAllowance()
    {
        // The first two pictures fit one page's allowance together; adding the third goes past it.
        const QByteArray first = hostile::inlineImage(hostile::monoPng(QSize(4096, 4096)), "png");
        const QByteArray second = hostile::inlineImage(hostile::monoPng(QSize(4096, 4095)), "png");
        const QByteArray third = hostile::inlineImage(hostile::monoPng(QSize(4095, 4096)), "png");
        ReleaseNotesBrowser view;
        view.resize(200, 200);
        view.showNotes(QString::fromLatin1("<p>Fixes</p>" + first + second + third));
        QVERIFY(QTest::qWaitFor([&] { return !view.decodingImages(); }, 20000));
        // The third picture, the one that comes too late, shows empty.
        QCOMPARE(imageSizes(&view),
                 drawn({QSize(4096, 4096), QSize(4096, 4095), QSize(1, 1)}, &view));

        // The first page's first picture is not kept for this one, where it
        // comes too late.
        view.showNotes(QString::fromLatin1("<p>More fixes</p>" + third + second + first));
        QVERIFY(QTest::qWaitFor([&] { return !view.decodingImages(); }, 20000));
        QCOMPARE(imageSizes(&view),
                 drawn({QSize(4095, 4096), QSize(4096, 4095), QSize(1, 1)}, &view));
    }

    void pagesShowFlattened_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("text"); // the plain text shown; blocks by line feeds
        QTest::addColumn<int>("maxBlocks");

        // Pages here are built up to the text limit, which the test asserts before serving them.
        const qint64 limit = OnlineEndpoints::maxReleaseNotesTextBytes;
        const QByteArray words = "Fixes and more fixes.";
        // As many nests as the text limit holds: the plain text is their words.
        const auto repeated = [](const QByteArray& html, const QString& one) {
            QStringList all;
            for (int at = html.indexOf("Fixes"); at >= 0; at = html.indexOf("Fixes", at + 1))
                all << one;
            return all.join(QLatin1Char('\n'));
        };
        // The end shows that the page is in.
        const QByteArray cells = hostile::nestedTables(8, limit - 16, "") + "<p>End</p>";
        const QByteArray inner = hostile::nestedTables(8, limit, words);
        const QByteArray beside = hostile::nestedTables(8, limit, words, "Fixes beside ");
        QStringList besideText;
        // Each nest's inner words start with "Fixes and", which "Fixes beside " never matches, so
        // the count is the number of nests; each adds eight beside lines and then the words.
        for (int n = 0; n < beside.count("Fixes and"); ++n) {
            for (int i = 0; i < 8; ++i)
                besideText << QStringLiteral("Fixes beside ");
            besideText << QString::fromLatin1(words);
        }
        QTest::newRow("tables nested 8 deep, cells only") << cells << QStringLiteral("End") << 1;
        QTest::newRow("tables nested 8 deep, words in the innermost cell")
            << inner << repeated(inner, QString::fromLatin1(words)) << inner.count("Fixes");
        QTest::newRow("tables nested 8 deep, text beside each level")
            << beside << besideText.join(QLatin1Char('\n')) << int(besideText.size());
        // Once refused for its depth.
        const QByteArray deep = hostile::nestedTables(60, limit, words);
        QTest::newRow("tables nested 60 deep")
            << deep << repeated(deep, QString::fromLatin1(words)) << deep.count("Fixes");
        // Cells read row by row; the empty fourth cell adds no line.
        QTest::newRow("a table's cells in reading order")
            << QByteArray("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td></td></tr>"
                          "</table><p>d</p>")
            << QStringLiteral("a\nb\nc\nd") << 4;
        // The break stays within the paragraph, so four blocks hold five lines.
        QTest::newRow("headings, lists, emphasis, links and breaks")
            << QByteArray("<h1>Version 0.5</h1><ul><li>One</li><li><b>Two</b></li></ul>"
                          "<p><i>Read</i> <a href=\"https://x.example/\">more</a><br>here</p>")
            << QStringLiteral("Version 0.5\nOne\nTwo\nRead more\nhere") << 4;
    }

    // Laid out as paragraphs, whatever the markup, so that layout costs
    // about as much as the text at every width.
    void pagesShowFlattened()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, text);
        QFETCH(int, maxBlocks);
        // A row over the text limit would test the too-long message instead, so the data is
        // checked first.
        QVERIFY(ReleaseNotesBrowser::textBytes(html) <= OnlineEndpoints::maxReleaseNotesTextBytes);
        server.route("/notes.html", TestHttpResponse::ok(html, "text/html"));
        FvUpdateWindow* window = offer("%BASE%/notes.html");
        QVERIFY(window);
        auto* view = child<ReleaseNotesBrowser>(window, "textBrowser");
        QVERIFY(QTest::qWaitFor([&] { return !view->toPlainText().isEmpty(); }, 10000));
        // Checked again after the resize and grab below, when layout runs at a new width.
        QVERIFY(holdsNoTable(view));
        QVERIFY2(view->document()->blockCount() <= maxBlocks,
                 qPrintable(QString::number(view->document()->blockCount())));
        QCOMPARE(view->toPlainText(), text);
        window->resize(300, 700);
        view->grab();
        QVERIFY(holdsNoTable(view));
        // Only the headings row also checks that the flattening keeps heading level, list, weight,
        // italics and link target.
        if (QByteArray(QTest::currentDataTag()).startsWith("headings")) {
            QTextDocument* document = view->document();
            QCOMPARE(document->begin().blockFormat().headingLevel(), 1);
            QVERIFY(document->begin().next().textList());
            // Both list items belong to the same list.
            QCOMPARE(document->begin().next().textList(),
                     document->begin().next().next().textList());
            QCOMPARE(document->find(QStringLiteral("Two")).charFormat().fontWeight(),
                     int(QFont::Bold));
            QVERIFY(document->find(QStringLiteral("Read")).charFormat().fontItalic());
            const QTextCharFormat link = document->find(QStringLiteral("more")).charFormat();
            QVERIFY(link.isAnchor());
            QCOMPARE(link.anchorHref(), QStringLiteral("https://x.example/"));
        }
    }

    void picturesLeftOutAreTold_data()
    {
        QTest::addColumn<QByteArray>("images");
        QTest::addColumn<QString>("line"); // under the notes; empty: no line

        const QByteArray large = hostile::inlineImage(hostile::monoPng(QSize(4097, 1)), "png");
        const QByteArray small = hostile::inlineImage(png(QSize(3, 5)), "png");
        QTest::newRow("none") << small << QString();
        // Shown with a small picture that decodes, so only the large one is counted.
        QTest::newRow("one too large")
            << small + large << QStringLiteral("1 picture was left out: too large to show.");
        // The same picture named twice is counted once for each place.
        QTest::newRow("the same one in two places")
            << large + large << QStringLiteral("2 pictures were left out: too large to show.");
        // The payload decodes to three ASCII letters, which is no picture format.
        QTest::newRow("not a picture")
            << QByteArray("<img src=\"data:image/png;base64,QUJD\">")
            << QStringLiteral("1 picture was left out: not a PNG, JPEG or GIF picture.");
        // One scan over the limit on the number of progressive scans.
        QTest::newRow("a JPEG of too many scans")
            << hostile::inlineImage(
                   hostile::progressiveJpeg(QSize(64, 48), ReleaseNotesBrowser::maxJpegScans + 1),
                   "jpeg")
            << QStringLiteral("1 picture was left out: too slow to decode.");
        // The first 200 bytes of a larger PNG.
        QTest::newRow("a PNG cut short")
            << hostile::inlineImage(png(QSize(300, 200)).left(200), "png")
            << QStringLiteral("1 picture was left out: damaged.");
        // Causes are counted separately and listed in one line after the total.
        QTest::newRow("named, not inside the notes, and too large")
            << QByteArray("<img src=\"http://127.0.0.1:9/i.png\">") + large + large
            << QStringLiteral("3 pictures were left out: 1 not inside the notes, 2 too large to "
                              "show.");
    }

    void picturesLeftOutAreTold()
    {
        QFETCH(QByteArray, images);
        QFETCH(QString, line);
        server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>" + images, "text/html"));
        FvUpdateWindow* window = offer("%BASE%/notes.html");
        QVERIFY(window);
        auto* view = child<ReleaseNotesBrowser>(window, "textBrowser");
        QVERIFY(QTest::qWaitFor([&] { return !view->toPlainText().isEmpty(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !view->decodingImages(); }, 20000));
        // The line is compared exactly, wording and all.
        QCOMPARE(leftOutLine(window), line);
        // Fetched notes never say they could not be.
        QVERIFY(!view->toPlainText().contains(QLatin1String("could not be fetched")));

        // The next page starts without a line of its own.
        view->showNotes(QStringLiteral("<p>More</p>"));
        QCOMPARE(leftOutLine(window), QString());
    }

    // The text shows at once, with empty pictures; the pictures follow.
    void picturesFollowTheText()
    {
        // Every decode blocks at its start until held lets it go.
        HeldDecodes held;
        server.route(
            "/notes.html",
            TestHttpResponse::ok("<p>Fixes</p>" + hostile::inlineImage(png(QSize(40, 300)), "png"),
                                 "text/html"));
        FvUpdateWindow* window = offer("%BASE%/notes.html");
        QVERIFY(window);
        auto* view = child<ReleaseNotesBrowser>(window, "textBrowser");
        // One logged decode means the picture's decode has begun and is held, so the text is shown
        // before any picture.
        QVERIFY(QTest::qWaitFor([&] { return ::decodes.count() == 1; }, 10000));
        view->grab();
        QVERIFY(view->toPlainText().startsWith(QStringLiteral("Fixes")));
        QVERIFY(view->decodingImages());
        // A 1 x 1 placeholder holds the picture's place while the decode is held.
        QCOMPARE(imageSizes(view), QList<QSize>{QSize(1, 1)});
        const qreal before = view->document()->documentLayout()->documentSize().height();

        // Once freed, the decode delivers and the view lays the document out again.
        held.letGo();
        QVERIFY(QTest::qWaitFor([&] { return !view->decodingImages(); }, 20000));
        view->grab();
        QCOMPARE(imageSizes(view), QList<QSize>{QSize(40, 300)});
        // Laid out anew around the picture.
        const qreal after = view->document()->documentLayout()->documentSize().height();
        // The 300 px picture must add at least 250 px, which a 1 x 1 placeholder cannot.
        QVERIFY2(after >= before + 250,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    // What a decode still running sends must not reach a window that is gone.
    void closingWhilePicturesDecodeIsSafe()
    {
        // Holds the first picture's decode so the window closes while it is running.
        HeldDecodes held;
        server.route("/notes.html",
                     TestHttpResponse::ok("<p>Fixes</p>" +
                                              hostile::inlineImage(png(QSize(40, 30)), "png") +
                                              hostile::inlineImage(png(QSize(30, 40)), "png"),
                                          "text/html"));
        QPointer<FvUpdateWindow> window = offer("%BASE%/notes.html");
        QVERIFY(window);
        // The first picture's decode is running and held.
        QVERIFY(QTest::qWaitFor([&] { return ::decodes.count() == 1; }, 10000));
        window->close();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }));
        // Only now may the held decode finish and send its result to the window that is gone.
        held.letGo();
        QVERIFY(ReleaseNotesDecoder::pool()->waitForDone(20000));
        // Lets queued results reach the event loop, where a result for the deleted window would
        // show.
        QTest::qWait(50);
        // The second picture was not decoded for nobody.
        QCOMPARE(::decodes.count(), 1);
    }

    // A new page drops what the last one's decode still sends.
    void aNewPageTakesNoPictureOfTheLast()
    {
        // Holds the first page's decodes so the second page is shown while one of them runs.
        HeldDecodes held;
        ReleaseNotesBrowser view;
        view.resize(300, 200);
        view.showNotes(QString::fromLatin1("<p>Fixes</p>" +
                                           hostile::inlineImage(png(QSize(30, 20)), "png") +
                                           hostile::inlineImage(png(QSize(40, 10)), "png")));
        // The first page's first picture is held in its decode.
        QVERIFY(QTest::qWaitFor([&] { return ::decodes.count() == 1; }, 10000));
        view.showNotes(QString::fromLatin1("<p>More fixes</p>" +
                                           hostile::inlineImage(png(QSize(7, 9)), "png")));
        // Frees just that one decode; the second page's decode then starts and is held in turn.
        held.letGo(1);
        // The new page's decode has begun, so the last page's has sent all it will.
        QVERIFY(QTest::qWaitFor([&] { return ::decodes.count() == 2; }, 10000));
        // Lets any result the old decode sent arrive before the checks below.
        QTest::qWait(50);
        QVERIFY(view.decodingImages());
        // Only the new page's placeholder: the old page's 30 x 20 result was dropped.
        QCOMPARE(imageSizes(&view), QList<QSize>{QSize(1, 1)});

        held.letGo();
        QVERIFY(QTest::qWaitFor([&] { return !view.decodingImages(); }, 20000));
        // The new page's picture arrives once freed.
        QCOMPARE(imageSizes(&view), QList<QSize>{QSize(7, 9)});
        // The last page's second picture was never decoded.
        QCOMPARE(::decodes.count(), 2);
    }

    void notesOpenNoLink()
    {
        QTextBrowser* view =
            notesShowing("<p>Fixes <a href=\"" + server.base() + "/elsewhere.html\">more</a></p>");
        QVERIFY(view);
        // The view still reports the click; what the test checks is that it does nothing with it.
        QSignalSpy clicked(view, &QTextBrowser::anchorClicked);
        view->setFocus();
        // Tab moves focus to the link and Return activates it.
        QTest::keyClick(view, Qt::Key_Tab);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
        QTest::qWait(100);
        // The content stays the same notes: the view did not follow the link.
        QCOMPARE(view->toPlainText(), QStringLiteral("Fixes more"));
        QVERIFY(browser.opened.isEmpty());
        // No request was made to the linked page either.
        QVERIFY(!pathsAsked().contains("/elsewhere.html"));
    }

    void unreachableNotesKeepTheButtonsWorking()
    {
        // A port that was free a moment ago: the probe server closes at the end of the block, so
        // the notes fetch finds nothing listening.
        quint16 port;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        QPointer<FvUpdateWindow> window =
            offer("http://127.0.0.1:" + QByteArray::number(port) + "/notes.html");
        QVERIFY(window);
        auto* browserView = child<QTextBrowser>(window, "textBrowser");
        QVERIFY(QTest::qWaitFor([&] { return !browserView->toPlainText().isEmpty(); }, 10000));
        // The fetch fails with a refused connection and the view says so.
        QVERIFY2(browserView->toPlainText().startsWith(
                     QStringLiteral("Release Notes could not be fetched: Connection refused")),
                 qPrintable(browserView->toPlainText()));

        // The buttons work after a failed fetch.
        window->findChild<QPushButton*>(QStringLiteral("remindMeLaterButton"))->click();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }));
    }

    void escapeInTheConfirmationReportsItsClosing()
    {
        server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
        QPointer<FvUpdateWindow> window = offer("%BASE%/notes.html");
        QVERIFY(window);
        QPointer<FvUpdateConfirmDialog> first = install(window);
        QVERIFY(first);

        // Escape closes the dialog, and the window it came from stays open.
        QTest::keyClick(first, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }));
        QVERIFY(window && window->isVisible());

        // The checker must not reach back for the dialog that is gone.
        QPointer<FvUpdateConfirmDialog> second = install(window);
        QVERIFY(second);
        QCOMPARE(visibleCount<FvUpdateConfirmDialog>(), 1);
        okButton(second)->click();
        // OK opens the offered download address.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("http://d.example/f.zip"))});
        // Confirming closes both the dialog and the window.
        QVERIFY(QTest::qWaitFor([&] { return second.isNull() && window.isNull(); }));
    }

    void closingTheWindowKeepsTheConfirmation()
    {
        server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
        QPointer<FvUpdateWindow> window = offer("%BASE%/notes.html");
        QVERIFY(window);
        QPointer<FvUpdateConfirmDialog> dialog = install(window);
        QVERIFY(dialog);

        // The dialog outlives the window it came from.
        window->close();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }));
        QVERIFY(dialog && dialog->isVisible());

        okButton(dialog)->click();
        // OK still opens the download after the window is gone.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("http://d.example/f.zip"))});
        QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }));
    }

    void closingWhileNotesLoadIsSafe()
    {
        // The server never answers this page, so the fetch stays running.
        server.route("/notes/slow.html", TestHttpResponse::stalled());
        QPointer<FvUpdateWindow> window = offer("%BASE%/notes/slow.html");
        QVERIFY(window);
        // Waits until the notes request has reached the server, so the close happens while the
        // fetch is open.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const TestHttpRequest& r : server.requests)
                    if (r.path() == "/notes/slow.html")
                        return true;
                return false;
            },
            10000));
        window->close();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }));
        // Gives late events from the cancelled fetch time to run; the test passes if nothing fails
        // in that time.
        QTest::qWait(50);
    }

    // Runs last: the quit below ends every decode of this process's notes.
    // Nothing deletes an open update window at quit, and the application's
    // end waits for the decode pool: quitting must end the decode that runs
    // at its next read, and every one after it.
    void quittingEndsTheDecodes()
    {
        // Holds the first picture's decode across the quit.
        HeldDecodes held;
        server.route("/notes.html",
                     TestHttpResponse::ok("<p>Fixes</p>" +
                                              hostile::inlineImage(png(QSize(300, 200)), "png") +
                                              hostile::inlineImage(png(QSize(30, 40)), "png") +
                                              hostile::inlineImage(png(QSize(40, 30)), "png"),
                                          "text/html"));
        QPointer<FvUpdateWindow> window = offer("%BASE%/notes.html");
        QVERIFY(window);
        auto* view = child<ReleaseNotesBrowser>(window, "textBrowser");
        // The first picture's decode has begun and is held.
        QVERIFY(QTest::qWaitFor([&] { return ::decodes.count() == 1; }, 10000));

        // Queued before exec, so the loop starts and quits at once; the spy is created first and
        // so sees aboutToQuit.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QSignalSpy quitting(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        QCoreApplication::exec();
        QCOMPARE(quitting.size(), 1);

        // The held decode goes on only after the quit: it must not read on.
        held.letGo();
        // The pool finishes once the held decode stops, and no other decode starts.
        QVERIFY(ReleaseNotesDecoder::pool()->waitForDone(20000));
        QVERIFY(QTest::qWaitFor([&] { return !view->decodingImages(); }, 10000));
        // All three pictures keep their 1 x 1 placeholders.
        QCOMPARE(imageSizes(view), (QList<QSize>{QSize(1, 1), QSize(1, 1), QSize(1, 1)}));
        // Only the decode that was already running was logged.
        QCOMPARE(::decodes.count(), 1);
        // Nothing was refused: the player is not told of pictures left out.
        QCOMPARE(leftOutLine(window), QString());
    }
};

// Builds the application object and runs the slots in declaration order, which the first and last
// tests rely on.
QTEST_MAIN(TestFvUpdateWindow)
#include "tst_fvupdatewindow.moc"
