/*
 * Keeps the sums of a composite's children in mutable fields, filled in one pass by refillRange
 * and addToCache. Each getter calls refillIfDirty() first, so the cache fills at the first read
 * after it was marked dirty. Only addHit marks it; addKeepingCache instead folds a new child into
 * an already filled cache.
 */
#include "cachedabilitycomposite.h"

#include "ability.h"

#include <typeinfo>

// dirty starts true, so the first read fills the cache from whatever children are present by then.
CachedAbilityComposite::CachedAbilityComposite(Combat* combat, int level, AbilityComponent* parent)
    : AbilityComposite(combat, level, parent)
{}

CachedAbilityComposite::~CachedAbilityComposite() = default;

// Adds one child's values to the cache; called with the leaf class where the
// child is a leaf, so that its answers are direct calls, not virtual ones.
template <typename Node>
void CachedAbilityComposite::addToCache(const Node& child, bool damage) const
{
    cachedCrits += child.crits();
    cachedFlanks += child.flanks();
    cachedKills += child.kills();
    cachedHits += child.hits();
    cachedMisses += child.misses();
    cachedMagnitude += child.magnitude();
    cachedIMagnitude += child.iMagnitude();
    cachedRawMagnitude += child.rawMagnitude();
    const std::pair<double, double> shield = child.shieldTotals();
    cachedShieldTotals.first += shield.first;
    cachedShieldTotals.second += shield.second;
    const std::pair<double, double> hull = child.hullTotals();
    cachedHullTotals.first += hull.first;
    cachedHullTotals.second += hull.second;
    // A damage list keeps the largest maxHit and any other list the smallest. From the refill's 0,
    // children at -120 and -80 leave -120, while children at 50 and 80 leave 0.
    const double maxHit = child.maxHit();
    if (damage ? maxHit > cachedMaxHit : maxHit < cachedMaxHit)
        cachedMaxHit = maxHit;
    const MTime end = child.endTime();
    if (isEarlier(cachedEndTime, end))
        cachedEndTime = end;
    const MTime start = child.startTime();
    if (isEarlier(start, cachedStartTime))
        cachedStartTime = start;
}

void CachedAbilityComposite::refill() const
{
    refillRange(childNodes.begin(), childNodes.end());
}

void CachedAbilityComposite::refillFrom(const std::vector<const AbilityComponent*>& children) const
{
    // Summing the same children in another order can change the last bits of the double totals.
    refillRange(children.begin(), children.end());
}

template <typename Iterator>
void CachedAbilityComposite::refillRange(Iterator begin, Iterator end) const
{
    cachedHits = cachedCrits = cachedFlanks = cachedKills = cachedMisses = 0;
    cachedMagnitude = cachedIMagnitude = cachedRawMagnitude = 0;
    cachedMaxHit = 0;
    cachedShieldTotals = {0, 0};
    cachedHullTotals = {0, 0};
    // An empty range leaves start at farFuture() and end at a default MTime.
    cachedStartTime = farFuture();
    cachedEndTime = MTime();
    // isDamage() of a list in that order: its first child decides.
    const bool damage =
        begin != end && (*begin)->shieldTotals().first >= 0 && (*begin)->hullTotals().first >= 0;
    for (Iterator it = begin; it != end; ++it) {
        const AbilityComponent* child = *it;
        // typeid compares exact dynamic types, so a child whose type is a subclass of Ability
        // takes the AbilityComponent path.
        if (typeid(*child) == typeid(Ability))
            addToCache(static_cast<const Ability&>(*child), damage);
        else
            addToCache(*child, damage);
    }
    dirty = false;
}

void CachedAbilityComposite::addKeepingCache(AbilityComponent* child)
{
    add(child);
    // A dirty cache is refilled from the whole list, new child included, at the next read, so
    // adding the child now would count it twice.
    if (dirty)
        return;
    if (typeid(*child) == typeid(Ability))
        addToCache(static_cast<const Ability&>(*child), isDamage());
    else
        addToCache(*child, isDamage());
}

int CachedAbilityComposite::crits() const
{
    refillIfDirty();
    return cachedCrits;
}

int CachedAbilityComposite::hits() const
{
    refillIfDirty();
    return cachedHits;
}

int CachedAbilityComposite::flanks() const
{
    refillIfDirty();
    return cachedFlanks;
}

int CachedAbilityComposite::kills() const
{
    refillIfDirty();
    return cachedKills;
}

int CachedAbilityComposite::misses() const
{
    refillIfDirty();
    return cachedMisses;
}

double CachedAbilityComposite::maxHit() const
{
    refillIfDirty();
    return cachedMaxHit;
}

double CachedAbilityComposite::magnitude() const
{
    refillIfDirty();
    return cachedMagnitude;
}

double CachedAbilityComposite::iMagnitude() const
{
    refillIfDirty();
    return cachedIMagnitude;
}

double CachedAbilityComposite::rawMagnitude() const
{
    refillIfDirty();
    return cachedRawMagnitude;
}

std::pair<double, double> CachedAbilityComposite::shieldTotals() const
{
    refillIfDirty();
    return cachedShieldTotals;
}

std::pair<double, double> CachedAbilityComposite::hullTotals() const
{
    refillIfDirty();
    return cachedHullTotals;
}

MTime CachedAbilityComposite::startTime() const
{
    refillIfDirty();
    return cachedStartTime;
}

MTime CachedAbilityComposite::endTime() const
{
    refillIfDirty();
    return cachedEndTime;
}

void CachedAbilityComposite::addHit(Hit* hit, int depth, bool outgoing)
{
    // Any routed hit may change some descendant's totals, so the whole cache is marked stale for
    // the next getter to refill.
    dirty = true;
    AbilityComposite::addHit(hit, depth, outgoing);
}
