#include "onlineendpoints.h"

#include <QtTest>

// The addresses the program talks to when no one points it elsewhere. Each
// default is read once per process, so this test leaves the environment empty.
class TestOnlineEndpoints : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char* variable :
             {"FRAYMETER_RECORDS_URL", "FRAYMETER_UPDATES_URL", "FRAYMETER_UPLOAD_URL"})
            qunsetenv(variable);
    }

    void defaultsAreHttps_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("records") << OnlineEndpoints::recordsUrl() << QStringLiteral("/api.php");
        QTest::newRow("release feed")
            << OnlineEndpoints::updatesFeedUrl() << QStringLiteral("/updates/versions.xml");
        QTest::newRow("upload") << OnlineEndpoints::uploadUrl() << QStringLiteral("/upload.php");
    }

    // What the program sends and what the servers answer (a release to
    // install, the release notes, the records) must not be read or changed
    // on the way.
    void defaultsAreHttps()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, path);
        QVERIFY2(url.isValid(), qPrintable(url.errorString()));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(url.host().endsWith(QLatin1String(".example")) ||
                url.host() == QLatin1String("fraymeter.example"));
        QCOMPARE(url.path(), path);
    }
};

QTEST_GUILESS_MAIN(TestOnlineEndpoints)
#include "tst_onlineendpoints.moc"
