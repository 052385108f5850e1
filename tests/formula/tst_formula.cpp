// Formula texts parsed, printed and evaluated on a small hand-made combat,
// and the texts that must not create a formula.

#include "handmadecombat.h"

#include "expression.h"
#include "formula.h"
#include "operation.h"
#include "value.h"
#include "variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <memory>
#include <string>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number too large for a double: read as infinity, so inf-inf is NaN.
const std::string kHuge = "1" + std::string(400, '0');

struct ValidCase
{
    std::string text;
    std::string tree;      // Expression::toString of the parse
    unsigned category;     // Formula::category
    double entityValue;    // for P1 of the hand-made combat
    double componentValue; // for P1's outgoing damage node
    double hitValue;       // for P1's first hit (h1)
};

void PrintTo(const ValidCase& c, std::ostream* os)
{
    *os << '"' << c.text.substr(0, 40) << '"';
}

void expectSameDouble(double expected, double actual, const char* what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    else
        EXPECT_DOUBLE_EQ(expected, actual) << what;
}

class ValidFormula : public ::testing::TestWithParam<ValidCase>
{
protected:
    HandmadeCombat data;
};

TEST_P(ValidFormula, ParsesPrintsAndEvaluates)
{
    const ValidCase& c = GetParam();
    std::unique_ptr<Expression> tree(Formula::parse(c.text, nullptr));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(c.tree, tree->toString());

    std::unique_ptr<Formula> formula(Formula::create(c.text, "", 0));
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(c.category, formula->category());
    formula->setCombat(data.combat.get());
    expectSameDouble(c.entityValue, formula->evaluate(data.p1), "entity");
    expectSameDouble(c.componentValue,
                     formula->evaluate(data.category(data.p1, AbilityCategory::OutgoingDamage)),
                     "component");
    expectSameDouble(c.hitValue, formula->evaluate(data.h1), "hit");
}

// P1: dmg 650, hits 2, time 10, idmg 75, ihits 1, iheal -100, crits/flank/kill 1 each.
// P1's outgoing damage node: magnitude 650, hits 2, time 10.
// h1: shield 100 + hull 200 = 300, critical.
INSTANTIATE_TEST_SUITE_P(
    Texts, ValidFormula,
    ::testing::Values(
        // No precedence: split at the first operator, the rest nests to the right.
        ValidCase{"2*3+4", "(2*(3+4))", 0, 14, 14, 14},
        ValidCase{"10-2-3", "(10-(2-3))", 0, 11, 11, 11},
        ValidCase{"8/2/2", "(8/(2/2))", 0, 8, 8, 8},
        ValidCase{"dmg/hits*2", "(dmg/(hits*2))", 1, 162.5, 162.5, 150},
        ValidCase{"DMG/TIME", "(dmg/time)", 1, 65, 65, 300},
        ValidCase{"Dmg", "dmg", 1, 650, 650, 300}, ValidCase{"time", "time", 0, 10, 10, 1},
        // Numbers are digits and points; the longest leading number counts.
        ValidCase{"1.2.3", "1.2", 0, 1.2, 1.2, 1.2}, ValidCase{".", "0", 0, 0, 0, 0},
        ValidCase{"007", "7", 0, 7, 7, 7}, ValidCase{"2.50", "2.5", 0, 2.5, 2.5, 2.5},
        ValidCase{"1000000", "1e+06", 0, 1e6, 1e6, 1e6},
        ValidCase{"1234567", "1.23457e+06", 0, 1234567, 1234567, 1234567},
        ValidCase{"0.0001", "0.0001", 0, 0.0001, 0.0001, 0.0001},
        ValidCase{"0.00001", "1e-05", 0, 0.00001, 0.00001, 0.00001},
        // Division by zero yields 0, also by -0.0 (0 times a negative heal);
        // a NaN divisor (inf-inf) stays NaN.
        ValidCase{"5/0", "(5/0)", 0, 0, 0, 0}, ValidCase{"0/0", "(0/0)", 0, 0, 0, 0},
        ValidCase{"dmg/0*iheal", "(dmg/(0*iheal))", 9, 0, 0, 0},
        ValidCase{"1/" + kHuge + "-" + kHuge, "(1/(inf-inf))", 0, kNaN, kNaN, kNaN},
        ValidCase{kHuge + "*dmg", "(inf*dmg)", 1, INFINITY, INFINITY, INFINITY},
        // Categories combine; the group only matters in the entity context.
        ValidCase{"dmg/iheal", "(dmg/iheal)", 9, -6.5, 1, 1},
        ValidCase{"idmg+ihits", "(idmg+ihits)", 2, 76, 652, 301},
        ValidCase{"crits+flank+kill+miss", "(crits+(flank+(kill+miss)))", 1, 3, 3, 1},
        ValidCase{"shdmg", "shdmg", 1, 100, 100, 100},
        ValidCase{"ISHHEAL-shbaseheal+time", "(ishheal-(shbaseheal+time))", 12, -50, -30, -21}));

struct InvalidCase
{
    std::string text;
    bool parseThrows; // an empty operand is met before any bad token
};

void PrintTo(const InvalidCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text);
}

class InvalidFormula : public ::testing::TestWithParam<InvalidCase>
{
};

TEST_P(InvalidFormula, CreatesNoFormulaAndThrowsNothing)
{
    const InvalidCase& c = GetParam();
    Formula* formula = reinterpret_cast<Formula*>(1);
    EXPECT_NO_THROW(formula = Formula::create(c.text, "name", 7));
    EXPECT_EQ(formula, nullptr);
    delete formula;

    if (c.parseThrows) {
        try {
            delete Formula::parse(c.text, nullptr);
            ADD_FAILURE() << "no parse error";
        } catch (const std::string& error) {
            EXPECT_EQ("Not acceptable Expression: ''", error);
        }
    } else {
        Expression* tree = reinterpret_cast<Expression*>(1);
        EXPECT_NO_THROW(tree = Formula::parse(c.text, nullptr));
        EXPECT_EQ(tree, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InvalidFormula,
    ::testing::Values(InvalidCase{"", true}, InvalidCase{"-5", true}, InvalidCase{"5-", true},
                      InvalidCase{"dmg--hits", true}, InvalidCase{"+", true},
                      InvalidCase{"1+2*", true}, InvalidCase{"(dmg)", false},
                      InvalidCase{"1e5", false}, InvalidCase{"shielddmg", false},
                      InvalidCase{"dmg ", false}, InvalidCase{"dmg\n", false},
                      InvalidCase{"dmg/time\r\n", false}, InvalidCase{" dmg", false},
                      InvalidCase{"dm g", false}, InvalidCase{"1,5", false},
                      InvalidCase{"d\xc3\xa9g", false}, InvalidCase{std::string("dmg\0", 4), false},
                      // The first bad token decides: a bad name before an empty operand...
                      InvalidCase{"abc+", false}, InvalidCase{"dmg*abc--", false},
                      // ...and an empty operand before a bad name.
                      InvalidCase{"+abc", true}, InvalidCase{"dmg--abc", true}));

TEST(Formula, StoresNameAndKindUnchanged)
{
    const std::string name = "Schaden pro Sekunde \xc3\xbc";
    std::unique_ptr<Formula> formula(Formula::create("dmg/time", name, 65535));
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(name, formula->name());
    EXPECT_EQ(65535, formula->kind());
}

TEST(Formula, SetTextReplacesTreeAndIsSafeWithoutOne)
{
    HandmadeCombat data;
    std::unique_ptr<Formula> formula(Formula::create("dmg", "", 0));
    ASSERT_NE(formula, nullptr);

    EXPECT_TRUE(formula->setText("iheal"));
    formula->setCombat(data.combat.get());
    EXPECT_EQ(Expression::IncomingHeal, formula->category());
    EXPECT_DOUBLE_EQ(-100, formula->evaluate(data.p1));

    for (const std::string text : {"dmg+", "shielddmg", ""}) {
        EXPECT_FALSE(formula->setText(text)) << text;
        formula->setCombat(data.combat.get());
        EXPECT_EQ(0u, formula->category());
        EXPECT_EQ(0, formula->evaluate(data.p1));
        EXPECT_EQ(0, formula->evaluate(data.combat->team1));
        EXPECT_EQ(0, formula->evaluate(data.category(data.p1, AbilityCategory::OutgoingDamage)));
        EXPECT_EQ(0, formula->evaluate(data.h1));
    }

    // A new tree starts without a combat, as a created formula does.
    EXPECT_TRUE(formula->setText("2+dmg"));
    EXPECT_EQ(2, formula->evaluate(data.p1));
    formula->setCombat(data.combat.get());
    EXPECT_EQ(652, formula->evaluate(data.p1));
}

TEST(Formula, ParseGivesEveryNodeTheCombat)
{
    HandmadeCombat data;
    std::unique_ptr<Expression> tree(Formula::parse("dmg+1-ihits*time", data.combat.get()));
    ASSERT_NE(tree, nullptr);
    EXPECT_DOUBLE_EQ(650 + (1 - (1 * 10)), tree->evaluate(data.p1));
}

// Texts of any length: the tree nests once per operator, and no walk over it
// may run out of stack, on the GUI thread or any other.
struct LongCase
{
    const char* name;
    std::string text;
    double entityValue; // for P1
    double hitValue;    // for h1
    unsigned category;
};

void PrintTo(const LongCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string repeated(const std::string& part, int times, const std::string& last)
{
    std::string text;
    text.reserve(part.size() * static_cast<std::size_t>(times) + last.size());
    for (int i = 0; i < times; ++i)
        text += part;
    return text + last;
}

class LongFormula : public ::testing::TestWithParam<LongCase>
{
protected:
    HandmadeCombat data;
};

TEST_P(LongFormula, ParsesPrintsComparesEvaluatesAndDeletes)
{
    const LongCase& c = GetParam();
    std::unique_ptr<Formula> formula(Formula::create(c.text, "", 0));
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(c.category, formula->category());
    formula->setCombat(data.combat.get());
    EXPECT_DOUBLE_EQ(c.entityValue, formula->evaluate(data.p1));
    EXPECT_DOUBLE_EQ(c.hitValue, formula->evaluate(data.h1));
    EXPECT_DOUBLE_EQ(c.entityValue,
                     formula->evaluate(data.category(data.p1, AbilityCategory::OutgoingDamage)));

    std::unique_ptr<Expression> tree(Formula::parse(c.text, data.combat.get()));
    ASSERT_NE(tree, nullptr);
    std::unique_ptr<Expression> same(Formula::parse(c.text, nullptr));
    EXPECT_TRUE(tree->equals(same.get()));
    std::unique_ptr<Expression> longer(Formula::parse(c.text + "+1", nullptr));
    EXPECT_FALSE(tree->equals(longer.get()));
    EXPECT_FALSE(longer->equals(tree.get()));

    // One pair of parentheses per operator, around the whole rest of the text.
    const std::size_t operators = std::count_if(c.text.begin(), c.text.end(), [](char ch) {
        return ch == '+' || ch == '-' || ch == '*' || ch == '/';
    });
    const std::string text = tree->toString();
    EXPECT_EQ(operators, static_cast<std::size_t>(std::count(text.begin(), text.end(), '(')));
    EXPECT_EQ(operators, static_cast<std::size_t>(std::count(text.begin(), text.end(), ')')));
    EXPECT_EQ(std::string(operators, ')'), text.substr(text.size() - operators));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LongFormula,
    ::testing::Values(
        // 100,000 characters.
        LongCase{"FiftyThousandSums", repeated("1+", 49999, "11"), 50010, 50010, 0},
        LongCase{"MillionOperators", repeated("1*", 1000000, "2"), 2, 2, 0},
        // dmg of P1 is 650 and of h1 300; hits 2 and 1.
        LongCase{"VariablesOverAHundredThousandCharacters", repeated("dmg+", 25000, "hits"),
                 25000 * 650.0 + 2, 25000 * 300.0 + 1, Expression::OutgoingDamage}),
    [](const ::testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

// The parser only nests to the right; a tree built by hand may nest to the left.
TEST(Formula, DeepTreesBuiltByHandAreSafeToo)
{
    HandmadeCombat data;
    constexpr int kDepth = 1000000;
    std::unique_ptr<Expression> tree(Value::create("1", nullptr));
    for (int i = 0; i < kDepth; ++i)
        tree.reset(
            Operation::create('+', tree.release(), Variable::create("hits", nullptr), nullptr));
    tree->setCombat(data.combat.get());
    EXPECT_DOUBLE_EQ(1 + 2.0 * kDepth, tree->evaluate(data.p1));
    // A team counts the constant once and sums hits over P1 and P2 (2 + 3).
    EXPECT_DOUBLE_EQ(1 + 5.0 * kDepth, tree->evaluate(data.combat->team1));
    EXPECT_EQ(static_cast<unsigned>(Expression::OutgoingDamage), tree->category());
    EXPECT_TRUE(tree->equals(tree.get()));
    const std::string text = tree->toString();
    EXPECT_EQ(std::string(kDepth, '(') + "1+hits)", text.substr(0, kDepth + 7));
}

// Restores the C and C++ global locales that a test changes.
class GermanLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedC = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            try {
                std::locale::global(std::locale(name));
                std::setlocale(LC_ALL, name);
                active = true;
                return;
            } catch (const std::runtime_error&) {
            }
        }
    }
    void TearDown() override
    {
        std::locale::global(savedCpp);
        std::setlocale(LC_ALL, savedC.c_str());
    }

    std::locale savedCpp;
    std::string savedC;
    bool active = false;
};

TEST_F(GermanLocale, NumbersAreReadAndWrittenWithAPoint)
{
    if (!active)
        GTEST_SKIP() << "no de_DE locale on this machine";
    ASSERT_EQ(',', *std::localeconv()->decimal_point);

    std::unique_ptr<Expression> tree(Formula::parse("2.5*1234567/0.5", nullptr));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ("(2.5*(1.23457e+06/0.5))", tree->toString());
    EXPECT_DOUBLE_EQ(2.5 * (1234567 / 0.5), tree->evaluate(static_cast<Hit*>(nullptr)));

    EXPECT_EQ(nullptr, Formula::parse("2,5", nullptr));
}

} // namespace
