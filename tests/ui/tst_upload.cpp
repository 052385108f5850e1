#include "combatwindowfixture.h"

#include "onlineendpoints.h"
#include "tests/online/httptestserver.h"

#include <QMessageBox>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStatusBar>
#include <QTcpServer>

using namespace windowtest;

namespace {

// The upload server's answer to the n-th request: a link naming n, then more.
QByteArray linkFor(int request)
{
    return "https://127.0.0.1/files/" + QByteArray::number(request) + ".log\n";
}

QByteArray decodeBody(const QByteArray& body)
{
    if (!body.startsWith("log="))
        return "not a log field";
    const QByteArray stream = QByteArray::fromBase64(body.mid(4));
    return stream.isEmpty() ? QByteArray() : qUncompress(QByteArray("\0\0\0\1", 4) + stream);
}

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
    return child<QStatusBar>(window, "statusBar")->currentMessage();
}

const QString kUploaded =
    QStringLiteral("Your combat was uploaded and is being parsed. The link to the file is: ");

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fixture;
    QSslCertificate certificate;
    QSslKey key;
    QByteArray log;
    QByteArray newestCombat;
    std::unique_ptr<HttpTestServer> server;
    int status = 200; // of every answer

    Window window()
    {
        fixture->resetSettings(fixture->path(QStringLiteral("upload.log")), false);
        return openWindow(2);
    }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<WindowFixture>();
        QVERIFY(fixture->isValid());
        const QString data = qEnvironmentVariable("FRAYMETER_TEST_DATA");
        certificate = QSslCertificate(readAll(data + "/upload-test-cert.pem"), QSsl::Pem);
        key = QSslKey(readAll(data + "/upload-test-key.pem"), QSsl::Rsa, QSsl::Pem);
        QVERIFY(!certificate.isNull());
        QVERIFY(!key.isNull());
        // Only this process trusts the test certificate.
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusted);

        const QString path = fixture->path(QStringLiteral("upload.log"));
        QVERIFY(
            genlog({"--combats", "2", "--players", "3", "--seconds", "30", "--seed", "8"}, path));
        log = readAll(path);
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
        server->setHandler([this](const TestHttpRequest&) {
            TestHttpResponse response =
                TestHttpResponse::ok(linkFor(server->requests.size()) + "more of the reply\n");
            response.status = status;
            return response;
        });
        OnlineEndpoints::setUploadUrl(server->url("/upload.php"));
    }

    void cleanup() { server.reset(); }

    // The Combat menu's entry: one upload of the shown combat, one box.
    void menuEntryUploadsOnce()
    {
        Window w = window();
        QVERIFY(w);
        action(w.get(), "actionUpload1")->trigger();
        QTRY_COMPARE(server->answered, 1);
        QTRY_COMPARE(w->findChildren<QMessageBox*>().size(), 1);
        QTest::qWait(200);
        QCOMPARE(server->requests.size(), 1);

        const TestHttpRequest& request = server->requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/upload.php"));
        QCOMPARE(request.headers.value("content-type"),
                 QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("vuq-ryx0.4.5"));
        QVERIFY(request.body.startsWith("log="));
        QVERIFY(!request.body.contains('%'));
        QCOMPARE(decodeBody(request.body), newestCombat);

        const QList<Box> boxes = takeBoxes(w.get());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes[0].title, QStringLiteral("Upload Combat"));
        QCOMPARE(boxes[0].text, kUploaded + "\r\n" + QString::fromLatin1(linkFor(1)));
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!statusText(w.get()).contains(QStringLiteral("could not")));
    }

    void olderCombatWithoutNotification()
    {
        Window w = window();
        QVERIFY(w);
        child<QComboBox>(w.get(), "fightComboBox")->setCurrentIndex(1);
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
        for (int i = 0; i < 3; ++i)
            action(w.get(), "actionUpload1")->trigger();
        QTRY_COMPARE(server->answered, 3);
        QTRY_COMPARE(w->findChildren<QMessageBox*>().size(), 3);
        QStringList texts;
        for (const Box& box : takeBoxes(w.get()))
            texts.append(box.text);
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
        for (bool notification : {true, false}) {
            const char* shown = notification ? "with notification" : "without notification";
            QTest::addRow("connection refused, %s", shown) << "refused" << notification;
            QTest::addRow("status 500, %s", shown) << "500" << notification;
            QTest::addRow("certificate for another host, %s", shown) << "tls" << notification;
        }
    }

    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(bool, notification);
        if (failure == "refused") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            OnlineEndpoints::setUploadUrl(
                QUrl(QStringLiteral("https://127.0.0.1:%1/upload.php").arg(port)));
        } else if (failure == "500") {
            status = 500;
        } else {
            // The certificate names 127.0.0.1 only.
            OnlineEndpoints::setUploadUrl(
                QUrl(QStringLiteral("https://localhost:%1/upload.php").arg(server->port())));
        }
        Window w = window();
        QVERIFY(w);
        w->on_actionUpload_triggered(notification);
        QTRY_VERIFY_WITH_TIMEOUT(
            statusText(w.get()).contains(QStringLiteral("could not be uploaded")), 10000);
        if (failure == "500")
            QCOMPARE(server->answered, 1);
        if (failure == "tls")
            QVERIFY(server->connections >= 1);
        QTest::qWait(200);
        const QList<Box> boxes = takeBoxes(w.get());
        QCOMPARE(boxes.size(), notification ? 1 : 0);
        if (notification) {
            QCOMPARE(boxes[0].icon, QMessageBox::Warning);
            QCOMPARE(boxes[0].title, QStringLiteral("Upload Combat"));
            QCOMPARE(boxes[0].text, statusText(w.get()));
            QVERIFY(!boxes[0].text.contains(kUploaded));
        }
    }

    void nothingWithoutCombat()
    {
        fixture->resetSettings(QString(), false);
        Window w(new MainWindow);
        w->show();
        action(w.get(), "actionUpload1")->trigger();
        w->on_actionUpload_triggered(false);
        QTest::qWait(300);
        QCOMPARE(server->connections, 0);
        QVERIFY(takeBoxes(w.get()).isEmpty());
    }
};

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
