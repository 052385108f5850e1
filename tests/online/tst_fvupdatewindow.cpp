#include "fvavailableupdate.h"
#include "fvupdateconfirmdialog.h"
#include "fvupdater.h"
#include "fvupdatewindow.h"

#include "httptestserver.h"
#include "updatetesthelpers.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QTextBrowser>
#include <QtTest>

namespace {
PrivateConfigHome configHome;
}

class BrowserStub : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class TestFvUpdateWindow : public QObject
{
    Q_OBJECT

private:
    HttpTestServer server;
    BrowserStub browser;

    // Offers version 0.5 with the given release-notes address and returns its window.
    FvUpdateWindow* offer(const QByteArray& notesLink,
                          const QByteArray& download = "http://d.example/f.zip")
    {
        QByteArray link = notesLink;
        link.replace("%BASE%", server.base());
        server.route("/updates/versions.xml",
                     TestHttpResponse::ok(
                         feedDocument(feedItem(link, enclosure("0.5", "Q_OS_LINUX", download))),
                         "application/xml"));
        FvUpdater::Instance()->setFeedURL(server.url("/updates/versions.xml"));
        if (!FvUpdater::Instance()->CheckForUpdates(true) || !waitForCheck())
            return nullptr;
        return visibleTopLevel<FvUpdateWindow>();
    }

    FvUpdateConfirmDialog* install(FvUpdateWindow* window)
    {
        window->findChild<QPushButton*>(QStringLiteral("installUpdateButton"))->click();
        return visibleTopLevel<FvUpdateConfirmDialog>();
    }

    static QAbstractButton* okButton(FvUpdateConfirmDialog* dialog)
    {
        return dialog->findChild<QDialogButtonBox*>(QStringLiteral("confirmButtonBox"))
            ->button(QDialogButtonBox::Ok);
    }

    template <typename T> static T* child(QWidget* w, const char* name)
    {
        return w->findChild<T*>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.isListening());
        QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("fraymeter.example"));
        QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init()
    {
        browser.opened.clear();
        server.requests.clear();
    }

    void cleanup()
    {
        closeUpdateWindows();
        QCOMPARE(visibleCount<FvUpdateWindow>(), 0);
        QCOMPARE(visibleCount<FvUpdateConfirmDialog>(), 0);
    }

    // Runs first, while the shared checker has offered nothing yet.
    void withoutOfferNothingIsFilled()
    {
        QPointer<FvUpdateWindow> window = new FvUpdateWindow();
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

        const char* warning = "Proposed update is NULL (shouldn't be at this point)";
        QTest::ignoreMessage(QtWarningMsg, warning);
        FvUpdater::Instance()->SkipUpdate();
        QTest::ignoreMessage(QtWarningMsg, warning);
        FvUpdater::Instance()->UpdateInstallationConfirmed();
        QVERIFY(browser.opened.isEmpty());

        window->close();
        dialog->close();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull() && dialog.isNull(); }));
    }

    void textsNameTheApplicationAndVersions()
    {
        server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
        FvUpdateWindow* window = offer("%BASE%/notes.html", "https://d.example/f.zip?a=1&amp;b=2");
        QVERIFY(window);
        QCOMPARE(child<QLabel>(window, "newVersionIsAvailableLabel")->text(),
                 QStringLiteral("A new version of vuq-ryx is available!"));
        QCOMPARE(child<QLabel>(window, "wouldYouLikeToDownloadLabel")->text(),
                 QStringLiteral("vuq-ryx 0.5 is now available - you have 0.4.5. Would you like to "
                                "download it now?"));

        FvUpdateConfirmDialog* dialog = install(window);
        QVERIFY(dialog);
        // The address is escaped for the rich-text label, both as target and as text.
        QCOMPARE(child<QLabel>(dialog, "updateFileLinkLabel")->text(),
                 QStringLiteral("<a "
                                "href=\"https://d.example/f.zip?a=1&amp;b=2\">https://d.example/"
                                "f.zip?a=1&amp;b=2</a>"));
        QCOMPARE(child<QLabel>(dialog, "downloadThisUpdateLabel")->text(),
                 QStringLiteral("Download this update, close \"vuq-ryx\", install it, and then "
                                "reopen \"vuq-ryx\"."));
        QCOMPARE(
            child<QLabel>(dialog, "whenYouClickOkLabel")->text(),
            QStringLiteral("When you click \"OK\", this link will be opened in your browser."));
    }

    void onlyWebAddressesBecomeLinks()
    {
        FvUpdateWindow* window = offer("%BASE%/notes.html", "file:///etc/passwd");
        QVERIFY(window);
        FvUpdateConfirmDialog* dialog = install(window);
        QVERIFY(dialog);
        QCOMPARE(child<QLabel>(dialog, "updateFileLinkLabel")->text(),
                 QStringLiteral("file:///etc/passwd"));
    }

    void releaseNotes_data()
    {
        QTest::addColumn<QByteArray>("notesLink");
        QTest::addColumn<QString>("shown"); // plain text of the browser (or its start)

        QTest::newRow("page") << QByteArray("%BASE%/notes/plain.html") << QStringLiteral("Fixes");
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
        server.route("/notes/utf8.html", TestHttpResponse::ok("<p>Gr\xc3\xbc\xc3\x9f"
                                                              "e</p>",
                                                              "text/html"));
        server.route("/notes/target.html", TestHttpResponse::ok("<h1>Target</h1>", "text/html"));
        server.route("/notes/relative", TestHttpResponse::redirect("target.html"));
        server.route("/notes/absolute",
                     TestHttpResponse::redirect(server.base() + "/notes/target.html", 301));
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
            QCOMPARE(r.headers.value("content-type"), QByteArray("text/html"));
            QCOMPARE(r.headers.value("user-agent"), QByteArray("vuq-ryx"));
        }
        QCOMPARE(notesRequests.size(), shown.contains(QLatin1String("redirects")) ? 11
                                       : shown == QLatin1String("Target")         ? 2
                                                                                  : 1);
    }

    void unreachableNotesKeepTheButtonsWorking()
    {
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
        QVERIFY2(browserView->toPlainText().startsWith(
                     QStringLiteral("Release Notes could not be fetched: Connection refused")),
                 qPrintable(browserView->toPlainText()));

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

        QTest::keyClick(first, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }));
        QVERIFY(window && window->isVisible());

        // The checker must not reach back for the dialog that is gone.
        QPointer<FvUpdateConfirmDialog> second = install(window);
        QVERIFY(second);
        QCOMPARE(visibleCount<FvUpdateConfirmDialog>(), 1);
        okButton(second)->click();
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("http://d.example/f.zip"))});
        QVERIFY(QTest::qWaitFor([&] { return second.isNull() && window.isNull(); }));
    }

    void closingTheWindowKeepsTheConfirmation()
    {
        server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
        QPointer<FvUpdateWindow> window = offer("%BASE%/notes.html");
        QVERIFY(window);
        QPointer<FvUpdateConfirmDialog> dialog = install(window);
        QVERIFY(dialog);

        window->close();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }));
        QVERIFY(dialog && dialog->isVisible());

        okButton(dialog)->click();
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("http://d.example/f.zip"))});
        QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }));
    }

    void closingWhileNotesLoadIsSafe()
    {
        server.route("/notes/slow.html", TestHttpResponse::stalled());
        QPointer<FvUpdateWindow> window = offer("%BASE%/notes/slow.html");
        QVERIFY(window);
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
        QTest::qWait(50);
    }
};

QTEST_MAIN(TestFvUpdateWindow)
#include "tst_fvupdatewindow.moc"
