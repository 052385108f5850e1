#include "fvignoredversions.h"

#include "versioncomparator.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

const char* const skippedKey = "FVLatestSkippedVersion";

// The running version is this build's fixed text, not whatever the application
// object was given (start-up gives it the same text).
QString runningVersion()
{
    return QStringLiteral(FRAYMETER_VERSION);
}

} // namespace

void FVIgnoredVersions::SkipVersion(const QString& version)
{
    if (version.isEmpty() || version == runningVersion())
        return;
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QCoreApplication::organizationName(), QCoreApplication::applicationName());
    settings.setValue(QLatin1String(skippedKey), version);
}

bool FVIgnoredVersions::IsIgnored(const QString& version)
{
    if (version == runningVersion())
        return true;
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        if (settings.contains(QLatin1String(skippedKey)) &&
            settings.value(QLatin1String(skippedKey)).toString() == version)
            return true;
    }
    return VersionComparator::Compare(runningVersion().toStdString(), version.toStdString()) != -1;
}
