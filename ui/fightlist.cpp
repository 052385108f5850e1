#include "fightlist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <ctime>

int combatPositionForEntry(int entryIndex, int entryCount)
{
    if (entryIndex < 0 || entryIndex >= entryCount)
        return -1;
    return entryCount - 1 - entryIndex;
}

namespace {

// Whether a stamp with the clock time of these fields parses to exactly
// seconds: the engine reads every stamp as local time with daylight saving in
// effect (mktime with the flag set).
bool parsesTo(const QDateTime& clock, qint64 seconds)
{
    struct tm fields = {};
    fields.tm_year = clock.date().year() - 1900;
    fields.tm_mon = clock.date().month() - 1;
    fields.tm_mday = clock.date().day();
    fields.tm_hour = clock.time().hour();
    fields.tm_min = clock.time().minute();
    fields.tm_sec = clock.time().second();
    fields.tm_isdst = 1;
    return qint64(std::mktime(&fields)) == seconds;
}

// The clock time that the log wrote for a stamp the engine parsed to seconds.
// Outside daylight saving (and in zones without it, UTC among them) those
// seconds lie an hour before the instant the stamp names, so the real zone
// would show the hour before; the stamp is the clock time an hour after, or in
// the rare zone with a negative saving the hour before.
QDateTime stampClockTime(qint64 seconds)
{
    const std::time_t instant = std::time_t(seconds);
    struct tm local = {};
    if (!localtime_r(&instant, &local))
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    // The fields as a zone-free clock reading: UTC never skips or repeats an hour.
    QDateTime shown(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                    QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::UTC);
    for (const int hours : {0, 1, -1}) {
        QDateTime candidate = shown.addSecs(qint64(hours) * 3600);
        if (parsesTo(candidate, seconds))
            return candidate;
    }
    return shown;
}

} // namespace

QString fightStartText(qint64 startSeconds)
{
    static const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    return british.toString(stampClockTime(startSeconds), QLocale::ShortFormat);
}

QString fightEntryText(const QString& displayName, bool parsed, qint64 startSeconds)
{
    if (!parsed)
        return displayName;
    return displayName + QStringLiteral(" - ") + fightStartText(startSeconds);
}

QString fightTipLeftOut(int players)
{
    static const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    const QString number = british.toString(players);
    return players == 1
               ? QCoreApplication::translate("FightList", "\u2026 and %1 more player").arg(number)
               : QCoreApplication::translate("FightList", "\u2026 and %1 more players").arg(number);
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
