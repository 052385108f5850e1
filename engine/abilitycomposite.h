#pragma once
// An inner node of an ability statistics tree: an entity's root, its four
// category nodes, the ability, target and attacker nodes below them, and the
// inner nodes of display clones. It owns its children and answers every
// statistic from them on demand; addHit routes a hit from a category node down
// to a new leaf, creating the missing nodes on the way. It caches nothing.

#include "abilitycomponent.h"

#include <memory>
#include <vector>

class AbilityComposite : public AbilityComponent
{
public:
    AbilityComposite(Combat* combat, int level, AbilityComponent* parent);
    ~AbilityComposite() override;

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
    Entity* target() const override;
    Entity* source() const override;
    Entity* owner() const override;
    const std::string& type() const override;
    std::vector<AbilityComponent*>& children() override { return childNodes; }
    std::vector<AbilityComponent*> children() const override { return childNodes; }
    void collectHits(std::vector<Hit*>& out, bool applyExclusions) const override;
    bool add(AbilityComponent* child) override;
    AbilityComponent* clone(bool outgoing, int level, AbilityComponent* parent,
                            const NamedObject* filter) const override;

    // The start time of a composite without children: later than any stamp.
    static MTime farFuture();
    // Seconds first, then tenths.
    static bool isEarlier(const MTime& a, const MTime& b);
    static int tenthsOf(const MTime& time);
    // Whether routing hands the hit at this depth to the child.
    static bool matches(const AbilityComponent* child, const Hit* hit, int depth, bool outgoing);

    // Whether Config::largeCombatThreshold is at least the combat's hit count.
    static bool thresholdCovers(const Combat* combat);
    // The group object of the pets-sum node of a display clone: a mark, not an object.
    static NamedObject* const petsSumMark;

    std::vector<AbilityComponent*> childNodes;

private:
    bool isDroppedPetHeal(const Hit* hit) const;
    // The pets-sum branch of a category clone, or null when no pet hit anything.
    std::unique_ptr<AbilityComposite> clonePets(AbilityComposite* result) const;
};
