#pragma once

#include <QObject>
#include <QString>

// Remembers the one release version the user chose to skip (in the application's
// settings store, key "FVLatestSkippedVersion") and decides whether a feed version
// is to be passed over: the running version, the skipped one and anything not
// newer than the running version are. It does not contact the feed.
class FVIgnoredVersions : public QObject
{
    Q_OBJECT
public:
    FVIgnoredVersions() = delete;
    static void SkipVersion(const QString& version);
    static bool IsIgnored(const QString& version);
};
