#pragma once
// A named combat statistic of a formula ("dmg", "ihits", "time", ...). In the
// entity context it reads the entity's statistics tree in the combat set on
// it (the category child its name belongs to); in the team context it sums
// the members' entity values; in the component and hit contexts it reads the
// given node or hit directly. The group of a name only picks the category
// child, so "dmg" and "iheal" read the same thing of a given node. It only
// reads the engine's data, never changes it.

#include "expression.h"

#include <cstdint>
#include <string>

class Variable : public Expression
{
public:
    // Four groups of names in the order of the position table, then "time".
    enum Kind : std::uint32_t {
        Dmg,
        BaseDmg,
        ShDmg,
        ShBaseDmg,
        HullDmg,
        HullBaseDmg,
        MaxHit,
        Hits,
        Miss,
        Crits,
        Flank,
        Kill,
        IDmg,
        IBaseDmg,
        IShDmg,
        IShBaseDmg,
        IHullDmg,
        IHullBaseDmg,
        IMaxHit,
        IHits,
        IMiss,
        ICrits,
        IFlank,
        IKill,
        Heal,
        BaseHeal,
        ShHeal,
        ShBaseHeal,
        HullHeal,
        HullBaseHeal,
        MaxHeal,
        NumberHeal,
        IHeal,
        IBaseHeal,
        IShHeal,
        IShBaseHeal,
        IHullHeal,
        IHullBaseHeal,
        IMaxHeal,
        INumberHeal,
        Time,
    };
    static constexpr int kindCount = Time + 1;

    // The name lower-cased A to Z only, then matched exactly; null for no match.
    static Variable* create(std::string name, Combat* combat);
    // The name of a kind as a formula writes it; empty for no kind.
    static const char* kindName(Kind kind);

    double evaluate(Entity* entity) override;
    double evaluate(Team* team) override;
    double evaluate(AbilityComponent* component) override;
    double evaluate(Hit* hit) override;
    // The variable's name, so that a tree writes itself as its formula.
    std::string toString() const override;
    bool equals(const Expression* other) const override;
    unsigned category() const override;

    Kind kind() const { return m_kind; }

private:
    Variable(Kind kind, Combat* combat) : Expression(combat), m_kind(kind) {}

    // What the name reads within its group: 0 "dmg"/"heal" to 11 "kill"; -1 for "time".
    int position() const;
    // The child of an entity's root that the name's group reads.
    int categoryChild() const;

    Kind m_kind;
};
