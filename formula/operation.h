#pragma once
// An arithmetic node of a formula: '+', '-', '*' or '/' over two operands it
// owns. It evaluates both operands in the same context (right first) and
// combines the results; a division by zero yields 0, nothing else is guarded.
// Every walk over the operands (evaluating, writing, comparing, setting the
// combat, the category and deleting) keeps its own stack instead of
// recursing, so a formula of any length and depth is safe on any thread.

#include "expression.h"

#include <memory>
#include <string>

class Operation : public Expression
{
public:
    // Null when op is none of "+-*/"; the operands then stay with the caller.
    // Otherwise the new node owns both operands (which must not be null).
    static Operation* create(char op, Expression* left, Expression* right, Combat* combat);
    ~Operation() override;

    double evaluate(Entity* entity) override;
    double evaluate(Team* team) override;
    double evaluate(AbilityComponent* component) override;
    double evaluate(Hit* hit) override;
    // "(" left op right ")".
    std::string toString() const override;
    bool equals(const Expression* other) const override;
    void setCombat(Combat* combat) override;
    unsigned category() const override;

    // The operator applied to two operand values; x / 0 (or -0) is 0, x / NaN is NaN.
    double apply(double left, double right) const;

    char op() const { return m_op; }
    const Expression* left() const { return m_left.get(); }
    const Expression* right() const { return m_right.get(); }

private:
    Operation(char op, Expression* left, Expression* right, Combat* combat);

    template <typename Context> double evaluateTree(Context context);

    std::unique_ptr<Expression> m_left;
    std::unique_ptr<Expression> m_right;
    char m_op;
};
