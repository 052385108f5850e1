// The 41 variables in the four contexts, and the behaviour of the node
// classes on their own: equality, arithmetic, creation.

#include "handmadecombat.h"

#include "expression.h"
#include "formula.h"
#include "operation.h"
#include "value.h"
#include "variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>

namespace {

// Quiet NaN and infinity feed the OperationApply cases, where division and overflow must give a
// defined result rather than whatever IEEE arithmetic would give.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// What each position of a group reads (index 12 is "time"), on P2's outgoing
// damage node (h5 miss at 4 s, h6 hull 500/400 at 8 s, h7 hull 100/100 at 13 s)...
const double kComponentByPosition[13] = {600, 500, 0, 0, 600, 500, 500, 3, 1, 0, 0, 0, 9};
// ...and on h2 (hull 350/300, flank and kill).
const double kHitByPosition[13] = {350, 300, 0, 0, 350, 300, 350, 1, 0, 0, 1, 1, 1};

// One variable's expected readings. Category is the bit the cases below give it: 1 outgoing
// damage, 2 incoming damage, 4 outgoing heals, 8 incoming heals, 0 for time. Position indexes
// kComponentByPosition and kHitByPosition. p1 and p2 are what P1 and P2 read once a combat is set.
struct VariableCase
{
    const char* name;
    Variable::Kind kind;
    unsigned category;
    int position; // 12 for time
    double p1;    // entity context
    double p2;
};

// Makes the test output show the variable's name instead of the struct's bytes.
void PrintTo(const VariableCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case gets its own HandmadeCombat, so no case sees another's setCombat.
class VariableValues : public ::testing::TestWithParam<VariableCase>
{
protected:
    HandmadeCombat data;
};

// One case per variable name. It checks the parsed kind, category and round-tripped name, then
// reads every context before and after setCombat. This shows which contexts need the combat and
// which read their object directly.
TEST_P(VariableValues, InEveryContext)
{
    const VariableCase& c = GetParam();
    // Created with no combat, so the first block of reads shows what each context does before
    // setCombat.
    std::unique_ptr<Variable> variable(Variable::create(c.name, nullptr));
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(c.kind, variable->kind());
    EXPECT_EQ(c.category, variable->category());
    EXPECT_EQ(c.name, variable->toString());

    AbilityComponent* component = data.category(data.p2, AbilityCategory::OutgoingDamage);
    // Without a combat the entity and team contexts have nothing to read.
    EXPECT_EQ(0, variable->evaluate(data.p1));
    // Like the entity, the team context reads nothing until a combat is set.
    EXPECT_EQ(0, variable->evaluate(data.combat->team1));
    // Component and hit contexts read their node or hit directly, so they already give the table
    // values here. For example, dmg on P2's outgoing damage node is 500 + 100 = 600, and hits is 3
    // because the miss counts as a hit.
    EXPECT_DOUBLE_EQ(kComponentByPosition[c.position], variable->evaluate(component));
    EXPECT_DOUBLE_EQ(kHitByPosition[c.position], variable->evaluate(data.h2));

    variable->setCombat(data.combat.get());
    EXPECT_DOUBLE_EQ(c.p1, variable->evaluate(data.p1));
    EXPECT_DOUBLE_EQ(c.p2, variable->evaluate(data.p2));
    // A team reads the sum of its members. Team 1 is P1 and P2, so dmg gives 650 + 600 = 1250.
    EXPECT_DOUBLE_EQ(c.p1 + c.p2, variable->evaluate(data.combat->team1));
    // Idle takes part in no hit: no tree, so only its active time shows.
    EXPECT_DOUBLE_EQ(c.kind == Variable::Time ? 3 : 0, variable->evaluate(data.idle));

    // An empty team and a null pointer in each of the four contexts all read 0, even with a combat
    // set.
    Team empty;
    EXPECT_EQ(0, variable->evaluate(&empty));
    EXPECT_EQ(0, variable->evaluate(static_cast<Entity*>(nullptr)));
    EXPECT_EQ(0, variable->evaluate(static_cast<Team*>(nullptr)));
    EXPECT_EQ(0, variable->evaluate(static_cast<AbilityComponent*>(nullptr)));
    EXPECT_EQ(0, variable->evaluate(static_cast<Hit*>(nullptr)));
}

// P1: h1 + h2 out, h3 in from N, h4 heal in from P2. P2: h4 heal out, h5 to h7 out.
INSTANTIATE_TEST_SUITE_P(
    Names, VariableValues,
    ::testing::Values(VariableCase{"dmg", Variable::Dmg, 1, 0, 650, 600},
                      VariableCase{"basedmg", Variable::BaseDmg, 1, 1, 670, 500},
                      VariableCase{"shdmg", Variable::ShDmg, 1, 2, 100, 0},
                      VariableCase{"shbasedmg", Variable::ShBaseDmg, 1, 3, 120, 0},
                      VariableCase{"hulldmg", Variable::HullDmg, 1, 4, 550, 600},
                      VariableCase{"hullbasedmg", Variable::HullBaseDmg, 1, 5, 550, 500},
                      VariableCase{"maxhit", Variable::MaxHit, 1, 6, 350, 500},
                      VariableCase{"hits", Variable::Hits, 1, 7, 2, 3},
                      VariableCase{"miss", Variable::Miss, 1, 8, 0, 1},
                      VariableCase{"crits", Variable::Crits, 1, 9, 1, 0},
                      VariableCase{"flank", Variable::Flank, 1, 10, 1, 0},
                      VariableCase{"kill", Variable::Kill, 1, 11, 1, 0},
                      VariableCase{"idmg", Variable::IDmg, 2, 0, 75, 0},
                      VariableCase{"ibasedmg", Variable::IBaseDmg, 2, 1, 80, 0},
                      VariableCase{"ishdmg", Variable::IShDmg, 2, 2, 50, 0},
                      VariableCase{"ishbasedmg", Variable::IShBaseDmg, 2, 3, 50, 0},
                      VariableCase{"ihulldmg", Variable::IHullDmg, 2, 4, 25, 0},
                      VariableCase{"ihullbasedmg", Variable::IHullBaseDmg, 2, 5, 30, 0},
                      VariableCase{"imaxhit", Variable::IMaxHit, 2, 6, 75, 0},
                      VariableCase{"ihits", Variable::IHits, 2, 7, 1, 0},
                      VariableCase{"imiss", Variable::IMiss, 2, 8, 0, 0},
                      VariableCase{"icrits", Variable::ICrits, 2, 9, 0, 0},
                      VariableCase{"iflank", Variable::IFlank, 2, 10, 0, 0},
                      VariableCase{"ikill", Variable::IKill, 2, 11, 0, 0},
                      // Heals are negative and stay so; maxheal is the most negative heal.
                      VariableCase{"heal", Variable::Heal, 4, 0, 0, -100},
                      VariableCase{"baseheal", Variable::BaseHeal, 4, 1, 0, -100},
                      VariableCase{"shheal", Variable::ShHeal, 4, 2, 0, -40},
                      VariableCase{"shbaseheal", Variable::ShBaseHeal, 4, 3, 0, -40},
                      VariableCase{"hullheal", Variable::HullHeal, 4, 4, 0, -60},
                      VariableCase{"hullbaseheal", Variable::HullBaseHeal, 4, 5, 0, -60},
                      VariableCase{"maxheal", Variable::MaxHeal, 4, 6, 0, -100},
                      VariableCase{"numberheal", Variable::NumberHeal, 4, 7, 0, 1},
                      VariableCase{"iheal", Variable::IHeal, 8, 0, -100, 0},
                      VariableCase{"ibaseheal", Variable::IBaseHeal, 8, 1, -100, 0},
                      VariableCase{"ishheal", Variable::IShHeal, 8, 2, -40, 0},
                      VariableCase{"ishbaseheal", Variable::IShBaseHeal, 8, 3, -40, 0},
                      VariableCase{"ihullheal", Variable::IHullHeal, 8, 4, -60, 0},
                      VariableCase{"ihullbaseheal", Variable::IHullBaseHeal, 8, 5, -60, 0},
                      VariableCase{"imaxheal", Variable::IMaxHeal, 8, 6, -100, 0},
                      VariableCase{"inumberheal", Variable::INumberHeal, 8, 7, 1, 0},
                      VariableCase{"time", Variable::Time, 0, 12, 10, 5}));

// Each kind's name, upper-cased, must parse back to that kind, and the names must be 41 distinct
// strings. The upper-casing shifts every character by the lowercase-to-uppercase offset, so it
// only holds while all kind names are lowercase ASCII letters.
TEST(Variable, NamesAreCaseInsensitiveAndExact)
{
    std::set<std::string> names;
    for (int k = 0; k < Variable::kindCount; ++k) {
        const auto kind = static_cast<Variable::Kind>(k);
        std::string upper = Variable::kindName(kind);
        names.insert(upper);
        for (char& c : upper)
            c = static_cast<char>(c - 'a' + 'A');
        std::unique_ptr<Variable> variable(Variable::create(upper, nullptr));
        ASSERT_NE(variable, nullptr) << upper;
        EXPECT_EQ(kind, variable->kind());
    }
    EXPECT_EQ(41u, names.size());
    EXPECT_EQ(41, Variable::kindCount);

    // Near misses are refused rather than matched loosely: a trailing space, the empty string, a
    // prefix, a name with extra letters, one holding bytes outside ASCII, and a synonym.
    for (const char* name : {"shielddmg", "Time ", "", "dmgs", "dm", "t\xc4\xb0me", "damage"})
        EXPECT_EQ(nullptr, Variable::create(name, nullptr)) << name;
}

// A formula on a team sums each variable over the team before the operation is applied. A constant
// ignores the team entirely. On an empty team every variable is 0, so dmg+1 gives 1, and dmg/time
// gives 0 by the division-by-zero rule checked in OperationApply.
TEST(Team, ValueCountsOnceAndOperationsCombineTotals)
{
    HandmadeCombat data;
    Team empty;
    std::unique_ptr<Formula> ratio(Formula::create("dmg/time", "", 0));
    std::unique_ptr<Formula> constant(Formula::create("2", "", 0));
    std::unique_ptr<Formula> offset(Formula::create("dmg+1", "", 0));
    ratio->setCombat(data.combat.get());
    offset->setCombat(data.combat.get());

    // (650 + 600) / (10 + 5), not 650/10 + 600/5.
    EXPECT_DOUBLE_EQ(1250.0 / 15.0, ratio->evaluate(data.combat->team1));
    EXPECT_EQ(2, constant->evaluate(data.combat->team1));
    EXPECT_EQ(1251, offset->evaluate(data.combat->team1));
    EXPECT_EQ(2, constant->evaluate(&empty));
    EXPECT_EQ(1, offset->evaluate(&empty));
    EXPECT_EQ(0, ratio->evaluate(&empty));
}

struct ApplyCase
{
    char op;
    double left;
    double right;
    double expected;
};

void PrintTo(const ApplyCase& c, std::ostream* os)
{
    *os << c.left << ' ' << c.op << ' ' << c.right;
}

class OperationApply : public ::testing::TestWithParam<ApplyCase>
{
};

// Calls apply with the case's numbers directly, so the tree's own operands never take part.
TEST_P(OperationApply, Combines)
{
    const ApplyCase& c = GetParam();
    // The two "1" values only let create build a node; apply ignores them.
    std::unique_ptr<Operation> node(
        Operation::create(c.op, Value::create("1", nullptr), Value::create("1", nullptr), nullptr));
    ASSERT_NE(node, nullptr);
    const double result = node->apply(c.left, c.right);
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(result)) << result;
    } else {
        EXPECT_EQ(c.expected, result);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is checked separately. Division by
        // zero must give positive zero even for -5 / 0.0 and 5 / -0.0.
        EXPECT_EQ(std::signbit(c.expected), std::signbit(result));
    }
}

// Division by zero, including a zero of either sign and a NaN numerator over zero, gives 0. A NaN
// denominator still gives NaN. Infinity minus infinity and zero times infinity give NaN as IEEE
// does.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationApply,
    ::testing::Values(ApplyCase{'+', 2, 3, 5}, ApplyCase{'-', 2, 3, -1}, ApplyCase{'*', 2, 3, 6},
                      ApplyCase{'/', 3, 4, 0.75}, ApplyCase{'/', 5, 0.0, 0.0},
                      ApplyCase{'/', 5, -0.0, 0.0}, ApplyCase{'/', -5, 0.0, 0.0},
                      ApplyCase{'/', 5, kNaN, kNaN}, ApplyCase{'/', kNaN, 0.0, 0.0},
                      ApplyCase{'/', 1, kInf, 0.0}, ApplyCase{'/', kInf, 2, kInf},
                      ApplyCase{'+', kInf, -kInf, kNaN}, ApplyCase{'*', 0, kInf, kNaN}));

// A refused create must not take the operands. The caller still owns and deletes them, both for an
// unknown operator and for a null right operand.
TEST(Operation, RefusesOtherOperatorsAndLeavesTheOperands)
{
    for (char op : {'%', '^', 'x', '\0', '('}) {
        Expression* left = Value::create("1", nullptr);
        Expression* right = Variable::create("dmg", nullptr);
        EXPECT_EQ(nullptr, Operation::create(op, left, right, nullptr)) << op;
        // Still ours: AddressSanitizer reports a double free or a leak otherwise.
        delete left;
        delete right;
    }
    Expression* left = Value::create("1", nullptr);
    // A null operand is refused even with a valid operator.
    EXPECT_EQ(nullptr, Operation::create('+', left, nullptr, nullptr));
    delete left;
}

// Parses a tree with several operators and checks that setCombat on the root reaches every
// variable leaf. Before it and after setting null the tree reads 0. With the combat set it reads
// 650 − 75 × 2 / 10 = 635.
TEST(Operation, SetCombatReachesEveryNode)
{
    HandmadeCombat data;
    std::unique_ptr<Expression> tree(Formula::parse("dmg-idmg*hits/time", nullptr));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(0, tree->evaluate(data.p1));
    tree->setCombat(data.combat.get());
    EXPECT_DOUBLE_EQ(650 - 75 * (2.0 / 10), tree->evaluate(data.p1));
    tree->setCombat(nullptr);
    EXPECT_EQ(0, tree->evaluate(data.p1));
}

struct EqualsCase
{
    std::string left;
    std::string right;
    bool expected;
};

void PrintTo(const EqualsCase& c, std::ostream* os)
{
    *os << c.left << " vs " << c.right;
}

class ExpressionEquals : public ::testing::TestWithParam<EqualsCase>
{
};

// Equality compares tree shape, operators, operand order, variable kinds and numbers, not computed
// values. That is why "1" and "1+0" differ. The check runs both ways and against null.
TEST_P(ExpressionEquals, ComparesStructure)
{
    const EqualsCase& c = GetParam();
    std::unique_ptr<Expression> left(Formula::parse(c.left, nullptr));
    std::unique_ptr<Expression> right(Formula::parse(c.right, nullptr));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(c.expected, left->equals(right.get()));
    EXPECT_EQ(c.expected, right->equals(left.get()));
    EXPECT_FALSE(left->equals(nullptr));
}

// Variable names compare without case, and numbers by value, so "1" and "1.0" are equal.
INSTANTIATE_TEST_SUITE_P(
    Trees, ExpressionEquals,
    ::testing::Values(EqualsCase{"1", "1.0", true}, EqualsCase{"1", "2", false},
                      EqualsCase{"dmg/time", "DMG/TIME", true},
                      EqualsCase{"dmg/time", "dmg*time", false},
                      EqualsCase{"dmg/time", "time/dmg", false}, EqualsCase{"dmg", "idmg", false},
                      EqualsCase{"1", "dmg", false}, EqualsCase{"1", "1+0", false},
                      EqualsCase{"dmg", "dmg*1", false}, EqualsCase{"1+2+3", "1+2+3", true},
                      EqualsCase{"1+2+3", "1+2-3", false}));

// Value equality compares numbers, and NaN compares unequal to everything, itself included.
TEST(Value, NaNEqualsNothing)
{
    std::unique_ptr<Value> nan(Value::create("nan", nullptr));
    ASSERT_TRUE(std::isnan(nan->number()));
    EXPECT_FALSE(nan->equals(nan.get()));
}

struct NumberCase
{
    std::string text;
    double number;
};

class ValueCreate : public ::testing::TestWithParam<NumberCase>
{
};

// create keeps the longest prefix that reads as a number and drops the rest. Text with no leading
// number gives 0.
TEST_P(ValueCreate, ReadsTheLongestLeadingNumber)
{
    std::unique_ptr<Value> value(Value::create(GetParam().text, nullptr));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(GetParam().number, value->number());
}

// "1.2.3" stops at the second dot, giving 1.2. A lone or doubled leading dot gives 0. An exponent
// is read, so "1e3" gives 1000. A comma ends the number, so "2,5" gives 2.
INSTANTIATE_TEST_SUITE_P(Texts, ValueCreate,
                         ::testing::Values(NumberCase{"1.2.3", 1.2}, NumberCase{".", 0},
                                           NumberCase{"..5", 0}, NumberCase{".5", 0.5},
                                           NumberCase{"5.", 5}, NumberCase{"", 0},
                                           NumberCase{"12abc", 12}, NumberCase{"0.1", 0.1},
                                           NumberCase{"1e3", 1000}, NumberCase{"2,5", 2}));

} // namespace
