/*
 * Looks up a player's record values on the online service and caches them per player and map code.
 * query answers from the cache at once and, on a miss, starts one HTTP request through send.
 * httpDownloadFinished stores the reply's values, gives a retry time to a key the reply left
 * unfilled, and announces the result. The reply pointer doubles as the busy flag: while it is set,
 * no second request starts.
 */
#include "dovrel.h"

#include "onlineendpoints.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {
// The longest code in the mapCode table; any longer map text is treated as a name to translate.
constexpr std::size_t longestCode = 5;
} // namespace

Dovrel::Dovrel(QObject* parent) : QObject(parent), guard(OnlineEndpoints::maxRecordBytes)
{
    clock.start();
}

Dovrel::~Dovrel()
{
    // The manager deletes the pending reply; it must not reach a half-gone client.
    if (reply)
        reply->disconnect(this);
}

Dovrel* Dovrel::instance()
{
    // Created on the first call, with no parent, and kept for the rest of the run.
    static Dovrel* shared = nullptr;
    if (!shared)
        shared = new Dovrel();
    return shared;
}

std::string Dovrel::mapCode(const std::string& mapName) const
{
    static const std::map<std::string, std::string> codes = {
        {"Infected Space", "ISA"},
        {"Hive Space", "HSE"},
        {"Bug Hunt", "BHE"},
        {"Transdimensional Tactics", "NTTE"},
        {"Self Destructive Tend.", "NSDTE"},
        {"Crystalline C.", "CCA"},
    };
    const auto it = codes.find(mapName);
    // An unknown name gives the empty text, which query treats as having no map.
    return it == codes.end() ? std::string() : it->second;
}

void Dovrel::setRetryDelay(qint64 milliseconds)
{
    retryDelay = milliseconds;
}

DPSInfo Dovrel::query(const std::string& charHandle, std::string map)
{
    // Short texts are codes already (for example "PvP").
    if (map.size() > longestCode)
        map = mapCode(map);

    // An unknown long name leaves map empty, so the key is the handle alone; an entry already
    // cached under that key is still returned.
    const std::string key = charHandle + map;
    const auto cached = cache.find(key);
    if (cached != cache.end())
        return cached->second;

    // While a request is in flight, any other miss gets -1/-1 and is not queued; it is asked again
    // on a later query.
    if (map.empty() || reply)
        return DPSInfo();

    const auto blocked = retryNotBefore.find(key);
    if (blocked != retryNotBefore.end()) {
        // Example: a reply that ended at 5000 ms, with the 60 s default delay, blocks the key
        // until the clock passes 65000 ms.
        if (clock.elapsed() < blocked->second)
            return DPSInfo();
        retryNotBefore.erase(blocked);
    }

    QUrl url = OnlineEndpoints::recordsUrl();
    QUrlQuery items;
    // An empty, not a null, value: the service expects "userInfo=".
    items.addQueryItem(QStringLiteral("userInfo"), QStringLiteral(""));
    items.addQueryItem(QStringLiteral("user"), QString::fromStdString(charHandle));
    items.addQueryItem(QStringLiteral("map"), QString::fromStdString(map));
    url.setQuery(items);

    askedKey = key;
    // begin() runs once per query; a redirect calls send without it.
    guard.begin();
    send(url);
    return DPSInfo();
}

void Dovrel::send(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/json"));
    // The application name and version are joined with no separator.
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QCoreApplication::applicationName() + QCoreApplication::applicationVersion());
    request.setTransferTimeout(OnlineEndpoints::transferTimeoutMs);

    reply = manager.get(request);
    guard.watch(reply);
    connect(reply, &QNetworkReply::finished, this, &Dovrel::httpDownloadFinished);
}

void Dovrel::httpDownloadFinished()
{
    // Ignores a second delivery that arrives after reply has been cleared.
    if (!reply)
        return;

    // The body is taken whatever the status: the cache key comes from the
    // reply's own texts, so a failure ends up under the empty key. A reply the
    // guard refused has no body worth reading.
    QJsonObject object;
    switch (guard.finish(reply->url())) {
    case ReplyGuard::Redirected:
        reply->deleteLater();
        // askedKey is kept, so the redirected answer still fills or blocks the key that was asked
        // for.
        send(guard.redirectTarget());
        return;
    case ReplyGuard::Failed:
    case ReplyGuard::Finished:
        object = QJsonDocument::fromJson(guard.readAll()).object();
        break;
    case ReplyGuard::Refused:
        break;
    }
    DPSInfo info;
    // With no body the defaults apply, which are 0 and 0 rather than -1.
    info.clr = object.value(QStringLiteral("clr")).toDouble(0);
    info.ryx = object.value(QStringLiteral("ryx")).toDouble(0);
    const std::string user = object.value(QStringLiteral("user")).toString().toStdString();
    const std::string map = object.value(QStringLiteral("map")).toString().toStdString();

    cache[user + map] = info;
    // Example: asked "P1ISA", a reply naming user "P1" and map "ISA" fills the key; any other pair
    // leaves it blocked for retryDelay.
    if (cache.find(askedKey) == cache.end())
        retryNotBefore[askedKey] = clock.elapsed() + retryDelay;
    askedKey.clear();

    reply->deleteLater();
    // Cleared before the signal, so a slot that calls query can start the next request.
    reply = nullptr;

    emit informationReceived(map, user, info);
}
