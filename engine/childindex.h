#pragma once
// Where routing finds the child of a composite that a hit matches, without
// walking the children: a hash table of their positions, keyed by what the
// composite's children match on (the ability id and name, the target, or the
// owner). A candidate is only taken after AbilityComposite::matches says yes,
// so the answer is the child the walk finds. The table follows the list as
// routing appends to it; a list that changed in any other way is indexed
// afresh, and one in which two children match each other cannot be indexed.
//
// Children are keyed by their answers when they enter the table; a routed
// child's answers are those of its first hit and never change.

#include <cstddef>
#include <cstdint>
#include <vector>

class AbilityComponent;
class Hit;

class ChildIndex
{
public:
    // What the children are matched on: the ability id and name (outgoing
    // depth 0, incoming depth 1), the target (outgoing depth 1) or the owner
    // (incoming depth 0).
    enum class Rule : unsigned char { Ability, Target, Owner };

    static Rule ruleFor(int depth, bool outgoing);

    // Indexes the list afresh; false, and unusable, when two of its children
    // match each other.
    bool rebuild(const std::vector<AbilityComponent*>& children, Rule rule);
    // For good: the list's children are matched by more than one rule.
    void disable() { m_usable = false; }
    bool usable() const { return m_usable; }
    // Whether the table still describes the list: only appends it was told of.
    bool follows(const std::vector<AbilityComponent*>& children) const;
    // Takes in the list's last child, just appended by routing; a list that
    // changed otherwise since is left to the next rebuild.
    void noteAppended(const std::vector<AbilityComponent*>& children);
    // The child the hit matches, or null.
    AbilityComponent* find(const std::vector<AbilityComponent*>& children, const Hit* hit) const;
    Rule rule() const { return m_rule; }

private:
    // A slot holds the key's hash in its high half and position + 1 in its low
    // half; 0 is an empty slot.
    static std::uint32_t keyHash(Rule rule, const AbilityComponent* child, bool& indexed);
    static std::uint32_t hitHash(Rule rule, const Hit* hit);
    static bool sameKey(Rule rule, const AbilityComponent* a, const AbilityComponent* b);
    void insert(std::uint32_t hash, std::size_t position);
    void grow();

    std::vector<std::uint64_t> m_slots;
    std::size_t m_used = 0;
    std::size_t m_count = 0;
    const AbilityComponent* m_last = nullptr;
    Rule m_rule = Rule::Ability;
    bool m_usable = true;
};
