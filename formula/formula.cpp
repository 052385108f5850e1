#include "formula.h"

#include "expression.h"
#include "operation.h"
#include "value.h"
#include "variable.h"

#include <vector>

namespace {

bool isNumberToken(const std::string& token)
{
    return token.find_first_not_of("0123456789.") == std::string::npos;
}

} // namespace

// Splitting at the first operator and parsing the rest again gives a chain
// that nests to the right: t0 op0 (t1 op1 (... tn)). This builds the same
// tree from the tokens without recursing once per operator and without copying
// the rest of the text at every level, and checks the tokens in the same
// order (left to right), so the first bad token decides between the parse
// error and null just as the recursion would.
Expression* Formula::parse(const std::string& text, Combat* combat)
{
    std::vector<std::unique_ptr<Expression>> operands;
    std::vector<char> operators;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("+-*/", start);
        const std::string token =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (token.empty())
            throw std::string("Not acceptable Expression: '" + token + "'");
        Expression* operand = isNumberToken(token)
                                  ? static_cast<Expression*>(Value::create(token, combat))
                                  : Variable::create(token, combat);
        if (operand == nullptr)
            return nullptr;
        operands.emplace_back(operand);
        if (end == std::string::npos)
            break;
        operators.push_back(text[end]);
        start = end + 1;
    }

    std::unique_ptr<Expression> tree = std::move(operands.back());
    operands.pop_back();
    while (!operands.empty()) {
        Expression* left = operands.back().release();
        Expression* right = tree.release();
        tree.reset(Operation::create(operators.back(), left, right, combat));
        if (!tree) {
            // Not for an operator the text was split at; but never leak the operands.
            delete left;
            delete right;
            return nullptr;
        }
        operands.pop_back();
        operators.pop_back();
    }
    return tree.release();
}

Formula* Formula::create(const std::string& text, const std::string& name, std::uint16_t kind)
{
    try {
        std::unique_ptr<Formula> formula(new Formula(text, name, kind));
        if (!formula->m_root)
            return nullptr;
        return formula.release();
    } catch (const std::string&) {
        return nullptr;
    }
}

Formula::Formula(const std::string& text, const std::string& name, std::uint16_t kind)
    : m_root(parse(text, nullptr)), m_name(name), m_kind(kind)
{}

Formula::~Formula() = default;

bool Formula::setText(const std::string& text)
{
    m_root.reset();
    try {
        m_root.reset(parse(text, nullptr));
    } catch (const std::string&) {
        // The formula stays without a tree; evaluations then yield 0.
    }
    return m_root != nullptr;
}

void Formula::setCombat(Combat* combat)
{
    if (m_root)
        m_root->setCombat(combat);
}

double Formula::evaluate(Entity* entity)
{
    return m_root ? m_root->evaluate(entity) : 0.0;
}

double Formula::evaluate(Team* team)
{
    return m_root ? m_root->evaluate(team) : 0.0;
}

double Formula::evaluate(AbilityComponent* component)
{
    return m_root ? m_root->evaluate(component) : 0.0;
}

double Formula::evaluate(Hit* hit)
{
    return m_root ? m_root->evaluate(hit) : 0.0;
}

unsigned Formula::category() const
{
    return m_root ? m_root->category() : 0;
}
