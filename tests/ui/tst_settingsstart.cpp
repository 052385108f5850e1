// The real program started on a hostile, odd or large settings store: each
// start draws its window and ends by itself, a store Qt's reader fails on,
// or one that is no regular file, is set aside with its bytes kept, and a
// store the reader takes is read as it stands.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/online/httptestserver.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What a start must take at most; sanitized builds run several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kStartBoundMs = 30000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kStartBoundMs = 30000;
#else
constexpr int kStartBoundMs = 10000;
#endif
#else
constexpr int kStartBoundMs = 10000;
#endif

// What lies at the store's path.
enum Kind {
    File,         // the store's bytes
    Fifo,         // a FIFO
    LinkToFifo,   // a link to a FIFO
    LinkToDevice, // a link to a device node made like /dev/zero
    Directory,    // a folder
    Fallback,     // no store; the bytes in every fallback file instead
};

// The store with one line of its own, in the given line ends. Every store
// holds overlayTopPlayerLimit=7, so that one that was read shows it.
QByteArray store(const QByteArray& line, const QByteArray& end = "\n")
{
    return "[General]" + end + "overlayTopPlayerLimit=7" + end + line + end;
}

const QByteArray kHugeList = "\\0\\0\\0\\v\\x7f\\xff\\xff\\xff";

mode_t typeAt(const QString& path)
{
    struct stat found = {};
    return ::lstat(QFile::encodeName(path).constData(), &found) == 0 ? found.st_mode & S_IFMT : 0;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) &&
           file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

class TestSettingsStart : public QObject
{
    Q_OBJECT

private slots:
    void startsAndDraws_data();
    void startsAndDraws();
    void updateCheckOnABadStoreThatCannotBeMoved();
};

void TestSettingsStart::startsAndDraws_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("setAside");
    QTest::addColumn<bool>("closedStreams"); // started as "fraymeter >&- 2>&-"

    // Every marker of Qt's reader, with a length it cannot have and cut short.
    QTest::newRow("@Variant, list of 2^31 strings")
        << int(File) << store("autoUploadMaps=@Variant(" + kHugeList + ")") << true << false;
    QTest::newRow("@Variant, list of 2^31 variants")
        << int(File) << store("k=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)") << true << false;
    QTest::newRow("@Variant, text of 2 GB")
        << int(File) << store("k=@Variant(\\0\\0\\0\\n\\x7f\\xff\\xff\\xfe)") << false << false;
    QTest::newRow("@Variant, list cut short")
        << int(File) << store("k=@Variant(\\0\\0\\0\\v\\0\\0\\0\\x2\\0\\0\\0\\x4\\0)") << false
        << false;
    QTest::newRow("@Variant, no closing parenthesis")
        << int(File) << store("k=@Variant(" + kHugeList) << false << false;
    QTest::newRow("@DateTime, list of 2^31 strings")
        << int(File) << store("k=@DateTime(\\0\\0\\0\\v\\0\\x7f\\xff\\xff\\xff)") << true << false;
    QTest::newRow("@DateTime, zone of 2 GB")
        << int(File)
        << store("k=@DateTime(\\0\\0\\0\\x10\\0\\x7f\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff"
                 "\\xff\\xff\\x3\\x7f\\xff\\xff\\xff)")
        << false << false;
    QTest::newRow("@DateTime, cut short")
        << int(File) << store("k=@DateTime(\\0\\0\\0\\x10\\0\\0\\0)") << false << false;
    QTest::newRow("@ByteArray, 1,000,000 bytes")
        << int(File) << store("k=@ByteArray(" + QByteArray(1000000, 'a') + ")") << false << false;
    QTest::newRow("@ByteArray, cut short in an escape")
        << int(File) << store("k=@ByteArray(abc\\x") << false << false;
    // Not many escapes: Qt writes each escape back with a reallocation, which
    // AddressSanitizer's allocator makes a copy of the whole store.
    QTest::newRow("@String, 900,000 characters and escapes beyond 16 bits")
        << int(File)
        << store("k=@String(" + QByteArray(900000, 'a') + QByteArray("\\x10ffff").repeated(1000) +
                 ")")
        << false << false;
    QTest::newRow("@String, cut short")
        << int(File) << store("playerHandle=@String(abc") << false << false;
    QTest::newRow("@Rect, numbers beyond int and 100,000 of them")
        << int(File)
        << store("k=@Rect(99999999999 -99999999999 1e300 " + QByteArray(" 7").repeated(100000) +
                 ")")
        << false << false;
    QTest::newRow("@Rect, cut short") << int(File) << store("k=@Rect(1 2 3") << false << false;
    QTest::newRow("@Size, a number of 100,000 digits")
        << int(File) << store("k=@Size(" + QByteArray(100000, '9') + " -2147483649)") << false
        << false;
    QTest::newRow("@Size, cut short") << int(File) << store("k=@Size(1") << false << false;
    QTest::newRow("@Point, 200,000 numbers")
        << int(File) << store("overlayPosition=@Point(" + QByteArray("1 ").repeated(200000) + ")")
        << false << false;
    QTest::newRow("@Point, cut short")
        << int(File) << store("overlayPosition=@Point(") << false << false;
    QTest::newRow("@Invalid, 500,000 spaces")
        << int(File) << store("k=@Invalid(" + QByteArray(500000, ' ') + ")") << false << false;
    QTest::newRow("@Invalid, cut short") << int(File) << store("k=@Invalid(") << false << false;

    // Markers spelled with escapes, and the escape of a text that begins with "@".
    QTest::newRow("hex-escaped @")
        << int(File) << store("k=\\x40Variant(" + kHugeList + ")") << true << false;
    QTest::newRow("octal-escaped @")
        << int(File) << store("k=\\0100Variant(" + kHugeList + ")") << true << false;
    QTest::newRow("escaped letter")
        << int(File) << store("k=@\\126ariant(" + kHugeList + ")") << true << false;
    QTest::newRow("unknown escape before @@")
        << int(File) << store("k=\\@@Variant(" + kHugeList + ")") << true << false;
    QTest::newRow("@@ is a text") << int(File) << store("k=@@Variant(" + kHugeList + ")") << false
                                  << false;
    QTest::newRow("quoted") << int(File) << store("k=\"@Variant(" + kHugeList + ")\"") << true
                            << false;

    // Line layouts.
    QTest::newRow("CR line ends") << int(File) << store("k=@Variant(" + kHugeList + ")", "\r")
                                  << true << false;
    QTest::newRow("CRLF line ends")
        << int(File) << store("k=@Variant(" + kHugeList + ")", "\r\n") << true << false;
    QTest::newRow("continued line, LF")
        << int(File) << store("k=@Var\\\niant(" + kHugeList + ")") << true << false;
    QTest::newRow("continued line, CRLF")
        << int(File) << store("k=@Var\\\r\niant(" + kHugeList + ")", "\r\n") << true << false;
    QTest::newRow("continued line, CR")
        << int(File) << store("k=@Var\\\riant(" + kHugeList + ")", "\r") << true << false;

    // A store the program wrote itself, and what else can lie at its path.
    QTest::newRow("the program's own store")
        << int(File)
        << store("overlayAlpha=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x63)\n"
                 "autoUploadMaps=Infected Space, @@Odd")
        << false << false;
    QTest::newRow("bad store in every fallback file")
        << int(Fallback) << store("k=@DateTime(\\0\\0\\0\\v\\0\\x7f\\xff\\xff\\xff)") << false
        << false;
    QTest::newRow("FIFO") << int(Fifo) << QByteArray() << true << false;
    QTest::newRow("link to a FIFO") << int(LinkToFifo) << QByteArray() << true << false;
    QTest::newRow("link to a device node") << int(LinkToDevice) << QByteArray() << true << false;
    QTest::newRow("folder") << int(Directory) << QByteArray() << true << false;
    QTest::newRow("bad store, standard output and error closed")
        << int(File) << store("k=@Variant(" + kHugeList + ")") << true << true;
    QTest::newRow("the program's own store, standard output and error closed")
        << int(File) << store("overlayAlpha=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x63)") << false
        << true;
    QTest::newRow("50 MB store") << int(File)
                                 << store("k=" + QByteArray(50 * 1000 * 1000, 'a') + "\nj=1")
                                 << true << false;
}

void TestSettingsStart::startsAndDraws()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, setAside);
    QFETCH(bool, closedStreams);

    QTemporaryDir home;
    QTemporaryDir system;
    QTemporaryDir scratch;
    QVERIFY(home.isValid() && system.isValid() && scratch.isValid());
    const QString path = home.filePath("vuq-ryx/vuq-ryx.conf");
    const QString kept = path + ".unreadable";
    QVERIFY(QDir().mkpath(home.filePath("vuq-ryx")));
    const QStringList fallbacks{home.filePath("vuq-ryx.conf"),
                                system.filePath("vuq-ryx/vuq-ryx.conf"),
                                system.filePath("vuq-ryx.conf")};
    const QString fifo = scratch.filePath("fifo");
    const QString device = scratch.filePath("zero");
    switch (Kind(kind)) {
    case File:
        QVERIFY(writeBytes(path, bytes));
        break;
    case Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case LinkToFifo:
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, path));
        break;
    case LinkToDevice:
        // Made here, never /dev/zero itself: a start that wrote through the
        // link would replace only this node.
        if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            QSKIP("no device node can be made here");
        QVERIFY(QFile::link(device, path));
        break;
    case Directory:
        QVERIFY(QDir().mkpath(path + "/inside"));
        break;
    case Fallback:
        for (const QString& fallback : fallbacks)
            QVERIFY(writeBytes(fallback, bytes));
        break;
    }
    const mode_t type = typeAt(path);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("XDG_CONFIG_DIRS", system.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("FRAYMETER_SCREENSHOT", scratch.filePath("shot.png"));
    // The defaults check for updates at start: nothing leaves this machine.
    environment.insert("FRAYMETER_UPDATES_URL", "http://127.0.0.1:9/updates/versions.xml");
    environment.insert("FRAYMETER_RECORDS_URL", "http://127.0.0.1:9/api.php");
    program.setProcessEnvironment(environment);
    const QString log =
        qEnvironmentVariable("FRAYMETER_TEST_DATA", "tests/data") + "/reader-three.log";
    if (closedStreams)
        program.start("/bin/sh", {"-c", "exec \"$0\" \"$@\" >&- 2>&-", FRAYMETER_PROGRAM,
                                  QFileInfo(log).absoluteFilePath()});
    else
        program.start(FRAYMETER_PROGRAM, {QFileInfo(log).absoluteFilePath()});
    const bool ended = program.waitForFinished(kStartBoundMs);
    const QByteArray printed = program.readAllStandardOutput();
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(ended, qPrintable(QString("no picture within %1 ms; it printed: %2")
                                   .arg(kStartBoundMs)
                                   .arg(QString::fromUtf8(printed.left(2000)))));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().right(2000).constData());
    QVERIFY(!QImage(scratch.filePath("shot.png")).isNull());

    const QByteArray told = "The settings file " + QFile::encodeName(path) +
                            " cannot be read; it is kept as " + QFile::encodeName(kept) +
                            " and the defaults are used.";
    if (!closedStreams)
        QCOMPARE(printed.contains(told), setAside);
    if (setAside) {
        QCOMPARE(typeAt(kept), type);
        if (kind == File)
            QVERIFY(fileBytes(kept) == bytes);
    } else {
        QCOMPARE(typeAt(kept), mode_t(0));
    }
    if (kind == LinkToDevice)
        QCOMPARE(typeAt(device), mode_t(S_IFCHR));
    if (kind == LinkToFifo)
        QCOMPARE(typeAt(fifo), mode_t(S_IFIFO));
    for (const QString& fallback : fallbacks) {
        if (kind == Fallback)
            QVERIFY(fileBytes(fallback) == bytes);
        QVERIFY(!QFileInfo::exists(fallback + ".unreadable"));
    }

    // The read found combats, so the store now holds every setting: the ones
    // it was given when it was read, the defaults when it was set aside.
    QCOMPARE(typeAt(path), mode_t(S_IFREG));
    QSettings stored(path, QSettings::IniFormat);
    QCOMPARE(stored.value("lastFile").toString(), QFileInfo(log).absoluteFilePath());
    const bool read = kind == File && !setAside;
    QCOMPARE(stored.value("overlayTopPlayerLimit").toInt(), read ? 7 : 10);
}

// A bad store that cannot be moved aside (its folder belongs to someone
// else) is left alone for the run, and the update checker, which keeps its
// skipped version in the same store, does not read it either: the feed
// offers a newer version, and the program shows it instead of ending on
// Qt's reader. The player must be unprivileged for the folder to hold:
// under root the program runs as nobody.
void TestSettingsStart::updateCheckOnABadStoreThatCannotBeMoved()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath("vuq-ryx");
    const QString path = folder + "/vuq-ryx.conf";
    const QByteArray bad = store("FVLatestSkippedVersion=@Variant(" + kHugeList + ")");
    QVERIFY(writeBytes(path, bad));
    QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const bool root = ::geteuid() == 0;
    // Root's folder is not the player's; a user's own is made read-only.
    if (!root)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const auto writable =
        qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });

    HttpTestServer server;
    QVERIFY(server.isListening());
    server.route("/notes.html", TestHttpResponse::ok("<p>Fixes</p>", "text/html"));
    const QByteArray feed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
        "xmlns:sparkle=\"urn:test:sparkle\" xmlns:fervor=\"urn:test:fervor\">\n<channel>\n"
        "<title>Fraymeter releases</title>\n<item>\n<title>Version</title>\n<link>" +
        server.url("/notes.html").toEncoded() +
        "</link>\n<pubDate>Sat, 01 Jun 2024 10:00:00 +0000</pubDate>\n"
        "<enclosure url=\"http://downloads.fraymeter.example/f.zip\" sparkle:version=\"9.0\" "
        "fervor:platform=\"Q_OS_LINUX\" length=\"1234\" type=\"application/zip\"/>\n"
        "</item>\n</channel>\n</rss>\n";
    server.route("/updates/versions.xml", TestHttpResponse::ok(feed, "application/xml"));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("FRAYMETER_UPDATES_URL", server.url("/updates/versions.xml").toString());
    environment.insert("FRAYMETER_RECORDS_URL", "http://127.0.0.1:9/api.php");
    program.setProcessEnvironment(environment);
    if (root)
        program.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                  FRAYMETER_PROGRAM});
    else
        program.start(FRAYMETER_PROGRAM, QStringList());
    QVERIFY2(program.waitForStarted(), "setpriv or the program could not be started");
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    // The update window asks for the notes once the offer was taken.
    const auto asked = [&](const QByteArray& what) {
        for (const TestHttpRequest& request : server.requests)
            if (request.path() == what)
                return true;
        return false;
    };
    QVERIFY(QTest::qWaitFor(
        [&] { return asked("/notes.html") || program.state() == QProcess::NotRunning; },
        kStartBoundMs));
    const QByteArray printed = program.readAllStandardOutput();
    QVERIFY2(program.state() == QProcess::Running,
             qPrintable(QString("the program ended with %1 (status %2); it printed: %3")
                            .arg(program.exitCode())
                            .arg(program.exitStatus())
                            .arg(QString::fromUtf8(printed + program.readAllStandardError()))));
    QVERIFY(asked("/updates/versions.xml"));
    QVERIFY(printed.contains("The settings file " + QFile::encodeName(path) +
                             " cannot be read; the defaults are used and no setting is stored."));
    QVERIFY(fileBytes(path) == bad);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"vuq-ryx.conf"});
}

QTEST_GUILESS_MAIN(TestSettingsStart)

#include "tst_settingsstart.moc"
