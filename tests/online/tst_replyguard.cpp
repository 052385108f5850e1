// The redirects every online request follows, between two servers of their
// own, each speaking http or https: the guard follows a redirect to the same
// scheme or up to https, and refuses one that would take a request asked
// over https on over plain http.

#include "httptestserver.h"
#include "replyguard.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

class TestReplyGuard : public QObject
{
    Q_OBJECT

private:
    QSslCertificate certificate;
    QSslKey key;

private slots:
    void initTestCase() { QVERIFY(trustTestCertificate(certificate, key)); }

    void redirectBetweenSchemes_data()
    {
        QTest::addColumn<bool>("fromHttps");
        QTest::addColumn<bool>("toHttps");
        QTest::addColumn<QString>("reason"); // empty: the redirect is followed
        QTest::newRow("https to http")
            << true << false << QStringLiteral("redirect from https to http");
        QTest::newRow("http to http") << false << false << QString();
        QTest::newRow("http to https") << false << true << QString();
        QTest::newRow("https to https") << true << true << QString();
    }

    // The owners' loop: each Redirected outcome sends the next request.
    void redirectBetweenSchemes()
    {
        QFETCH(bool, fromHttps);
        QFETCH(bool, toHttps);
        QFETCH(QString, reason);
        HttpTestServer first;
        HttpTestServer second;
        QVERIFY(first.isListening());
        QVERIFY(second.isListening());
        if (fromHttps)
            first.useTls(certificate, key);
        if (toHttps)
            second.useTls(certificate, key);
        first.route("/start", TestHttpResponse::redirect(second.base() + "/moved"));
        second.route("/moved", TestHttpResponse::ok("the answer"));

        QNetworkAccessManager manager;
        ReplyGuard guard(1024);
        guard.begin();
        QUrl url = first.url("/start");
        ReplyGuard::Outcome outcome = ReplyGuard::Redirected;
        QByteArray body;
        for (int request = 0; request < 2 && outcome == ReplyGuard::Redirected; ++request) {
            QNetworkReply* reply = manager.get(QNetworkRequest(url));
            guard.watch(reply);
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QVERIFY(finished.wait(60000));
            outcome = guard.finish(url);
            body = guard.readAll();
            reply->deleteLater();
            url = guard.redirectTarget();
        }

        if (!reason.isEmpty()) {
            QVERIFY2(outcome == ReplyGuard::Refused,
                     qPrintable(QStringLiteral("followed to %1").arg(second.base().constData())));
            QCOMPARE(guard.failure(), reason);
            QVERIFY(body.isEmpty());
            QCOMPARE(second.requests.size(), 0);
            return;
        }
        QVERIFY2(outcome == ReplyGuard::Finished, qPrintable(guard.failure()));
        QCOMPARE(body, QByteArray("the answer"));
        QCOMPARE(first.requests.size(), 1);
        QCOMPARE(second.requests.size(), 1);
    }
};

QTEST_MAIN(TestReplyGuard)
#include "tst_replyguard.moc"
