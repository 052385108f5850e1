#pragma once
// The interface of every node of an ability statistics tree: each statistic of
// a subtree is read through these virtual operations, so that a leaf, a
// composite and a caching composite answer the same questions. The node
// classes give the answers; this class only holds the links every node has.

#include "mtime.h"
#include "namedobject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Combat;
class Entity;
class Hit;

// The four children of every entity's root node, in index order.
enum class AbilityCategory : int {
    OutgoingHeal = 0,
    OutgoingDamage = 1,
    IncomingHeal = 2,
    IncomingDamage = 3,
};

class AbilityComponent : public NamedObject
{
public:
    AbilityComponent(Combat* combat, int level, AbilityComponent* parent);
    ~AbilityComponent() override;
    AbilityComponent(const AbilityComponent&) = delete;
    AbilityComponent& operator=(const AbilityComponent&) = delete;

    // Engine trees are made in their combat's pool (nodepool.h), display clones
    // and the views' own nodes with plain new; a delete of either gives the
    // memory back where it came from.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    virtual int crits() const = 0;
    virtual int hits() const = 0;
    virtual int flanks() const = 0;
    virtual int kills() const = 0;
    virtual int misses() const = 0;
    virtual double critRate() const = 0;
    virtual double flankRate() const = 0;
    virtual double accuracy() const = 0;
    virtual bool hasValue() const = 0;
    virtual double magnitude() const = 0;
    virtual double iMagnitude() const = 0;
    virtual double rawMagnitude() const = 0;
    virtual double maxHit() const = 0;
    virtual bool isDamage() const = 0;
    virtual MTime startTime() const = 0;
    virtual MTime endTime() const = 0;
    virtual std::pair<double, double> shieldTotals() const = 0;
    virtual std::pair<double, double> hullTotals() const = 0;
    virtual void addHit(Hit* hit, int depth, bool outgoing) = 0;
    virtual Entity* target() const = 0;
    virtual Entity* source() const = 0;
    virtual Entity* owner() const = 0;
    virtual const std::string& type() const = 0;
    virtual std::vector<AbilityComponent*>& children() = 0;
    virtual std::vector<AbilityComponent*> children() const = 0;
    virtual AbilityComponent* parent() const { return m_parent; }
    virtual void collectHits(std::vector<Hit*>& out, bool applyExclusions) const = 0;
    virtual bool add(AbilityComponent* child) = 0;
    virtual int level() const { return m_level; }
    // A new display copy of the subtree, owned by the caller; null when nothing passes.
    virtual AbilityComponent* clone(bool outgoing, int level, AbilityComponent* parent,
                                    const NamedObject* filter) const = 0;

    void setCloneSource(AbilityComponent* source) { m_cloneSource = source; }
    void setGroupObject(NamedObject* object) { m_groupObject = object; }
    AbilityComponent* cloneSource() const { return m_cloneSource; }
    NamedObject* groupObject() const { return m_groupObject; }
    bool hasGroupObject() const { return m_groupObject != nullptr; }
    // Where the node went in when it was added to its parent's list. An
    // engine tree only appends, and takes back only its newest nodes, so in
    // an engine node this stays its position; the views break ties by it.
    std::size_t place() const { return m_place; }
    void setPlace(std::size_t place) { m_place = static_cast<std::uint32_t>(place); }

    Combat* combat;

protected:
    AbilityComponent* m_parent;
    int m_level;
    std::uint32_t m_place = 0;
    AbilityComponent* m_cloneSource = nullptr;
    NamedObject* m_groupObject = nullptr;
};
