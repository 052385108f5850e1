#include "startfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

bool isCombatLogName(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || fileName.mid(dot + 1) != QLatin1String("Log"))
        return false;
    return fileName.leftRef(9).compare(QLatin1String("CombatLog"), Qt::CaseInsensitive) == 0;
}

QString newestCombatLog(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    for (const QFileInfo& file : files) {
        if (isCombatLogName(file.fileName()))
            return file.absoluteFilePath();
    }
    return QString();
}

namespace {

// The type of a file named *.log is taken from its name alone; a log is text,
// so a NUL byte near its start gives a binary away.
bool startsLikeText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return !file.read(4096).contains('\0');
}

} // namespace

StartFile chooseStartFile(const QStringList& arguments, const QString& programPath,
                          bool autoLoadLastFile, bool autoDetectCombatLog, const QString& lastFile)
{
    StartFile start;
    if (!arguments.isEmpty()) {
        const QString& argument = arguments.last();
        const QFileInfo info(argument);
        // Text of any kind: this platform types game logs as text/x-log, a
        // kind of plain text, not as plain text itself.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(argument);
        if (type.inherits(QStringLiteral("text/plain")) &&
            info.absoluteFilePath() != QFileInfo(programPath).absoluteFilePath() &&
            startsLikeText(argument)) {
            if (info.isFile())
                start.path = info.absoluteFilePath();
            start.open = true;
            return start;
        }
    }
    if (!autoLoadLastFile)
        return start;
    if (autoDetectCombatLog && !lastFile.isEmpty()) {
        const QString detected = newestCombatLog(QFileInfo(lastFile).absolutePath());
        if (!detected.isEmpty()) {
            start.path = detected;
            start.detectedName = QFileInfo(detected).fileName();
        }
    }
    if (start.path.isEmpty())
        start.path = lastFile;
    start.open = true;
    return start;
}
