#include "combat.h"

#include "ability.h"
#include "abilitycomposite.h"
#include "entity.h"
#include "hit.h"
#include "nodepool.h"
#include "team.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Entity's fields by type. A field added to Entity breaks this assertion on
// purpose: when the hit accounting writes the new field, EntityFigures below
// must save and restore it, or taking a tail back would leave it changed.
// Then count it here as well.
// The mirror lays the fields out as Entity does, padding included.
struct EntityFieldsMirror : NamedObject
{
    std::set<Entity*> sets[4];
    std::map<Entity*, int> maps[4];
    int counters[4];
    Team* team;
    std::string texts[3];
    int numbers[2];
    MTime times[2];
};
static_assert(sizeof(Entity) == sizeof(EntityFieldsMirror),
              "Entity has a field that EntityFigures may have to save");

// Every field of an entity that the hit accounting writes.
struct EntityFigures
{
    explicit EntityFigures(Entity* e)
        : entity(e), healedBy(e->healedBy), damagedBy(e->damagedBy), healed(e->healed),
          damaged(e->damaged), pvpHealsReceived(e->pvpHealsReceived),
          pvpDamageTaken(e->pvpDamageTaken), pvpHealsGiven(e->pvpHealsGiven),
          pvpDamageDealt(e->pvpDamageDealt), damageTakenFromPlayers(e->damageTakenFromPlayers),
          damageDealtToPlayers(e->damageDealtToPlayers), deaths(e->deaths),
          activitySeen(e->activitySeen), startTime(e->startTime()), endTime(e->endTime())
    {}

    void restore() const
    {
        entity->healedBy = healedBy;
        entity->damagedBy = damagedBy;
        entity->healed = healed;
        entity->damaged = damaged;
        entity->pvpHealsReceived = pvpHealsReceived;
        entity->pvpDamageTaken = pvpDamageTaken;
        entity->pvpHealsGiven = pvpHealsGiven;
        entity->pvpDamageDealt = pvpDamageDealt;
        entity->damageTakenFromPlayers = damageTakenFromPlayers;
        entity->damageDealtToPlayers = damageDealtToPlayers;
        entity->deaths = deaths;
        entity->activitySeen = activitySeen;
        entity->setStartTime(startTime);
        entity->setEndTime(endTime);
    }

    Entity* entity;
    decltype(Entity::healedBy) healedBy;
    decltype(Entity::damagedBy) damagedBy;
    decltype(Entity::healed) healed;
    decltype(Entity::damaged) damaged;
    decltype(Entity::pvpHealsReceived) pvpHealsReceived;
    decltype(Entity::pvpDamageTaken) pvpDamageTaken;
    decltype(Entity::pvpHealsGiven) pvpHealsGiven;
    decltype(Entity::pvpDamageDealt) pvpDamageDealt;
    decltype(Entity::damageTakenFromPlayers) damageTakenFromPlayers;
    decltype(Entity::damageDealtToPlayers) damageDealtToPlayers;
    decltype(Entity::deaths) deaths;
    decltype(Entity::activitySeen) activitySeen;
    MTime startTime;
    MTime endTime;
};

// Bit for bit, so that a NaN magnitude equals itself.
bool sameBits(double a, double b)
{
    std::uint64_t x;
    std::uint64_t y;
    static_assert(sizeof x == sizeof a, "a double has 64 bits");
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

bool sameHit(const Hit& a, const Hit& b)
{
    return a.pairState == b.pairState && a.complete == b.complete &&
           a.time.totalTenths() == b.time.totalTenths() && a.owner == b.owner &&
           a.source == b.source && a.target == b.target && a.abilityName == b.abilityName &&
           a.abilityId == b.abilityId && a.type == b.type && a.flags == b.flags &&
           sameBits(a.shieldMagnitude, b.shieldMagnitude) &&
           sameBits(a.shieldBaseMagnitude, b.shieldBaseMagnitude) &&
           sameBits(a.hullMagnitude, b.hullMagnitude) &&
           sameBits(a.hullBaseMagnitude, b.hullBaseMagnitude);
}

// The tree the accounting gave the entity: its own, or that of an equal entity.
AbilityComposite* treeOf(const Combat& combat, Entity* entity)
{
    if (!entity)
        return nullptr;
    const auto exact = combat.abilityTrees.find(entity);
    if (exact != combat.abilityTrees.end())
        return exact->second;
    for (const auto& entry : combat.abilityTrees) {
        if (entity->equals(entry.first))
            return entry.second;
    }
    return nullptr;
}

void removeChild(AbilityComponent* parent, AbilityComponent* child)
{
    auto& children = parent->children();
    children.erase(std::find(children.begin(), children.end(), child));
}

// Takes the leaf that holds the hit out of one category node (category, ability
// or attacker node, target or ability node, leaf), and with it the nodes that
// are left empty. Every hit gets a leaf of its own, and the tail is taken back
// newest hit first, so the leaf is the last child of its parent.
void retireLeaf(AbilityComponent* category, const Hit* hit,
                std::vector<std::unique_ptr<AbilityComponent>>& retired)
{
    auto& upper = category->children();
    for (auto a = upper.rbegin(); a != upper.rend(); ++a) {
        auto& lower = (*a)->children();
        for (auto b = lower.rbegin(); b != lower.rend(); ++b) {
            auto& leaves = (*b)->children();
            if (leaves.empty())
                continue;
            auto* leaf = dynamic_cast<Ability*>(leaves.back());
            if (!leaf || leaf->onlyHit() != hit)
                continue;
            AbilityComponent* node = *b;
            AbilityComponent* group = *a;
            leaves.pop_back();
            retired.emplace_back(leaf);
            if (leaves.empty()) {
                removeChild(group, node);
                retired.emplace_back(node);
                if (group->children().empty()) {
                    removeChild(category, group);
                    retired.emplace_back(group);
                }
            }
            return;
        }
    }
}

} // namespace

struct Combat::Tail
{
    std::size_t first = 0;
    MTime startTime;
    MTime endTime;
    // Keys of abilityTrees before the tail's first hit.
    std::set<const Entity*> treeKeys;
    // The tail's hits as they were applied.
    std::vector<Hit> applied;
    // Every entity a hit of the tail names, as it was before the tail.
    std::vector<EntityFigures> figures;
    std::set<const Entity*> saved;
};

Combat::Combat(Config* config) : team1(new Team), team2(new Team), name("Combat"), config(config) {}

void CombatPoolShare::lockPoolForDestruction()
{
    if (m_pool)
        m_destroying = std::unique_lock<std::mutex>(m_pool->destructionMutex());
}

Combat::~Combat()
{
    // Everything pooled goes back from here on, the members after this body included.
    lockPoolForDestruction();
    for (auto& entry : entities)
        delete entry.second;
    for (auto& entry : abilityTrees)
        delete entry.second;
    for (Hit* hit : hits)
        delete hit;
    delete team1;
    delete team2;
}

NodePool& Combat::nodePool()
{
    if (!m_pool)
        m_pool = std::make_shared<NodePool>();
    return *m_pool;
}

void Combat::shareNodePool(std::shared_ptr<NodePool> pool)
{
    if (!m_pool) {
        m_pool = std::move(pool);
        lines.setPool(m_pool.get());
    }
}

std::string Combat::displayName() const
{
    if (parsed.load())
        return name;
    return name + " " + std::to_string(number);
}

std::size_t Combat::dropLeadingOwnerlessHits()
{
    std::size_t count = 0;
    while (count < hits.size() && !hits[count]->owner)
        ++count;
    if (count == 0)
        return 0;
    const std::set<const Hit*> gone(hits.begin(),
                                    hits.begin() + static_cast<std::ptrdiff_t>(count));
    plasmaHits.erase(std::remove_if(plasmaHits.begin(), plasmaHits.end(),
                                    [&gone](const Hit* hit) { return gone.count(hit) != 0; }),
                     plasmaHits.end());
    for (std::size_t i = 0; i < count; ++i)
        delete hits[i];
    hits.erase(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(count));
    waitingShares.clear();
    waitingIndexed = 0;
    return count;
}

void Combat::keepTail(std::size_t from, std::size_t to)
{
    if (!m_tail) {
        m_tail = std::make_unique<Tail>();
        m_tail->first = from;
        m_tail->startTime = startTime;
        m_tail->endTime = endTime;
        for (const auto& entry : abilityTrees)
            m_tail->treeKeys.insert(entry.first);
    }
    for (std::size_t i = from; i < to; ++i) {
        const Hit* hit = hits[i];
        m_tail->applied.push_back(*hit);
        // An entity that no earlier hit of the tail named is as it was before the tail.
        for (Entity* entity : {hit->owner, hit->source, hit->target}) {
            if (entity && m_tail->saved.insert(entity).second)
                m_tail->figures.emplace_back(entity);
        }
    }
}

std::size_t Combat::tailStart() const
{
    return m_tail ? m_tail->first : hitsApplied;
}

bool Combat::tailChanged() const
{
    if (!m_tail)
        return false;
    for (std::size_t k = 0; k < m_tail->applied.size(); ++k) {
        if (!sameHit(m_tail->applied[k], *hits[m_tail->first + k]))
            return true;
    }
    return false;
}

void Combat::takeBackTail()
{
    if (!m_tail)
        return;
    const Tail& tail = *m_tail;
    for (std::size_t i = tail.first + tail.applied.size(); i-- > tail.first;) {
        // The hit may have changed since; its trees are those it was applied with.
        const Hit& before = tail.applied[i - tail.first];
        AbilityComposite* ownerTree = treeOf(*this, before.owner);
        AbilityComposite* targetTree = treeOf(*this, before.target);
        for (AbilityComposite* root : {ownerTree, targetTree == ownerTree ? nullptr : targetTree}) {
            if (!root)
                continue;
            for (AbilityComponent* category : root->childNodes)
                retireLeaf(category, hits[i], m_retiredNodes);
        }
    }
    for (auto it = abilityTrees.begin(); it != abilityTrees.end();) {
        if (tail.treeKeys.count(it->first)) {
            ++it;
            continue;
        }
        m_retiredNodes.emplace_back(it->second);
        it = abilityTrees.erase(it);
    }
    for (const EntityFigures& figures : tail.figures)
        figures.restore();
    startTime = tail.startTime;
    endTime = tail.endTime;
    hitsApplied = tail.first;
    m_tail.reset();
}

void Combat::forgetTail()
{
    m_tail.reset();
}
