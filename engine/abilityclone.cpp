// Display clones of the statistics trees: copies that keep only the hits the
// views show and, with pets summed, regroup the pets' hits in a branch of
// their own. Made and read on the GUI thread; a clone shares hit and entity
// pointers with the engine tree and copies nothing else of it.

#include "ability.h"
#include "abilitycomposite.h"
#include "cachedabilitycomposite.h"
#include "combat.h"
#include "config.h"
#include "entity.h"
#include "hit.h"
#include "petnamemarker.h"

#include "clonecache.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

bool AbilityComposite::thresholdCovers(const Combat* combat)
{
    // A negative threshold, widened with its sign and read unsigned, covers every combat.
    const auto threshold = static_cast<std::uint64_t>(
        static_cast<std::int64_t>(combat->config->largeCombatThreshold()));
    return threshold >= static_cast<std::uint64_t>(combat->hits.size());
}

namespace {

// Every node of a clone stays owned here until its parent has taken it, so
// that a failed allocation halfway through a clone leaks nothing.
void adopt(AbilityComposite& parent, std::unique_ptr<AbilityComponent> child)
{
    parent.add(child.get());
    static_cast<void>(child.release());
}

// A composite of a clone, copied from source: cached once the combat is large
// enough for the cache to pay. Pets-sum, pet-name and pet-entity nodes
// (groupNode) take the class opposite to the other composites of the clone.
std::unique_ptr<AbilityComposite> makeCloneNode(Combat* combat, int level, AbilityComponent* parent,
                                                const AbilityComponent* source,
                                                NamedObject* groupObject, bool groupNode = false)
{
    std::unique_ptr<AbilityComposite> node;
    if (AbilityComposite::thresholdCovers(combat) != groupNode)
        node = std::make_unique<CachedAbilityComposite>(combat, level, parent);
    else
        node = std::make_unique<AbilityComposite>(combat, level, parent);
    node->setCloneSource(const_cast<AbilityComponent*>(source));
    node->setGroupObject(groupObject);
    return node;
}

std::unique_ptr<AbilityComposite> makeGroupNode(Combat* combat, int level, AbilityComponent* parent,
                                                const AbilityComponent* source,
                                                NamedObject* groupObject)
{
    return makeCloneNode(combat, level, parent, source, groupObject, true);
}

// Whether the node is an engine composite whose children are leaves, as the
// nodes below an ability or attacker node are.
bool isEngineLeafParent(const AbilityComponent& node)
{
    if (typeid(node) != typeid(AbilityComposite))
        return false;
    const auto& composite = static_cast<const AbilityComposite&>(node);
    return !composite.childNodes.empty() &&
           typeid(*composite.childNodes.front()) == typeid(Ability);
}

// Whether every child of the node is such a composite: the shape a copy can
// follow in place.
bool holdsLeafParents(const AbilityComposite& node)
{
    for (const AbilityComponent* child : node.childNodes)
        if (!isEngineLeafParent(*child))
            return false;
    return !node.childNodes.empty();
}

void noteChild(CloneCache::ChildRecord& record, std::size_t k, const AbilityComposite& child,
               AbilityComposite* copy)
{
    if (k == record.sources.size()) {
        record.sources.push_back(&child);
        record.versions.push_back(child.version());
        record.leaves.push_back(child.childNodes.size());
        record.lastLeaves.push_back(child.childNodes.back());
        record.copies.push_back(copy);
        return;
    }
    record.versions[k] = child.version();
    record.leaves[k] = child.childNodes.size();
    record.lastLeaves[k] = child.childNodes.back();
    record.copies[k] = copy;
}

// The positions of the node's children that grew since the record was made,
// in increasing order, the new children last: of the children the record
// knows, those hits were routed to since (all when the node no longer tells)
// whose count moved. False when one of those is no longer the child the
// record knows or lost leaves (the reader took hits back out), or a new child
// is not a composite of leaves.
bool grownSince(const AbilityComposite& node, const CloneCache::ChildRecord& record,
                std::vector<std::size_t>& grown)
{
    const std::vector<AbilityComponent*>& children = node.childNodes;
    const std::size_t known = record.sources.size();
    if (children.size() < known)
        return false;
    std::vector<std::size_t> touched;
    if (node.touchedSince(record.touches, touched)) {
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        touched.erase(std::lower_bound(touched.begin(), touched.end(), known), touched.end());
    } else {
        touched.resize(known);
        for (std::size_t k = 0; k < known; ++k)
            touched[k] = k;
    }
    for (const std::size_t k : touched) {
        if (children[k] != record.sources[k])
            return false;
        const auto& child = static_cast<const AbilityComposite&>(*children[k]);
        if (child.version() == record.versions[k])
            continue;
        if (!child.stillHas(record.leaves[k], record.lastLeaves[k]))
            return false;
        grown.push_back(k);
    }
    for (std::size_t k = known; k < children.size(); ++k) {
        if (!isEngineLeafParent(*children[k]))
            return false;
        grown.push_back(k);
    }
    return true;
}

// Brings the copy the cache kept of an ability or attacker node up to date in
// place: the leaves added since go into the copies of the children they were
// added to, and new children are copied. The node's children whose count did
// not move are not looked at further, so a node of thousands of targets costs
// the few that changed. False, with nothing changed, when the children are no
// longer those the copy was made from (the reader took hits back out).
bool syncInPlace(const AbilityComposite& node, CloneCache& cache, CloneCache::Entry& entry,
                 bool outgoing, int level, AbilityComponent* parent, const NamedObject* filter,
                 AbilityComponent*& result)
{
    CloneCache::ChildRecord& record = *entry.record;
    const std::vector<AbilityComponent*>& children = node.childNodes;
    const std::size_t known = record.sources.size();
    // Everything is checked before anything changes.
    std::vector<std::size_t> grown;
    if (!grownSince(node, record, grown))
        return false;

    AbilityComposite* copy = entry.copies.empty() ? nullptr : entry.copies.front().second;
    std::unique_ptr<AbilityComposite> fresh;
    if (!copy) {
        fresh = makeCloneNode(node.combat, level, parent, &node,
                              parent ? parent->groupObject() : nullptr);
        copy = fresh.get();
    }
    std::vector<AbilityComponent*> changed;
    for (const std::size_t k : grown) {
        const auto& child = static_cast<const AbilityComposite&>(*children[k]);
        AbilityComposite* childCopy = k < known ? record.copies[k] : nullptr;
        std::unique_ptr<AbilityComposite> made;
        if (!childCopy) {
            made = makeCloneNode(node.combat, level + 1, copy, &child, copy->groupObject());
            childCopy = made.get();
        }
        bool grew = false;
        for (std::size_t j = k < known ? record.leaves[k] : 0; j < child.childNodes.size(); ++j) {
            std::unique_ptr<AbilityComponent> leaf(
                child.childNodes[j]->clone(outgoing, level + 2, childCopy, filter));
            if (!leaf)
                continue;
            AbilityComposite::appendKeepingCache(*childCopy, leaf.get());
            static_cast<void>(leaf.release());
            grew = true;
        }
        if (made && grew)
            adopt(*copy, std::move(made));
        else if (made)
            childCopy = nullptr;
        if (grew)
            changed.push_back(childCopy);
        noteChild(record, k, child, childCopy);
    }

    record.touches = node.touches();
    entry.children = children.size();
    entry.last = children.back();
    entry.version = node.version();
    entry.whole = true;
    if (fresh) {
        // There was no copy: this one is new to the views.
        result = fresh->childNodes.empty() ? nullptr : fresh.release();
        if (result)
            entry.copies.emplace_back(filter, static_cast<AbilityComposite*>(result));
    } else {
        result = copy;
        if (!changed.empty()) {
            // The sums of a caching copy are made in the order of the engine
            // node's children, as a new copy's first read makes them; the
            // copy's own list is in the views' order by now.
            if (typeid(*copy) == typeid(CachedAbilityComposite)) {
                std::vector<const AbilityComponent*> inOrder;
                inOrder.reserve(record.copies.size());
                for (const AbilityComposite* c : record.copies)
                    if (c)
                        inOrder.push_back(c);
                static_cast<CachedAbilityComposite*>(copy)->refillFrom(inOrder);
            }
            cache.noteUpdated({copy, std::move(changed)});
        }
        AbilityComposite::moveUnder(cache, *copy, parent);
    }
    cache.keep(&node, filter, std::move(entry));
    return true;
}

// The pet-entity branches of a category clone, made in one walk of the
// category instead of one walk per pet: each leaf hands every hit to the copy
// for the hit's pet, and the nodes above a copy are made when its first hit
// arrives. So each branch holds what cloning the category's ability nodes
// with that pet as the filter holds, nodes and order alike, and a node no hit
// of the pet reaches is never made. With a cache, a node whose children are
// leaves takes over its last copies and walks only the leaves added since.
class PetBranches
{
public:
    // The nodes of one composite of the category, one slot per pet, null
    // until a hit of that pet arrives below it.
    struct Frame
    {
        Frame* up;
        const AbilityComponent* source;
        int level;
        std::vector<AbilityComposite*> made;
    };

    PetBranches(const std::vector<Entity*>& pets,
                const std::vector<std::unique_ptr<AbilityComposite>>& petNodes, CloneCache* cache)
        : pets(pets), cache(cache), root{nullptr, nullptr, 4, {}}
    {
        for (std::size_t p = 0; p < pets.size(); ++p) {
            slotOf.emplace(pets[p], p);
            root.made.push_back(petNodes[p].get());
        }
    }

    Frame& top() { return root; }

    void visit(const AbilityComponent& node, int level, Frame& parent)
    {
        if (node.cloneSource() != nullptr)
            throw std::string("You are not allowed to clone from clones!");
        if (typeid(node) == typeid(Ability)) {
            visitLeaf(static_cast<const Ability&>(node), level, parent);
            return;
        }
        const auto* composite = dynamic_cast<const AbilityComposite*>(&node);
        if (!composite)
            return;
        Frame frame{&parent, composite, level,
                    std::vector<AbilityComposite*>(parent.made.size(), nullptr)};
        const bool leafParent = composite->isLeafParent(level);
        const std::vector<AbilityComponent*>& children = composite->childNodes;
        if (cache && !leafParent && takeOverWhole(frame))
            return;
        const std::size_t from = cache && leafParent ? takeOver(frame) : 0;
        for (std::size_t k = from; k < children.size(); ++k)
            visit(*children[k], level + 1, frame);
        if (cache && (!leafParent || composite->leavesFrom(from))) {
            CloneCache::Entry entry;
            entry.children = children.size();
            entry.last = children.empty() ? nullptr : children.back();
            entry.version = composite->version();
            entry.whole = !leafParent;
            for (std::size_t p = 0; p < frame.made.size(); ++p)
                if (frame.made[p])
                    entry.copies.emplace_back(pets[p], frame.made[p]);
            cache->keep(composite, AbilityComposite::petsSumMark, std::move(entry));
        }
    }

private:
    // Puts the last copies of the frame's node in their places and tells from
    // which child on the leaves are new; 0 when nothing is taken over.
    std::size_t takeOver(Frame& frame)
    {
        const auto* node = static_cast<const AbilityComposite*>(frame.source);
        const std::optional<CloneCache::Entry> entry =
            cache->take(node, AbilityComposite::petsSumMark);
        if (!entry || !node->stillHas(entry->children, entry->last))
            return 0;
        for (const auto& copy : entry->copies)
            if (!slotOf.count(copy.first))
                return 0;
        for (const auto& copy : entry->copies) {
            const std::size_t p = slotOf.at(copy.first);
            AbilityComposite* under = nodeFor(*frame.up, p);
            AbilityComposite::moveUnder(*cache, *copy.second, under);
            AbilityComposite::appendKeepingCache(*under, copy.second);
            frame.made[p] = copy.second;
        }
        return entry->children;
    }

    // The last copies of a node that has not changed since, put in their
    // places as they are; false when they have to be made again.
    bool takeOverWhole(Frame& frame)
    {
        const auto* node = static_cast<const AbilityComposite*>(frame.source);
        std::optional<CloneCache::Entry> entry = cache->take(node, AbilityComposite::petsSumMark);
        if (!entry || !entry->whole || entry->version != node->version() ||
            entry->children != node->childNodes.size())
            return false;
        for (const auto& copy : entry->copies)
            if (!slotOf.count(copy.first))
                return false;
        for (const auto& copy : entry->copies) {
            const std::size_t p = slotOf.at(copy.first);
            AbilityComposite* under = nodeFor(*frame.up, p);
            AbilityComposite::moveUnder(*cache, *copy.second, under);
            AbilityComposite::appendKeepingCache(*under, copy.second);
        }
        cache->keep(node, AbilityComposite::petsSumMark, std::move(*entry));
        return true;
    }

    // The copy of the frame's composite for the pet in slot p, made (with
    // the copies above it) on first use, as cloning makes it: the class by the
    // threshold, the parent's group object, and appended to its parent.
    AbilityComposite* nodeFor(Frame& frame, std::size_t p)
    {
        AbilityComposite*& node = frame.made[p];
        if (node)
            return node;
        AbilityComposite* parent = nodeFor(*frame.up, p);
        std::unique_ptr<AbilityComposite> copy = makeCloneNode(
            frame.source->combat, frame.level, parent, frame.source, parent->groupObject());
        node = copy.get();
        AbilityComposite::appendKeepingCache(*parent, node);
        static_cast<void>(copy.release());
        return node;
    }

    void visitLeaf(const Ability& leaf, int level, Frame& parent)
    {
        Hit* one = nullptr;
        const auto [begin, end] = leaf.hitRange(one);
        // An engine leaf holds one hit, so this list holds one copy at most.
        // The copies join their parents once they hold all their hits, since a
        // parent taken over from the cache adds them to its sums.
        std::vector<std::pair<AbilityComposite*, std::unique_ptr<Ability>>> copies;
        for (auto it = begin; it != end; ++it) {
            Hit* hit = *it;
            if (hit->source == nullptr)
                continue;
            const auto slot = slotOf.find(hit->source);
            if (slot == slotOf.end())
                continue;
            AbilityComposite* under = nodeFor(parent, slot->second);
            auto known = std::find_if(copies.begin(), copies.end(),
                                      [under](const auto& copy) { return copy.first == under; });
            if (known == copies.end()) {
                copies.emplace_back(under, leaf.emptyClone(level, under));
                known = copies.end() - 1;
            }
            known->second->addCopiedHit(hit, true);
        }
        for (auto& copy : copies) {
            AbilityComposite::appendKeepingCache(*copy.first, copy.second.get());
            static_cast<void>(copy.second.release());
        }
    }

    const std::vector<Entity*>& pets;
    CloneCache* cache;
    std::unordered_map<const NamedObject*, std::size_t> slotOf;
    Frame root;
};

} // namespace

NamedObject* const AbilityComposite::petsSumMark = reinterpret_cast<NamedObject*>(1);

bool AbilityComposite::isLeafParent(int cloneLevel) const
{
    // The views sort the lists of rows down to the third level; below it
    // every copy keeps its children in the engine node's order.
    return cloneLevel >= 3 && !childNodes.empty() && typeid(*childNodes.front()) == typeid(Ability);
}

bool AbilityComposite::stillHas(std::size_t children, const AbilityComponent* last) const
{
    if (children == 0 || children > childNodes.size() || childNodes[children - 1] != last)
        return false;
    return leavesFrom(children);
}

bool AbilityComposite::leavesFrom(std::size_t first) const
{
    for (std::size_t k = first; k < childNodes.size(); ++k)
        if (typeid(*childNodes[k]) != typeid(Ability))
            return false;
    return true;
}

void AbilityComposite::appendKeepingCache(AbilityComposite& node, AbilityComponent* child)
{
    if (typeid(node) == typeid(CachedAbilityComposite))
        static_cast<CachedAbilityComposite&>(node).addKeepingCache(child);
    else
        node.add(child);
}

void AbilityComposite::moveUnder(CloneCache& cache, AbilityComposite& node,
                                 AbilityComponent* parent)
{
    if (node.m_parent)
        cache.noteMoved(node.m_parent, &node);
    node.m_parent = parent;
}

AbilityComponent* AbilityComposite::clone(bool outgoing, int level, AbilityComponent* parent,
                                          const NamedObject* filter) const
{
    return cloneCached(nullptr, outgoing, level, parent, filter);
}

AbilityComponent* AbilityComposite::cloneWith(CloneCache& cache, bool outgoing,
                                              AbilityComponent* parent) const
{
    return cloneCached(&cache, outgoing, 1, parent, nullptr);
}

AbilityComponent* AbilityComposite::cloneCached(CloneCache* cache, bool outgoing, int level,
                                                AbilityComponent* parent,
                                                const NamedObject* filter) const
{
    if (cloneSource() != nullptr)
        throw std::string("You are not allowed to clone from clones!");
    if (cache && isLeafParent(level))
        return cloneLeafParent(*cache, outgoing, level, parent, filter);
    // Below the category, a node that has not changed since its last copy
    // keeps that copy, subtree and all.
    const bool whole = cache && level >= 2;
    if (whole) {
        std::optional<CloneCache::Entry> entry = cache->take(this, filter);
        if (entry && entry->whole && entry->version == m_version &&
            entry->children == childNodes.size()) {
            AbilityComposite* copy = entry->copies.empty() ? nullptr : entry->copies.front().second;
            cache->keep(this, filter, std::move(*entry));
            if (copy)
                moveUnder(*cache, *copy, parent);
            return copy;
        }
        AbilityComponent* synced = nullptr;
        if (entry && entry->record &&
            syncInPlace(*this, *cache, *entry, outgoing, level, parent, filter, synced))
            return synced;
    }

    // An ability or attacker node's copy records its children, so that the
    // next reload can bring it up to date in place.
    std::unique_ptr<CloneCache::ChildRecord> record;
    if (whole && level == 2 && holdsLeafParents(*this))
        record = std::make_unique<CloneCache::ChildRecord>();
    std::unique_ptr<AbilityComposite> result =
        makeCloneNode(combat, level, parent, this, parent ? parent->groupObject() : nullptr);
    for (std::size_t k = 0; record && k < childNodes.size(); ++k) {
        const auto& child = static_cast<const AbilityComposite&>(*childNodes[k]);
        std::unique_ptr<AbilityComponent> copy(
            child.clone(outgoing, level + 1, result.get(), filter));
        noteChild(*record, k, child, static_cast<AbilityComposite*>(copy.get()));
        if (copy)
            adopt(*result, std::move(copy));
    }
    if (record)
        record->touches = touches();
    for (std::size_t k = 0; !record && k < childNodes.size(); ++k) {
        const AbilityComponent* child = childNodes[k];
        const auto* composite = cache ? dynamic_cast<const AbilityComposite*>(child) : nullptr;
        std::unique_ptr<AbilityComponent> copy(
            composite ? composite->cloneCached(cache, outgoing, level + 1, result.get(), filter)
                      : child->clone(outgoing, level + 1, result.get(), filter));
        if (copy)
            adopt(*result, std::move(copy));
    }
    if (combat->config->sumPets() && level == 1 && outgoing) {
        if (std::unique_ptr<AbilityComposite> petsSum = clonePets(result.get(), cache))
            adopt(*result, std::move(petsSum));
    }
    if (result->childNodes.empty())
        result.reset();
    if (whole) {
        CloneCache::Entry entry;
        entry.children = childNodes.size();
        entry.last = childNodes.empty() ? nullptr : childNodes.back();
        entry.version = m_version;
        entry.whole = true;
        if (result)
            entry.copies.emplace_back(filter, result.get());
        entry.record = std::move(record);
        cache->keep(this, filter, std::move(entry));
    }
    return result.release();
}

AbilityComponent* AbilityComposite::cloneLeafParent(CloneCache& cache, bool outgoing, int level,
                                                    AbilityComponent* parent,
                                                    const NamedObject* filter) const
{
    // The entity's own hits and a filter's are kept apart.
    const NamedObject* branch = filter;
    std::size_t from = 0;
    AbilityComposite* taken = nullptr;
    if (const std::optional<CloneCache::Entry> entry = cache.take(this, branch)) {
        if (stillHas(entry->children, entry->last)) {
            from = entry->children;
            if (!entry->copies.empty())
                taken = entry->copies.front().second;
        }
    }
    std::unique_ptr<AbilityComposite> fresh;
    AbilityComposite* result = taken;
    if (!taken) {
        fresh =
            makeCloneNode(combat, level, parent, this, parent ? parent->groupObject() : nullptr);
        result = fresh.get();
    }
    for (std::size_t k = from; k < childNodes.size(); ++k) {
        std::unique_ptr<AbilityComponent> copy(
            childNodes[k]->clone(outgoing, level + 1, result, filter));
        if (copy) {
            appendKeepingCache(*result, copy.get());
            static_cast<void>(copy.release());
        }
    }
    if (leavesFrom(from)) {
        CloneCache::Entry entry;
        entry.children = childNodes.size();
        entry.last = childNodes.empty() ? nullptr : childNodes.back();
        if (!result->childNodes.empty())
            entry.copies.emplace_back(filter, result);
        cache.keep(this, branch, std::move(entry));
    }
    if (result->childNodes.empty())
        return nullptr;
    if (fresh)
        return fresh.release();
    // Moved only now: until here the node is still owned by the last clone.
    moveUnder(cache, *taken, parent);
    return taken;
}

namespace {

// A leaf added to a category since its pets were last looked at, with its place.
struct AddedLeaf
{
    CloneCache::HitPlace place;
    const Ability* leaf;
};

// Takes in what was added to the category since the scan last looked: the
// ability (or attacker) nodes whose count moved, below them the nodes whose
// count moved, and of those the leaves added since; the leaves that hold a
// hit of a pet go to added. False when the tree is not of that shape or no
// longer holds what the scan saw; the scan is then to be made again from
// nothing.
bool scanPets(const AbilityComposite& category, CloneCache::PetScan& scan,
              std::unordered_set<const Entity*>& seen, std::vector<AddedLeaf>& added)
{
    const std::vector<AbilityComponent*>& firsts = category.childNodes;
    if (firsts.size() < scan.firstLevel.size())
        return false;
    for (std::size_t a = 0; a < firsts.size(); ++a) {
        if (typeid(*firsts[a]) != typeid(AbilityComposite))
            return false;
        const auto& first = static_cast<const AbilityComposite&>(*firsts[a]);
        if (a < scan.firstLevel.size()) {
            if (scan.firstLevel[a] != &first)
                return false;
            if (scan.firstVersions[a] == first.version())
                continue;
        } else {
            scan.firstLevel.push_back(&first);
            scan.firstVersions.push_back(0);
            scan.below.emplace_back();
        }
        CloneCache::ChildRecord& record = scan.below[a];
        const std::vector<AbilityComponent*>& seconds = first.childNodes;
        const std::size_t known = record.sources.size();
        std::vector<std::size_t> grown;
        if (!grownSince(first, record, grown))
            return false;
        record.touches = first.touches();
        for (const std::size_t t : grown) {
            const std::size_t from = t < known ? record.leaves[t] : 0;
            const auto& second = static_cast<const AbilityComposite&>(*seconds[t]);
            for (std::size_t l = from; l < second.childNodes.size(); ++l) {
                if (typeid(*second.childNodes[l]) != typeid(Ability))
                    return false;
                const auto& leaf = static_cast<const Ability&>(*second.childNodes[l]);
                const CloneCache::HitPlace place{static_cast<std::uint32_t>(a),
                                                 static_cast<std::uint32_t>(t),
                                                 static_cast<std::uint32_t>(l)};
                bool ofPet = false;
                Hit* one = nullptr;
                const auto [begin, end] = leaf.hitRange(one);
                for (auto it = begin; it != end; ++it) {
                    Entity* source = (*it)->source;
                    if (source == nullptr || source == (*it)->owner)
                        continue;
                    ofPet = true;
                    if (seen.insert(source).second)
                        scan.pets.emplace_back(place, source);
                }
                if (ofPet)
                    added.push_back({place, &leaf});
            }
            noteChild(record, t, second, nullptr);
        }
        scan.firstVersions[a] = first.version();
    }
    return true;
}

// The pets in their order: by name, pets of one name by their first hits.
std::vector<Entity*> petsInOrder(CloneCache::PetScan& scan)
{
    std::sort(scan.pets.begin(), scan.pets.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entity*> pets;
    pets.reserve(scan.pets.size());
    for (const auto& pet : scan.pets)
        pets.push_back(pet.second);
    std::stable_sort(pets.begin(), pets.end(), Entity::inNameOrder);
    return pets;
}

// Records a pets-sum branch made anew in the scan, which takes it over next time.
void indexPets(CloneCache::PetScan& scan, AbilityComposite* petsSum)
{
    scan.petsSum = petsSum;
    scan.names.clear();
    scan.branches.clear();
    if (!petsSum)
        return;
    for (AbilityComponent* name : petsSum->childNodes) {
        auto& nameNode = static_cast<AbilityComposite&>(*name);
        scan.names[nameNode.groupObject()->internalName()] = &nameNode;
        for (AbilityComponent* pet : nameNode.childNodes) {
            auto& petNode = static_cast<AbilityComposite&>(*pet);
            auto& branch = scan.branches[static_cast<const Entity*>(petNode.groupObject())];
            branch.node = &petNode;
            for (AbilityComponent* first : petNode.childNodes) {
                auto& firstCopy = static_cast<AbilityComposite&>(*first);
                branch.copies[firstCopy.cloneSource()] = &firstCopy;
                for (AbilityComponent* second : firstCopy.childNodes)
                    branch.copies[second->cloneSource()] = static_cast<AbilityComposite*>(second);
            }
        }
    }
}

// Puts a copy among its siblings where a walk of the engine tree makes it:
// in the order of the nodes they copy.
void insertInPlace(AbilityComposite& parent, AbilityComposite* copy)
{
    const std::size_t place = copy->cloneSource()->place();
    auto& list = parent.childNodes;
    const auto at = std::upper_bound(list.begin(), list.end(), place,
                                     [](std::size_t p, const AbilityComponent* node) {
                                         return p < node->cloneSource()->place();
                                     });
    list.insert(at, copy);
}

// Brings the pets-sum branch the scan took over up to date with the leaves
// added since: each hit of a pet goes into the copies for its pet, made where
// missing as a walk of the whole category makes them. The copies whose lists
// changed are noted for the views.
void updatePets(const AbilityComposite& category, CloneCache::PetScan& scan,
                const std::vector<AddedLeaf>& added, const std::unordered_set<const Entity*>& pets,
                CloneCache& cache)
{
    AbilityComposite* petsSum = scan.petsSum;
    Combat* combat = category.combat;
    std::unordered_set<const AbilityComponent*> made;
    std::unordered_set<const AbilityComponent*> marked;
    std::unordered_map<AbilityComposite*, std::vector<AbilityComponent*>> changedUnder;
    std::vector<AbilityComposite*> changedNodes;
    const auto mark = [&](AbilityComposite* node) {
        if (!marked.insert(node).second)
            return;
        changedNodes.push_back(node);
        changedUnder[static_cast<AbilityComposite*>(node->parent())].push_back(node);
    };
    const auto copyFor = [&](Entity* pet, const AbilityComposite& first,
                             const AbilityComposite& second) {
        CloneCache::PetScan::PetCopies& branch = scan.branches[pet];
        if (!branch.node) {
            AbilityComposite*& name = scan.names[pet->internalName()];
            if (!name) {
                name = makeGroupNode(combat, 3, petsSum, &category,
                                     PetNameMarker::forInternalName(pet->internalName()))
                           .release();
                petsSum->add(name);
                made.insert(name);
            }
            branch.node = makeGroupNode(combat, 4, name, &category, pet).release();
            // Where a new branch puts it: pets of one name in pet order.
            auto& list = name->childNodes;
            list.insert(std::upper_bound(list.begin(), list.end(), pet,
                                         [](const Entity* p, const AbilityComponent* node) {
                                             return Entity::inNameOrder(
                                                 p,
                                                 static_cast<const Entity*>(node->groupObject()));
                                         }),
                        branch.node);
            made.insert(branch.node);
        }
        AbilityComposite*& firstCopy = branch.copies[&first];
        if (!firstCopy) {
            firstCopy =
                makeCloneNode(combat, 5, branch.node, &first, branch.node->groupObject()).release();
            insertInPlace(*branch.node, firstCopy);
            made.insert(firstCopy);
        }
        AbilityComposite*& secondCopy = branch.copies[&second];
        if (!secondCopy) {
            secondCopy =
                makeCloneNode(combat, 6, firstCopy, &second, firstCopy->groupObject()).release();
            insertInPlace(*firstCopy, secondCopy);
            made.insert(secondCopy);
        }
        mark(secondCopy);
        mark(firstCopy);
        mark(branch.node);
        mark(static_cast<AbilityComposite*>(branch.node->parent()));
        return secondCopy;
    };
    for (const AddedLeaf& item : added) {
        const auto& first =
            static_cast<const AbilityComposite&>(*category.childNodes[item.place.first]);
        const auto& second =
            static_cast<const AbilityComposite&>(*first.childNodes[item.place.second]);
        std::vector<std::pair<AbilityComposite*, std::unique_ptr<Ability>>> copies;
        Hit* one = nullptr;
        const auto [begin, end] = item.leaf->hitRange(one);
        for (auto it = begin; it != end; ++it) {
            Hit* hit = *it;
            if (hit->source == nullptr || !pets.count(hit->source))
                continue;
            AbilityComposite* under = copyFor(hit->source, first, second);
            auto known = std::find_if(copies.begin(), copies.end(),
                                      [under](const auto& copy) { return copy.first == under; });
            if (known == copies.end()) {
                copies.emplace_back(under, item.leaf->emptyClone(7, under));
                known = copies.end() - 1;
            }
            known->second->addCopiedHit(hit, true);
        }
        for (auto& copy : copies) {
            AbilityComposite::appendKeepingCache(*copy.first, copy.second.get());
            static_cast<void>(copy.second.release());
        }
    }

    // Caching copies sum their children as a new branch's first reads do: in
    // the order the walk made them, which the views keep below the pets, and
    // by internal name and pet order above them.
    // From the leaves up, so that each node sums children already summed.
    const std::vector<Entity*> order = petsInOrder(scan);
    std::stable_sort(changedNodes.begin(), changedNodes.end(),
                     [](const AbilityComposite* a, const AbilityComposite* b) {
                         return a->level() > b->level();
                     });
    for (AbilityComposite* node : changedNodes) {
        if (typeid(*node) != typeid(CachedAbilityComposite) || node->level() == 6)
            continue;
        auto& cached = static_cast<CachedAbilityComposite&>(*node);
        if (node->level() >= 4) {
            cached.refill();
            continue;
        }
        std::vector<const AbilityComponent*> inOrder;
        for (Entity* pet : order) {
            const auto branch = scan.branches.find(pet);
            if (branch != scan.branches.end() && branch->second.node->parent() == node)
                inOrder.push_back(branch->second.node);
        }
        cached.refillFrom(inOrder);
    }
    if (typeid(*petsSum) == typeid(CachedAbilityComposite) && !changedNodes.empty()) {
        std::vector<const AbilityComponent*> inOrder;
        for (const auto& name : scan.names)
            inOrder.push_back(name.second);
        static_cast<CachedAbilityComposite&>(*petsSum).refillFrom(inOrder);
    }
    for (auto& item : changedUnder)
        if (!made.count(item.first))
            cache.noteUpdated({item.first, std::move(item.second)});
}

} // namespace

std::vector<Entity*> AbilityComposite::petsOf() const
{
    // The pets are the sources of the subtree's hits that are not their
    // owners, in the order of their first hits (the order collectHits gives),
    // then sorted by name.
    std::vector<Entity*> pets;
    std::unordered_set<const Entity*> seen;
    const std::function<void(const AbilityComponent&)> walk = [&](const AbilityComponent& node) {
        if (typeid(node) == typeid(Ability)) {
            Hit* one = nullptr;
            const auto [begin, end] = static_cast<const Ability&>(node).hitRange(one);
            for (auto it = begin; it != end; ++it) {
                Entity* source = (*it)->source;
                if (source != nullptr && source != (*it)->owner && seen.insert(source).second)
                    pets.push_back(source);
            }
            return;
        }
        if (const auto* composite = dynamic_cast<const AbilityComposite*>(&node)) {
            for (const AbilityComponent* child : composite->childNodes)
                walk(*child);
            return;
        }
        std::vector<Hit*> hits;
        node.collectHits(hits, false);
        for (const Hit* hit : hits)
            if (hit->source != nullptr && hit->source != hit->owner &&
                seen.insert(hit->source).second)
                pets.push_back(hit->source);
    };
    for (const AbilityComponent* child : childNodes)
        walk(*child);
    std::stable_sort(pets.begin(), pets.end(), Entity::inNameOrder);
    return pets;
}

std::unique_ptr<AbilityComposite> AbilityComposite::clonePets(AbilityComposite* result,
                                                              CloneCache* cache) const
{
    if (!cache)
        return makePets(result, petsOf());
    // With a cache only what was added since the last clone is looked at: a
    // pet's first hit keeps its place, since the trees only grow at their
    // ends, and the last pets-sum branch takes in the new hits of pets.
    std::optional<CloneCache::PetScan> kept = cache->takePets(this);
    CloneCache::PetScan scan = kept ? std::move(*kept) : CloneCache::PetScan();
    std::unordered_set<const Entity*> seen;
    for (const auto& pet : scan.pets)
        seen.insert(pet.second);
    std::vector<AddedLeaf> added;
    bool scanned = scanPets(*this, scan, seen, added);
    if (scanned && scan.petsSum) {
        if (!added.empty())
            updatePets(*this, scan, added, seen, *cache);
        AbilityComposite* petsSum = scan.petsSum;
        moveUnder(*cache, *petsSum, result);
        cache->keepPets(this, std::move(scan));
        return std::unique_ptr<AbilityComposite>(petsSum);
    }
    if (!scanned && kept) {
        scan = CloneCache::PetScan();
        seen.clear();
        added.clear();
        scanned = scanPets(*this, scan, seen, added);
    }
    if (!scanned)
        return makePets(result, petsOf());
    std::unique_ptr<AbilityComposite> petsSum = makePets(result, petsInOrder(scan));
    indexPets(scan, petsSum.get());
    cache->keepPets(this, std::move(scan));
    return petsSum;
}

std::unique_ptr<AbilityComposite> AbilityComposite::makePets(AbilityComposite* result,
                                                             const std::vector<Entity*>& pets) const
{
    if (pets.empty())
        return nullptr;
    std::unique_ptr<AbilityComposite> petsSum = makeGroupNode(combat, 2, result, this, petsSumMark);

    // Visited by name, not by address: the first pet of a name labels its
    // pet-name node, and the pets' sums must not change with the allocator.
    std::map<std::string, std::unique_ptr<AbilityComposite>> byName;
    std::vector<std::unique_ptr<AbilityComposite>> petNodes;
    petNodes.reserve(pets.size());
    for (Entity* pet : pets) {
        std::unique_ptr<AbilityComposite>& nameNode = byName[pet->internalName()];
        if (!nameNode)
            nameNode = makeGroupNode(combat, 3, petsSum.get(), this,
                                     PetNameMarker::forInternalName(pet->internalName()));
        petNodes.push_back(makeGroupNode(combat, 4, nameNode.get(), this, pet));
    }
    {
        PetBranches branches(pets, petNodes, nullptr);
        for (const AbilityComponent* child : childNodes)
            branches.visit(*child, 5, branches.top());
    }
    for (std::size_t p = 0; p < pets.size(); ++p) {
        if (!petNodes[p]->childNodes.empty()) {
            AbilityComposite* nameNode = byName[pets[p]->internalName()].get();
            adopt(*nameNode, std::move(petNodes[p]));
        }
    }
    for (auto& entry : byName) {
        if (!entry.second->childNodes.empty())
            adopt(*petsSum, std::move(entry.second));
    }
    if (petsSum->childNodes.empty())
        return nullptr;
    return petsSum;
}

AbilityComponent* CachedAbilityComposite::clone(bool outgoing, int level, AbilityComponent* parent,
                                                const NamedObject* filter) const
{
    // Every caching node is a clone, so the composite's test throws.
    return AbilityComposite::clone(outgoing, level, parent, filter);
}

bool Ability::keepsInClone(const Hit* hit, bool outgoing, bool grouped, const NamedObject* filter)
{
    if (!outgoing)
        return true;
    if (grouped)
        return hit->source != nullptr && hit->source == filter;
    return hit->source == nullptr || hit->source == hit->owner;
}

void Ability::addCopiedHit(Hit* hit, bool outgoing)
{
    // A clone does not follow later changes of the engine tree. A complete hit
    // never changes again (only an incomplete shield share takes in later
    // lines), so a copy that keeps one complete hit answers from it as the
    // engine leaf does, its damage mark taken now; it costs a word instead of
    // sums and a list, and a view of one long combat holds such a leaf for
    // nearly every hit.
    if (m_content == 0 && !hit->complete)
        full();
    addHit(hit, 0, outgoing);
}

std::unique_ptr<Ability> Ability::emptyClone(int level, AbilityComponent* parent) const
{
    auto copy = std::make_unique<Ability>(ownerEntity, targetEntity, combat, level, parent);
    copy->setCloneSource(const_cast<Ability*>(this));
    copy->setGroupObject(parent ? parent->groupObject() : nullptr);
    return copy;
}

AbilityComponent* Ability::clone(bool outgoing, int level, AbilityComponent* parent,
                                 const NamedObject* filter) const
{
    const bool grouped = parent && parent->groupObject() != nullptr;
    Hit* one = nullptr;
    const auto [begin, end] = hitRange(one);
    const auto kept = [&](const Hit* hit) { return keepsInClone(hit, outgoing, grouped, filter); };
    auto it = std::find_if(begin, end, kept);
    if (it == end)
        return nullptr;
    // The sums and the largest hit come out as the engine leaf's do.
    std::unique_ptr<Ability> copy = emptyClone(level, parent);
    for (; it != end; ++it) {
        if (kept(*it))
            copy->addCopiedHit(*it, outgoing);
    }
    return copy.release();
}
