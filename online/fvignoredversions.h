#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

// Remembers the one release version the user chose to skip (in the application's
// settings store, key "FVLatestSkippedVersion") and decides whether a feed version
// is to be passed over: the running version, the skipped one and anything not
// newer than the running version are. It does not contact the feed.
class FVIgnoredVersions : public QObject
{
    Q_OBJECT
public:
    // How the settings store is reached. The program has one store, checked at
    // start, and that check decides whether the file may be read or written
    // at all; start-up hands its reader and writer over here, so that the
    // update checker never opens the file itself. Until then, and with empty
    // functions, no version is remembered and none counts as skipped.
    struct Store
    {
        // The stored value, or an invalid one when there is none to be read.
        std::function<QVariant(const QString& key)> value;
        std::function<void(const QString& key, const QVariant& value)> setValue;
    };
    static void setStore(Store store);

    FVIgnoredVersions() = delete;
    static void SkipVersion(const QString& version);
    static bool IsIgnored(const QString& version);
};
