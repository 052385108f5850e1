/*
 * Keeps, from one reload's display clones to the next, the copies of engine nodes that can be
 * taken over instead of made again. begin() compares the combat and the settings that shape a copy
 * with those of the last clones, and only on a match moves what they kept into the offered maps.
 * take and takePets hand each entry out once; keep and keepPets fill the maps for the next round.
 * end() drops taken-over nodes from their old parents' child lists and carries forward only
 * offered entries whose copies live on.
 */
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
    // Mixes the branch's hash with shifted forms of the source's hash, so swapping the two
    // pointers gives a different hash.
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

bool CloneCache::begin(const Combat* combat)
{
    Settings now;
    now.combat = combat;
    if (combat) {
        now.ignoreWarpCoreBreach = combat->config->ignoreWarpCoreBreach();
        now.countGradeUpHeal = combat->config->countGradeUpHeal();
        now.thresholdCovers = AbilityComposite::thresholdCovers(combat);
        now.sumPets = combat->config->sumPets();
    }
    // Emptied on every call, so nothing offered outlives a change of combat or settings.
    offered.clear();
    offeredPets.clear();
    keptWhole.clear();
    updated.clear();
    // A null combat never matches, even when the last clones also had none.
    const bool same = combat && now == made;
    if (same) {
        offered.swap(kept);
        offeredPets.swap(keptPets);
    }
    // When nothing matched, what the last clones kept is dropped here; when it matched, the swap
    // has already left these empty.
    kept.clear();
    keptPets.clear();
    made = now;
    return same;
}

void CloneCache::keepWhole(const AbilityComponent* copy)
{
    keptWhole.insert(copy);
}

bool CloneCache::survives(const AbilityComponent* copy) const
{
    // A copy lives on when it or a node above it stays in the next clones.
    for (const AbilityComponent* node = copy; node; node = node->parent()) {
        if (moved.count(node) || keptWhole.count(node))
            return true;
    }
    return false;
}

void CloneCache::end()
{
    // One pass over each old parent's list: a parent of thousands of one-leaf
    // target nodes gives them all away.
    std::unordered_set<AbilityComponent*> done;
    for (AbilityComponent* parent : oldParents) {
        // oldParents gets one entry per moved node, so a parent can appear many times; only its
        // first appearance filters its list.
        if (!done.insert(parent).second)
            continue;
        std::vector<AbilityComponent*>& children = parent->children();
        children.erase(std::remove_if(children.begin(), children.end(),
                                      [this](const AbilityComponent* c) { return moved.count(c); }),
                       children.end());
    }
    // Checked before the moves are forgotten; the previous clones are still
    // whole, so every parent chain can be walked.
    for (auto& item : offered) {
        const auto& copies = item.second.copies;
        // An entry stays only when every copy survives; an entry with no copies passes.
        if (std::all_of(copies.begin(), copies.end(),
                        [this](const auto& copy) { return survives(copy.second); }))
            kept.emplace(item.first, std::move(item.second));
    }
    for (auto& item : offeredPets)
        if (!item.second.petsSum || survives(item.second.petsSum))
            keptPets.emplace(item.first, std::move(item.second));
    oldParents.clear();
    moved.clear();
    keptWhole.clear();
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
    // Erased so a second take of the same key returns nothing.
    offered.erase(it);
    return entry;
}

const CloneCache::Entry* CloneCache::find(const AbilityComponent* source,
                                          const NamedObject* branch) const
{
    const auto it = offered.find(Key{source, branch});
    // The pointer stays valid until take erases the entry or end or begin clears the map.
    return it == offered.end() ? nullptr : &it->second;
}

void CloneCache::keep(const AbilityComponent* source, const NamedObject* branch, Entry entry)
{
    // Replaces any entry already kept for the same key.
    kept[Key{source, branch}] = std::move(entry);
}

std::optional<CloneCache::PetScan> CloneCache::takePets(const AbilityComponent* category)
{
    const auto it = offeredPets.find(category);
    if (it == offeredPets.end())
        return std::nullopt;
    PetScan scan = std::move(it->second);
    offeredPets.erase(it);
    return scan;
}

void CloneCache::keepPets(const AbilityComponent* category, PetScan scan)
{
    keptPets[category] = std::move(scan);
}

void CloneCache::noteUpdated(Updated update)
{
    updated.push_back(std::move(update));
}

std::vector<CloneCache::Updated> CloneCache::takeUpdated()
{
    std::vector<Updated> result;
    // Swapping leaves the list empty for the next reload.
    result.swap(updated);
    return result;
}
