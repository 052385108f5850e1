/*
 * Tests the version ordering, its tokens, the platform match and the skipped-version store against
 * a settings file kept in temporary folders. A namespace-scope object redirects the settings paths
 * before main creates the application object. store() opens that file, and testStore() wraps it in
 * the read and write functions handed to FVIgnoredVersions in initTestCase. init() empties the
 * file before each test, so a skipped version never carries over from one test to the next.
 */
#include "fvignoredversions.h"
#include "fvplatform.h"
#include "versioncomparator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The settings store must live in a private folder before the application
// object (and Qt's settings paths) exist.
struct PrivateConfigHome
{
    // systemDir is used as XDG_CONFIG_DIRS, so the system-wide settings folders Qt searches are an
    // empty temporary folder too.
    QTemporaryDir dir;
    QTemporaryDir systemDir;
    PrivateConfigHome()
    {
        // Runs while the namespace-scope configHome is constructed, which happens before main
        // builds the application object and Qt reads these variables.
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", systemDir.path().toLocal8Bit());
    }
};
// Both folders are removed with their contents when this object is destroyed at program exit.
PrivateConfigHome configHome;

QSettings store()
{
    // Each call opens a new QSettings on the same user-scope file, so no settings object is kept
    // between calls.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("vuq-ryx"),
                     QStringLiteral("vuq-ryx"));
}

// The store as start-up would hand it over, on the same file.
FVIgnoredVersions::Store testStore()
{
    // Each access opens the store anew through store(), so the checker and the tests read and
    // write the same file.
    return {[](const QString& key) { return store().value(key); },
            [](const QString& key, const QVariant& value) { store().setValue(key, value); }};
}

} // namespace

class TestVersionComparator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
        QVERIFY(configHome.dir.isValid());
        // Proves the settings file resolves inside the temporary folder before any test writes to
        // it.
        QVERIFY(store().fileName().startsWith(configHome.dir.path()));
        FVIgnoredVersions::setStore(testStore());
    }

    // Runs before every test function, so each one starts from an empty store.
    void init() { store().clear(); }

    void compare_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        // expected is the sign of Compare(a, b): -1 when a is older. For example, "0.4.10" against
        // "0.4.9" gives 1, because numbers compare by value and 10 > 9, not as text.
        QTest::addColumn<int>("expected");

        QTest::newRow("0.4.5 < 0.4.6") << QByteArray("0.4.5") << QByteArray("0.4.6") << -1;
        QTest::newRow("numbers by value") << QByteArray("0.4.10") << QByteArray("0.4.9") << 1;
        QTest::newRow("leading zeros") << QByteArray("1.01") << QByteArray("1.1") << 0;
        QTest::newRow("pre-release is older") << QByteArray("1.0") << QByteArray("1.0b") << 1;
        QTest::newRow("extra number is newer") << QByteArray("1.0.1") << QByteArray("1.0") << 1;
        QTest::newRow("letters") << QByteArray("1.0a") << QByteArray("1.0b") << -1;
        QTest::newRow("letters apart") << QByteArray("1.0a") << QByteArray("1.0c") << -1;
        QTest::newRow("trailing number is newer")
            << QByteArray("1.0rc") << QByteArray("1.0rc2") << -1;
        QTest::newRow("string prefix is smaller")
            << QByteArray("1.0a") << QByteArray("1.0ab") << -1;
        QTest::newRow("separators alike") << QByteArray("1-0") << QByteArray("1.0") << 0;
        QTest::newRow("blank separator") << QByteArray("1 0") << QByteArray("1.0") << 0;
        QTest::newRow("equal") << QByteArray("0.4.5") << QByteArray("0.4.5") << 0;
        QTest::newRow("both empty") << QByteArray() << QByteArray() << 0;
        QTest::newRow("empty is older") << QByteArray() << QByteArray("1") << -1;
        QTest::newRow("leading letter") << QByteArray("0.4.5") << QByteArray("v0.5") << 1;
        QTest::newRow("shorter feed version") << QByteArray("0.4.5") << QByteArray("0.4") << 1;
        QTest::newRow("fourth number") << QByteArray("0.4.5") << QByteArray("0.4.5.1") << -1;
        QTest::newRow("trailing letter") << QByteArray("0.4.5") << QByteArray("0.4.5b") << 1;
        // The rows below fix the order between token kinds: a number ranks above a separator, and
        // a separator ranks above a letter run.
        QTest::newRow("number above separator") << QByteArray("1.0") << QByteArray("1..") << 1;
        QTest::newRow("separator above string") << QByteArray("1.") << QByteArray("1a") << 1;
        QTest::newRow("two dots are two tokens") << QByteArray("1..2") << QByteArray("1.2") << -1;
        QTest::newRow("high bytes are letters") << QByteArray("1\xc3\xa9") << QByteArray("1z") << 1;
        QTest::newRow("beyond 32 bits")
            << QByteArray("1.99999999999999999999") << QByteArray("1.99999999999999999998") << 1;
        // Digit runs longer than 64 bits must still compare. Here the long run of zeros with a
        // final 1 is still smaller than 2.
        QTest::newRow("beyond 32 bits, zeros")
            << QByteArray("1.000000000000000000001") << QByteArray("1.2") << -1;
    }

    void compare()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, expected);
        // Each row is also checked the other way round, so the comparison must be antisymmetric.
        // "1.0" against "1.0b" gives 1, and "1.0b" against "1.0" gives -1.
        QCOMPARE(VersionComparator::Compare(a.toStdString(), b.toStdString()), expected);
        QCOMPARE(VersionComparator::Compare(b.toStdString(), a.toStdString()), -expected);
    }

    void tokenize_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QStringList>("tokens");
        // Tokens are digit runs, letter runs and single separators. Two dots in a row therefore
        // give two "." tokens, and an empty text gives none.
        QTest::newRow("rc") << QByteArray("1.0rc2") << QStringList{"1", ".", "0", "rc", "2"};
        QTest::newRow("double dot") << QByteArray("1..2") << QStringList{"1", ".", ".", "2"};
        QTest::newRow("mixed separators")
            << QByteArray("10-b c") << QStringList{"10", "-", "b", " ", "c"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }

    void tokenize()
    {
        QFETCH(QByteArray, version);
        QFETCH(QStringList, tokens);
        QStringList got;
        for (const std::string& t : VersionComparator::Tokenize(version.toStdString()))
            got << QString::fromStdString(t);
        QCOMPARE(got, tokens);
    }

    void platform_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("current");
        // The match ignores case and surrounding blanks, but the "inner blank" row shows that a
        // blank inside the name is not removed.
        QTest::newRow("exact") << QStringLiteral("Q_OS_LINUX") << true;
        QTest::newRow("lower case with blanks") << QStringLiteral("  q_os_linux \t") << true;
        QTest::newRow("windows") << QStringLiteral("Q_OS_WIN32") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral("   ") << false;
        QTest::newRow("inner blank") << QStringLiteral("Q_OS_ LINUX") << false;
    }

    void platform()
    {
        QFETCH(QString, platform);
        QFETCH(bool, current);
        QCOMPARE(FvPlatform::IsCurrentPlatform(platform), current);
    }

    void ignored_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("ignored");
        // The running version is 0.4.5, set in initTestCase. A feed version that Compare ranks at
        // or below it counts as ignored. For example, "v0.5" ranks below 0.4.5 in the compare
        // table, so it is ignored here.
        QTest::newRow("running") << QStringLiteral("0.4.5") << true;
        QTest::newRow("newer") << QStringLiteral("0.4.6") << false;
        QTest::newRow("older") << QStringLiteral("0.4.4") << true;
        QTest::newRow("shorter") << QStringLiteral("0.4") << true;
        QTest::newRow("fourth number") << QStringLiteral("0.4.5.1") << false;
        QTest::newRow("pre-release") << QStringLiteral("0.4.5b") << true;
        QTest::newRow("leading letter") << QStringLiteral("v0.5") << true;
    }

    void ignored()
    {
        QFETCH(QString, version);
        QFETCH(bool, ignored);
        QCOMPARE(FVIgnoredVersions::IsIgnored(version), ignored);
    }

    void skippedVersionLivesInTheSettingsStore()
    {
        // Skipping stores the exact text. Only that same text then counts as ignored: "0.50" and
        // "0.5.1" do not.
        FVIgnoredVersions::SkipVersion(QStringLiteral("0.5"));
        QCOMPARE(store().value("FVLatestSkippedVersion").toString(), QStringLiteral("0.5"));
        QVERIFY(FVIgnoredVersions::IsIgnored(QStringLiteral("0.5")));
        QVERIFY(!FVIgnoredVersions::IsIgnored(QStringLiteral("0.5.1")));
        QVERIFY(!FVIgnoredVersions::IsIgnored(QStringLiteral("0.6")));
        QVERIFY(!FVIgnoredVersions::IsIgnored(QStringLiteral("0.50")));

        // Only the last skipped version counts.
        FVIgnoredVersions::SkipVersion(QStringLiteral("0.6"));
        QVERIFY(FVIgnoredVersions::IsIgnored(QStringLiteral("0.6")));
        QVERIFY(!FVIgnoredVersions::IsIgnored(QStringLiteral("0.5")));

        // Neither the running version nor an empty text is stored.
        FVIgnoredVersions::SkipVersion(QStringLiteral("0.4.5"));
        // Neither call changes the stored value, so the last skipped version stays "0.6".
        FVIgnoredVersions::SkipVersion(QString());
        QCOMPARE(store().value("FVLatestSkippedVersion").toString(), QStringLiteral("0.6"));
    }

    void runningVersionIsFixedText_data()
    {
        QTest::addColumn<QString>("applicationVersion");
        QTest::newRow("not set") << QString();
        QTest::newRow("another text") << QStringLiteral("0.9");
    }

    // The running version does not follow the application object's version.
    void runningVersionIsFixedText()
    {
        QFETCH(QString, applicationVersion);
        // The application version is changed, but the expected running version stays 0.4.5, as the
        // checks below show.
        QCoreApplication::setApplicationVersion(applicationVersion);
        store().setValue("FVLatestSkippedVersion", QStringLiteral("0.6"));

        FVIgnoredVersions::SkipVersion(QStringLiteral("0.4.5"));
        const QString skipped = store().value("FVLatestSkippedVersion").toString();
        const bool running = FVIgnoredVersions::IsIgnored(QStringLiteral("0.4.5"));
        const bool newer = FVIgnoredVersions::IsIgnored(QStringLiteral("0.5"));
        const bool older = FVIgnoredVersions::IsIgnored(QStringLiteral("0.4.4"));
        // Restored before the checks because a failing QCOMPARE returns at once and would leave
        // the changed version for later tests.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));

        QCOMPARE(skipped, QStringLiteral("0.6"));
        QVERIFY(running);
        QVERIFY(!newer);
        QVERIFY(older);
    }

    // The update checker reaches the store only through what start-up hands
    // over, which knows whether the file may be read at all: the file itself
    // is neither read nor written, not even the user's own.
    void storeIsReachedOnlyThroughWhatIsHandedOver()
    {
        store().setValue("FVLatestSkippedVersion", QStringLiteral("0.9"));
        // Written to the file, so that the handed-over functions, which return an empty value, can
        // be shown to hide it.
        store().sync();
        // The scope guard puts the test store back even when a check below fails and returns
        // early.
        const auto restore = qScopeGuard([] { FVIgnoredVersions::setStore(testStore()); });
        QStringList asked;
        // The handed-over functions only log each call as "read key" or "write key=value". The
        // expected log then shows exactly one read and one write.
        FVIgnoredVersions::setStore({[&asked](const QString& key) {
                                         asked << "read " + key;
                                         return QVariant();
                                     },
                                     [&asked](const QString& key, const QVariant& value) {
                                         asked << "write " + key + "=" + value.toString();
                                     }});
        QVERIFY(!FVIgnoredVersions::IsIgnored(QStringLiteral("0.9")));
        FVIgnoredVersions::SkipVersion(QStringLiteral("0.8"));
        QCOMPARE(asked,
                 (QStringList{"read FVLatestSkippedVersion", "write FVLatestSkippedVersion=0.8"}));
        // The file still holds 0.9, so the write went only through the handed-over function.
        QCOMPARE(store().value("FVLatestSkippedVersion").toString(), QStringLiteral("0.9"));

        // Nothing handed over: nothing is kept, and nothing counts as skipped.
        FVIgnoredVersions::setStore({});
        QVERIFY(!FVIgnoredVersions::IsIgnored(QStringLiteral("0.9")));
        FVIgnoredVersions::SkipVersion(QStringLiteral("0.8"));
        QCOMPARE(store().value("FVLatestSkippedVersion").toString(), QStringLiteral("0.9"));
    }

    void storedValueIsComparedExactly()
    {
        // The stored text is compared without trimming, so a trailing blank means "0.7" is not
        // ignored.
        store().setValue("FVLatestSkippedVersion", QStringLiteral("0.7 "));
        QVERIFY(!FVIgnoredVersions::IsIgnored(QStringLiteral("0.7")));
        store().setValue("FVLatestSkippedVersion", QStringLiteral("0.7"));
        QVERIFY(FVIgnoredVersions::IsIgnored(QStringLiteral("0.7")));
    }
};

// Creates a QCoreApplication without widgets, after configHome's constructor has already set the
// settings paths.
QTEST_GUILESS_MAIN(TestVersionComparator)
#include "tst_versioncomparator.moc"
