/*
 * Holds the service addresses as function-local statics, each read once from an environment
 * variable on first use and replaceable later through its setter. Setters change only what later
 * getters return. It also builds the GET request for the update server and keeps the transfer
 * deadline in force, which starts at transferDeadlineMs.
 */
#include "onlineendpoints.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace {

QUrl fromEnvironment(const char* variable, const char* fallback)
{
    // Trimmed, so a value of only spaces counts as unset and the fallback is used.
    const QString value = qEnvironmentVariable(variable).trimmed();
    // Only an empty value falls back; any other text becomes a QUrl, even when it does not parse
    // as a valid address.
    return QUrl(value.isEmpty() ? QString::fromLatin1(fallback) : value);
}

QUrl& records()
{
    // Initialised on the first call, so a change to the environment after that is not seen.
    static QUrl url =
        fromEnvironment("FRAYMETER_RECORDS_URL", "https://records.fraymeter.example/api.php");
    return url;
}

QUrl& updates()
{
    static QUrl url = fromEnvironment("FRAYMETER_UPDATES_URL",
                                      "https://updates.fraymeter.example/updates/versions.xml");
    return url;
}

} // namespace

QUrl OnlineEndpoints::recordsUrl()
{
    return records();
}

void OnlineEndpoints::setRecordsUrl(const QUrl& url)
{
    records() = url;
}

QUrl OnlineEndpoints::updatesFeedUrl()
{
    return updates();
}

void OnlineEndpoints::setUpdatesFeedUrl(const QUrl& url)
{
    updates() = url;
}

QNetworkRequest OnlineEndpoints::updateRequest(const QUrl& url, const QString& contentType)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setHeader(QNetworkRequest::UserAgentHeader, QCoreApplication::applicationName());
    // Redirects are not followed by Qt, so the caller sees each hop and can check and count it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

namespace {
int currentDeadline = OnlineEndpoints::transferDeadlineMs;
} // namespace

int OnlineEndpoints::transferDeadline()
{
    return currentDeadline;
}

void OnlineEndpoints::setTransferDeadline(int milliseconds)
{
    // Stored as given, with no check of its range.
    currentDeadline = milliseconds;
}

namespace {

QUrl& upload()
{
    // Parsed tolerantly, like every address the user or the environment gives.
    static QUrl url =
        fromEnvironment("FRAYMETER_UPLOAD_URL", "https://fraymeter.example/upload.php");
    return url;
}

} // namespace

QUrl OnlineEndpoints::uploadUrl()
{
    return upload();
}

void OnlineEndpoints::setUploadUrl(const QUrl& url)
{
    upload() = url;
}
