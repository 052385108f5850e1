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

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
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

// Pets-sum, pet-name and pet-entity nodes take the class opposite to the other
// composites of the clone.
std::unique_ptr<AbilityComposite> makeGroupNode(Combat* combat, int level, AbilityComponent* parent,
                                                const AbilityComponent* source,
                                                NamedObject* groupObject)
{
    std::unique_ptr<AbilityComposite> node;
    if (AbilityComposite::thresholdCovers(combat))
        node = std::make_unique<AbilityComposite>(combat, level, parent);
    else
        node = std::make_unique<CachedAbilityComposite>(combat, level, parent);
    node->setCloneSource(const_cast<AbilityComponent*>(source));
    node->setGroupObject(groupObject);
    return node;
}

// The pet-entity branches of a category clone, made in one walk of the
// category instead of one walk per pet: each leaf hands every hit to the copy
// for the hit's pet, and the nodes above a copy are made when its first hit
// arrives. So each branch holds what cloning the category's ability nodes
// with that pet as the filter holds, nodes and order alike, and a node no hit
// of the pet reaches is never made.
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
                const std::vector<std::unique_ptr<AbilityComposite>>& petNodes)
        : root{nullptr, nullptr, 4, {}}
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
        if (const auto* leaf = dynamic_cast<const Ability*>(&node)) {
            visitLeaf(*leaf, level, parent);
            return;
        }
        const auto* composite = dynamic_cast<const AbilityComposite*>(&node);
        if (!composite)
            return;
        Frame frame{&parent, composite, level,
                    std::vector<AbilityComposite*>(parent.made.size(), nullptr)};
        for (const AbilityComponent* child : composite->childNodes)
            visit(*child, level + 1, frame);
    }

private:
    // The copy of the frame's composite for the pet in slot p, made (with
    // the copies above it) on first use, as cloning makes it: the class by the
    // threshold, the parent's group object, and appended to its parent.
    AbilityComposite* nodeFor(Frame& frame, std::size_t p)
    {
        AbilityComposite*& node = frame.made[p];
        if (node)
            return node;
        AbilityComposite* parent = nodeFor(*frame.up, p);
        Combat* combat = frame.source->combat;
        std::unique_ptr<AbilityComposite> copy;
        if (AbilityComposite::thresholdCovers(combat))
            copy = std::make_unique<CachedAbilityComposite>(combat, frame.level, parent);
        else
            copy = std::make_unique<AbilityComposite>(combat, frame.level, parent);
        copy->setCloneSource(const_cast<AbilityComponent*>(frame.source));
        copy->setGroupObject(parent->groupObject());
        node = copy.get();
        adopt(*parent, std::move(copy));
        return node;
    }

    void visitLeaf(const Ability& leaf, int level, Frame& parent)
    {
        Hit* one = nullptr;
        const auto [begin, end] = leaf.hitRange(one);
        // An engine leaf holds one hit, so this list holds one copy at most.
        std::vector<std::pair<std::size_t, Ability*>> copies;
        for (auto it = begin; it != end; ++it) {
            Hit* hit = *it;
            if (hit->source == nullptr)
                continue;
            const auto slot = slotOf.find(hit->source);
            if (slot == slotOf.end())
                continue;
            const std::size_t p = slot->second;
            auto known = std::find_if(copies.begin(), copies.end(),
                                      [p](const auto& copy) { return copy.first == p; });
            if (known == copies.end()) {
                AbilityComposite* under = nodeFor(parent, p);
                std::unique_ptr<Ability> copy = leaf.emptyClone(level, under);
                copies.emplace_back(p, copy.get());
                known = copies.end() - 1;
                adopt(*under, std::move(copy));
            }
            known->second->addHit(hit, 0, true);
        }
    }

    std::unordered_map<const Entity*, std::size_t> slotOf;
    Frame root;
};

} // namespace

NamedObject* const AbilityComposite::petsSumMark = reinterpret_cast<NamedObject*>(1);

AbilityComponent* AbilityComposite::clone(bool outgoing, int level, AbilityComponent* parent,
                                          const NamedObject* filter) const
{
    if (cloneSource() != nullptr)
        throw std::string("You are not allowed to clone from clones!");

    std::unique_ptr<AbilityComposite> result;
    if (thresholdCovers(combat))
        result = std::make_unique<CachedAbilityComposite>(combat, level, parent);
    else
        result = std::make_unique<AbilityComposite>(combat, level, parent);
    result->setCloneSource(const_cast<AbilityComposite*>(this));
    if (parent)
        result->setGroupObject(parent->groupObject());
    for (const AbilityComponent* child : childNodes) {
        std::unique_ptr<AbilityComponent> copy(
            child->clone(outgoing, level + 1, result.get(), filter));
        if (copy)
            adopt(*result, std::move(copy));
    }
    if (combat->config->sumPets() && level == 1 && outgoing) {
        if (std::unique_ptr<AbilityComposite> petsSum = clonePets(result.get()))
            adopt(*result, std::move(petsSum));
    }
    if (result->childNodes.empty())
        return nullptr;
    return result.release();
}

std::unique_ptr<AbilityComposite> AbilityComposite::clonePets(AbilityComposite* result) const
{
    std::unique_ptr<AbilityComposite> petsSum = makeGroupNode(combat, 2, result, this, petsSumMark);

    std::vector<Hit*> hits;
    collectHits(hits, false);
    // Visited by name, not by address: the first pet of a name labels its
    // pet-name node, and the pets' sums must not change with the allocator.
    // Pets that tie in that order keep the order of their first hits.
    std::vector<Entity*> pets;
    std::unordered_set<const Entity*> seen;
    for (const Hit* hit : hits) {
        if (hit->source != nullptr && hit->source != hit->owner && seen.insert(hit->source).second)
            pets.push_back(hit->source);
    }
    if (pets.empty())
        return nullptr;
    std::stable_sort(pets.begin(), pets.end(), Entity::inNameOrder);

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
        PetBranches branches(pets, petNodes);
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
    // The sums and the largest hit come out as the engine leaf's do: a copy
    // that keeps one hit answers from it, one that keeps more adds them up.
    std::unique_ptr<Ability> copy = emptyClone(level, parent);
    for (; it != end; ++it) {
        if (kept(*it))
            copy->addHit(*it, 0, outgoing);
    }
    return copy.release();
}
