#pragma once
// An inner node of an ability statistics tree: an entity's root, its four
// category nodes, the ability, target and attacker nodes below them, and the
// inner nodes of display clones. It owns its children and answers every
// statistic from them on demand; addHit routes a hit from a category node down
// to a new leaf, creating the missing nodes on the way. It caches no
// statistics; a long list of children has an index for routing to find the
// matching child by (childindex.h).

#include "abilitycomponent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ChildIndex;
class CloneCache;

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
    // Handing out the list for changes counts as a change (see version()),
    // and the positions of the children routed to since can no longer be told.
    std::vector<AbilityComponent*>& children() override;
    std::vector<AbilityComponent*> children() const override { return childNodes; }
    void collectHits(std::vector<Hit*>& out, bool applyExclusions) const override;
    bool add(AbilityComponent* child) override;
    AbilityComponent* clone(bool outgoing, int level, AbilityComponent* parent,
                            const NamedObject* filter) const override;
    // The same copy as clone(outgoing, 1, parent, nullptr) of a category node,
    // made with what the cache kept of the last copy of it (see clonecache.h).
    AbilityComponent* cloneWith(CloneCache& cache, bool outgoing, AbilityComponent* parent) const;

    // Appends a child to a copy that may already have been read: a caching
    // node adds the child's values to its cache, as a refill would.
    static void appendKeepingCache(AbilityComposite& node, AbilityComponent* child);
    // Gives a copy taken over from the cache a new parent; it leaves its old
    // parent's list when the cache's clones end.
    static void moveUnder(CloneCache& cache, AbilityComposite& node, AbilityComponent* parent);
    // Whether the node's children can be copied from a cache: the first is a
    // leaf and the copy's children are never put in another order by a view.
    bool isLeafParent(int cloneLevel) const;
    // Whether the children from index first on are all leaves.
    bool leavesFrom(std::size_t first) const;
    // Whether the node still has the children a cache entry was made from,
    // with only leaves after them.
    bool stillHas(std::size_t children, const AbilityComponent* last) const;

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

    // Lists shorter than this are walked: the index would cost more than it saves.
    static constexpr std::size_t kIndexFrom = 8;
    // Lists of at least this capacity are not left to grow while the reader
    // holds its lock: routing tells the pool when one is three quarters full.
    static constexpr std::size_t kGrowAheadFrom = std::size_t(1) << 16;
    // Lists of an engine tree shorter than this grow by half when full
    // (see makeRoomForOne()), longer ones double.
    static constexpr std::size_t kGrowByHalfBelow = 1024;

    std::vector<AbilityComponent*> childNodes;

    // Grows whenever a hit is routed through the node or its list is handed
    // out for changes: a copy made of the subtree while it had the same count
    // still shows it exactly. Read under the lock that guards the tree.
    std::uint64_t version() const { return m_version; }

    // A node with a long list of composites remembers the positions of the
    // children its newest hits went to, so that whoever follows the tree
    // finds what changed without looking at every child. touches() counts
    // the hits routed to children since the node began to remember (0
    // before); touchedSince() appends the positions of those routed since it
    // was `since` (with repeats), or is false when they are no longer all
    // remembered (then every child is to be looked at).
    static constexpr std::size_t kTouchRing = 64;
    static constexpr std::size_t kTouchRingFrom = 32;
    std::uint64_t touches() const;
    bool touchedSince(std::uint64_t since, std::vector<std::size_t>& out) const;

private:
    // The index for routing at this depth and direction, made or brought up to
    // date; null while the list is short or when only the walk can decide.
    ChildIndex* indexFor(int depth, bool outgoing);
    bool isDroppedPetHeal(const Hit* hit) const;
    AbilityComponent* cloneCached(CloneCache* cache, bool outgoing, int level,
                                  AbilityComponent* parent, const NamedObject* filter) const;
    // A copy of a node whose children are leaves, from the cache's copy of it
    // and the leaves added since where it can.
    AbilityComponent* cloneLeafParent(CloneCache& cache, bool outgoing, int level,
                                      AbilityComponent* parent, const NamedObject* filter) const;
    // The pets-sum branch of a category clone, or null when no pet hit anything.
    std::unique_ptr<AbilityComposite> clonePets(AbilityComposite* result, CloneCache* cache) const;
    // The same made anew for the given pets.
    std::unique_ptr<AbilityComposite> makePets(AbilityComposite* result,
                                               const std::vector<Entity*>& pets) const;
    // The pets of the category, found in a walk of all its hits.
    std::vector<Entity*> petsOf() const;

    void noteTouched(std::size_t position);
    // Room for one more child, before routing appends it.
    void makeRoomForOne();

    // What only a long list needs (the routing index, the ring of touches),
    // made when the list grows long: most nodes have a few children, and
    // there is a composite for about every two hits.
    struct LongList;
    std::unique_ptr<LongList> m_long;
    std::uint64_t m_version = 0;
};
