/*
 * Turns one display node into the numbers of its table cells. value() checks the column against
 * the view's count, works out the time divisor only for the per-second columns, and passes the
 * node and that divisor to the damage or the healing switch. title() and precision() answer for
 * the same column numbers, and compareNames() gives the order names sort in. The enum values must
 * match the positions in the two title arrays.
 */
#include "abilitytreecolumns.h"

#include "abilitycomponent.h"
#include "entity.h"
#include "mtime.h"
#include "viewtype.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AbilityTreeColumns {

namespace {

// Every cell without a number gets this; the model shows it as an empty text and sorts such rows
// below the valued ones.
const double nan = std::numeric_limits<double>::quiet_NaN();

const char* const damageTitles[] = {
    "Name",      "Damage",     "DPS",      "%",         "Debuff (%)", "BaseDamage",
    "BaseDPS",   "Max Hit",    "CrtH (%)", "Flank (%)", "Acc (%)",    "ShieldDamage",
    "ShieldDPS", "HullDamage", "HullDPS",  "Atks",      "Atks (%)",   "Time",
};
const char* const healingTitles[] = {
    "Name", "Heal",    "HPS",    "%",         "Max Heal", "CrtH (%)",
    "Hull", "HullHPS", "Shield", "ShieldHPS", "Time",
};
// The counts come from the arrays (18 and 11), so each must equal its enum's last value plus one.
constexpr int damageColumns = sizeof(damageTitles) / sizeof(damageTitles[0]);
constexpr int healingColumns = sizeof(healingTitles) / sizeof(healingTitles[0]);

// "%": a level-1 row's share of its team; both sums have the same sign.
double shareOfParent(const AbilityComponent* node)
{
    if (node->level() != 1 || !node->parent())
        return nan;
    return node->magnitude() / node->parent()->magnitude() * 100;
}

double damageValue(int column, const AbilityComponent* node, double rate)
{
    // Each pair holds what landed in first and the base amount in second, which the BaseDamage
    // columns show.
    const auto shield = node->shieldTotals();
    const auto hull = node->hullTotals();
    // Held as a double so the rate divisions are floating point; with zero hits the crit, flank
    // and accuracy columns come out NaN.
    const double hits = node->hits();
    switch (column) {
    case Damage:
        return node->magnitude();
    case DPS:
        return node->magnitude() / rate;
    case DamageShare:
        return shareOfParent(node);
    case Debuff:
        // For example, hull (150, 100) and shield (50, 100) give 200 * 100 / 200 = 100.
        return (hull.first + shield.first) * 100 / (hull.second + shield.second);
    case BaseDamage:
        return hull.second + shield.second;
    case BaseDPS:
        return (hull.second + shield.second) / rate;
    case MaxHit:
        return node->maxHit();
    case DamageCritRate:
        return node->crits() / hits * 100;
    case FlankRate:
        return node->flanks() / hits * 100;
    case Accuracy:
        // For example, 3 misses in 12 hits give 100 - 25 = 75.
        return 100 - node->misses() / hits * 100;
    case ShieldDamage:
        return shield.first;
    case ShieldDPS:
        return shield.first / rate;
    case HullDamage:
        return hull.first;
    case HullDPS:
        return hull.first / rate;
    case Attacks:
        return hits;
    case AttackShare: {
        // A whole-number share, truncated before it is shown with one decimal.
        const AbilityComponent* parent = node->parent();
        const int parentHits = parent ? parent->hits() : 0;
        if (parentHits == 0)
            return nan;
        // The long long keeps hits * 100 clear of int overflow; 7 hits of a parent's 9 give 700 /
        // 9 = 77, shown as 77.0.
        const long long share = static_cast<long long>(node->hits()) * 100 / parentHits;
        return static_cast<double>(share);
    }
    case DamageTime:
        // The time column shows the divisor itself, which value() works out because this column is
        // among those that need it.
        return rate;
    default:
        return nan;
    }
}

double healingValue(int column, const AbilityComponent* node, double rate)
{
    switch (column) {
    case Heal:
        return -node->magnitude();
    case HPS:
        return -node->magnitude() / rate;
    case HealShare:
        return shareOfParent(node);
    case MaxHeal:
        return -node->maxHit();
    case HealCritRate:
        // The cast makes the division floating point, so 0 crits in 0 hits gives NaN.
        return node->crits() / static_cast<double>(node->hits()) * 100;
    case HullHeal:
        return -node->hullTotals().first;
    case HullHPS:
        return -node->hullTotals().first / rate;
    case ShieldHeal:
        return -node->shieldTotals().first;
    case ShieldHPS:
        return -node->shieldTotals().first / rate;
    case HealTime:
        return rate;
    default:
        return nan;
    }
}

} // namespace

bool isDamageView(int type)
{
    return type == ViewType::Damage || type == ViewType::DamageTaken;
}

bool isHealingView(int type)
{
    return type == ViewType::Healing || type == ViewType::HealingReceived;
}

int columnCount(int type)
{
    if (isDamageView(type))
        return damageColumns;
    if (isHealingView(type))
        return healingColumns;
    return 0;
}

QString title(int type, int column)
{
    // A view type that is neither damage nor healing has a count of 0, so every section of it
    // lands here.
    if (column < 0 || column >= columnCount(type))
        return QString(QLatin1String(""));
    return QString::fromLatin1(isDamageView(type) ? damageTitles[column] : healingTitles[column]);
}

int precision(int type, int column)
{
    // The last column is the time in both kinds of view (17 or 10), and both share columns are
    // number 3.
    if (column == columnCount(type) - 1 || column == DamageShare || column == HealShare)
        return 1;
    // These numbers only mean percentages in a damage view; in a healing view, column 4 (Max Heal)
    // keeps two decimals.
    if (isDamageView(type) && (column == Debuff || column == DamageCritRate ||
                               column == FlankRate || column == Accuracy || column == AttackShare))
        return 1;
    return 2;
}

double span(const MTime& start, const MTime& end)
{
    // Ends in the same whole second give 1, not a tiny divisor: 10.3 to 10.8 gives 1, while 10.8
    // to 12.1 gives 1.3.
    if (end.seconds() > start.seconds())
        return end.secondsSince(start);
    return 1;
}

double entitySpan(const Entity* entity)
{
    return entity ? span(entity->startTime(), entity->endTime()) : 1;
}

double rateSpan(int type, const AbilityComponent* node, bool useOwnerTime)
{
    // A node without that entity divides by 1.
    if (useOwnerTime)
        return entitySpan(ViewType::isIncoming(type) ? node->target() : node->owner());
    return span(node->startTime(), node->endTime());
}

double value(int type, int column, const AbilityComponent* node, bool useOwnerTime)
{
    // Column 0 holds the name, which has no number.
    if (!node || column <= 0 || column >= columnCount(type))
        return nan;
    // The span walks the subtree; only the columns that divide by it pay for it.
    const bool needsRate =
        isDamageView(type)
            ? (column == DPS || column == BaseDPS || column == ShieldDPS || column == HullDPS ||
               column == DamageTime)
            : (column == HPS || column == HullHPS || column == ShieldHPS || column == HealTime);
    // The other columns never read the rate, so 1 costs nothing.
    const double rate = needsRate ? rateSpan(type, node, useOwnerTime) : 1;
    return isDamageView(type) ? damageValue(column, node, rate) : healingValue(column, node, rate);
}

int compareNames(const std::string& a, const std::string& b)
{
    // 'b' and 'B' both become 66, so "bolt" and "Bolt" compare equal.
    auto fold = [](char c) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        return static_cast<signed char>(c);
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const signed char ca = fold(a[i]);
        const signed char cb = fold(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // For example, "Beam" against "beam array" gives -1.
    return a.size() < b.size() ? -1 : 1;
}

} // namespace AbilityTreeColumns
