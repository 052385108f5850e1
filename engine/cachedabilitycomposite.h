#pragma once
// An inner node of a display clone that computes all sums of its children at
// its first read and answers from that cache until a hit is routed into it.
// Appending children with add() does not invalidate the cache: whoever builds
// a caching node appends every child before anything reads it. It cannot be
// cloned, since every caching node is itself a clone.

#include "abilitycomposite.h"

class CachedAbilityComposite : public AbilityComposite
{
public:
    CachedAbilityComposite(Combat* combat, int level, AbilityComponent* parent);
    ~CachedAbilityComposite() override;

    int crits() const override;
    int hits() const override;
    int flanks() const override;
    int kills() const override;
    int misses() const override;
    double maxHit() const override;
    double magnitude() const override;
    double iMagnitude() const override;
    double rawMagnitude() const override;
    std::pair<double, double> shieldTotals() const override;
    std::pair<double, double> hullTotals() const override;
    MTime startTime() const override;
    MTime endTime() const override;
    void addHit(Hit* hit, int depth, bool outgoing) override;
    AbilityComponent* clone(bool outgoing, int level, AbilityComponent* parent,
                            const NamedObject* filter) const override;

    // Recomputes the cache from the children. The cache is not part of the
    // node's observable state, so a const reader may refill it.
    void refill() const;
    void refillIfDirty() const
    {
        if (dirty)
            refill();
    }
    // The same from the given children in the given order (a copy brought up
    // to date in place sums its children in its engine node's order, whatever
    // order its list has now).
    void refillFrom(const std::vector<const AbilityComponent*>& children) const;

    mutable bool dirty = true;
    mutable int cachedHits = 0;
    mutable int cachedCrits = 0;
    mutable int cachedFlanks = 0;
    mutable int cachedKills = 0;
    mutable int cachedMisses = 0;
    mutable double cachedMaxHit = 0;
    mutable double cachedMagnitude = 0;
    mutable double cachedIMagnitude = 0;
    mutable double cachedRawMagnitude = 0;
    mutable std::pair<double, double> cachedShieldTotals{0, 0};
    mutable std::pair<double, double> cachedHullTotals{0, 0};
    mutable MTime cachedStartTime;
    mutable MTime cachedEndTime;

    // Appends a child; when the cache is filled, the child's values are added
    // to it in the order a refill adds them, so that no refill is needed.
    void addKeepingCache(AbilityComponent* child);

private:
    template <typename Node> void addToCache(const Node& child, bool damage) const;
    template <typename Iterator> void refillRange(Iterator begin, Iterator end) const;
};
