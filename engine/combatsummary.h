#pragma once
// The one-line summary of a combat that is copied to the clipboard and shown
// as a fight-list tool tip: the combat's name and duration, then every player
// with more than 1 outgoing damage, highest damage per active second first.
// It reads the combat's entities and trees and changes nothing; while a read may
// still extend the combat, the caller holds the parser's lock (ParserLock).

#include <string>
#include <vector>

class Combat;

// "Ryx - <name>(<duration>) - <entries>", or "<duration> - <entries>" with
// withoutTitle. Each entry is "<name, at most 10 bytes> <short damage>(<rate>) ".
// Entries with equal rates are ordered by name, then by their text, so the text
// of a combat is always the same. The combat must not be null.
std::string combatSummary(const Combat* combat, bool withoutTitle);

// The same summary in its parts: the text before the first player, and each
// player's entry in order. Together, in that order, they are combatSummary.
struct CombatSummaryParts
{
    std::string head;
    std::vector<std::string> entries;
};
CombatSummaryParts combatSummaryParts(const Combat* combat, bool withoutTitle);

// A player's name in the summary: the internal name cut to at most 10 bytes,
// at the last UTF-8 character boundary, so the clipboard never gets half a
// character.
std::string summaryName(const std::string& internalName);

// A player's rate in the summary: damage per active second, rounded half up.
// An active time of 0 or less counts as one second.
int summaryRate(double damage, double activeSeconds);
