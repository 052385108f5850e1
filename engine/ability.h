#pragma once
// The leaf of an ability statistics tree: hits of one ability of one owner on
// one target, with their shield and hull sums, counters and largest hit. An
// engine tree gives every hit a leaf of its own, and such a leaf answers from
// its hit alone: it keeps no sums, no copies of the names and no hit list, so
// that a tree costs little more than its hits. A leaf of a display clone, or
// any leaf given a second hit, keeps the full state. The exclusion lists (warp
// core breaches, grade-up heals) are applied when a value is read, with the
// settings of that moment, never when a hit is added. It owns no hits.

#include "abilitycomponent.h"

#include <cstddef>
#include <memory>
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

    const std::string& name() const override;
    const std::string& internalName() const override;

    int crits() const override;
    int hits() const override;
    int flanks() const override;
    int kills() const override;
    int misses() const override;
    double critRate() const override;
    double flankRate() const override;
    double accuracy() const override;
    bool hasValue() const override;
    double magnitude() const override;
    double iMagnitude() const override;
    double rawMagnitude() const override;
    double maxHit() const override;
    bool isDamage() const override;
    MTime startTime() const override;
    MTime endTime() const override;
    std::pair<double, double> shieldTotals() const override;
    std::pair<double, double> hullTotals() const override;
    void addHit(Hit* hit, int depth, bool outgoing) override;
    Entity* target() const override { return targetEntity; }
    Entity* source() const override;
    Entity* owner() const override { return ownerEntity; }
    const std::string& type() const override;
    std::vector<AbilityComponent*>& children() override;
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
    std::vector<Hit*> hitsCopy() const;
    // The hit when the leaf holds exactly one, else null.
    Hit* onlyHit() const;
    // The sums over the hits of non-player sources.
    std::pair<double, double> iShieldPair() const;
    std::pair<double, double> iHullPair() const;
    // First character, then every character that directly follows a blank.
    static std::string acronym(const std::string& name);

    Entity* ownerEntity;
    Entity* targetEntity;

private:
    // What a leaf with more than one hit, or a leaf of a display clone, keeps.
    struct State
    {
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
    };

    // Moves the leaf to the full state, its hit (if any) counted as it was.
    State& full();
    void addToState(State& state, Hit* hit) const;
    // The hits in the order they were added.
    std::pair<Hit* const*, Hit* const*> hitRange() const;
    const Hit* firstHit() const;
    const Hit* lastHit() const;

    // The one hit, while there is no state.
    Hit* m_hit = nullptr;
    std::unique_ptr<State> m_state;
    // What isDamage said when the one hit was added: its largest hit keeps it.
    bool m_damageWhenAdded = false;
};
