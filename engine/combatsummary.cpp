#include "combatsummary.h"

#include "abilitycomposite.h"
#include "combat.h"
#include "entity.h"
#include "numbertext.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

struct SummaryEntry
{
    int rate;
    std::string name;
    std::string text;
};

} // namespace

std::string summaryName(const std::string& internalName)
{
    constexpr std::size_t kMaxBytes = 10;
    if (internalName.size() <= kMaxBytes)
        return internalName;
    // Back up over continuation bytes to the start of the character that byte
    // 10 belongs to. A character has at most three of them; more means the
    // name is no UTF-8 at all, and is then cut at byte 10 as it is.
    std::size_t cut = kMaxBytes;
    while (cut > kMaxBytes - 3 && (static_cast<unsigned char>(internalName[cut]) & 0xC0) == 0x80)
        --cut;
    if ((static_cast<unsigned char>(internalName[cut]) & 0xC0) == 0x80)
        cut = kMaxBytes;
    return internalName.substr(0, cut);
}

int summaryRate(double damage, double activeSeconds)
{
    if (!(activeSeconds > 0))
        activeSeconds = 1;
    return truncateToInt(damage / activeSeconds + 0.5);
}

CombatSummaryParts combatSummaryParts(const Combat* combat, bool withoutTitle)
{
    CombatSummaryParts parts;
    std::string& text = parts.head;
    if (!withoutTitle)
        text += "Ryx - " + combat->displayName() + "(";
    text += formatDuration(truncateToInt(combat->endTime.secondsSince(combat->startTime)));
    text += withoutTitle ? " - " : ") - ";

    std::vector<SummaryEntry> entries;
    for (const auto& [entity, root] : combat->abilityTrees) {
        if (!entity->isPlayer())
            continue;
        const double damage =
            root->children()[static_cast<int>(AbilityCategory::OutgoingDamage)]->magnitude();
        if (damage <= 1)
            continue;
        const int rate = summaryRate(damage, entity->endTime().secondsSince(entity->startTime()));
        std::string name = summaryName(entity->internalName());
        std::string entry = name + " " + formatShortNumber(damage) + "(" + formatInt(rate) + ") ";
        entries.push_back({rate, std::move(name), std::move(entry)});
    }

    // Equal rates are ordered by name and text so that copying one combat twice
    // gives the same text.
    std::sort(entries.begin(), entries.end(), [](const SummaryEntry& a, const SummaryEntry& b) {
        return std::tie(b.rate, a.name, a.text) < std::tie(a.rate, b.name, b.text);
    });
    parts.entries.reserve(entries.size());
    for (SummaryEntry& entry : entries)
        parts.entries.push_back(std::move(entry.text));
    return parts;
}

std::string combatSummary(const Combat* combat, bool withoutTitle)
{
    CombatSummaryParts parts = combatSummaryParts(combat, withoutTitle);
    std::string text = std::move(parts.head);
    for (const std::string& entry : parts.entries)
        text += entry;
    return text;
}
