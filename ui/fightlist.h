#pragma once
// The fight list's arithmetic, free of widgets and engine objects: which combat
// an entry stands for (the list runs newest first), the texts of an entry, and
// where the progress bar stands while a read runs.

#include "readstart.h"

#include <QString>
#include <QtGlobal>

// Position in the parser's combat list of the combat that the entry at
// entryIndex stands for, or -1 when the index is outside the list.
int combatPositionForEntry(int entryIndex, int entryCount);

// A combat's start (whole seconds as the engine parsed them from its stamp) as
// the date and clock time the stamp wrote, in the short British form, e.g.
// "15/12/2026 10:02", whatever the zone and the season.
QString fightStartText(qint64 startSeconds);

// The entry of a combat: its display name, and for a parsed combat " - " and
// its start time.
QString fightEntryText(const QString& displayName, bool parsed, qint64 startSeconds);

// The last line of a combat's tool tip when players are left out of it, e.g.
// "… and 1,940 more players".
QString fightTipLeftOut(int players);

// The part of the file that one read goes through.
struct ReadSpan
{
    qint64 start = 0;
    qint64 covered = 0;
};

// The bytes from where the reader starts (readStart) to the end of the file.
ReadSpan readSpan(qint64 fileSize, qint64 resumeOffset, int maxImportSize);

// The progress bar's value in 0 .. range for a reader at offset within span.
int progressValue(qint64 offset, const ReadSpan& span, int range);
