#pragma once
// A node of a parsed user formula. A tree of these is evaluated against an
// entity of a combat, a team (the sum over its members), one statistics node
// or one hit, and always yields a double. Trees only read the engine's data;
// they never change it and keep no state between evaluations. Parsing a text
// into a tree is the job of Formula.

#include <string>

class AbilityComponent;
class Combat;
class Entity;
class Hit;
class Team;

class Expression
{
public:
    // Which statistics trees a formula reads; numbers and "time" read none.
    enum Category : unsigned {
        OutgoingDamage = 1,
        IncomingDamage = 2,
        OutgoingHeal = 4,
        IncomingHeal = 8,
    };

    virtual ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    virtual double evaluate(Entity* entity) = 0;
    virtual double evaluate(Team* team) = 0;
    virtual double evaluate(AbilityComponent* component) = 0;
    virtual double evaluate(Hit* hit) = 0;
    virtual std::string toString() const = 0;
    // Structural equality; false for null and for a node of another class.
    virtual bool equals(const Expression* other) const = 0;
    // The combat the entity and team contexts read; reaches the whole subtree.
    virtual void setCombat(Combat* combat);
    virtual unsigned category() const = 0;

    Combat* combat() const { return m_combat; }

protected:
    explicit Expression(Combat* combat) : m_combat(combat) {}

    Combat* m_combat; // borrowed
};
