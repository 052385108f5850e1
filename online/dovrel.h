#pragma once

#include "dpsinfo.h"
#include "replyguard.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>

#include <map>
#include <string>

class QNetworkReply;

// Client of the online DPS-record service. Answers are cached for the whole run
// and announced through informationReceived(); a value that is not cached yet is
// asked for in the background, one request at a time. A key whose request came
// back without filling it (a failure, or a reply naming another user or map) is
// not asked for again until a retry delay has passed, so a failing service is not
// flooded. Redirects are followed to web addresses only; a reply that is too
// large or too slow counts as failed. It neither refreshes nor clears cached
// answers.
class Dovrel : public QObject
{
    Q_OBJECT
public:
    explicit Dovrel(QObject* parent = nullptr);
    ~Dovrel() override;

    static Dovrel* instance();

    // The cached values for the player and the map's code, or -1/-1; may start a request.
    DPSInfo query(const std::string& charHandle, std::string map);
    // The service's short code of a map name, or an empty text.
    std::string mapCode(const std::string& mapName) const;

    // How long a key that a reply left missing is not asked for again (60 s by default).
    void setRetryDelay(qint64 milliseconds);

signals:
    void informationReceived(std::string map, std::string char_handle, DPSInfo info);

public slots:
    void httpDownloadFinished();

private:
    void send(const QUrl& url);

    QNetworkReply* reply = nullptr;
    QNetworkAccessManager manager;
    std::map<std::string, DPSInfo> cache;
    ReplyGuard guard;

    std::string askedKey;
    std::map<std::string, qint64> retryNotBefore;
    QElapsedTimer clock;
    qint64 retryDelay = 60000;
};
