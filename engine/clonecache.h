#pragma once
// What the last display clones of a view kept of their lowest inner nodes, so
// that the next clones of the same engine nodes take those nodes over and copy
// only the leaves added since, instead of copying every hit of a large combat
// again on each reload. An engine tree only grows: nodes are appended and a
// leaf never changes once its hit is in, so a copy of a node whose children
// are all leaves stays right for the children it was made from, and its cached
// sums stay right when the new leaves are added to them in order.
//
// Offered only while the combat and the settings that shape a copy (the
// exclusion lists, the node classes) are those of the last clones; the nodes
// themselves stay owned by the clones they are in. Used on the GUI thread, under
// the lock of the parser that grows the combat.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class AbilityComponent;
class AbilityComposite;
class Combat;
class Entity;
class NamedObject;

class CloneCache
{
public:
    // The copies of one engine node: how many children it had when they were
    // made, and the copies by the filter they were made for (null outside a
    // pet branch); a node no hit passed has none.
    struct Entry
    {
        std::size_t children = 0;
        // The last of those children. The reader takes the newest hits back
        // out of the trees when a later line changes one, and applies them
        // again as new leaves; the leaves it takes out stay alive with their
        // combat, so a new leaf never has an old one's address, and a changed
        // last child tells that the copies no longer stand.
        const AbilityComponent* last = nullptr;
        // The engine node's version (AbilityComposite::version) when the
        // copies were made: a node whose children are not leaves is taken
        // over whole, without a look at its subtree, while it has not grown.
        std::uint64_t version = 0;
        bool whole = false;
        std::vector<std::pair<const NamedObject*, AbilityComposite*>> copies;
    };

    // Starts the clones of a reload: what the last ones kept is offered if the
    // combat and the settings are still theirs, which the result tells.
    bool begin(const Combat* combat);
    // Ends them: the nodes taken over leave the clones they were in. What was
    // offered and not taken is offered again next time while its copies live
    // on: inside a node taken over, or inside a copy the caller keeps whole
    // (keepWhole) instead of cloning its source again.
    void end();
    void keepWhole(const AbilityComponent* copy);
    // A node taken over, still listed among its old parent's children.
    void noteMoved(AbilityComponent* oldParent, const AbilityComponent* node);

    // The entry of an engine node in one branch (null for the entity's own
    // hits, the pets-sum mark for the pet branches), taken: offered once only.
    std::optional<Entry> take(const AbilityComponent* source, const NamedObject* branch);
    const Entry* find(const AbilityComponent* source, const NamedObject* branch) const;
    void keep(const AbilityComponent* source, const NamedObject* branch, Entry entry);

    // The pets a category's last clone found, in their order, or null.
    const std::vector<Entity*>* petsOf(const AbilityComponent* category) const;
    void keepPets(const AbilityComponent* category, std::vector<Entity*> pets);

private:
    struct Key
    {
        const AbilityComponent* source;
        const NamedObject* branch;
        bool operator==(const Key& o) const { return source == o.source && branch == o.branch; }
    };
    struct KeyHash
    {
        std::size_t operator()(const Key& k) const;
    };
    struct Settings
    {
        const Combat* combat = nullptr;
        bool ignoreWarpCoreBreach = false;
        bool countGradeUpHeal = false;
        bool thresholdCovers = false;
        bool sumPets = false;
        bool operator==(const Settings& o) const
        {
            return combat == o.combat && ignoreWarpCoreBreach == o.ignoreWarpCoreBreach &&
                   countGradeUpHeal == o.countGradeUpHeal && thresholdCovers == o.thresholdCovers &&
                   sumPets == o.sumPets;
        }
    };

    Settings made;
    std::unordered_map<Key, Entry, KeyHash> offered;
    std::unordered_map<Key, Entry, KeyHash> kept;
    std::unordered_map<const AbilityComponent*, std::vector<Entity*>> offeredPets;
    std::unordered_map<const AbilityComponent*, std::vector<Entity*>> keptPets;
    std::vector<AbilityComponent*> oldParents;
    std::unordered_set<const AbilityComponent*> moved;
    std::unordered_set<const AbilityComponent*> keptWhole;

    bool survives(const AbilityComponent* copy) const;
};
