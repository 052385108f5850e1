#include "fvignoredversions.h"

#include "versioncomparator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {

const char* const skippedKey = "FVLatestSkippedVersion";

// The running version is this build's fixed text, not whatever the application
// object was given (start-up gives it the same text).
QString runningVersion()
{
    return QStringLiteral(FRAYMETER_VERSION);
}

// The user's own settings file alone. Start-up checks only that file before
// anything reads it; the organisation's and the system's files, which a
// settings object built from the names would also read, are never checked,
// and Qt's reader can end the program on a bad one. Nothing that is no
// regular file is opened: a FIFO would hang the reader, and a write through a
// link would replace what the link names.
std::unique_ptr<QSettings> userStore()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QLatin1Char('/') + QCoreApplication::organizationName() +
                         QLatin1Char('/') + QCoreApplication::applicationName() +
                         QStringLiteral(".conf");
    const QFileInfo found(path);
    if (found.exists() ? !found.isFile() : found.isSymLink())
        return nullptr;
    auto store = std::make_unique<QSettings>(path, QSettings::NativeFormat);
    store->setFallbacksEnabled(false);
    return store;
}

} // namespace

void FVIgnoredVersions::SkipVersion(const QString& version)
{
    if (version.isEmpty() || version == runningVersion())
        return;
    if (const auto settings = userStore())
        settings->setValue(QLatin1String(skippedKey), version);
}

bool FVIgnoredVersions::IsIgnored(const QString& version)
{
    if (version == runningVersion())
        return true;
    if (const auto settings = userStore()) {
        if (settings->contains(QLatin1String(skippedKey)) &&
            settings->value(QLatin1String(skippedKey)).toString() == version)
            return true;
    }
    return VersionComparator::Compare(runningVersion().toStdString(), version.toStdString()) != -1;
}
