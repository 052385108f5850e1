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
    }

    std::unique_ptr<AbilityComposite> result =
        makeCloneNode(combat, level, parent, this, parent ? parent->groupObject() : nullptr);
    for (const AbilityComponent* child : childNodes) {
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

std::vector<Entity*> AbilityComposite::petsOf(CloneCache* cache) const
{
    // The pets are the sources of the subtree's hits that are not their
    // owners, in the order of their first hits (the order collectHits gives),
    // then sorted by name. With a cache, the pets of the hits before are
    // known, and of a node whose children are leaves only the leaves added
    // since are looked at.
    static const NamedObject* const scanned = reinterpret_cast<const NamedObject*>(2);
    const std::vector<Entity*>* known = cache ? cache->petsOf(this) : nullptr;
    std::vector<Entity*> pets;
    std::unordered_set<const Entity*> seen;
    const auto note = [&](const Ability& leaf) {
        Hit* one = nullptr;
        const auto [begin, end] = leaf.hitRange(one);
        for (auto it = begin; it != end; ++it) {
            Entity* source = (*it)->source;
            if (source != nullptr && source != (*it)->owner && seen.insert(source).second)
                pets.push_back(source);
        }
    };
    const auto walkAll = [&](bool fromKnown) {
        pets.clear();
        seen.clear();
        if (fromKnown) {
            pets = *known;
            seen.insert(pets.begin(), pets.end());
        }
        const std::function<void(const AbilityComponent&, int)> walk =
            [&](const AbilityComponent& node, int level) {
                if (typeid(node) == typeid(Ability)) {
                    note(static_cast<const Ability&>(node));
                    return;
                }
                const auto* composite = dynamic_cast<const AbilityComposite*>(&node);
                if (!composite) {
                    std::vector<Hit*> hits;
                    node.collectHits(hits, false);
                    for (const Hit* hit : hits)
                        if (hit->source != nullptr && hit->source != hit->owner &&
                            seen.insert(hit->source).second)
                            pets.push_back(hit->source);
                    return;
                }
                const std::vector<AbilityComponent*>& children = composite->childNodes;
                const bool leafParent = cache && composite->isLeafParent(level);
                std::size_t from = 0;
                if (leafParent && fromKnown) {
                    const CloneCache::Entry* entry = cache->find(composite, scanned);
                    if (entry && composite->stillHas(entry->children, entry->last))
                        from = entry->children;
                }
                for (std::size_t k = from; k < children.size(); ++k)
                    walk(*children[k], level + 1);
                if (leafParent && composite->leavesFrom(from)) {
                    CloneCache::Entry entry;
                    entry.children = children.size();
                    entry.last = children.empty() ? nullptr : children.back();
                    cache->keep(composite, scanned, std::move(entry));
                }
            };
        for (const AbilityComponent* child : childNodes)
            walk(*child, 5);
        std::stable_sort(pets.begin(), pets.end(), Entity::inNameOrder);
    };
    walkAll(known != nullptr);
    if (known) {
        // Pets that tie in name order keep the order of their first hits,
        // which only a walk of every hit tells.
        for (std::size_t k = 1; k < pets.size(); ++k) {
            if (!Entity::inNameOrder(pets[k - 1], pets[k])) {
                walkAll(false);
                break;
            }
        }
    }
    if (cache)
        cache->keepPets(this, pets);
    return pets;
}

std::unique_ptr<AbilityComposite> AbilityComposite::clonePets(AbilityComposite* result,
                                                              CloneCache* cache) const
{
    std::unique_ptr<AbilityComposite> petsSum = makeGroupNode(combat, 2, result, this, petsSumMark);

    // Visited by name, not by address: the first pet of a name labels its
    // pet-name node, and the pets' sums must not change with the allocator.
    const std::vector<Entity*> pets = petsOf(cache);
    if (pets.empty())
        return nullptr;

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
        PetBranches branches(pets, petNodes, cache);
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
