#pragma once

#include <QUrl>

// The addresses of the maker's web services that the online services talk to.
// Each has a default under our own host name, can be replaced once per process
// through an environment variable (FRAYMETER_RECORDS_URL, FRAYMETER_UPDATES_URL)
// and at run time through a setter, so that tests and users with their own
// server can point the clients elsewhere. It sends nothing itself.
class OnlineEndpoints
{
public:
    // Full address of the record service, path included ("/api.php").
    static QUrl recordsUrl();
    static void setRecordsUrl(const QUrl& url);

    // Full address of the release feed, path included ("/updates/versions.xml").
    static QUrl updatesFeedUrl();
    static void setUpdatesFeedUrl(const QUrl& url);
};
