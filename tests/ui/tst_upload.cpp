/*
 * Drives the main window's combat upload against a local HTTPS test server and checks the request
 * it sends, the boxes it shows and the status bar. initTestCase generates a two-combat log once
 * and keeps its bytes and its newest combat as the expected bodies. init starts a fresh server for
 * each test, whose handler answers with a link naming the request count and with the code held in
 * status, and points OnlineEndpoints at it; cleanup drops the server. Each test opens a window on
 * that log through window(), starts an upload from the menu or through on_actionUpload_triggered,
 * then waits for answers and visible boxes. Tests that need other answers clear the handler and
 * add routes instead.
 */
#include "combatwindowfixture.h"

#include "onlineendpoints.h"
#include "tests/online/hostilereplies.h"
#include "tests/online/httptestserver.h"

#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSslCertificate>
#include <QSslKey>
#include <QStatusBar>
#include <QTcpServer>

using namespace windowtest;

namespace {

// The upload server's answer to the n-th request: a link naming n, then more.
QByteArray linkFor(int request)
{
    // The request count is the only part that varies, so request 1 gets a link ending in 1.log;
    // sorting these texts orders them by request.
    return "https://127.0.0.1/files/" + QByteArray::number(request) + ".log\n";
}

// Reverses the upload body: it strips the log= field name, base64-decodes the rest and inflates it
// back into the combat's bytes.
QByteArray decodeBody(const QByteArray& body)
{
    // A fixed text that no combat equals, so a wrong field name fails the comparison instead of
    // being decoded.
    if (!body.startsWith("log="))
        return "not a log field";
    const QByteArray stream = QByteArray::fromBase64(body.mid(4));
    // qUncompress wants a four-byte big-endian length ahead of the zlib data, which the body
    // lacks; these bytes supply one of value 1 as its size hint. An empty decode returns empty
    // without inflating.
    return stream.isEmpty() ? QByteArray() : qUncompress(QByteArray("\0\0\0\1", 4) + stream);
}

// One shown message box, reduced to the parts the tests compare.
struct Box
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// Closes every box the window shows and says what they were.
QList<Box> takeBoxes(QWidget* window)
{
    QList<Box> boxes;
    // Hidden boxes are skipped, so a box closed by an earlier call is not reported again.
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (!box->isVisible())
            continue;
        boxes.append({box->icon(), box->windowTitle(), box->text(), box->standardButtons()});
        box->close();
    }
    return boxes;
}

QString statusText(QWidget* window)
{
    // The message the status bar shows now; a failed upload writes its reason here.
    return child<QStatusBar>(window, "statusBar")->currentMessage();
}

const QString kUploaded =
    QStringLiteral("Your combat was uploaded and is being parsed. The link to the file is: ");

// The answer of a working upload server in the tables of hostile replies.
const QByteArray kGoodLink = "https://127.0.0.1/files/good.log\n";

// The status bar's sign that uploads run; null before the first upload.
QLabel* uploadsRunning(QWidget* window)
{
    return window->findChild<QLabel*>(QStringLiteral("uploadStatus"));
}

// The one box the window shows, once it is there.
QMessageBox* waitForBox(QWidget* window, int timeoutMs = 15000)
{
    QMessageBox* found = nullptr;
    // found stays null when no box came in time.
    (void)QTest::qWaitFor(
        [&] {
            // If several boxes are visible, the last one in findChildren order is kept.
            for (QMessageBox* box : window->findChildren<QMessageBox*>())
                if (box->isVisible())
                    found = box;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// A box that fits a screen: server text cannot blow it up.
bool fitsTheScreen(const QMessageBox* box)
{
    // A bound of 1280 by 800: a box that rendered the 3000-pixel image made in initTestCase would
    // exceed it.
    return box->width() <= 1280 && box->height() <= 800;
}

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase; it holds the settings and the files that every test reuses.
    std::unique_ptr<WindowFixture> fixture;
    QSslCertificate certificate;
    QSslKey key;
    QByteArray log;
    // The expected body of every upload of the shown combat.
    QByteArray newestCombat;
    std::unique_ptr<HttpTestServer> server;
    // The handler reads it at each answer; init sets it back to 200, so the 500 row cannot leak
    // into the next test.
    int status = 200; // of every answer

    Window window()
    {
        // Points the settings at the generated log before each window, so every test starts from
        // the same state whatever the one before it changed.
        fixture->resetSettings(fixture->path(QStringLiteral("upload.log")), false);
        return openWindow(2);
    }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<WindowFixture>();
        QVERIFY(fixture->isValid());
        // An image that a box rendering markup would load and grow to.
        QImage big(3000, 3000, QImage::Format_RGB32);
        big.fill(Qt::red);
        QVERIFY(big.save(fixture->path(QStringLiteral("big.png")), "PNG"));
        // Fills certificate and key, which every server made in init then uses.
        QVERIFY(trustTestCertificate(certificate, key));

        const QString path = fixture->path(QStringLiteral("upload.log"));
        QVERIFY(
            genlog({"--combats", "2", "--players", "3", "--seconds", "30", "--seed", "8"}, path));
        log = readAll(path);
        // The log must split into exactly two combats; the newest runs from the second block's
        // start to the end of the bytes, its final newline included.
        const std::vector<LineBlock> blocks = combatBlocks(log);
        QCOMPARE(int(blocks.size()), 2);
        newestCombat = log.mid(blocks[1].start);
    }

    // An HTTPS server with the test certificate; each answer names the
    // request's number.
    void init()
    {
        status = 200;
        server = std::make_unique<HttpTestServer>();
        QVERIFY(server->isListening());
        server->useTls(certificate, key);
        // The request is already in requests when the handler runs, so the first answer names 1
        // and the second names 2.
        server->setHandler([this](const TestHttpRequest&) {
            TestHttpResponse response =
                TestHttpResponse::ok(linkFor(server->requests.size()) + "more of the reply\n");
            response.status = status;
            return response;
        });
        // Every test starts with uploads going to this server's /upload.php; the failure rows
        // override this after init.
        OnlineEndpoints::setUploadUrl(server->url("/upload.php"));
    }

    void cleanup() { server.reset(); }

    // The Combat menu's entry: one upload of the shown combat, one box.
    void menuEntryUploadsOnce()
    {
        Window w = window();
        QVERIFY(w);
        action(w.get(), "actionUpload1")->trigger();
        // Both the answer and the box arrive through the event loop, so each is awaited in turn.
        QTRY_COMPARE(server->answered, 1);
        QTRY_COMPARE(w->findChildren<QMessageBox*>().size(), 1);
        // The pause gives a second request time to appear, so a count of one shows that one
        // trigger sends only once.
        QTest::qWait(200);
        QCOMPARE(server->requests.size(), 1);

        const TestHttpRequest& request = server->requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/upload.php"));
        QCOMPARE(request.headers.value("content-type"),
                 QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("vuq-ryx0.4.5"));
        QVERIFY(request.body.startsWith("log="));
        // No '%' means the body went out without percent-escapes.
        QVERIFY(!request.body.contains('%'));
        QCOMPARE(decodeBody(request.body), newestCombat);

        const QList<Box> boxes = takeBoxes(w.get());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes[0].title, QStringLiteral("Upload Combat"));
        // The reply has two lines; only the first, with its newline, follows the fixed text after
        // CR LF.
        QCOMPARE(boxes[0].text, kUploaded + "\r\n" + QString::fromLatin1(linkFor(1)));
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!statusText(w.get()).contains(QStringLiteral("could not")));
    }

    void olderCombatWithoutNotification()
    {
        Window w = window();
        QVERIFY(w);
        // Index 1 of the combo box is the older combat, the one in the first block of the log.
        child<QComboBox>(w.get(), "fightComboBox")->setCurrentIndex(1);
        // false asks for no box on success, which is why takeBoxes must come back empty.
        w->on_actionUpload_triggered(false);
        QTRY_COMPARE(server->answered, 1);
        QTest::qWait(300);
        QVERIFY(takeBoxes(w.get()).isEmpty());
        const std::vector<LineBlock> blocks = combatBlocks(log);
        // Closed within the read: up to its last line's newline.
        QCOMPARE(decodeBody(server->requests.value(0).body),
                 log.mid(blocks[0].start, blocks[0].end - blocks[0].start - 1));
    }

    void severalAtOnce()
    {
        Window w = window();
        QVERIFY(w);
        server->holdUntil = 3;
        // Three triggers before any answer; the label text checked next counts all three at once.
        for (int i = 0; i < 3; ++i)
            action(w.get(), "actionUpload1")->trigger();
        // The status bar says that they run, as long as any does.
        QVERIFY(uploadsRunning(w.get()) && uploadsRunning(w.get())->isVisible());
        QCOMPARE(uploadsRunning(w.get())->text(), QStringLiteral("Uploading 3 combats\u2026"));
        QTRY_COMPARE(server->answered, 3);
        QTRY_COMPARE(w->findChildren<QMessageBox*>().size(), 3);
        // Once all three have been answered the label is hidden again.
        QVERIFY(uploadsRunning(w.get())->isHidden());
        QStringList texts;
        for (const Box& box : takeBoxes(w.get()))
            texts.append(box.text);
        // Boxes may come in any order; sorted, the links naming 1, 2 and 3 line up with the list.
        texts.sort();
        QCOMPARE(texts,
                 (QStringList{kUploaded + "\r\n" + linkFor(1), kUploaded + "\r\n" + linkFor(2),
                              kUploaded + "\r\n" + linkFor(3)}));
        for (const TestHttpRequest& request : server->requests)
            QCOMPARE(decodeBody(request.body), newestCombat);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("notification");
        // Each kind of failure runs with and without a box, eight rows in all.
        for (bool notification : {true, false}) {
            const char* shown = notification ? "with notification" : "without notification";
            QTest::addRow("connection refused, %s", shown) << "refused" << notification;
            QTest::addRow("status 500, %s", shown) << "500" << notification;
            QTest::addRow("certificate for another host, %s", shown) << "tls" << notification;
            QTest::addRow("reason phrase with markup, %s", shown) << "markup" << notification;
        }
    }

    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(bool, notification);
        if (failure == "refused") {
            // Listening on port 0 takes a free port; closing the server leaves nothing listening
            // there, so the connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            OnlineEndpoints::setUploadUrl(
                QUrl(QStringLiteral("https://127.0.0.1:%1/upload.php").arg(port)));
        } else if (failure == "500") {
            // The handler puts this code on its answer.
            status = 500;
        } else if (failure == "markup") {
            // The handler from init is cleared so that the route for /upload.php answers instead.
            server->setHandler({});
            server->route("/upload.php",
                          hostile::markupInReasonPhrase(fixture->path(QStringLiteral("big.png"))));
        } else {
            // The certificate names 127.0.0.1 only.
            OnlineEndpoints::setUploadUrl(
                QUrl(QStringLiteral("https://localhost:%1/upload.php").arg(server->port())));
        }
        Window w = window();
        QVERIFY(w);
        w->on_actionUpload_triggered(notification);
        // Every failure ends with this status text; up to 10 s is allowed for it.
        QTRY_VERIFY_WITH_TIMEOUT(
            statusText(w.get()).contains(QStringLiteral("could not be uploaded")), 10000);
        // Only these two reach the server, which answers once.
        if (failure == "500" || failure == "markup")
            QCOMPARE(server->answered, 1);
        // The markup reaches the status bar as plain text.
        if (failure == "markup")
            QVERIFY(statusText(w.get()).contains(QStringLiteral("<img src=")));
        // When a box is expected the wait is 15 s; otherwise 200 ms is enough to see that none
        // appears.
        QMessageBox* shownBox = waitForBox(w.get(), notification ? 15000 : 200);
        QCOMPARE(shownBox != nullptr, notification);
        // Shown as it came, never rendered: no image loaded, no box of its size.
        if (shownBox)
            QVERIFY2(fitsTheScreen(shownBox), qPrintable(QString::number(shownBox->width())));
        // The TLS row fails after connecting, so the server must have seen at least one
        // connection.
        if (failure == "tls")
            QVERIFY(server->connections >= 1);
        // The extra pause lets a second box show before the boxes are counted.
        QTest::qWait(200);
        const QList<Box> boxes = takeBoxes(w.get());
        QCOMPARE(boxes.size(), notification ? 1 : 0);
        if (notification) {
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes[0].title, QStringLiteral("Upload Combat"));
            // The warning repeats the status bar's text word for word.
            QCOMPARE(boxes[0].text, statusText(w.get()));
            QVERIFY(!boxes[0].text.contains(kUploaded));
        }
    }

    // Every hostile answer ends the upload by its rule, long before the
    // program would have to be killed: a link, or a failure that says why.
    void hostileReplies_data()
    {
        const QString path = fixture->path(QStringLiteral("link.txt"));
        QVERIFY(writeAll(path, kGoodLink));
        hostile::addColumns();
        // The rows come from the good link, the reply size limit and the path of link.txt.
        hostile::addRows(hostile::replies(kGoodLink, OnlineEndpoints::maxUploadReplyBytes, path));
    }

    void hostileReplies()
    {
        QFETCH(TestHttpResponse, response);
        QFETCH(QString, reason);
        hostile::ShortDeadline deadline(reason);
        server->setHandler({});
        hostile::serve(*server, response, kGoodLink);
        OnlineEndpoints::setUploadUrl(server->url("/start"));

        Window w = window();
        QVERIFY(w);
        w->on_actionUpload_triggered(true);
        // The running label shows at once, before any answer has come.
        QVERIFY(uploadsRunning(w.get()) && uploadsRunning(w.get())->isVisible());
        QMessageBox* box = waitForBox(w.get());
        QVERIFY(box);
        QVERIFY(fitsTheScreen(box));
        const QList<Box> boxes = takeBoxes(w.get());
        QCOMPARE(boxes.size(), 1);
        // An empty reason marks a row the upload should survive, ending with the good link.
        if (reason.isEmpty()) {
            QCOMPARE(boxes[0].icon, QMessageBox::Information);
            QCOMPARE(boxes[0].text, kUploaded + "\r\n" + QString::fromLatin1(kGoodLink));
        } else {
            // The timeout text uses whole seconds through integer division, so a deadlineMs of
            // 2500 would read 2 s; any other reason follows the fixed prefix.
            const QString expected =
                reason == hostile::timedOut()
                    ? QStringLiteral("The upload timed out after %1 s")
                          .arg(hostile::deadlineMs / 1000)
                    : QStringLiteral("The combat could not be uploaded: ") + reason;
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes[0].text, expected);
            QCOMPARE(statusText(w.get()), expected);
        }
        // The first request plus one for each redirect followed before the limit stops the upload.
        if (reason == hostile::tooManyRedirects())
            QCOMPARE(hostile::requestsTo(*server, "/start"), 1 + OnlineEndpoints::maxRedirects);
        // Whatever the outcome, the label is hidden again.
        QVERIFY(uploadsRunning(w.get())->isHidden());
    }

    // A redirect of the post: 307 and 308 ask for the same post again, the
    // others for a GET of the new address; the link comes from there.
    void redirect_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        // 301, 302 and 303 expect a GET of the new address; 307 and 308 expect the same post
        // again.
        for (int status : {301, 302, 303})
            QTest::addRow("%d", status) << status << QByteArray("GET");
        for (int status : {307, 308})
            QTest::addRow("%d", status) << status << QByteArray("POST");
    }

    void redirect()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        server->setHandler({});
        server->route("/upload.php", TestHttpResponse::redirect("/moved", status));
        server->route("/moved", TestHttpResponse::ok(kGoodLink));
        Window w = window();
        QVERIFY(w);
        w->on_actionUpload_triggered(true);
        QVERIFY(waitForBox(w.get()));
        QCOMPARE(takeBoxes(w.get()).value(0).text,
                 kUploaded + "\r\n" + QString::fromLatin1(kGoodLink));
        // Exactly two requests: the post and the redirected one.
        QCOMPARE(server->requests.size(), 2);
        const TestHttpRequest& moved = server->requests[1];
        QCOMPARE(moved.path(), QByteArray("/moved"));
        QCOMPARE(moved.method, method);
        // The redirected request carries the same user-agent as the first.
        QCOMPARE(moved.headers.value("user-agent"), QByteArray("vuq-ryx0.4.5"));
        // A repeated POST carries the same combat; a GET carries no body.
        if (method == "POST")
            QCOMPARE(decodeBody(moved.body), newestCombat);
        else
            QVERIFY(moved.body.isEmpty());
    }

    // What the box shows of the reply: its first line, at most a few hundred
    // characters, as text that can be selected and copied.
    void shownLine_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("link, then more lines")
            << QByteArray("https://h.example/f.log\nmore\n") << "https://h.example/f.log\n";
        QTest::newRow("CRLF") << QByteArray("https://h.example/f.log\r\nmore")
                              << "https://h.example/f.log\r\n";
        QTest::newRow("no line break")
            << QByteArray("https://h.example/f.log") << "https://h.example/f.log";
        QTest::newRow("empty reply") << QByteArray() << "";
        QTest::newRow("markup is text")
            << QByteArray("<b>https://h.example/f.log</b>\n") << "<b>https://h.example/f.log</b>\n";
        // One 60 KiB line: only its first 300 characters show, then an ellipsis.
        QTest::newRow("60 KiB without a break")
            << QByteArray(60 * 1024, 'x') << QString(300, 'x') + ellipsis;
        // Worked case: 299 x plus the two UTF-8 bytes of one character make 300 characters, so
        // that character is kept and the ellipsis follows.
        QTest::newRow("UTF-8 kept whole before the cut")
            << QByteArray(299, 'x') + "\xc3\xa9tail" << QString(299, 'x') + QChar(0xe9) + ellipsis;
        // The four bytes form one character of two UTF-16 units; 299 plus 2 would be 301, past the
        // 300-character cut, so the whole character is dropped rather than half of it.
        QTest::newRow("no half of a character of two at the cut")
            << QByteArray(299, 'x') + "\xf0\x9f\x98\x80tail" << QString(299, 'x') + ellipsis;
    }

    void shownLine()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        server->setHandler({});
        server->route("/upload.php", TestHttpResponse::ok(reply));
        Window w = window();
        QVERIFY(w);
        w->on_actionUpload_triggered(true);
        QMessageBox* box = waitForBox(w.get());
        QVERIFY(box);
        QCOMPARE(box->text(), kUploaded + "\r\n" + shown);
        QVERIFY(fitsTheScreen(box));
        // A blank shown line leaves nothing to select.
        if (!shown.trimmed().isEmpty()) {
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            // trimmed drops the trailing line break, leaving the link alone.
            const QString link = shown.trimmed();
            // The label's document holds the CR LF as one paragraph break.
            label->setSelection(kUploaded.size() + 1, link.size());
            // The selection holds the link only if it sits as plain text at the expected place in
            // the label.
            QCOMPARE(label->selectedText(), link);
        }
        takeBoxes(w.get());
    }

    void nothingWithoutCombat()
    {
        // An empty log path: the window opens with no combat to upload.
        fixture->resetSettings(QString(), false);
        Window w(new MainWindow);
        w->show();
        action(w.get(), "actionUpload1")->trigger();
        // Both entry points are tried, the second without a notification.
        w->on_actionUpload_triggered(false);
        QTest::qWait(300);
        // No connection reached the server at all.
        QCOMPARE(server->connections, 0);
        QVERIFY(takeBoxes(w.get()).isEmpty());
    }
};

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
