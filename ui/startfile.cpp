/*
 * Picks the log to open at start and checks any file before it is opened as a log. chooseStartFile
 * tries the last command-line argument first. Without one, it falls back to the settings, using
 * newestCombatLog on the last file's folder and then the last file itself. logFileProblem runs
 * cheap checks on the path before it reads any bytes.
 */
#include "startfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

bool isCombatLogName(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // The suffix check is case-sensitive, while the prefix check is not. "combatlog_2.Log" passes,
    // but "CombatLog_2.log" fails. A name shorter than nine characters gives a shorter left part
    // and never compares equal.
    if (dot < 0 || fileName.mid(dot + 1) != QLatin1String("Log"))
        return false;
    return fileName.leftRef(9).compare(QLatin1String("CombatLog"), Qt::CaseInsensitive) == 0;
}

QString newestCombatLog(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    // QDir::Time sorts newest first, so the first name that matches is the newest log.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    for (const QFileInfo& file : files) {
        if (isCombatLogName(file.fileName()))
            return file.absoluteFilePath();
    }
    return QString();
}

LogFileProblem logFileProblem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return LogFileProblem::Folder;
    if (info.exists() && !info.isFile())
        return LogFileProblem::NotRegularFile;
    if (!QMimeDatabase().mimeTypeForFile(path).inherits(QStringLiteral("text/plain")))
        return LogFileProblem::NotText;
    QFile file(path);
    // A file that cannot be opened counts as no problem here. Only the first 4096 bytes are
    // searched for a NUL.
    if (file.open(QIODevice::ReadOnly) && file.read(4096).contains('\0'))
        return LogFileProblem::NulByte;
    return LogFileProblem::None;
}

StartFile chooseStartFile(const QStringList& arguments, const QString& programPath,
                          bool autoLoadLastFile, bool autoDetectCombatLog, const QString& lastFile)
{
    StartFile start;
    if (!arguments.isEmpty()) {
        const QString& argument = arguments.last();
        const QFileInfo info(argument);
        // A list holding only the program's own path falls through to the settings.
        if (info.absoluteFilePath() != QFileInfo(programPath).absoluteFilePath()) {
            if (info.exists()) {
                start.path = info.absoluteFilePath();
                start.open = true;
                return start;
            }
            // A text file that is not there opens nothing; anything else on
            // the command line is no file name.
            if (QMimeDatabase().mimeTypeForFile(argument).inherits(QStringLiteral("text/plain"))) {
                // A read is asked for with an empty path.
                start.open = true;
                return start;
            }
        }
    }
    if (!autoLoadLastFile)
        return start;
    // Detection needs lastFile, since its folder is the one searched.
    if (autoDetectCombatLog && !lastFile.isEmpty()) {
        const QString detected = newestCombatLog(QFileInfo(lastFile).absolutePath());
        if (!detected.isEmpty()) {
            start.path = detected;
            start.detectedName = QFileInfo(detected).fileName();
        }
    }
    // Used when detection is off or finds nothing; lastFile may itself be empty.
    if (start.path.isEmpty())
        start.path = lastFile;
    start.open = true;
    return start;
}
