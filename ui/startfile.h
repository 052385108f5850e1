#pragma once
// Which log the program opens at start: a text file (plain text or a kind of
// it, such as text/x-log, with no NUL byte in its first 4 KiB) named last on
// the command line, else (when loading
// the last file is on) the newest CombatLog*.Log of the last file's folder or
// the last file itself. It opens nothing and reads no settings itself; the
// caller passes them in.

#include <QString>
#include <QStringList>

struct StartFile
{
    // Whether a read is to be started at all (its path may still be empty).
    bool open = false;
    QString path;
    // File name of an automatically detected log, to be reported; empty otherwise.
    QString detectedName;
};

// True for a name whose first nine characters are "CombatLog" in any letter
// case and whose suffix after the last dot is exactly "Log".
bool isCombatLogName(const QString& fileName);

// Absolute path of the most recently modified regular file of the folder whose
// name passes isCombatLogName; empty when there is none.
QString newestCombatLog(const QString& folder);

// arguments is the application's argument list (the program first),
// programPath the program's own absolute path.
StartFile chooseStartFile(const QStringList& arguments, const QString& programPath,
                          bool autoLoadLastFile, bool autoDetectCombatLog, const QString& lastFile);
