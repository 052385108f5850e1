/*
 * Finds the child of a composite that a hit matches through an open-addressing table with linear
 * probing. The slot count is a power of two and doubles before more than half the slots are used;
 * each slot packs a 32-bit key hash above position + 1. keyHash and hitHash must agree for a child
 * and the hits it matches, and find() confirms each candidate with AbilityComposite::matches.
 * rebuild() fills the table and rejects duplicate keys, noteAppended() takes single appends, and
 * follows() tells whether the table still fits the list.
 */
#include "childindex.h"

#include "abilitycomponent.h"
#include "abilitycomposite.h"
#include "entity.h"
#include "hit.h"

#include <functional>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t kPositionBits = 0xffffffffULL;
// Every ownerless hit and child share one key.
constexpr std::uint32_t kNoOwnerHash = 0x2545f491U;

// Folds the high half onto the low half so both reach the 32 bits kept; with a 32-bit size_t the
// shifted part is zero.
std::uint32_t fold(std::size_t hash)
{
    return static_cast<std::uint32_t>(hash ^ (static_cast<std::uint64_t>(hash) >> 32));
}

std::uint32_t textsHash(const std::string& id, const std::string& name)
{
    const std::size_t a = std::hash<std::string_view>()(id);
    const std::size_t b = std::hash<std::string_view>()(name);
    return fold(a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2)));
}

// Entity::equals compares the number and the internal name.
std::uint32_t entityHash(const Entity* entity)
{
    const std::size_t a = std::hash<std::string_view>()(entity->internalName());
    return fold(a ^ (static_cast<std::size_t>(static_cast<unsigned>(entity->number)) *
                     0x9e3779b97f4a7c15ULL));
}

} // namespace

// Depth 0 picks the first rule of each direction and every other depth the second: outgoing depth
// 2 gives Target, incoming depth 3 gives Ability.
ChildIndex::Rule ChildIndex::ruleFor(int depth, bool outgoing)
{
    if (outgoing)
        return depth == 0 ? Rule::Ability : Rule::Target;
    return depth == 0 ? Rule::Owner : Rule::Ability;
}

// Under Owner, ownerless children get the same key that hitHash gives ownerless hits, so they stay
// findable; only Target can leave a child out.
std::uint32_t ChildIndex::keyHash(Rule rule, const AbilityComponent* child, bool& indexed)
{
    indexed = true;
    switch (rule) {
    case Rule::Ability:
        return textsHash(child->internalName(), child->name());
    case Rule::Target: {
        // A child without a target is matched by no hit.
        const Entity* target = child->target();
        indexed = target != nullptr;
        return target ? entityHash(target) : 0;
    }
    case Rule::Owner: {
        const Entity* owner = child->owner();
        return owner ? entityHash(owner) : kNoOwnerHash;
    }
    }
    return 0;
}

std::uint32_t ChildIndex::hitHash(Rule rule, const Hit* hit)
{
    switch (rule) {
    case Rule::Ability:
        return textsHash(hit->abilityId, hit->abilityName);
    case Rule::Target:
        return entityHash(hit->target);
    case Rule::Owner:
        return hit->owner ? entityHash(hit->owner) : kNoOwnerHash;
    }
    return 0;
}

// Called only for two children that both had a key, so under Target both targets are non-null.
bool ChildIndex::sameKey(Rule rule, const AbilityComponent* a, const AbilityComponent* b)
{
    switch (rule) {
    case Rule::Ability:
        return a->internalName() == b->internalName() && a->name() == b->name();
    case Rule::Target:
        return a->target()->equals(b->target());
    case Rule::Owner: {
        const Entity* owner = a->owner();
        return owner ? owner->equals(b->owner()) : b->owner() == nullptr;
    }
    }
    return false;
}

bool ChildIndex::rebuild(const std::vector<AbilityComponent*>& children, Rule rule)
{
    m_rule = rule;
    // Marked unusable first, so a duplicate that returns false midway leaves the table unusable.
    m_usable = false;
    m_slots.assign(16, 0);
    m_used = 0;
    m_count = 0;
    m_last = nullptr;
    for (std::size_t position = 0; position < children.size(); ++position) {
        const AbilityComponent* child = children[position];
        bool indexed = false;
        const std::uint32_t hash = keyHash(rule, child, indexed);
        if (!indexed)
            continue;
        const std::size_t mask = m_slots.size() - 1;
        // Probes the cluster from the child's home slot; an equal hash together with sameKey means
        // two children match each other.
        for (std::size_t i = hash & mask; m_slots[i] != 0; i = (i + 1) & mask) {
            const std::uint64_t slot = m_slots[i];
            if ((slot >> 32) == hash &&
                sameKey(rule, children[static_cast<std::size_t>(slot & kPositionBits) - 1], child))
                return false;
        }
        insert(hash, position);
    }
    m_count = children.size();
    m_last = children.empty() ? nullptr : children.back();
    m_usable = true;
    return true;
}

bool ChildIndex::follows(const std::vector<AbilityComponent*>& children) const
{
    return children.size() == m_count && (children.empty() || children.back() == m_last);
}

void ChildIndex::noteAppended(const std::vector<AbilityComponent*>& children)
{
    // The child is taken only when the list grew by exactly one and the old last child is still in
    // place. Otherwise m_count goes stale and follows() returns false.
    const std::size_t position = children.size() - 1;
    if (children.size() != m_count + 1 || (m_count > 0 && children[m_count - 1] != m_last))
        return;
    bool indexed = false;
    const std::uint32_t hash = keyHash(m_rule, children[position], indexed);
    if (indexed)
        insert(hash, position);
    m_count = children.size();
    m_last = children.back();
}

AbilityComponent* ChildIndex::find(const std::vector<AbilityComponent*>& children,
                                   const Hit* hit) const
{
    if (m_rule == Rule::Target && hit->target == nullptr)
        return nullptr;
    // The one (depth, direction) of each rule that matches() knows it by.
    const bool outgoing = m_rule != Rule::Owner;
    const int depth = m_rule == Rule::Target ? 1 : 0;
    const std::uint32_t hash = hitHash(m_rule, hit);
    const std::size_t mask = m_slots.size() - 1;
    // Probing stops at the first empty slot; an equal hash whose child matches() rejects is a
    // collision, and the search goes on.
    for (std::size_t i = hash & mask; m_slots[i] != 0; i = (i + 1) & mask) {
        const std::uint64_t slot = m_slots[i];
        if ((slot >> 32) != hash)
            continue;
        AbilityComponent* child = children[static_cast<std::size_t>(slot & kPositionBits) - 1];
        if (AbilityComposite::matches(child, hit, depth, outgoing))
            return child;
    }
    return nullptr;
}

void ChildIndex::insert(std::uint32_t hash, std::size_t position)
{
    // Growing before the load passes one half keeps an empty slot for every probe to stop on: with
    // 16 slots and 8 used, the ninth insert first doubles to 32.
    if ((m_used + 1) * 2 > m_slots.size())
        grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i] != 0)
        i = (i + 1) & mask;
    // Position + 1 keeps 0 free as the empty mark, so the child at position 0 is stored as 1.
    m_slots[i] = (static_cast<std::uint64_t>(hash) << 32) | (position + 1);
    ++m_used;
}

void ChildIndex::grow()
{
    std::vector<std::uint64_t> old(m_slots.size() * 2, 0);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0)
            continue;
        std::size_t i = static_cast<std::size_t>(slot >> 32) & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}
