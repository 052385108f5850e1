/*
 * Implements a binary arithmetic node that owns its two operands. Every walk over an operand tree
 * uses an explicit vector stack instead of recursion, since trees nest as deep as the formula has
 * operators. Destruction, evaluation, printing, equality, combat binding and category collection
 * each push an operation's children and treat any node that is not an Operation as a leaf, handled
 * by its own virtual method. Evaluation keeps a value stack: each leaf pushes its result, and a
 * finished operation pops left, then right, and pushes what apply returns.
 */
#include "operation.h"

#include <utility>
#include <vector>

Operation::Operation(char op, Expression* left, Expression* right, Combat* combat)
    : Expression(combat), m_left(left), m_right(right), m_op(op)
{}

// On null the operands stay with the caller, which is why Formula::parse deletes them itself when
// this refuses.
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
        // create admits only the four operators, so nodes made through it never reach this case.
        return 0.0;
    }
}

namespace {

// The grammar gives trees that nest as deep as the formula has operators, so
// the walks below never recurse through an operand.
const Operation* asOperation(const Expression* node)
{
    return dynamic_cast<const Operation*>(node);
}

Operation* asOperation(Expression* node)
{
    return dynamic_cast<Operation*>(node);
}

} // namespace

// Each operation's children are moved onto the pending stack before that operation is destroyed at
// the end of its loop pass, so deletion stays one level deep however long the chain is.
Operation::~Operation()
{
    std::vector<std::unique_ptr<Expression>> pending;
    pending.push_back(std::move(m_left));
    pending.push_back(std::move(m_right));
    while (!pending.empty()) {
        std::unique_ptr<Expression> node = std::move(pending.back());
        pending.pop_back();
        if (Operation* operation = asOperation(node.get())) {
            pending.push_back(std::move(operation->m_left));
            pending.push_back(std::move(operation->m_right));
        }
        // node goes here, with no operands left to delete recursively
    }
}

template <typename Context> double Operation::evaluateTree(Context context)
{
    struct Step
    {
        Expression* node;
        bool operandsDone;
    };
    // Each operation is visited twice: once to schedule its operands, and once with operandsDone
    // set to combine the two values they left.
    std::vector<Step> steps{{this, false}};
    std::vector<double> values;
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        Operation* operation = asOperation(step.node);
        if (operation == nullptr) {
            values.push_back(step.node->evaluate(context));
        } else if (!step.operandsDone) {
            // Right first, then left, as the operation's own order is.
            steps.push_back({operation, true});
            steps.push_back({operation->m_left.get(), false});
            steps.push_back({operation->m_right.get(), false});
        } else {
            // The left operand was evaluated last, so its value is on top. For 6-2 the stack holds
            // [2, 6], giving left 6, right 2 and a result of 4.
            const double left = values.back();
            values.pop_back();
            const double right = values.back();
            values.pop_back();
            values.push_back(operation->apply(left, right));
        }
    }
    // Exactly one value remains, the root's result: each leaf adds one value and each combine
    // removes two and adds one.
    return values.back();
}

double Operation::evaluate(Entity* entity)
{
    return evaluateTree(entity);
}

double Operation::evaluate(Team* team)
{
    // Totals over the members are combined, not the members' results:
    // dmg/time of a team is summed damage over summed time.
    return evaluateTree(team);
}

double Operation::evaluate(AbilityComponent* component)
{
    return evaluateTree(component);
}

double Operation::evaluate(Hit* hit)
{
    return evaluateTree(hit);
}

std::string Operation::toString() const
{
    // Each item is a node to write or, without a node, one character.
    struct Item
    {
        const Expression* node;
        char character;
    };
    std::string text;
    // Items are pushed in reverse of their output order, so a tree a+(b*c) prints as (a+(b*c)),
    // with each leaf written in its own text.
    std::vector<Item> items{{this, 0}};
    while (!items.empty()) {
        const Item item = items.back();
        items.pop_back();
        if (item.node == nullptr) {
            text += item.character;
            continue;
        }
        const Operation* operation = asOperation(item.node);
        if (operation == nullptr) {
            text += item.node->toString();
            continue;
        }
        items.push_back({nullptr, ')'});
        items.push_back({operation->m_right.get(), 0});
        items.push_back({nullptr, operation->m_op});
        items.push_back({operation->m_left.get(), 0});
        items.push_back({nullptr, '('});
    }
    return text;
}

bool Operation::equals(const Expression* other) const
{
    // Pairs are compared in preorder. A leaf defers to its own equals, which by the Expression
    // contract is false for null or for another class. An operation matches only an Operation with
    // the same operator, and a null theirs fails that check.
    std::vector<std::pair<const Expression*, const Expression*>> pairs{{this, other}};
    while (!pairs.empty()) {
        const auto [mine, theirs] = pairs.back();
        pairs.pop_back();
        const Operation* operation = asOperation(mine);
        if (operation == nullptr) {
            if (!mine->equals(theirs))
                return false;
            continue;
        }
        const Operation* otherOperation = asOperation(theirs);
        if (otherOperation == nullptr || otherOperation->m_op != operation->m_op)
            return false;
        // Left before right.
        pairs.emplace_back(operation->m_right.get(), otherOperation->m_right.get());
        pairs.emplace_back(operation->m_left.get(), otherOperation->m_left.get());
    }
    return true;
}

void Operation::setCombat(Combat* combat)
{
    std::vector<Expression*> nodes{this};
    while (!nodes.empty()) {
        Expression* node = nodes.back();
        nodes.pop_back();
        Operation* operation = asOperation(node);
        if (operation == nullptr) {
            node->setCombat(combat);
            continue;
        }
        // The qualified call stores the combat on the operation itself; the virtual call would
        // start this whole walk again.
        operation->Expression::setCombat(combat);
        nodes.push_back(operation->m_right.get());
        nodes.push_back(operation->m_left.get());
    }
}

// ORs the category bits of every leaf. Operators add none, so 2*time gives 0.
unsigned Operation::category() const
{
    unsigned bits = 0;
    std::vector<const Expression*> nodes{this};
    while (!nodes.empty()) {
        const Expression* node = nodes.back();
        nodes.pop_back();
        if (const Operation* operation = asOperation(node)) {
            nodes.push_back(operation->m_right.get());
            nodes.push_back(operation->m_left.get());
        } else {
            bits |= node->category();
        }
    }
    return bits;
}
