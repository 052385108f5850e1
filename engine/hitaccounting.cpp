// Hit accounting: what one new hit changes in its combat. Runs on the thread
// that parses the combat, under the parser's lock (parserlock.h).

#include "parser.h"

#include "ability.h"
#include "abilitycomposite.h"
#include "combat.h"
#include "entity.h"
#include "hit.h"
#include "nodepool.h"
#include "numbertext.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

// Abilities whose hits say nothing about when an entity was active.
bool isNoActivityId(const std::string& abilityId)
{
    return abilityId == "Pn.Kbj8n51" || abilityId == "Pn.7olkc8" || abilityId == "Pn.Dc2bv21";
}

// The tree of the entity, or of an entity equal to it (same number and internal
// name), which then shares that tree; created with its four categories when none exists.
AbilityComposite* treeFor(Entity* entity, Combat* combat)
{
    // Equal entities never hold two trees (the second always finds the first),
    // so an exact hit of the key is the only equal entry.
    const auto exact = combat->abilityTrees.find(entity);
    if (exact != combat->abilityTrees.end())
        return exact->second;
    for (const auto& entry : combat->abilityTrees) {
        if (entity->equals(entry.first))
            return entry.second;
    }
    // Each node stays owned here until its container has taken it, so that a
    // failed allocation on the way leaks nothing.
    NodePool& pool = combat->nodePool();
    std::unique_ptr<AbilityComposite> root(pool.make<AbilityComposite>(combat, 0, nullptr));
    for (int category = 0; category < 4; ++category) {
        std::unique_ptr<AbilityComposite> node(pool.make<AbilityComposite>(combat, 1, root.get()));
        root->add(node.get());
        static_cast<void>(node.release());
    }
    combat->abilityTrees.emplace(entity, root.get());
    return root.release();
}

AbilityComponent* category(AbilityComposite* root, AbilityCategory which)
{
    return root->childNodes[static_cast<std::size_t>(which)];
}

// |x| truncated toward zero to 32 bits, as the player-versus-player figures
// count. A hostile or broken log can hold any double here: beyond int range it
// saturates, NaN counts 0.
int truncatedMagnitude(double x)
{
    return truncateToInt(std::fabs(x));
}

// The figures are 32-bit; a long fight between players (or two huge hits)
// must not wrap them negative, which would drop the player out of both teams.
void addSaturated(int& sum, std::int64_t amount)
{
    const std::int64_t total = static_cast<std::int64_t>(sum) + amount;
    if (total > std::numeric_limits<int>::max())
        sum = std::numeric_limits<int>::max();
    else if (total < std::numeric_limits<int>::min())
        sum = std::numeric_limits<int>::min();
    else
        sum = static_cast<int>(total);
}

} // namespace

void Parser::handleHit(Hit* hit, Combat* combat)
{
    Entity* owner = hit->owner;
    Entity* source = hit->source;
    Entity* target = hit->target;
    const bool heal = hit->isHeal();

    if (hit->shieldMagnitude + hit->hullMagnitude > 0 && !isNoActivityId(hit->abilityId)) {
        const bool combatStarted = combat->startTime.totalTenths() != 0;
        if (owner) {
            if (owner->activitySeen == 0) {
                owner->setStartTime(hit->time);
                owner->activitySeen = 1;
                if (!combatStarted)
                    combat->startTime = hit->time;
            }
            // A warp core breach goes off after its ship stopped acting.
            if (!isWarpCoreBreach(hit->abilityId)) {
                owner->setEndTime(hit->time);
                if (owner->isPlayer())
                    combat->endTime = hit->time;
            }
        }
        if (target && target->activitySeen == 0 && owner) {
            target->setStartTime(hit->time);
            target->activitySeen = 1;
            if (combat->startTime.totalTenths() == 0)
                combat->startTime = hit->time;
        }
    }

    if (source && target) {
        if (heal) {
            source->healed.insert(target);
            target->healedBy.insert(source);
        } else {
            source->damaged.insert(target);
            target->damagedBy.insert(source);
        }
    }

    if (owner && target) {
        if (heal) {
            owner->healed.insert(target);
            target->healedBy.insert(owner);
        } else {
            owner->damaged.insert(target);
            target->damagedBy.insert(owner);
        }
        if (owner->isPlayer() && target->isPlayer()) {
            if (heal) {
                owner->pvpHealsGiven[target] += 1;
                target->pvpHealsReceived[owner] += 1;
            } else {
                const std::int64_t amount =
                    static_cast<std::int64_t>(truncatedMagnitude(hit->shieldMagnitude)) +
                    truncatedMagnitude(hit->hullMagnitude);
                addSaturated(target->damageTakenFromPlayers, amount);
                addSaturated(owner->damageDealtToPlayers, amount);
                addSaturated(owner->pvpDamageDealt[target], amount);
                addSaturated(target->pvpDamageTaken[owner], amount);
            }
        }
    }

    if (owner) {
        AbilityComposite* root = treeFor(owner, combat);
        category(root, heal ? AbilityCategory::OutgoingHeal : AbilityCategory::OutgoingDamage)
            ->addHit(hit, 0, true);
    }
    if (target) {
        AbilityComposite* root = treeFor(target, combat);
        category(root, heal ? AbilityCategory::IncomingHeal : AbilityCategory::IncomingDamage)
            ->addHit(hit, 0, false);
        if (hit->hasFlag(Hit::Kill))
            target->deaths += 1;
    }
}
