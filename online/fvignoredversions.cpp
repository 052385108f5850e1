#include "fvignoredversions.h"

#include "versioncomparator.h"

#include <utility>

namespace {

const char* const skippedKey = "FVLatestSkippedVersion";

// GUI thread only, as every use of the update checker.
FVIgnoredVersions::Store& store()
{
    static FVIgnoredVersions::Store handedOver;
    return handedOver;
}

// The running version is this build's fixed text, not whatever the application
// object was given (start-up gives it the same text).
QString runningVersion()
{
    return QStringLiteral(FRAYMETER_VERSION);
}

} // namespace

void FVIgnoredVersions::setStore(Store given)
{
    store() = std::move(given);
}

void FVIgnoredVersions::SkipVersion(const QString& version)
{
    if (version.isEmpty() || version == runningVersion())
        return;
    if (store().setValue)
        store().setValue(QLatin1String(skippedKey), version);
}

bool FVIgnoredVersions::IsIgnored(const QString& version)
{
    if (version == runningVersion())
        return true;
    if (store().value) {
        const QVariant skipped = store().value(QLatin1String(skippedKey));
        if (skipped.isValid() && skipped.toString() == version)
            return true;
    }
    return VersionComparator::Compare(runningVersion().toStdString(), version.toStdString()) != -1;
}
