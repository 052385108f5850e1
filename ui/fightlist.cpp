#include "fightlist.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

int combatPositionForEntry(int entryIndex, int entryCount)
{
    if (entryIndex < 0 || entryIndex >= entryCount)
        return -1;
    return entryCount - 1 - entryIndex;
}

QString fightStartText(qint64 startSeconds)
{
    static const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    return british.toString(QDateTime::fromSecsSinceEpoch(startSeconds), QLocale::ShortFormat);
}

QString fightEntryText(const QString& displayName, bool parsed, qint64 startSeconds)
{
    if (!parsed)
        return displayName;
    return displayName + QStringLiteral(" - ") + fightStartText(startSeconds);
}

ReadSpan readSpan(qint64 fileSize, qint64 resumeOffset, int maxImportSize)
{
    ReadSpan span;
    span.start = readStart(fileSize, resumeOffset, maxImportSize).offset;
    span.covered = std::max<qint64>(fileSize, 0) - span.start;
    return span;
}

int progressValue(qint64 offset, const ReadSpan& span, int range)
{
    if (span.covered <= 0 || range <= 0)
        return 0;
    const qint64 done = std::clamp<qint64>(offset - span.start, 0, span.covered);
    return int(done * range / span.covered);
}
