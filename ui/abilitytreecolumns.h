#pragma once
// The columns of the ability tree views: titles per view type, the value of
// every column for one display node and the decimals its text shows. Damage
// views (Damage, DamageTaken) have 18 columns, healing views (Healing,
// HealingReceived) 11; heals are stored negative and shown with the sign
// turned. Plain functions: they read the node they are given and nothing
// else, and format nothing.

#include <QString>

#include <string>

class AbilityComponent;
class Entity;
class MTime;

namespace AbilityTreeColumns {

// The columns of the damage views (Damage, DamageTaken), by number.
enum DamageColumn : int {
    DamageName = 0,
    Damage = 1,
    DPS = 2,
    DamageShare = 3,
    Debuff = 4,
    BaseDamage = 5,
    BaseDPS = 6,
    MaxHit = 7,
    DamageCritRate = 8,
    FlankRate = 9,
    Accuracy = 10,
    ShieldDamage = 11,
    ShieldDPS = 12,
    HullDamage = 13,
    HullDPS = 14,
    Attacks = 15,
    AttackShare = 16,
    DamageTime = 17,
};

// The columns of the healing views (Healing, HealingReceived), by number.
enum HealingColumn : int {
    HealName = 0,
    Heal = 1,
    HPS = 2,
    HealShare = 3,
    MaxHeal = 4,
    HealCritRate = 5,
    HullHeal = 6,
    HullHPS = 7,
    ShieldHeal = 8,
    ShieldHPS = 9,
    HealTime = 10,
};

bool isDamageView(int type);
bool isHealingView(int type);
int columnCount(int type);
// An empty text for a section beyond the view's columns.
QString title(int type, int column);
// Decimals of a value cell's text.
int precision(int type, int column);

// Seconds from start to end (with tenths) when the whole seconds differ, else 1.
double span(const MTime& start, const MTime& end);
// The span of an entity's activity; 1 without an entity.
double entitySpan(const Entity* entity);
// The divisor of the per-second columns: the owner's (outgoing views) or the
// target's (incoming views) span when useOwnerTime is on, else the node's own.
double rateSpan(int type, const AbilityComponent* node, bool useOwnerTime);

// NaN for column 0, for a column the view lacks and for "%" below level 1.
// Divisions are not guarded (0 / 0 gives NaN, x / 0 infinity), except the
// whole-number share of attacks, which is NaN when the parent has no hits.
double value(int type, int column, const AbilityComponent* node, bool useOwnerTime);

// The name order of the trees: byte by byte, ASCII letters without regard to
// case, each byte taken as signed (so non-ASCII bytes come first); a proper
// prefix comes before the longer name. Negative, zero or positive.
int compareNames(const std::string& a, const std::string& b);

} // namespace AbilityTreeColumns
