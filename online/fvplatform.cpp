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

bool FvPlatform::IsCurrentPlatform(QString platform)
{
    const QString name = platform.toUpper().trimmed();
    if (name.isEmpty())
        return false;
    return name == currentPlatformName();
}
