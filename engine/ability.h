#pragma once
// The leaf of an ability statistics tree: hits of one ability of one owner on
// one target, with their shield and hull sums, counters and largest hit. An
// engine tree gives every hit a leaf of its own, and such a leaf answers from
// its hit alone: it keeps no sums, no copies of the names and no hit list, so
// that a tree costs little more than its hits. A leaf given a second hit
// keeps the full state; so does a leaf of a display clone that keeps more than
// one hit or an incomplete one, while one that keeps a single complete hit
// (which never changes again) answers from it like an engine leaf (the answers
// are the same either way). The exclusion lists (warp
// core breaches, grade-up heals) are applied when a value is read, with the
// settings of that moment, never when a hit is added. It owns no hits.

#include "abilitycomponent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

bool isWarpCoreBreach(const std::string& abilityId);
bool isGradeUp(const std::string& abilityId);

class Ability final : public AbilityComponent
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
    // An empty display copy of the leaf made from it under parent (which must
    // be given), to take the kept hits through addHit.
    std::unique_ptr<Ability> emptyClone(int level, AbilityComponent* parent) const;
    // Adds a hit to a copy made by emptyClone: as addHit, but an incomplete hit
    // is counted into sums of the copy's own, so that the copy does not follow
    // the lines that later join it in the engine tree.
    void addCopiedHit(Hit* hit, bool outgoing);
    // The hits in the order they were added; one holds the one hit of a leaf
    // that is not full, and must live as long as the range is used.
    std::pair<Hit* const*, Hit* const*> hitRange(Hit*& one) const;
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
    // The full state, or null while the leaf holds one hit or none.
    State* state() const
    {
        // The word is a pointer with tag bits in its low bits (see m_content).
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        return (m_content & kStateBit) ? reinterpret_cast<State*>(m_content & ~kTagBits) : nullptr;
    }
    // The one hit, or null (no hit, or the full state).
    Hit* single() const
    {
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        return (m_content & kStateBit) ? nullptr : reinterpret_cast<Hit*>(m_content & ~kTagBits);
    }
    bool damageWhenAdded() const { return (m_content & kDamageBit) != 0; }
    void addToState(State& state, Hit* hit) const;
    const Hit* firstHit() const;
    const Hit* lastHit() const;

    // One word, for there is one leaf per hit in each of two trees: the one hit
    // or the full state (kStateBit set), and, with the one hit, what isDamage
    // said when it was added (kDamageBit), which its largest hit keeps. Hits and
    // states are aligned to 8 bytes, so their low bits are free for the marks.
    static constexpr std::uintptr_t kStateBit = 1;
    static constexpr std::uintptr_t kDamageBit = 2;
    static constexpr std::uintptr_t kTagBits = kStateBit | kDamageBit;
    std::uintptr_t m_content = 0;
};
