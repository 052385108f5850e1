/*
 * Tests the Dovrel records client against a local HTTP server, with a fresh server and client for
 * every test function. init points OnlineEndpoints' records address at the server and gathers each
 * informationReceived signal into received. The tests rely on query answering at once from a
 * cache, with -1 values for an unknown key, while a request goes out in the background. A reply is
 * stored under the user and map texts it names. The tests then wait on received and read
 * server->requests to see which queries went out, when, and how often.
 */
#include "dovrel.h"
#include "onlineendpoints.h"

#include "hostilereplies.h"
#include "httptestserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

// One informationReceived emission, copied as it arrived: the user and map texts the reply named,
// which are empty after a failure, and the numbers it carried.
struct Received
{
    std::string map;
    std::string user;
    DPSInfo info;
};

// Builds a record reply as the server would send it. QByteArray::number prints 1234.5 as "1234.5"
// and 99 as "99". User and map are pasted in unescaped, so callers pass texts without quotes or
// backslashes.
QByteArray recordJson(double clr, double ryx, const QByteArray& user, const QByteArray& map)
{
    return "{\"clr\":" + QByteArray::number(clr) + ",\"ryx\":" + QByteArray::number(ryx) +
           ",\"user\":\"" + user + "\",\"map\":\"" + map + "\"}";
}

} // namespace

// Every test talks to a fresh client and a fresh local server.
class TestDovrel : public QObject
{
    Q_OBJECT

private:
    HttpTestServer* server = nullptr;
    Dovrel* client = nullptr;
    std::vector<Received> received;
    QTemporaryDir localFiles;

    // Runs the event loop until at least count signals have arrived in total since init, or 10
    // seconds pass. It returns false on timeout, so QVERIFY fails instead of hanging. Because
    // received only grows, the second reply is awaited with 2, not 1.
    bool waitForReplies(std::size_t count)
    {
        return QTest::qWaitFor([&] { return received.size() >= count; }, 10000);
    }

private slots:
    void initTestCase()
    {
        // request expects the user-agent to be this name and the version below joined with no
        // separator.
        QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
    }

    void init()
    {
        // The server is rebuilt for every test, so the records address below is taken from it
        // again each time.
        server = new HttpTestServer();
        QVERIFY(server->isListening());
        OnlineEndpoints::setRecordsUrl(server->url("/api.php"));
        client = new Dovrel();
        received.clear();
        // The lambda copies the signal's arguments into received, so later comparisons do not
        // depend on the sender's storage.
        connect(client, &Dovrel::informationReceived, this,
                [this](std::string map, std::string user, DPSInfo info) {
                    received.push_back({map, user, info});
                });
    }

    void cleanup()
    {
        // The client is deleted before the server it talks to.
        delete client;
        client = nullptr;
        delete server;
        server = nullptr;
    }

    // The default DPSInfo holds -1 in both fields, which is the value query returns for a key it
    // has no record for. instance() hands out the same object on every call.
    void defaultsAreOurOwnHost()
    {
        DPSInfo empty;
        QCOMPARE(empty.clr, -1.0);
        QCOMPARE(empty.ryx, -1.0);
        QCOMPARE(Dovrel::instance(), Dovrel::instance());
    }

    // Each row gives a character handle, a map text and the exact target expected, or an empty
    // target when nothing may be sent. The full map names in the list become codes, for example
    // "Infected Space" becomes ISA. Other texts go out as they stand only up to five bytes.
    // "abcde" is sent and "Combat" (six bytes) is not. The two-byte Ä makes "Äxyz" five bytes, so
    // it is sent as %C3%84xyz, while "Äxyzw" is six bytes and is not. Matching is case-sensitive,
    // so "infected space" is not sent.
    void request_data()
    {
        QTest::addColumn<QByteArray>("charHandle");
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<QByteArray>("target"); // empty: nothing may be sent

        // The blank in this handle is sent as %20, while '@' goes out unencoded.
        const QByteArray who = "Jo Doe@jdoe";
        QTest::newRow("Infected Space")
            << who << QByteArray("Infected Space")
            << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=ISA");
        QTest::newRow("Hive Space") << who << QByteArray("Hive Space")
                                    << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=HSE");
        QTest::newRow("Bug Hunt") << who << QByteArray("Bug Hunt")
                                  << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=BHE");
        QTest::newRow("Transdimensional")
            << who << QByteArray("Transdimensional Tactics")
            << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=NTTE");
        QTest::newRow("Self Destructive")
            << who << QByteArray("Self Destructive Tend.")
            << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=NSDTE");
        QTest::newRow("Crystalline") << who << QByteArray("Crystalline C.")
                                     << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=CCA");
        QTest::newRow("short text is a code")
            << who << QByteArray("PvP")
            << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=PvP");
        QTest::newRow("five bytes are a code")
            << who << QByteArray("abcde")
            << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=abcde");
        QTest::newRow("four letters, five bytes")
            << who << QByteArray("\xc3\x84xyz")
            << QByteArray("/api.php?userInfo=&user=Jo%20Doe@jdoe&map=%C3%84xyz");
        QTest::newRow("five letters, six bytes")
            << who << QByteArray("\xc3\x84xyzw") << QByteArray();
        QTest::newRow("Combat has six bytes") << who << QByteArray("Combat") << QByteArray();
        QTest::newRow("Elite has no code")
            << who << QByteArray("Infected Space Elite") << QByteArray();
        QTest::newRow("other letter case") << who << QByteArray("infected space") << QByteArray();
        QTest::newRow("empty map") << who << QByteArray() << QByteArray();
        // Qt's query encoding leaves '+' as it is.
        QTest::newRow("reserved characters")
            << QByteArray("A&B=C+D@x") << QByteArray("PvP")
            << QByteArray("/api.php?userInfo=&user=A%26B%3DC+D@x&map=PvP");
    }

    // Every row starts on an empty cache, so query must return -1 for both values whether or not
    // it sends anything.
    void request()
    {
        QFETCH(QByteArray, charHandle);
        QFETCH(QByteArray, map);
        QFETCH(QByteArray, target);

        const DPSInfo info = client->query(charHandle.toStdString(), map.toStdString());
        QCOMPARE(info.clr, -1.0);
        QCOMPARE(info.ryx, -1.0);

        if (target.isEmpty()) {
            // With nothing to wait for, a fixed 200 ms pause gives a wrongly sent request time to
            // reach the server before the count is checked.
            QTest::qWait(200);
            QCOMPARE(server->requests.size(), 0);
            QCOMPARE(received.size(), std::size_t(0));
            return;
        }
        // The signal comes whatever the server answers, so waiting for it means the single request
        // has arrived.
        QVERIFY(waitForReplies(1));
        QCOMPARE(server->requests.size(), 1);
        const TestHttpRequest& sent = server->requests.first();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.target, target);
        // The client labels its GET with a JSON content type, and the test pins that header
        // exactly.
        QCOMPARE(sent.headers.value("content-type"), QByteArray("text/json"));
        QCOMPARE(sent.headers.value("user-agent"), QByteArray("vuq-ryx0.4.5"));
    }

    // Each row gives the reply's status and body, the user that the signal and cache should carry,
    // the numbers expected, and whether the key the client asked with is filled afterwards. A clr
    // given as a string counts as 0, and a missing ryx counts as 0. A 500 status with a JSON body
    // is still read. A body that is not a JSON object yields empty texts and zeros. A reply naming
    // "jo@jd" is stored under that text, so the asked "Jo@jd" stays unfilled.
    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("storedUser"); // the user the reply names
        QTest::addColumn<double>("clr");
        QTest::addColumn<double>("ryx");
        QTest::addColumn<bool>("askedKeyFilled");

        QTest::newRow("numbers") << 200 << recordJson(1234.5, 99, "Jo@jd", "ISA")
                                 << QByteArray("Jo@jd") << 1234.5 << 99.0 << true;
        QTest::newRow("clr as string")
            << 200 << QByteArray("{\"clr\":\"1234\",\"ryx\":5,\"user\":\"Jo@jd\",\"map\":\"ISA\"}")
            << QByteArray("Jo@jd") << 0.0 << 5.0 << true;
        QTest::newRow("ryx missing")
            << 200 << QByteArray("{\"clr\":7,\"user\":\"Jo@jd\",\"map\":\"ISA\"}")
            << QByteArray("Jo@jd") << 7.0 << 0.0 << true;
        QTest::newRow("error status, JSON body")
            << 500 << recordJson(3, 4, "Jo@jd", "ISA") << QByteArray("Jo@jd") << 3.0 << 4.0 << true;
        QTest::newRow("no JSON") << 200 << QByteArray("<html>busy</html>") << QByteArray() << 0.0
                                 << 0.0 << false;
        QTest::newRow("JSON array")
            << 200 << QByteArray("[1,2]") << QByteArray() << 0.0 << 0.0 << false;
        QTest::newRow("other letter case") << 200 << recordJson(10, 20, "jo@jd", "ISA")
                                           << QByteArray("jo@jd") << 10.0 << 20.0 << false;
    }

    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, storedUser);
        QFETCH(double, clr);
        QFETCH(double, ryx);
        QFETCH(bool, askedKeyFilled);

        // One response is routed for the whole test, so any extra request would also be answered
        // and would show up in the counts at the end.
        TestHttpResponse response = TestHttpResponse::ok(body, "application/json");
        response.status = status;
        server->route("/api.php", response);

        client->query("Jo@jd", "Infected Space");
        QVERIFY(waitForReplies(1));
        const Received& got = received.front();
        QCOMPARE(QByteArray::fromStdString(got.user), storedUser);
        // For failed parses both texts come back empty, and otherwise the map is the code the
        // reply named.
        QCOMPARE(QByteArray::fromStdString(got.map),
                 storedUser.isEmpty() ? QByteArray() : QByteArray("ISA"));
        QCOMPARE(got.info.clr, clr);
        QCOMPARE(got.info.ryx, ryx);

        // What the reply named is cached under its own texts and sends nothing.
        if (!storedUser.isEmpty()) {
            // The cache is looked up here by the code "ISA" rather than the full name, so full
            // names and codes reach the same entry.
            const DPSInfo stored = client->query(storedUser.toStdString(), "ISA");
            QCOMPARE(stored.clr, clr);
            QCOMPARE(stored.ryx, ryx);
        }

        const DPSInfo asked = client->query("Jo@jd", "Infected Space");
        // For rows whose reply named another user, the asked key stays at -1 even though a reply
        // came.
        QCOMPARE(asked.clr, askedKeyFilled ? clr : -1.0);
        QCOMPARE(asked.ryx, askedKeyFilled ? ryx : -1.0);

        // Neither a filled key nor one a reply left missing is asked for again soon.
        QTest::qWait(100);
        // One request and one signal after three queries: every later query was answered from the
        // cache or from the remembered miss.
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(received.size(), std::size_t(1));
    }

    // Rows come from the shared hostile-reply helpers, built from a good record, the records size
    // limit and the path of the local file. An empty reason in a row means the reply must be
    // accepted.
    void hostileReplies_data()
    {
        // A local file with a record that a followed redirect would let in.
        const QString path = localFiles.filePath(QStringLiteral("record.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(recordJson(1, 2, "Jo@jd", "ISA"));
        file.close();

        hostile::addColumns();
        hostile::addRows(hostile::replies(recordJson(1, 2, "Jo@jd", "ISA"),
                                          OnlineEndpoints::maxRecordBytes, path));
    }

    void hostileReplies()
    {
        QFETCH(TestHttpResponse, response);
        QFETCH(QString, reason);
        hostile::ShortDeadline deadline(reason);
        // The good record is handed over as well, so rows that redirect or delay can still lead to
        // a valid answer.
        hostile::serve(*server, response, recordJson(1, 2, "Jo@jd", "ISA"));
        // Requests start at /start so the helpers can serve redirects or bad replies from there.
        OnlineEndpoints::setRecordsUrl(server->url("/start"));

        client->query("Jo@jd", "ISA");
        QVERIFY(waitForReplies(1));
        const Received& got = received.front();
        const DPSInfo asked = client->query("Jo@jd", "ISA");
        if (reason.isEmpty()) {
            QCOMPARE(got.user, std::string("Jo@jd"));
            QCOMPARE(asked.clr, 1.0);
            QCOMPARE(asked.ryx, 2.0);
        } else {
            // A failure: announced with empty texts, the asked key still missing.
            QCOMPARE(got.user, std::string());
            QCOMPARE(got.map, std::string());
            QCOMPARE(got.info.clr, 0.0);
            QCOMPARE(asked.clr, -1.0);
        }
        // The start path is requested once, and then once more for each redirect the client
        // follows before giving up.
        if (reason == hostile::tooManyRedirects())
            QCOMPARE(hostile::requestsTo(*server, "/start"), 1 + OnlineEndpoints::maxRedirects);

        // The request is over either way: the next query goes out and is answered.
        server->route("/start", TestHttpResponse::ok(recordJson(5, 6, "Next@n", "ISA")));
        client->query("Next@n", "ISA");
        QVERIFY(waitForReplies(2));
        QCOMPARE(received.back().user, std::string("Next@n"));
        QCOMPARE(client->query("Next@n", "ISA").clr, 5.0);
    }

    // The handler echoes each request's user and map back, so a reply names exactly the key that
    // was asked.
    void oneRequestAtATime()
    {
        server->setHandler([](const TestHttpRequest& r) {
            const QUrlQuery q(QUrl(QString::fromLatin1(r.target)));
            return TestHttpResponse::ok(recordJson(1, 2, q.queryItemValue("user").toUtf8(),
                                                   q.queryItemValue("map").toUtf8()));
        });
        client->query("A@a", "Hive Space");
        // While A's request is still open, B's query gets -1 and sends nothing.
        const DPSInfo second = client->query("B@b", "Hive Space");
        QCOMPARE(second.clr, -1.0);
        QVERIFY(waitForReplies(1));
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(received.front().user, std::string("A@a"));

        // The miss was not remembered: the next query asks for it.
        client->query("B@b", "Hive Space");
        QVERIFY(waitForReplies(2));
        QCOMPARE(server->requests.size(), 2);
        QCOMPARE(received.back().user, std::string("B@b"));
        // B's entry is read back through the code HSE, which is what its reply named.
        QCOMPARE(client->query("B@b", "HSE").ryx, 2.0);
    }

    void missingKeyIsAskedAgainOnlyAfterTheDelay()
    {
        // Every reply names another user, so the asked key is left missing after each answer.
        server->route("/api.php", TestHttpResponse::ok(recordJson(1, 2, "someone@else", "ISA")));
        // Misses are remembered for 300 ms here, so the pause of 400 ms below is enough for a new
        // request.
        client->setRetryDelay(300);

        client->query("Jo@jd", "ISA");
        QVERIFY(waitForReplies(1));
        // Like the overview, ask again right after the reply: nothing goes out,
        // but another key is still asked for.
        client->query("Jo@jd", "ISA");
        QCOMPARE(server->requests.size(), 1);
        client->query("Other@o", "ISA");
        QVERIFY(waitForReplies(2));
        QCOMPARE(server->requests.size(), 2);

        QTest::qWait(400);
        client->query("Jo@jd", "ISA");
        QVERIFY(waitForReplies(3));
        QCOMPARE(server->requests.size(), 3);
    }

    // Connecting to a closed port makes the request fail quickly, without waiting on a timeout.
    void unreachableServer()
    {
        // A port that was just free: the connection is refused.
        quint16 port;
        {
            // The probe is closed at the end of the block, which frees the port it was given just
            // before the client uses it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        OnlineEndpoints::setRecordsUrl(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api.php").arg(port)));

        client->query("Jo@jd", "ISA");
        QVERIFY(waitForReplies(1));
        // A failure is announced with empty texts and a clr of 0.
        QCOMPARE(received.front().user, std::string());
        QCOMPARE(received.front().map, std::string());
        QCOMPARE(received.front().info.clr, 0.0);

        // The failure does not turn into a request storm.
        for (int i = 0; i < 5; ++i) {
            // Each repeat within about 100 ms still returns -1 and sends nothing new, because the
            // failed key counts as missing.
            QCOMPARE(client->query("Jo@jd", "ISA").clr, -1.0);
            QTest::qWait(20);
        }
        QCOMPARE(received.size(), std::size_t(1));
    }
};

// A GUI-less application is enough here, since only the event loop and networking are needed.
QTEST_GUILESS_MAIN(TestDovrel)
#include "tst_dovrel.moc"
