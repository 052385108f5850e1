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
#include <map>
#include <memory>
#include <optional>
#include <string>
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
    // What a copy of an ability or attacker node knows of each child of its
    // engine node, by the child's position: the child itself, its count and
    // its number and last of leaves when the copy was last brought up to
    // date, and the child's copy (null while no hit of it passed). A copy
    // with this is brought up to date in place, by the leaves added since to
    // the children whose count moved, instead of being made again.
    struct ChildRecord
    {
        // The engine node's touches() then (see AbilityComposite::touchedSince).
        std::uint64_t touches = 0;
        std::vector<const AbilityComponent*> sources;
        std::vector<std::uint64_t> versions;
        std::vector<std::size_t> leaves;
        std::vector<const AbilityComponent*> lastLeaves;
        std::vector<AbilityComposite*> copies;
    };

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
        std::unique_ptr<ChildRecord> record;
    };

    // Where the first hit of a pet lies in a walk of a category: the
    // positions of its ability (or attacker) node, the node below and the leaf.
    struct HitPlace
    {
        std::uint32_t first = 0;
        std::uint32_t second = 0;
        std::uint32_t leaf = 0;
        bool operator<(const HitPlace& o) const
        {
            if (first != o.first)
                return first < o.first;
            return second != o.second ? second < o.second : leaf < o.leaf;
        }
    };
    // The pets of a category found so far, each with its first hit, and how
    // far each of the category's nodes had been looked at then (a child
    // record per ability or attacker node, without copies).
    struct PetScan
    {
        std::vector<std::pair<HitPlace, Entity*>> pets;
        std::vector<const AbilityComponent*> firstLevel;
        std::vector<std::uint64_t> firstVersions;
        std::vector<ChildRecord> below;

        // The pets-sum branch made of what the scan saw, which the next
        // clone takes over and brings up to date with the leaves added since:
        // its pet-name nodes by internal name, and below each pet its copies
        // of the category's nodes by the node they copy.
        struct PetCopies
        {
            AbilityComposite* node = nullptr;
            std::unordered_map<const AbilityComponent*, AbilityComposite*> copies;
        };
        AbilityComposite* petsSum = nullptr;
        std::map<std::string, AbilityComposite*> names;
        std::unordered_map<const Entity*, PetCopies> branches;
    };

    // A copy brought up to date in place, and those of its children that
    // changed or are new: the view puts only these in their new places.
    struct Updated
    {
        AbilityComposite* copy = nullptr;
        std::vector<AbilityComponent*> changed;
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

    // What the last clone of a category found of its pets, taken: offered once only.
    std::optional<PetScan> takePets(const AbilityComponent* category);
    void keepPets(const AbilityComponent* category, PetScan scan);

    // The copies brought up to date in place since begin(); the list is the
    // caller's to take.
    void noteUpdated(Updated update);
    std::vector<Updated> takeUpdated();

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
    std::unordered_map<const AbilityComponent*, PetScan> offeredPets;
    std::unordered_map<const AbilityComponent*, PetScan> keptPets;
    std::vector<Updated> updated;
    std::vector<AbilityComponent*> oldParents;
    std::unordered_set<const AbilityComponent*> moved;
    std::unordered_set<const AbilityComponent*> keptWhole;

    bool survives(const AbilityComponent* copy) const;
};
