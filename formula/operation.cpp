#include "operation.h"

Operation::Operation(char op, Expression* left, Expression* right, Combat* combat)
    : Expression(combat), m_left(left), m_right(right), m_op(op)
{}

Operation* Operation::create(char op, Expression* left, Expression* right, Combat* combat)
{
    if (op != '+' && op != '-' && op != '*' && op != '/')
        return nullptr;
    // A node evaluates its operands unconditionally: refuse a missing one.
    if (left == nullptr || right == nullptr)
        return nullptr;
    return new Operation(op, left, right, combat);
}

double Operation::apply(double left, double right) const
{
    switch (m_op) {
    case '+':
        return left + right;
    case '-':
        return left - right;
    case '*':
        return left * right;
    case '/':
        // -0.0 == 0.0 holds and NaN == 0.0 does not, so x/NaN stays NaN.
        return right == 0.0 ? 0.0 : left / right;
    default:
        return 0.0;
    }
}

double Operation::evaluate(Entity* entity)
{
    const double right = m_right->evaluate(entity);
    const double left = m_left->evaluate(entity);
    return apply(left, right);
}

double Operation::evaluate(Team* team)
{
    // Totals over the members are combined, not the members' results:
    // dmg/time of a team is summed damage over summed time.
    const double right = m_right->evaluate(team);
    const double left = m_left->evaluate(team);
    return apply(left, right);
}

double Operation::evaluate(AbilityComponent* component)
{
    const double right = m_right->evaluate(component);
    const double left = m_left->evaluate(component);
    return apply(left, right);
}

double Operation::evaluate(Hit* hit)
{
    const double right = m_right->evaluate(hit);
    const double left = m_left->evaluate(hit);
    return apply(left, right);
}

std::string Operation::toString() const
{
    return "(" + m_left->toString() + m_op + m_right->toString() + ")";
}

bool Operation::equals(const Expression* other) const
{
    const auto* operation = dynamic_cast<const Operation*>(other);
    return operation != nullptr && operation->m_op == m_op &&
           m_left->equals(operation->m_left.get()) && m_right->equals(operation->m_right.get());
}

void Operation::setCombat(Combat* combat)
{
    Expression::setCombat(combat);
    m_left->setCombat(combat);
    m_right->setCombat(combat);
}

unsigned Operation::category() const
{
    return m_left->category() | m_right->category();
}
