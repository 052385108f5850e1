#pragma once
// A number constant of a formula. It yields its number in every context and
// reads nothing of the combat it is given.

#include "expression.h"

#include <string>

class Value : public Expression
{
public:
    // Reads the longest leading part of text that forms a decimal number in
    // the "C" notation (1.2.3 gives 1.2, a lone point 0), whatever the
    // process locale is and without touching it. Never null.
    static Value* create(const std::string& text, Combat* combat);

    double evaluate(Entity* entity) override;
    double evaluate(Team* team) override;
    double evaluate(AbilityComponent* component) override;
    double evaluate(Hit* hit) override;
    // The general format with six significant digits (2.5, 14, 1e+06).
    std::string toString() const override;
    bool equals(const Expression* other) const override;
    unsigned category() const override { return 0; }

    double number() const { return m_number; }

private:
    Value(double number, Combat* combat) : Expression(combat), m_number(number) {}

    double m_number;
};

// The number that Value::create reads from text.
double parseLeadingNumberC(const std::string& text);
