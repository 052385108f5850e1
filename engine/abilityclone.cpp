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
#include <unordered_set>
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
    std::stable_sort(pets.begin(), pets.end(), Entity::inNameOrder);

    std::map<std::string, std::unique_ptr<AbilityComposite>> byName;
    for (Entity* pet : pets) {
        std::unique_ptr<AbilityComposite>& nameNode = byName[pet->internalName()];
        if (!nameNode)
            nameNode = makeGroupNode(combat, 3, petsSum.get(), this,
                                     PetNameMarker::forInternalName(pet->internalName()));
        std::unique_ptr<AbilityComposite> petNode =
            makeGroupNode(combat, 4, nameNode.get(), this, pet);
        for (const AbilityComponent* child : childNodes) {
            std::unique_ptr<AbilityComponent> copy(child->clone(true, 5, petNode.get(), pet));
            if (copy)
                adopt(*petNode, std::move(copy));
        }
        if (!petNode->childNodes.empty())
            adopt(*nameNode, std::move(petNode));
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

AbilityComponent* Ability::clone(bool outgoing, int level, AbilityComponent* parent,
                                 const NamedObject* filter) const
{
    NamedObject* groupObject = parent ? parent->groupObject() : nullptr;
    Hit* one = nullptr;
    const auto [begin, end] = hitRange(one);
    // A pet branch visits every leaf of the category once per pet: look before allocating.
    const bool any = std::any_of(begin, end, [&](const Hit* hit) {
        return keepsInClone(hit, outgoing, groupObject != nullptr, filter);
    });
    if (!any)
        return nullptr;

    auto copy = std::make_unique<Ability>(ownerEntity, targetEntity, combat, level, parent);
    copy->setCloneSource(const_cast<Ability*>(this));
    copy->setGroupObject(groupObject);
    // A clone does not follow later changes of the engine tree. A complete hit
    // never changes again (only an incomplete shield share takes in later
    // lines), so the clone of an engine leaf that keeps one complete hit
    // answers from that hit as the engine leaf does, its damage mark taken
    // now; it costs a word instead of sums and a list, and a view of one long
    // combat holds such a leaf for nearly every hit. Any other clone keeps its
    // own sums and largest hit, worked out now.
    const bool oneCompleteHit = end - begin == 1 && (*begin)->complete;
    if (!oneCompleteHit)
        copy->full();
    for (auto it = begin; it != end; ++it) {
        if (keepsInClone(*it, outgoing, groupObject != nullptr, filter))
            copy->addHit(*it, 0, outgoing);
    }
    return copy.release();
}
