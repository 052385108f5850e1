#include "clonecache.h"

#include "abilitycomposite.h"
#include "combat.h"
#include "config.h"

#include <algorithm>
#include <functional>

std::size_t CloneCache::KeyHash::operator()(const Key& k) const
{
    const std::size_t a = std::hash<const void*>()(k.source);
    const std::size_t b = std::hash<const void*>()(k.branch);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

void CloneCache::begin(const Combat* combat)
{
    Settings now;
    now.combat = combat;
    if (combat) {
        now.ignoreWarpCoreBreach = combat->config->ignoreWarpCoreBreach();
        now.countGradeUpHeal = combat->config->countGradeUpHeal();
        now.thresholdCovers = AbilityComposite::thresholdCovers(combat);
    }
    offered.clear();
    offeredPets.clear();
    if (now == made) {
        offered.swap(kept);
        offeredPets.swap(keptPets);
    }
    kept.clear();
    keptPets.clear();
    made = now;
}

void CloneCache::end()
{
    // One pass over each old parent's list: a parent of thousands of one-leaf
    // target nodes gives them all away.
    std::unordered_set<AbilityComponent*> done;
    for (AbilityComponent* parent : oldParents) {
        if (!done.insert(parent).second)
            continue;
        std::vector<AbilityComponent*>& children = parent->children();
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [this](const AbilityComponent* c) { return moved.count(c); }),
                       children.end());
    }
    oldParents.clear();
    moved.clear();
    offered.clear();
    offeredPets.clear();
}

void CloneCache::noteMoved(AbilityComponent* oldParent, const AbilityComponent* node)
{
    oldParents.push_back(oldParent);
    moved.insert(node);
}

std::optional<CloneCache::Entry> CloneCache::take(const AbilityComponent* source,
                                                  const NamedObject* branch)
{
    const auto it = offered.find(Key{source, branch});
    if (it == offered.end())
        return std::nullopt;
    Entry entry = std::move(it->second);
    offered.erase(it);
    return entry;
}

const CloneCache::Entry* CloneCache::find(const AbilityComponent* source,
                                          const NamedObject* branch) const
{
    const auto it = offered.find(Key{source, branch});
    return it == offered.end() ? nullptr : &it->second;
}

void CloneCache::keep(const AbilityComponent* source, const NamedObject* branch, Entry entry)
{
    kept[Key{source, branch}] = std::move(entry);
}

const std::vector<Entity*>* CloneCache::petsOf(const AbilityComponent* category) const
{
    const auto it = offeredPets.find(category);
    return it == offeredPets.end() ? nullptr : &it->second;
}

void CloneCache::keepPets(const AbilityComponent* category, std::vector<Entity*> pets)
{
    keptPets[category] = std::move(pets);
}
