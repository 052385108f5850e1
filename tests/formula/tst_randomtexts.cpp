// Random texts over the grammar's alphabet (digits, points, operators,
// variable names in any letter case, and bytes the grammar does not know):
// creation never throws and succeeds exactly for the texts of the grammar,
// the tree nests to the right, and evaluating a tree in any context is safe.
// Run under AddressSanitizer this also shows that nothing leaks on any path.

#include "handmadecombat.h"

#include "expression.h"
#include "formula.h"
#include "variable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kOtherBytes[] = {" ", "\t", "\n", "\r", "(", ")",        "e",    "E",   "x",
                                   ",", "_",  "%",  "^",  "i", "\xc3\xa9", "\xff", "\x80"};

std::string randomName(std::mt19937& random)
{
    std::string name =
        Variable::kindName(static_cast<Variable::Kind>(random() % Variable::kindCount));
    for (char& c : name) {
        if (random() % 4 == 0)
            c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

std::string randomPiece(std::mt19937& random)
{
    const int k = static_cast<int>(random() % 100);
    if (k < 30)
        return std::string(1, static_cast<char>('0' + random() % 10));
    if (k < 37)
        return ".";
    if (k < 62)
        return std::string(1, "+-*/"[random() % 4]);
    if (k < 92)
        return randomName(random);
    if (k < 99)
        return kOtherBytes[random() % (sizeof kOtherBytes / sizeof *kOtherBytes)];
    return std::string(1, '\0');
}

// Half the texts are strings of pieces, half are formulas of the grammar of
// which some get one piece inserted somewhere, so that both valid texts and
// texts that are almost valid come up often.
std::string randomText(std::mt19937& random)
{
    std::string text;
    if (random() % 2 == 0) {
        const int count = static_cast<int>(random() % 25);
        for (int i = 0; i < count; ++i)
            text += randomPiece(random);
        return text;
    }
    const int operands = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < operands; ++i) {
        if (i > 0)
            text += "+-*/"[random() % 4];
        if (random() % 2 == 0) {
            const int digits = 1 + static_cast<int>(random() % 4);
            for (int d = 0; d < digits; ++d)
                text += "0123456789."[random() % 11];
        } else {
            text += randomName(random);
        }
    }
    if (random() % 3 == 0)
        text.insert(random() % (text.size() + 1), randomPiece(random));
    return text;
}

// What a token of the grammar prints as; empty when it is none.
std::string tokenText(const std::string& token)
{
    if (token.empty())
        return {};
    if (token.find_first_not_of("0123456789.") == std::string::npos) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::strtod(token.c_str(), nullptr);
        return out.str();
    }
    std::string lower = token;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (int k = 0; k < Variable::kindCount; ++k) {
        if (lower == Variable::kindName(static_cast<Variable::Kind>(k)))
            return lower;
    }
    return {};
}

struct Expected
{
    bool valid = true;
    bool parseThrows = false;
    std::string tree;
};

// The grammar written out on its own: tokens between operators, every
// token a number or a name, nested to the right.
Expected expectedFor(const std::string& text)
{
    std::vector<std::string> tokens;
    std::vector<char> ops;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of("+-*/", start);
        tokens.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        ops.push_back(text[end]);
        start = end + 1;
    }
    Expected expected;
    for (const std::string& token : tokens) {
        if (tokenText(token).empty()) {
            expected.valid = false;
            expected.parseThrows = token.empty();
            return expected;
        }
    }
    expected.tree = tokenText(tokens.back());
    for (std::size_t i = ops.size(); i-- > 0;)
        expected.tree = "(" + tokenText(tokens[i]) + ops[i] + expected.tree + ")";
    return expected;
}

TEST(RandomTexts, CreateExactlyTheGrammarsFormulasAndEvaluateSafely)
{
    HandmadeCombat data;
    Team empty;
    std::mt19937 random(20240611);
    int valid = 0;
    for (int round = 0; round < 30000; ++round) {
        const std::string text = randomText(random);
        const Expected expected = expectedFor(text);
        SCOPED_TRACE(::testing::PrintToString(text));

        Formula* created = nullptr;
        ASSERT_NO_THROW(created = Formula::create(text, text, static_cast<std::uint16_t>(round)));
        std::unique_ptr<Formula> formula(created);
        ASSERT_EQ(expected.valid, formula != nullptr);

        bool threw = false;
        std::unique_ptr<Expression> tree;
        try {
            tree.reset(Formula::parse(text, data.combat.get()));
        } catch (const std::string& error) {
            threw = true;
            ASSERT_EQ("Not acceptable Expression: ''", error);
        }
        ASSERT_EQ(expected.parseThrows, threw);
        ASSERT_EQ(expected.valid, tree != nullptr);
        if (!formula)
            continue;

        ++valid;
        ASSERT_EQ(expected.tree, tree->toString());
        ASSERT_EQ(0u, formula->category() & ~15u);
        ASSERT_EQ(formula->category(), tree->category());

        formula->setCombat(data.combat.get());
        for (Entity* entity :
             {data.p1, data.p2, data.npc, data.idle, static_cast<Entity*>(nullptr)})
            (void)formula->evaluate(entity);
        (void)formula->evaluate(data.combat->team1);
        (void)formula->evaluate(data.combat->team2);
        (void)formula->evaluate(&empty);
        for (const auto& entry : data.combat->abilityTrees) {
            (void)formula->evaluate(static_cast<AbilityComponent*>(entry.second));
            for (AbilityComponent* child : entry.second->children())
                (void)formula->evaluate(child);
        }
        for (Hit* hit : data.combat->hits)
            (void)formula->evaluate(hit);
        (void)formula->evaluate(static_cast<Hit*>(nullptr));

        // Replacing the text frees the old tree, whether or not the new one parses.
        const std::string other = randomText(random);
        ASSERT_EQ(expectedFor(other).valid, formula->setText(other));
    }
    // The mix must give both outcomes plenty of times to mean anything.
    EXPECT_GT(valid, 5000) << valid;
    EXPECT_LT(valid, 25000) << valid;
}

} // namespace
