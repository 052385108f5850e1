#pragma once

#include <QObject>
#include <QString>

// Recognises the platform name that a release-feed enclosure is meant for.
// The running platform is called "Q_OS_LINUX" on Linux and "Q_OS_WIN32" on
// Windows; other platforms have no name, so no enclosure matches them.
class FvPlatform : public QObject
{
    Q_OBJECT
public:
    FvPlatform() = delete;
    static bool IsCurrentPlatform(QString platform);
};
