/*
 * Turns a formula's statistic name into a node that reads one number from the combat data. create
 * maps a name to a Kind through the kNames table, and position() and categoryChild() split that
 * kind into its group and its place within the group. The entity context walks from the combat's
 * tree map to the group's category child and hands that node to the component context. The team
 * context sums the members' entity values, and the hit context reads one hit's fields or counts
 * the hit as one event.
 */
#include "variable.h"

#include "abilitycomponent.h"
#include "abilitycomposite.h"
#include "combat.h"
#include "entity.h"
#include "hit.h"
#include "team.h"

namespace {

// The array has kindCount slots and is indexed by Kind, so each enumerator needs its name at the
// same index.
const char* const kNames[Variable::kindCount] = {
    "dmg",       "basedmg",       "shdmg",    "shbasedmg",   "hulldmg",  "hullbasedmg",
    "maxhit",    "hits",          "miss",     "crits",       "flank",    "kill",
    "idmg",      "ibasedmg",      "ishdmg",   "ishbasedmg",  "ihulldmg", "ihullbasedmg",
    "imaxhit",   "ihits",         "imiss",    "icrits",      "iflank",   "ikill",
    "heal",      "baseheal",      "shheal",   "shbaseheal",  "hullheal", "hullbaseheal",
    "maxheal",   "numberheal",    "iheal",    "ibaseheal",   "ishheal",  "ishbaseheal",
    "ihullheal", "ihullbaseheal", "imaxheal", "inumberheal", "time",
};

} // namespace

Variable* Variable::create(std::string name, Combat* combat)
{
    // Only ASCII capitals are lowered, so "IHits" becomes "ihits" (kind 19) and every other byte
    // stays as it is.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    // A linear search over the 41 names; the names are distinct, so at most one matches.
    for (int kind = 0; kind < kindCount; ++kind) {
        if (name == kNames[kind])
            return new Variable(static_cast<Kind>(kind), combat);
    }
    // An unknown or empty name gives null, which the caller must check.
    return nullptr;
}

const char* Variable::kindName(Kind kind)
{
    // Kind is unsigned, so any out-of-range value, however large, takes the empty name.
    return kind < kindCount ? kNames[kind] : "";
}

int Variable::position() const
{
    // Kinds are 0 to 40: every difference fits an int.
    const int kind = static_cast<int>(m_kind);
    // The groups are Dmg to Kill (12), IDmg to IKill (12), Heal to NumberHeal (8) and IHeal to
    // INumberHeal (8). Subtracting the group's first kind gives the place: for IShDmg, 14 − 12 =
    // 2, the same place as "shdmg".
    if (m_kind < IDmg)
        return kind - static_cast<int>(Dmg);
    if (m_kind < Heal)
        return kind - static_cast<int>(IDmg);
    if (m_kind < IHeal)
        return kind - static_cast<int>(Heal);
    if (m_kind < Time)
        return kind - static_cast<int>(IHeal);
    return -1;
}

int Variable::categoryChild() const
{
    // Uses the same group boundaries as position(), mapped to the index of the root's child for
    // that direction.
    if (m_kind < IDmg)
        return static_cast<int>(AbilityCategory::OutgoingDamage);
    if (m_kind < Heal)
        return static_cast<int>(AbilityCategory::IncomingDamage);
    if (m_kind < IHeal)
        return static_cast<int>(AbilityCategory::OutgoingHeal);
    if (m_kind < Time)
        return static_cast<int>(AbilityCategory::IncomingHeal);
    return -1;
}

unsigned Variable::category() const
{
    // Uses the same boundaries again; "time" belongs to no category and gives 0.
    if (m_kind < IDmg)
        return OutgoingDamage;
    if (m_kind < Heal)
        return IncomingDamage;
    if (m_kind < IHeal)
        return OutgoingHeal;
    if (m_kind < Time)
        return IncomingHeal;
    return 0;
}

double Variable::evaluate(Entity* entity)
{
    // This check comes first, so without a combat even "time" reads 0.
    if (m_combat == nullptr || entity == nullptr)
        return 0.0;
    // The entity's span in seconds, from its start time to its end time.
    if (m_kind == Time)
        return entity->endTime().secondsSince(entity->startTime());
    // An entity that neither owns nor receives a hit has no tree: no statistics.
    auto tree = m_combat->abilityTrees.find(entity);
    if (tree == m_combat->abilityTrees.end() || tree->second == nullptr)
        return 0.0;
    AbilityComponent* root = tree->second;
    std::vector<AbilityComponent*>& categories = root->children();
    // "Time" has already returned, so categoryChild() is never -1 here. A root with fewer children
    // than the index gives 0.
    const auto index = static_cast<std::size_t>(categoryChild());
    if (index >= categories.size())
        return 0.0;
    return evaluate(categories[index]);
}

double Variable::evaluate(Team* team)
{
    if (team == nullptr)
        return 0.0;
    double sum = 0.0;
    // An empty team sums to 0.0. Each member goes through the entity context, so a member without
    // a tree adds nothing.
    for (Entity* member : static_cast<const Team*>(team)->entities())
        sum += evaluate(member);
    return sum;
}

double Variable::evaluate(AbilityComponent* component)
{
    if (component == nullptr)
        return 0.0;
    // The heal groups reuse the damage places: "maxheal" (6) reads maxHit() and "numberheal" (7)
    // reads hits().
    switch (position()) {
    case 0:
        return component->magnitude();
    case 1:
        // The base values are the second element of each pair, as the shbase and hullbase cases
        // below read them.
        return component->shieldTotals().second + component->hullTotals().second;
    case 2:
        return component->shieldTotals().first;
    case 3:
        return component->shieldTotals().second;
    case 4:
        return component->hullTotals().first;
    case 5:
        return component->hullTotals().second;
    case 6:
        return component->maxHit();
    case 7:
        return component->hits();
    case 8:
        return component->misses();
    case 9:
        return component->crits();
    case 10:
        return component->flanks();
    case 11:
        return component->kills();
    default:
        // Only "time" (-1) reaches this branch; it gives the node's duration in seconds.
        return component->endTime().secondsSince(component->startTime());
    }
}

double Variable::evaluate(Hit* hit)
{
    if (hit == nullptr)
        return 0.0;
    // A single hit has no count or maximum of its own, so "maxhit" reads its total magnitude. Each
    // flag becomes 1 or 0, so summing over hits counts them.
    switch (position()) {
    case 0:
    case 6:
        return hit->shieldMagnitude + hit->hullMagnitude;
    case 1:
        return hit->shieldBaseMagnitude + hit->hullBaseMagnitude;
    case 2:
        return hit->shieldMagnitude;
    case 3:
        return hit->shieldBaseMagnitude;
    case 4:
        return hit->hullMagnitude;
    case 5:
        return hit->hullBaseMagnitude;
    case 8:
        return hit->hasFlag(Hit::Miss) ? 1.0 : 0.0;
    case 9:
        return hit->hasFlag(Hit::Critical) ? 1.0 : 0.0;
    case 10:
        return hit->hasFlag(Hit::Flank) ? 1.0 : 0.0;
    case 11:
        return hit->hasFlag(Hit::Kill) ? 1.0 : 0.0;
    default: // hits, numberheal and time: one event
        return 1.0;
    }
}

std::string Variable::toString() const
{
    // Writes the lower-case name, so a node created from "DMG" writes back as "dmg".
    return kindName(m_kind);
}

bool Variable::equals(const Expression* other) const
{
    const auto* variable = dynamic_cast<const Variable*>(other);
    // Only the kind decides equality; the combat that each node reads is not compared.
    return variable != nullptr && variable->m_kind == m_kind;
}
