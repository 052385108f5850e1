#pragma once
// A user formula: the expression tree parsed from its text, with a name and a
// kind given at creation. The grammar is numbers (digits and points), the
// variable names of Variable and the operators + - * / with no parentheses,
// no blanks, no unary minus and no precedence: the text is split at its first
// operator and the rest parsed again, so 2*3+4 is 2*(3+4). It neither shows
// nor stores results; callers evaluate it in the context they need.

#include <cstdint>
#include <memory>
#include <string>

class AbilityComponent;
class Combat;
class Entity;
class Expression;
class Hit;
class Team;

class Formula
{
public:
    // A formula with a tree, or null when text does not parse. Throws nothing.
    static Formula* create(const std::string& text, const std::string& name, std::uint16_t kind);
    // A new tree owned by the caller, every node given combat, or null when a
    // token is no number and no variable name. An empty operand (an empty text,
    // an operator at either end or two in a row) throws the std::string
    // "Not acceptable Expression: ''"; nothing is left allocated either way.
    static Expression* parse(const std::string& text, Combat* combat);

    // Stores name and kind and parses text with no combat; may throw as parse does.
    Formula(const std::string& text, const std::string& name, std::uint16_t kind);
    ~Formula();
    Formula(const Formula&) = delete;
    Formula& operator=(const Formula&) = delete;

    // Replaces the tree by the parse of text; false, and no tree, when it does not parse.
    bool setText(const std::string& text);
    // Call before evaluating entities or teams and whenever the combat changes.
    void setCombat(Combat* combat);
    // Without a tree every evaluation yields 0 and the category is 0.
    double evaluate(Entity* entity);
    double evaluate(Team* team);
    double evaluate(AbilityComponent* component);
    double evaluate(Hit* hit);
    unsigned category() const;

    const std::string& name() const { return m_name; }
    std::uint16_t kind() const { return m_kind; }

private:
    std::unique_ptr<Expression> m_root;
    std::string m_name;
    std::uint16_t m_kind;
};
