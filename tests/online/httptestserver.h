#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the tests of everything that goes
// online. It answers requests from a route table (or a handler), one answer
// per connection, and records every request it has read, with its body (by
// Content-Length). It can speak HTTPS with a given certificate, and hold its
// answers until several requests have arrived. An answer may also misbehave
// on purpose: come chunked, declare a length it never sends, trickle in byte
// by byte, or never come. Nothing leaves the loopback interface.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

struct TestHttpRequest
{
    QByteArray method;
    QByteArray target;                     // path and query as sent
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray path() const
    {
        return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    }
};

struct TestHttpResponse
{
    int status = 200;
    QByteArray reasonPhrase = "Status"; // of the status line
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool stall = false;         // keep the connection open and never answer
    bool chunked = false;       // chunked transfer coding, no Content-Length
    qint64 declaredLength = -1; // Content-Length sent instead of the body's; the
                                // connection then stays open
    int trickleMs = 0;          // send the body one byte per this many milliseconds
    bool unfinished = false;    // send the body but never end the reply (chunked: no
                                // last chunk) and keep the connection open

    static TestHttpResponse ok(const QByteArray& body, const QByteArray& type = "text/plain")
    {
        TestHttpResponse r;
        r.body = body;
        r.headers.append({"Content-Type", type});
        return r;
    }
    static TestHttpResponse redirect(const QByteArray& location, int status = 302)
    {
        TestHttpResponse r;
        r.status = status;
        r.headers.append({"Location", location});
        return r;
    }
    static TestHttpResponse notFound()
    {
        TestHttpResponse r;
        r.status = 404;
        r.body = "missing";
        return r;
    }
    static TestHttpResponse stalled()
    {
        TestHttpResponse r;
        r.stall = true;
        return r;
    }
};

// Reads the test certificate and key of FRAYMETER_TEST_DATA, and has only
// this process trust the certificate from now on; false when one is missing.
inline bool trustTestCertificate(QSslCertificate& certificate, QSslKey& key)
{
    const auto read = [](const QString& name) {
        QFile file(qEnvironmentVariable("FRAYMETER_TEST_DATA") + '/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    certificate = QSslCertificate(read(QStringLiteral("upload-test-cert.pem")), QSsl::Pem);
    key = QSslKey(read(QStringLiteral("upload-test-key.pem")), QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return false;
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);
    return true;
}

class HttpTestServer
{
public:
    using Handler = std::function<TestHttpResponse(const TestHttpRequest&)>;

    HttpTestServer()
    {
        server.onConnection = [this](qintptr descriptor) { accept(descriptor); };
        server.listen(QHostAddress::LocalHost, 0);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool isListening() const { return server.isListening(); }
    quint16 port() const { return server.serverPort(); }
    QByteArray base() const
    {
        return (tls ? "https" : "http") + QByteArray("://127.0.0.1:") + QByteArray::number(port());
    }
    QUrl url(const QByteArray& pathAndQuery) const
    {
        return QUrl(QString::fromLatin1(base() + pathAndQuery));
    }

    // HTTPS from the next connection on, with this certificate and key.
    void useTls(const QSslCertificate& certificate, const QSslKey& key)
    {
        tls = true;
        tlsCertificate = certificate;
        tlsKey = key;
    }

    // A fixed answer for a path (query ignored).
    void route(const QByteArray& path, const TestHttpResponse& response)
    {
        routes[path] = response;
    }
    // Answers every request, taking precedence over the routes.
    void setHandler(Handler h) { handler = std::move(h); }

    QList<TestHttpRequest> requests;
    // Answers wait until this many requests have arrived, then all go out.
    int holdUntil = 0;
    int connections = 0; // accepted, whether or not a request came
    int answered = 0;    // answers whose sending has begun

private:
    static constexpr int maxHeaderBytes = 64 * 1024;

    // Hands the server's connections to this class instead of queueing them.
    class Listener : public QTcpServer
    {
    public:
        std::function<void(qintptr)> onConnection;

    protected:
        void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
    };

    void accept(qintptr descriptor)
    {
        ++connections;
        QTcpSocket* socket = tls ? new QSslSocket(&server) : new QTcpSocket(&server);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            pending.remove(socket);
            socket->deleteLater();
        });
        if (auto* secure = qobject_cast<QSslSocket*>(socket)) {
            secure->setLocalCertificate(tlsCertificate);
            secure->setPrivateKey(tlsKey);
            secure->startServerEncryption();
        }
    }

    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > maxHeaderBytes) {
                pending.remove(socket);
                socket->abort();
            }
            return;
        }
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        TestHttpRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        const int length = qMax(0, request.headers.value("content-length").toInt());
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        pending.remove(socket);
        requests.append(request);

        TestHttpResponse response = TestHttpResponse::notFound();
        if (handler)
            response = handler(request);
        else if (routes.contains(request.path()))
            response = routes.value(request.path());
        if (response.stall)
            return;
        held.append({socket, response});
        if (requests.size() < holdUntil)
            return;
        const QList<QPair<QPointer<QTcpSocket>, TestHttpResponse>> ready = held;
        held.clear();
        for (const auto& answer : ready) {
            if (answer.first)
                respond(answer.first, answer.second);
        }
    }

    void respond(QTcpSocket* socket, const TestHttpResponse& response)
    {
        ++answered;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                         response.reasonPhrase + "\r\n";
        for (const auto& h : response.headers)
            out += h.first + ": " + h.second + "\r\n";
        if (response.chunked)
            out += "Transfer-Encoding: chunked\r\n";
        else
            out += "Content-Length: " +
                   QByteArray::number(response.declaredLength >= 0 ? response.declaredLength
                                                                   : response.body.size()) +
                   "\r\n";
        out += "Connection: close\r\n\r\n";

        if (response.trickleMs > 0) {
            socket->write(out);
            trickle(socket, response);
            return;
        }
        if (response.chunked) {
            for (int at = 0; at < response.body.size(); at += chunkBytes) {
                const QByteArray chunk = response.body.mid(at, chunkBytes);
                out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            }
            if (!response.unfinished)
                out += "0\r\n\r\n";
        } else {
            out += response.body;
        }
        socket->write(out);
        if (response.declaredLength < 0 && !response.unfinished)
            socket->disconnectFromHost();
    }

    // Sends the body (plain) one byte per tick; the timer dies with the socket.
    static void trickle(QTcpSocket* socket, const TestHttpResponse& response)
    {
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        const QByteArray body = response.body;
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body] {
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(response.trickleMs);
    }

    static constexpr int chunkBytes = 64 * 1024;

    bool tls = false;
    QSslCertificate tlsCertificate;
    QSslKey tlsKey;
    QHash<QByteArray, TestHttpResponse> routes;
    QHash<QTcpSocket*, QByteArray> pending;
    QList<QPair<QPointer<QTcpSocket>, TestHttpResponse>> held;
    Handler handler;
    // Last, so that its sockets go (and say they are disconnected) while
    // everything above is still there.
    Listener server;
};

Q_DECLARE_METATYPE(TestHttpResponse)
