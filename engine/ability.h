#pragma once
// The leaf of an ability statistics tree: hits of one ability of one owner on
// one target, with their shield and hull sums, counters and largest hit. In an
// engine tree it holds exactly one hit. The exclusion lists (warp core
// breaches, grade-up heals) are applied when a value is read, with the
// settings of that moment, never when a hit is added. It owns no hits.

#include "abilitycomponent.h"

#include <string>
#include <utility>
#include <vector>

bool isWarpCoreBreach(const std::string& abilityId);
bool isGradeUp(const std::string& abilityId);

class Ability : public AbilityComponent
{
public:
    Ability(Entity* owner, Entity* target, Combat* combat, int level, AbilityComponent* parent);
    ~Ability() override;

    const std::string& name() const override { return abilityName; }
    const std::string& internalName() const override { return abilityId; }

    int crits() const override { return critCount; }
    int hits() const override { return hitCount; }
    int flanks() const override { return flankCount; }
    int kills() const override { return killCount; }
    int misses() const override { return missCount; }
    double critRate() const override;
    double flankRate() const override;
    double accuracy() const override;
    bool hasValue() const override;
    double magnitude() const override;
    double iMagnitude() const override;
    double rawMagnitude() const override;
    double maxHit() const override { return largestHit; }
    bool isDamage() const override;
    MTime startTime() const override;
    MTime endTime() const override;
    std::pair<double, double> shieldTotals() const override { return shieldPair; }
    std::pair<double, double> hullTotals() const override { return hullPair; }
    void addHit(Hit* hit, int depth, bool outgoing) override;
    Entity* target() const override { return targetEntity; }
    Entity* source() const override;
    Entity* owner() const override { return ownerEntity; }
    const std::string& type() const override;
    std::vector<AbilityComponent*>& children() override { return noChildren; }
    std::vector<AbilityComponent*> children() const override { return {}; }
    void collectHits(std::vector<Hit*>& out, bool applyExclusions) const override;
    bool add(AbilityComponent* child) override { return false; }
    AbilityComponent* clone(bool outgoing, int level, AbilityComponent* parent,
                            const NamedObject* filter) const override;

    bool isExcluded() const;
    // Whether a display clone keeps the hit: incoming clones keep all; outgoing
    // ones the entity's own hits, or under a pet branch the filter pet's.
    static bool keepsInClone(const Hit* hit, bool outgoing, bool grouped,
                             const NamedObject* filter);
    std::vector<Hit*> hitsCopy() const { return hitList; }
    // First character, then every character that directly follows a blank.
    static std::string acronym(const std::string& name);

    std::string abilityName;
    std::string abilityId;
    Entity* ownerEntity;
    Entity* targetEntity;
    std::pair<double, double> shieldPair{0, 0};
    std::pair<double, double> hullPair{0, 0};
    std::pair<double, double> iShieldPair{0, 0};
    std::pair<double, double> iHullPair{0, 0};
    std::vector<Hit*> hitList;
    int hitCount = 0;
    int flankCount = 0;
    int critCount = 0;
    int killCount = 0;
    int missCount = 0;
    double largestHit = 0;
    std::vector<AbilityComponent*> noChildren;
};
