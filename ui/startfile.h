#pragma once
// Which log the program opens at start: the file named last on the command
// line, else (when loading the last file is on) the newest CombatLog*.Log of
// the last file's folder or the last file itself; and the check that every
// file to be opened as a log passes, whichever way it was chosen. It opens
// nothing and reads no settings itself; the caller passes them in.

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

// Why a file cannot be a combat log. A log is a regular file (links
// followed): a folder is none, and reading a FIFO would wait for a writer. It
// is text: the MIME database types it as plain text or a kind of it
// (text/x-log for *.log), and since it types a file by its name first, a NUL
// byte in the first 4 KiB gives a binary away (and a UTF-16 log, which the
// reader cannot read). A file that is missing or cannot be read is no
// problem here; the reader reports it.
enum class LogFileProblem { None, Folder, NotRegularFile, NotText, NulByte };
LogFileProblem logFileProblem(const QString& path);

// arguments is the application's argument list (the program first),
// programPath the program's own absolute path. Anything that exists under the
// name given last on the command line (a folder too) is the one to open,
// whatever it holds: the caller checks it, and one that is refused is not
// replaced by the last file.
StartFile chooseStartFile(const QStringList& arguments, const QString& programPath,
                          bool autoLoadLastFile, bool autoDetectCombatLog, const QString& lastFile);
