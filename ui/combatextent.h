#pragma once
// How far a combat had been read and parsed when a view made its rows from
// it. A read or a parse that adds to the combat changes it; a reload of a log
// that did not grow leaves it as it was, so the views need not read the
// combat again.

#include "combat.h"
#include "parser.h"

#include <cstddef>
#include <cstdint>

struct CombatExtent
{
    std::int64_t fileOffset = -1;
    std::size_t lines = 0;
    std::size_t hits = 0;
    std::uint64_t linesParsed = 0;
    bool parsed = false;
    std::size_t hitsApplied = 0;
    // Taken while a read ran: the read may still apply hits, detect the map
    // or move players between teams without any count above changing, so
    // such an extent equals no other.
    bool reading = false;

    // The caller holds the lock of the parser (null for a combat no read extends).
    static CombatExtent of(const Combat* combat, const Parser* parser)
    {
        CombatExtent extent;
        extent.fileOffset = parser ? parser->fileOffset() : 0;
        extent.lines = combat->lines.size();
        extent.hits = combat->hits.size();
        extent.linesParsed = combat->linesParsed;
        extent.parsed = combat->parsed.load();
        extent.hitsApplied = combat->hitsApplied;
        extent.reading = parser && parser->isRunning();
        return extent;
    }

    bool operator==(const CombatExtent& o) const
    {
        return !reading && !o.reading && fileOffset == o.fileOffset && lines == o.lines &&
               hits == o.hits && linesParsed == o.linesParsed && parsed == o.parsed &&
               hitsApplied == o.hitsApplied;
    }
    bool operator!=(const CombatExtent& o) const { return !(*this == o); }
};
