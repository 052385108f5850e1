/*
 * Tests the shared FvUpdater update checker against one local HTTP server. A test serves a feed,
 * runs CheckForUpdates silently or not, and reads the outcome from the boxes MessageBoxCloser
 * catches, the visible FvUpdateWindow and ProposedUpdate. URL handlers send browser launches to
 * BrowserStub, and skipped versions are written to a QSettings store under a private config
 * directory. FvUpdater::Instance() lives across tests, so its feed address carries over until the
 * next setFeedURL. init clears the settings, the record of opened links and the request log.
 * cleanup waits for any running check and requires every update window and confirmation dialog to
 * be closed.
 */
#include "fvavailableupdate.h"
#include "fvignoredversions.h"
#include "fvupdateconfirmdialog.h"
#include "fvupdater.h"
#include "fvupdatewindow.h"

#include "hostilereplies.h"
#include "httptestserver.h"
#include "updatetesthelpers.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Defined at namespace scope, so it exists before QTEST_MAIN builds the application. initTestCase
// checks that the settings file lies inside its directory.
PrivateConfigHome configHome;

QSettings store()
{
    // Each call opens a new QSettings object on the same organisation and application pair. Within
    // one process, such objects see each other's writes, so the updater's store and the test's
    // checks agree.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("vuq-ryx"),
                     QStringLiteral("vuq-ryx"));
}

// These texts are compared exactly or by their start. badEnclosure, badLink and the XML error
// message are matched only at their start.
const QString noUpdates = QStringLiteral("No updates were found.");
const QString badEnclosure =
    QStringLiteral("Feed error: invalid \"enclosure\" with the download link");
const QString badLink = QStringLiteral("Feed error: invalid \"release notes\" link");
const QString browserFailed =
    QStringLiteral("Unable to open this link in a browser. Please do it manually.");

} // namespace

class TestFvUpdater : public QObject
{
    Q_OBJECT

private:
    // A single server serves all tests. Its request log is cleared in init, while routes stay
    // until replaced.
    HttpTestServer server;
    BrowserStub browser;
    // The absolute release-notes address on this server, served as a small HTML page. Update
    // windows fetch it, and feedPaths filters it out of the log.
    QByteArray notes;
    QTemporaryDir localFiles;

    // Serves the feed at the usual path, with %BASE% replaced by the server's address.
    void serveFeed(const QByteArray& document)
    {
        QByteArray body = document;
        // Feeds carry %BASE% so that their absolute links can point at this server, whose address
        // is only known once it listens.
        body.replace("%BASE%", server.base());
        server.route("/updates/versions.xml", TestHttpResponse::ok(body, "application/xml"));
        // The address is set again each time, because a redirect can leave the shared checker on a
        // different one.
        FvUpdater::Instance()->setFeedURL(server.url("/updates/versions.xml"));
    }

    // Paths of the requests other than release notes (which open windows fetch).
    QList<QByteArray> feedPaths() const
    {
        QList<QByteArray> paths;
        for (const TestHttpRequest& r : server.requests)
            if (r.path() != "/notes.html")
                paths << r.path();
        return paths;
    }

    QByteArray offer(const QByteArray& version)
    {
        // The enclosure uses the helper's default platform, which the feed rows show is accepted
        // on the platform running the tests.
        return feedDocument(feedItem(notes, enclosure(version)));
    }

    void clickButton(QWidget* window, const char* name)
    {
        // Buttons are found by object name, so a renamed button fails here instead of being
        // clicked.
        auto* button = window->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button);
        button->click();
    }

    // Serves the feed and runs a silent check: the one update window it
    // shows, or null.
    FvUpdateWindow* silentCheck(const QByteArray& feed)
    {
        serveFeed(feed);
        return checkSilently();
    }

    QAbstractButton* confirmButton(FvUpdateConfirmDialog* dialog,
                                   QDialogButtonBox::StandardButton which)
    {
        // The result is null when the dialog has no box with that name. Callers click the result
        // directly.
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("confirmButtonBox"));
        return box ? box->button(which) : nullptr;
    }

private slots:
    void initTestCase()
    {
        // The organisation name and domain are set here, because CheckForUpdates refuses to run
        // without them, as applicationIdentityIsRequired shows.
        QVERIFY(configHome.dir.isValid());
        QVERIFY(server.isListening());
        QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("fraymeter.example"));
        QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
        // The updater is given get and set functions that both go through store(), so what it
        // records for a skipped version is what the tests read back.
        QVERIFY(store().fileName().startsWith(configHome.dir.path()));
        // As start-up hands over the program's settings store.
        FVIgnoredVersions::setStore(
            {[](const QString& key) { return store().value(key); },
             [](const QString& key, const QVariant& value) { store().setValue(key, value); }});
        // This page is routed once for all tests, since every offered window may fetch it.
        notes = server.base() + "/notes.html";
        server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
        // All four schemes go to the stub's open slot, so no real browser starts. browserFailure
        // shows that file and ftp addresses are still refused before they reach it.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("ftp"), &browser, "open");
    }

    void cleanupTestCase()
    {
        // The handlers point at a member object, so they are removed before it is destroyed.
        for (const char* scheme : {"http", "https", "file", "ftp"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void init()
    {
        // Name and version are restored, since missingNameAndVersionAreFilledIn blanks the version
        // and the version comparisons rely on 0.4.5.
        QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
        // Clearing the store drops any version that skipThisVersion marked as skipped.
        store().clear();
        browser.opened.clear();
        server.requests.clear();
    }

    void cleanup()
    {
        // Waiting first keeps a check still running from showing a window after the counts below
        // were taken, or during the next test.
        QVERIFY(waitForCheck());
        closeUpdateWindows();
        QCOMPARE(visibleCount<FvUpdateWindow>(), 0);
        QCOMPARE(visibleCount<FvUpdateConfirmDialog>(), 0);
    }

    // Runs first, while the shared checker has no feed address yet.
    void withoutFeedAddressNothingIsSent()
    {
        // Qt Test runs test slots in declaration order, and this is the first one, before any test
        // sets a feed. CheckForUpdates returns false, logs the critical message, shows no box and
        // sends nothing.
        MessageBoxCloser closer;
        QTest::ignoreMessage(
            QtCriticalMsg,
            "Please set feed URL via setFeedURL() before calling CheckForUpdates().");
        QVERIFY(!FvUpdater::Instance()->CheckForUpdates(false));
        QTest::qWait(100);
        QVERIFY(server.requests.isEmpty());
        QVERIFY(closer.shown.isEmpty());
    }

    void applicationIdentityIsRequired_data()
    {
        // Each row blanks either the organisation name or the domain and gives the critical
        // message expected for it.
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("message");
        QTest::newRow("organisation")
            << QString() << QStringLiteral("fraymeter.example")
            << QStringLiteral("QApplication::organizationName is not set. Please do that.");
        QTest::newRow("domain")
            << QStringLiteral("vuq-ryx") << QString()
            << QStringLiteral("QApplication::organizationDomain is not set. Please do that.");
    }

    void applicationIdentityIsRequired()
    {
        QFETCH(QString, organisation);
        QFETCH(QString, domain);
        QFETCH(QString, message);
        serveFeed(offer("0.5"));
        QCoreApplication::setOrganizationName(organisation);
        QCoreApplication::setOrganizationDomain(domain);
        QTest::ignoreMessage(QtCriticalMsg, message.toUtf8().constData());
        const bool started = FvUpdater::Instance()->CheckForUpdates(false);
        // Both values are put back before QVERIFY, so a failing check cannot leave them blank for
        // the tests that follow.
        QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("fraymeter.example"));
        QVERIFY(!started);
        QTest::qWait(100);
        QVERIFY(server.requests.isEmpty());
    }

    void missingNameAndVersionAreFilledIn()
    {
        // The running version 0.4.5 is served, so the check ends quietly, with no window and no
        // box.
        serveFeed(offer("0.4.5"));
        // An application object always has a name (the program's, when none is
        // set), so only the version can be missing.
        QCoreApplication::setApplicationVersion(QString());
        QTest::ignoreMessage(
            QtWarningMsg,
            "QApplication::applicationVersion is not set, setting it to ' \"0.4.5\" '");
        // The warning quotes the version that gets filled in, and applicationVersion reads 0.4.5
        // once the check has started.
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(true));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("0.4.5"));
        QVERIFY(waitForCheck());

        QCOMPARE(server.requests.size(), 1);
        const TestHttpRequest& sent = server.requests.first();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.target, QByteArray("/updates/versions.xml"));
        QCOMPARE(sent.headers.value("content-type"), QByteArray("application/xml"));
        // Unlike Dovrel's client, the updater sends the application name alone as its user-agent,
        // with no version.
        QCOMPARE(sent.headers.value("user-agent"), QByteArray("vuq-ryx"));
    }

    // Each case is added twice, silent and not silent. The silent variant expects no box, but the
    // same window or lack of one.
    void feed_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("message"); // informative text (or its start); empty: none
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("offered"); // version in the update window; empty: no window

        // Icons are stored as int so the column type stays plain. feed casts the caught icon back
        // to int to compare.
        const auto error = int(QMessageBox::Critical);
        const auto info = int(QMessageBox::Information);
        const QByteArray notesLink = "%BASE%/notes.html";
        const QByteArray enclosureOk = enclosure("0.5");

        struct Case
        {
            const char* name;
            QByteArray document;
            QString message;
            int icon;
            QString offered;
        };
        // These cases pin down several rules. Only a version above 0.4.5 is offered, and "v0.5" is
        // not taken as one. Only the first item is read. Platforms are compared after trimming and
        // ignoring case, and the last matching enclosure wins. fervor:version beats
        // sparkle:version unless it is blank. Release-notes links in capitals or with ftp are
        // refused, and sparkle:releaseNotesLink beats link. A link at channel level is ignored,
        // while several link elements in one item are joined. A document cut at 260 bytes counts
        // as having no update.
        const QList<Case> cases = {
            {"no item", feedDocument("<link>%BASE%/notes.html</link>\n"), noUpdates, info, {}},
            {"empty reply", QByteArray(), noUpdates, info, {}},
            {"newer version", feedDocument(feedItem(notesLink, enclosureOk)), {}, 0, "0.5"},
            {"next patch", feedDocument(feedItem(notesLink, enclosure("0.4.6"))), {}, 0, "0.4.6"},
            {"running version",
             feedDocument(feedItem(notesLink, enclosure("0.4.5"))),
             noUpdates,
             info,
             {}},
            {"older version",
             feedDocument(feedItem(notesLink, enclosure("0.4"))),
             noUpdates,
             info,
             {}},
            {"leading letter",
             feedDocument(feedItem(notesLink, enclosure("v0.5"))),
             noUpdates,
             info,
             {}},
            {"only the first item counts",
             feedDocument(feedItem(notesLink, "") + feedItem(notesLink, enclosureOk)),
             badEnclosure,
             error,
             {}},
            {"other platform",
             feedDocument(feedItem(notesLink, enclosure("0.5", "Q_OS_WIN32"))),
             badEnclosure,
             error,
             {}},
            {"platform in lower case with blanks",
             feedDocument(feedItem(notesLink, enclosure("0.5", "  q_os_linux\t"))),
             {},
             0,
             "0.5"},
            {"later enclosure for this platform wins",
             feedDocument(feedItem(notesLink, enclosure("0.5") + enclosure("0.7", "Q_OS_WIN32") +
                                                  enclosure("0.6"))),
             {},
             0,
             "0.6"},
            {"fervor:version over sparkle:version",
             feedDocument(feedItem(
                 notesLink, "<enclosure url=\"http://d.example/f.zip\" sparkle:version=\"0.5\" "
                            "fervor:version=\" 0.6 \" fervor:platform=\"Q_OS_LINUX\"/>")),
             {},
             0,
             "0.6"},
            {"blank fervor:version keeps sparkle:version",
             feedDocument(feedItem(
                 notesLink, "<enclosure url=\"http://d.example/f.zip\" sparkle:version=\"0.5\" "
                            "fervor:version=\"  \" fervor:platform=\"Q_OS_LINUX\"/>")),
             {},
             0,
             "0.5"},
            {"length that is no number",
             feedDocument(feedItem(
                 notesLink, "<enclosure url=\"http://d.example/f.zip\" fervor:version=\"0.5\" "
                            "fervor:platform=\"Q_OS_LINUX\" length=\"12kb\"/>")),
             {},
             0,
             "0.5"},
            {"enclosure without url",
             feedDocument(feedItem(
                 notesLink, "<enclosure fervor:version=\"0.5\" fervor:platform=\"Q_OS_LINUX\"/>")),
             badEnclosure,
             error,
             {}},
            {"enclosure without version",
             feedDocument(feedItem(
                 notesLink,
                 "<enclosure url=\"http://d.example/f.zip\" fervor:platform=\"Q_OS_LINUX\"/>")),
             badEnclosure,
             error,
             {}},
            {"HTTP:// in capitals",
             feedDocument(feedItem("HTTP://127.0.0.1/notes.html", enclosureOk)),
             badLink,
             error,
             {}},
            {"ftp:// link",
             feedDocument(feedItem("ftp://127.0.0.1/notes.html", enclosureOk)),
             badLink,
             error,
             {}},
            {"release-notes link over link",
             feedDocument("<item><link>ftp://127.0.0.1/x</link><sparkle:releaseNotesLink>" +
                          notesLink + "</sparkle:releaseNotesLink>" + enclosureOk + "</item>"),
             {},
             0,
             "0.5"},
            {"no link at all",
             feedDocument("<item><title>t</title>" + enclosureOk + "</item>"),
             QStringLiteral("Feed error: \"release notes\" link is empty"),
             error,
             {}},
            {"a channel link does not count",
             feedDocument("<link>" + notesLink + "</link><item>" + enclosureOk + "</item>"),
             QStringLiteral("Feed error: \"release notes\" link is empty"),
             error,
             {}},
            {"link texts are joined",
             feedDocument("<item><link>%BASE%/</link><x/><link>notes.html</link>" + enclosureOk +
                          "</item>"),
             {},
             0,
             "0.5"},
            {"cut-off document",
             feedDocument(feedItem(notesLink, enclosureOk)).left(260),
             noUpdates,
             info,
             {}},
            {"XML error",
             QByteArray("<rss><channel><item><title>x</titel></item></channel></rss>"),
             QStringLiteral("Feed parsing failed: 1 "),
             error,
             {}},
        };

        for (const Case& c : cases) {
            // For a silent check the expected message is cleared, while the icon and the offered
            // version stay the same.
            for (const bool silent : {false, true}) {
                QTest::addRow("%s, %s", c.name, silent ? "silent" : "not silent")
                    << c.document << silent << (silent ? QString() : c.message) << c.icon
                    << c.offered;
            }
        }
    }

    void feed()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, silent);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(QString, offered);

        serveFeed(document);
        MessageBoxCloser closer;
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(silent));
        QVERIFY(waitForCheck());

        // With no message expected, any box at all fails the row.
        if (message.isEmpty()) {
            QCOMPARE(closer.shown.size(), 0);
        } else {
            QCOMPARE(closer.shown.size(), 1);
            QCOMPARE(int(closer.shown.first().icon), icon);
            // The box's main text is "Error" for a critical icon and "Information" otherwise. The
            // detail sits in the informative text.
            QCOMPARE(closer.shown.first().text, icon == int(QMessageBox::Critical)
                                                    ? QStringLiteral("Error")
                                                    : QStringLiteral("Information"));
            // The message is matched by its start, so the XML error case only fixes the line
            // number that follows "Feed parsing failed: ".
            QVERIFY2(closer.shown.first().informativeText.startsWith(message),
                     qPrintable(closer.shown.first().informativeText));
        }

        FvUpdateWindow* window = visibleTopLevel<FvUpdateWindow>();
        if (offered.isEmpty()) {
            QCOMPARE(visibleCount<FvUpdateWindow>(), 0);
            return;
        }
        QVERIFY(window);
        QCOMPARE(FvUpdater::Instance()->ProposedUpdate()->GetEnclosureVersion(), offered);
        // Whether the link was given absolute, joined from pieces or taken from
        // sparkle:releaseNotesLink, it must resolve to this server's notes page.
        QCOMPARE(FvUpdater::Instance()->ProposedUpdate()->GetReleaseNotesLink(),
                 server.url("/notes.html"));
        auto* question = window->findChild<QLabel*>(QStringLiteral("wouldYouLikeToDownloadLabel"));
        // The offered version must appear with a blank on each side in the download question.
        QVERIFY(question->text().contains(QLatin1Char(' ') + offered + QLatin1Char(' ')));
    }

    void offeredEntryIsKeptWhole()
    {
        // The item has two titles and two enclosures for this platform, and the second enclosure
        // has no version.
        serveFeed(
            feedDocument("<item><title>Fraymeter</title><title>0.5</title><pubDate>today</pubDate>"
                         "<sparkle:releaseNotesLink>%BASE%/notes.html</sparkle:releaseNotesLink>"
                         "<enclosure url=\" http://d.example/f.zip \" fervor:version=\"0.5\" "
                         "fervor:platform=\"Q_OS_LINUX\" "
                         "length=\"4096\" type=\" application/zip \"/>"
                         "<enclosure url=\"http://d.example/g.zip\" fervor:platform=\"Q_OS_LINUX\" "
                         "length=\"x\"/>"
                         "</item>"));
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(false));
        QVERIFY(waitForCheck());
        FvAvailableUpdate* update = FvUpdater::Instance()->ProposedUpdate();
        QVERIFY(update);
        // The two title texts are joined without a separator.
        QCOMPARE(update->GetTitle(), QStringLiteral("Fraymeter0.5"));
        QCOMPARE(update->GetPubDate(), QStringLiteral("today"));
        // The second enclosure replaces address, length and type but keeps the version.
        QCOMPARE(update->GetEnclosureUrl(), QUrl(QStringLiteral("http://d.example/g.zip")));
        QCOMPARE(update->GetEnclosureVersion(), QStringLiteral("0.5"));
        QCOMPARE(update->GetEnclosurePlatform(), QStringLiteral("Q_OS_LINUX"));
        // The second enclosure's length "x" is not a number and gives 0. It has no type attribute,
        // so the type is empty, even though the first enclosure had one.
        QCOMPARE(update->GetEnclosureLength(), 0);
        QCOMPARE(update->GetEnclosureType(), QString());
    }

    void networkError_data()
    {
        // Rows for running a case once not silent and once silent.
        QTest::addColumn<bool>("silent");
        QTest::newRow("not silent") << false;
        QTest::newRow("silent") << true;
    }

    void networkError()
    {
        QFETCH(bool, silent);
        // No route exists for this path, so the download fails.
        FvUpdater::Instance()->setFeedURL(server.url("/nothing-here.xml"));
        MessageBoxCloser closer;
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(silent));
        QVERIFY(waitForCheck());
        // A download failure opens a critical box only when the check is not silent.
        QCOMPARE(closer.shown.size(), silent ? 0 : 1);
        if (!silent) {
            QCOMPARE(closer.shown.first().icon, QMessageBox::Critical);
            QVERIFY(closer.shown.first().informativeText.startsWith(
                QStringLiteral("Feed download failed: ")));
            QVERIFY(closer.shown.first().informativeText.endsWith(QLatin1Char('.')));
        }
    }

    // The reason phrase is the server's: the box quotes it as it stands and
    // loads no picture it names.
    void failureReasonIsPlainText()
    {
        TestHttpResponse failing = TestHttpResponse::notFound();
        failing.status = 500;
        // The reason phrase is markup naming an image path. The message must end with it unchanged
        // after "server replied: ".
        failing.reasonPhrase = "<img src=\"/tmp/x.png\">";
        server.route("/failing.xml", failing);
        FvUpdater::Instance()->setFeedURL(server.url("/failing.xml"));
        MessageBoxCloser closer;
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(false));
        QVERIFY(waitForCheck());
        QCOMPARE(closer.shown.size(), 1);
        QVERIFY(closer.shown.first().plain);
        QVERIFY2(closer.shown.first().informativeText.endsWith(
                     QStringLiteral("server replied: <img src=\"/tmp/x.png\">.")),
                 qPrintable(closer.shown.first().informativeText));
    }

    void redirect_data()
    {
        // Each row gives a Location header and the path the redirect should reach. The relative
        // "../updates/versions.xml" is resolved against /old/feed.xml and gives
        // /updates/versions.xml.
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("newPath");
        QTest::newRow("relative") << QByteArray("../updates/versions.xml")
                                  << QByteArray("/updates/versions.xml");
        QTest::newRow("absolute path")
            << QByteArray("/moved/feed.xml") << QByteArray("/moved/feed.xml");
        QTest::newRow("absolute address")
            << QByteArray("%BASE%/elsewhere.xml") << QByteArray("/elsewhere.xml");
    }

    void redirect()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, newPath);
        location.replace("%BASE%", server.base());
        QByteArray document = offer("0.5");
        // A 301 status is used, and the second check below goes straight to the new path.
        server.route("/old/feed.xml", TestHttpResponse::redirect(location, 301));
        server.route(newPath, TestHttpResponse::ok(document, "application/xml"));
        FvUpdater::Instance()->setFeedURL(server.url("/old/feed.xml"));

        MessageBoxCloser closer;
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(false));
        QVERIFY(waitForCheck());
        QVERIFY(closer.shown.isEmpty());
        QVERIFY(visibleTopLevel<FvUpdateWindow>());
        // Exactly two feed requests are made: the old path, then the new one.
        QCOMPARE(feedPaths(), (QList<QByteArray>{"/old/feed.xml", newPath}));

        // The new address stays for later checks.
        closeUpdateWindows();
        server.requests.clear();
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(false));
        QVERIFY(waitForCheck());
        QCOMPARE(feedPaths(), QList<QByteArray>{newPath});
        QVERIFY(visibleTopLevel<FvUpdateWindow>());
    }

    // Reuses the silent and not-silent rows.
    void redirectLoopEnds_data() { networkError_data(); }

    void redirectLoopEnds()
    {
        QFETCH(bool, silent);
        // The path redirects to itself, so only the checker's limit on redirects ends the check.
        server.route("/loop.xml", TestHttpResponse::redirect("/loop.xml"));
        FvUpdater::Instance()->setFeedURL(server.url("/loop.xml"));
        MessageBoxCloser closer;
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(silent));
        QVERIFY(waitForCheck());
        // Eleven requests reach the loop before the checker gives up.
        QCOMPARE(feedPaths().size(), 11);
        QCOMPARE(closer.shown.size(), silent ? 0 : 1);
        // The failure reason appears as "too many redirects", followed by a full stop.
        if (!silent)
            QCOMPARE(closer.shown.first().informativeText,
                     QStringLiteral("Feed download failed: too many redirects."));
        // A new check counts afresh.
        server.requests.clear();
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(true));
        QVERIFY(waitForCheck());
        QCOMPARE(feedPaths().size(), 11);
    }

    void hostileFeed_data()
    {
        // A local feed that a followed redirect would offer.
        const QString path = localFiles.filePath(QStringLiteral("versions.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(offer("0.5"));
        file.close();

        // Built from the same hostile-reply helpers as Dovrel's test, here with a good offer and
        // the feed size limit.
        hostile::addColumns();
        hostile::addRows(hostile::replies(offer("0.5"), OnlineEndpoints::maxFeedBytes, path));
    }

    void hostileFeed()
    {
        QFETCH(TestHttpResponse, response);
        QFETCH(QString, reason);
        hostile::ShortDeadline deadline(reason);
        hostile::serve(server, response, offer("0.5"));
        FvUpdater::Instance()->setFeedURL(server.url("/start"));

        MessageBoxCloser closer;
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(false));
        QVERIFY(waitForCheck());
        if (reason.isEmpty()) {
            QVERIFY(closer.shown.isEmpty());
            QVERIFY(visibleTopLevel<FvUpdateWindow>());
            return;
        }
        QCOMPARE(closer.shown.size(), 1);
        QCOMPARE(closer.shown.first().icon, QMessageBox::Critical);
        // The reason from the row is quoted into the fixed "Feed download failed: ….". text.
        QCOMPARE(closer.shown.first().informativeText,
                 QStringLiteral("Feed download failed: %1.").arg(reason));
        QCOMPARE(visibleCount<FvUpdateWindow>(), 0);
        if (reason == hostile::tooManyRedirects())
            QCOMPARE(hostile::requestsTo(server, "/start"), 1 + OnlineEndpoints::maxRedirects);

        // A refused redirect did not replace the feed address, and the checker
        // is free for the next check.
        server.requests.clear();
        // /start now answers normally. Only requests to /start show that the checker kept its
        // original address.
        server.route("/start", TestHttpResponse::ok(offer("0.5"), "application/xml"));
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(true));
        QVERIFY(waitForCheck());
        QCOMPARE(feedPaths(), QList<QByteArray>{"/start"});
        QVERIFY(visibleTopLevel<FvUpdateWindow>());
    }

    void secondCheckAbortsTheFirstSilently()
    {
        // The first feed never answers, so its check is still running when the second begins.
        server.route("/slow.xml", TestHttpResponse::stalled());
        FvUpdater::Instance()->setFeedURL(server.url("/slow.xml"));
        MessageBoxCloser closer;
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(false));
        // The second check starts only once the stalled request has reached the server.
        QVERIFY(QTest::qWaitFor([&] { return feedPaths().size() == 1; }, 10000));

        // A feed without items leads to a "no updates" result.
        serveFeed(feedDocument(""));
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(false));
        QVERIFY(waitForCheck());
        QCOMPARE(feedPaths().size(), 2);
        // One box, from the second check. The aborted first check reports nothing.
        QCOMPARE(closer.shown.size(), 1);
        QCOMPARE(closer.shown.first().informativeText, noUpdates);
    }

    void skipThisVersion()
    {
        QPointer<FvUpdateWindow> window = silentCheck(offer("0.5"));
        QVERIFY(window);
        // install opens the confirmation dialog from the window, so the test can see the skip
        // close that dialog too.
        QPointer<FvUpdateConfirmDialog> dialog = install(window);
        QVERIFY(dialog);

        clickButton(window, "skipThisVersionButton");
        QVERIFY(QTest::qWaitFor([&] { return window.isNull() && dialog.isNull(); }));
        // The skipped version is stored in the settings under FVLatestSkippedVersion.
        QCOMPARE(store().value("FVLatestSkippedVersion").toString(), QStringLiteral("0.5"));

        MessageBoxCloser closer;
        // The feed served for the silent check still offers 0.5. A check that is not silent now
        // reports that no updates were found.
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(false));
        QVERIFY(waitForCheck());
        QCOMPARE(closer.shown.size(), 1);
        QCOMPARE(closer.shown.first().informativeText, noUpdates);
        QCOMPARE(visibleCount<FvUpdateWindow>(), 0);

        // Only that version is passed over.
        QVERIFY(silentCheck(offer("0.5.1")));
    }

    void remindMeLater()
    {
        QPointer<FvUpdateWindow> window = silentCheck(offer("0.6"));
        QVERIFY(window);
        clickButton(window, "remindMeLaterButton");
        // Remind-me-later closes only the window and stores nothing, so the next silent check
        // offers the same version again.
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }));
        QVERIFY(!store().contains("FVLatestSkippedVersion"));

        QVERIFY(FvUpdater::Instance()->CheckForUpdates(true));
        QVERIFY(waitForCheck());
        QVERIFY(visibleTopLevel<FvUpdateWindow>());
    }

    void installOpensTheBrowser()
    {
        QPointer<FvUpdateWindow> window = silentCheck(feedDocument(
            feedItem(notes, enclosure("0.5", "Q_OS_LINUX",
                                      "https://downloads.fraymeter.example/f-0.5.zip"))));
        QVERIFY(window);
        QPointer<FvUpdateConfirmDialog> dialog = install(window);
        QVERIFY(dialog);
        // The update window stays open while the confirmation dialog is showing.
        QVERIFY(window->isVisible());

        MessageBoxCloser closer;
        confirmButton(dialog, QDialogButtonBox::Ok)->click();
        // The enclosure address reaches the stub straight after the click, with no event loop in
        // between.
        QCOMPARE(browser.opened,
                 (QList<QUrl>{QUrl("https://downloads.fraymeter.example/f-0.5.zip")}));
        // After the browser opens, both the window and the dialog close, and no box appears.
        QVERIFY(QTest::qWaitFor([&] { return window.isNull() && dialog.isNull(); }));
        QVERIFY(closer.shown.isEmpty());
    }

    void cancelClosesOnlyTheConfirmation()
    {
        QPointer<FvUpdateWindow> window = silentCheck(offer("0.5"));
        QPointer<FvUpdateConfirmDialog> dialog = install(window);
        QVERIFY(dialog);
        // Cancel closes the dialog alone. The window stays, and no link is opened.
        confirmButton(dialog, QDialogButtonBox::Cancel)->click();
        QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }));
        QVERIFY(window && window->isVisible());
        QVERIFY(browser.opened.isEmpty());
    }

    void browserFailure_data()
    {
        // The first row breaks the http handler so opening fails. The file and ftp rows keep
        // working handlers, yet nothing is opened for them either.
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("handlerWorks");
        QTest::newRow("browser cannot start") << QByteArray("http://d.example/f.zip") << false;
        QTest::newRow("file address") << QByteArray("file:///etc/passwd") << true;
        QTest::newRow("ftp address") << QByteArray("ftp://d.example/f.zip") << true;
    }

    void browserFailure()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, handlerWorks);
        QPointer<FvUpdateWindow> window =
            silentCheck(feedDocument(feedItem(notes, enclosure("0.5", "Q_OS_LINUX", address))));
        QVERIFY(window);
        QPointer<FvUpdateConfirmDialog> dialog = install(window);
        QVERIFY(dialog);

        if (!handlerWorks) {
            // A handler that cannot be called makes the desktop report failure.
            QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "missingSlot");
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("QMetaObject::invokeMethod: No such method.*"));
        }
        MessageBoxCloser closer;
        confirmButton(dialog, QDialogButtonBox::Ok)->click();
        // The working handler is restored before any check can fail, so later tests open links
        // normally.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");

        // Shown even after a silent check; both windows stay.
        QCOMPARE(closer.shown.size(), 1);
        QCOMPARE(closer.shown.first().icon, QMessageBox::Critical);
        QCOMPARE(closer.shown.first().informativeText, browserFailed);
        QVERIFY(browser.opened.isEmpty());
        // A short pause gives a deferred close time to happen before the windows are checked.
        QTest::qWait(50);
        QVERIFY(window && window->isVisible());
        QVERIFY(dialog && dialog->isVisible());
    }

    void newOfferReplacesTheWindowButKeepsTheConfirmation()
    {
        QPointer<FvUpdateWindow> first = silentCheck(offer("0.5"));
        QPointer<FvUpdateConfirmDialog> dialog = install(first);
        QVERIFY(dialog);

        serveFeed(offer("0.6"));
        // A silent check offering 0.6 is run while the 0.5 window and its dialog are open.
        QVERIFY(FvUpdater::Instance()->CheckForUpdates(true));
        QVERIFY(waitForCheck());
        // The 0.5 window is deleted, and one window remains for the new offer. The confirmation
        // dialog from the first offer stays visible.
        QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }));
        QCOMPARE(visibleCount<FvUpdateWindow>(), 1);
        QVERIFY(dialog && dialog->isVisible());
    }
};

// A full QApplication is used, since the tests create windows, dialogs and message boxes.
QTEST_MAIN(TestFvUpdater)
#include "tst_fvupdater.moc"
