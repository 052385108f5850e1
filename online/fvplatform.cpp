#include "fvplatform.h"

namespace {

QString currentPlatformName()
{
#if defined(Q_OS_WIN32)
    return QStringLiteral("Q_OS_WIN32");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Q_OS_LINUX");
#else
    return QString();
#endif
}

} // namespace

// By value, as the interface has always taken it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool FvPlatform::IsCurrentPlatform(QString platform)
{
    const QString name = platform.toUpper().trimmed();
    if (name.isEmpty())
        return false;
    return name == currentPlatformName();
}
