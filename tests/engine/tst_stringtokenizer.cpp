/*
 * Tests StringTokenizer and parseDoubleC. The tokenizer splits text on one delimiter byte. It can
 * own its text or read a borrowed view of it, and it converts tokens to int or double. Each split
 * is drained through one helper that cross-checks the borrowed path and requires a read past the
 * end to throw InvalidHitException. parseDoubleC is compared with std::stod on a fixed list and on
 * random texts in the C locale: values bitwise, failures by exception kind and what() text. A
 * final test switches the global C and C++ locales to a decimal-comma locale, where parseDoubleC
 * must give its C-locale results, and then restores both.
 */
#include "engine/stringtokenizer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Drains a tokenizer and returns its tokens in order. There is always one token more than there
// are delimiters, so "a,b," yields "a", "b" and "".
std::vector<std::string> allTokens(const std::string& text, char delimiter)
{
    StringTokenizer tokenizer(text, delimiter);
    std::vector<std::string> tokens;
    while (tokenizer.hasMoreTokens())
        tokens.push_back(tokenizer.nextString());
    // The extra read must throw rather than return an empty string, which keeps the end apart from
    // an empty trailing field.
    EXPECT_THROW(tokenizer.nextString(), StringTokenizer::InvalidHitException);

    // Reading the text in place gives the same tokens, and nothing of what
    // follows the text in memory.
    const std::string padded = text + delimiter + "tail";
    // The padding begins with the delimiter. A borrowed reader that went past the view's size
    // would therefore produce an extra token "tail", and the comparison with the owned tokens
    // would fail.
    StringTokenizer borrowed(StringTokenizer::Borrowed{},
                             std::string_view(padded.data(), text.size()), delimiter);
    std::vector<std::string> views;
    while (borrowed.hasMoreTokens())
        views.push_back(std::string(borrowed.nextView()));
    EXPECT_THROW(borrowed.nextView(), StringTokenizer::InvalidHitException);
    EXPECT_EQ(views, tokens);
    return tokens;
}

// One row of the split table: the text, its delimiter and the tokens expected in order.
struct TokenCase
{
    const char* text;
    char delimiter;
    std::vector<std::string> tokens;
};

class TokenizerSplit : public testing::TestWithParam<TokenCase>
{
};

TEST_P(TokenizerSplit, HandsOutEveryFieldThenRaises)
{
    EXPECT_EQ(allTokens(GetParam().text, GetParam().delimiter), GetParam().tokens);
}

// The empty text yields one empty token and a lone delimiter yields two. In "a,b|c" split on '|',
// the comma stays inside the first field.
INSTANTIATE_TEST_SUITE_P(Texts, TokenizerSplit,
                         testing::Values(TokenCase{"a,b", ',', {"a", "b"}},
                                         TokenCase{"a,b,", ',', {"a", "b", ""}},
                                         TokenCase{"", ',', {""}}, TokenCase{",", ',', {"", ""}},
                                         TokenCase{",,x,,", ',', {"", "", "x", "", ""}},
                                         TokenCase{"Critical|Kill", '|', {"Critical", "Kill"}},
                                         TokenCase{"a,b|c", '|', {"a,b", "c"}}));

TEST(StringTokenizer, EmbeddedNulIsAnOrdinaryByte)
{
    // The length 5 is given explicitly, since building from a const char* would stop at the NUL.
    // The tokenizer must split only at the comma.
    const std::string text("a\0b,c", 5);
    std::vector<std::string> expected{std::string("a\0b", 3), "c"};
    EXPECT_EQ(allTokens(text, ','), expected);
}

TEST(StringTokenizer, ConvertsNumbersInTurn)
{
    // The trailing comma makes four tokens: "42", "-7.5", "x" and "". Each failed conversion still
    // uses up its token: "x" fails as a double and "" fails as an int, after which none are left.
    StringTokenizer tokenizer("42,-7.5,x,", ',');
    EXPECT_EQ(tokenizer.nextInt(), 42);
    EXPECT_EQ(tokenizer.nextDouble(), -7.5);
    EXPECT_THROW(tokenizer.nextDouble(), std::invalid_argument);
    EXPECT_THROW(tokenizer.nextInt(), std::invalid_argument);
    EXPECT_FALSE(tokenizer.hasMoreTokens());
    EXPECT_THROW(tokenizer.nextDouble(), StringTokenizer::InvalidHitException);
}

// A copy goes on from where the original stood, over its own copy of the text.
TEST(StringTokenizer, CopyReadsItsOwnText)
{
    // Kept on the heap so the original can be destroyed before either copy reads its remaining
    // tokens.
    auto copied = std::make_unique<StringTokenizer>("a,b,c", ',');
    EXPECT_EQ(copied->nextString(), "a");
    const StringTokenizer copy(*copied);
    StringTokenizer assigned("x", ',');
    // Assigns over a tokenizer that held other text. It must take both the text and the position
    // of the source.
    assigned = *copied;
    copied.reset();
    // Iterates by value, so each pass reads a further copy. Both start at "b", which shows the
    // position after "a" was carried over.
    for (StringTokenizer tokenizer : {copy, assigned}) {
        EXPECT_EQ(tokenizer.nextString(), "b");
        EXPECT_EQ(tokenizer.nextString(), "c");
        EXPECT_FALSE(tokenizer.hasMoreTokens());
    }
}

TEST(StringTokenizer, ExceptionText)
{
    // The what() text is fixed.
    EXPECT_STREQ(StringTokenizer::InvalidHitException().what(), "Invalid hit exception.");
}

// What std::stod makes of a text in the current locale: the value, or which
// exception (with its what() text).
struct StodOutcome
{
    // Set only when the converter returned normally.
    bool ok = false;
    double value = 0;
    // The exception kind, as a prefix, followed by its what() text. It stays empty on success.
    std::string error;
};

// Runs any converter on the text. Only out_of_range and invalid_argument are caught, so any other
// exception escapes and fails the test.
template <typename Convert> StodOutcome outcomeOf(Convert convert, const std::string& text)
{
    StodOutcome outcome;
    try {
        outcome.value = convert(text);
        outcome.ok = true;
    } catch (const std::out_of_range& e) {
        outcome.error = std::string("out_of_range:") + e.what();
    } catch (const std::invalid_argument& e) {
        outcome.error = std::string("invalid_argument:") + e.what();
    }
    return outcome;
}

// parseDoubleC must fail exactly when std::stod fails, with the same exception kind and message,
// and otherwise return the same double.
void expectSameAsStod(const std::string& text)
{
    SCOPED_TRACE("text \"" + text + "\"");
    const StodOutcome expected = outcomeOf([](const std::string& t) { return std::stod(t); }, text);
    const StodOutcome actual = outcomeOf(parseDoubleC, text);
    // ASSERT leaves only this helper, so the calling loop goes on with the next text.
    ASSERT_EQ(actual.ok, expected.ok) << actual.error << " / " << expected.error;
    if (!expected.ok) {
        EXPECT_EQ(actual.error, expected.error);
        return;
    }
    // NaN never equals itself, so only NaN-ness and sign are checked. The payload of "nan(123)" is
    // not compared.
    if (std::isnan(expected.value)) {
        EXPECT_TRUE(std::isnan(actual.value));
        EXPECT_EQ(std::signbit(actual.value), std::signbit(expected.value));
    } else {
        // Bitwise: the sign of zero and the last bit of rounding count.
        EXPECT_EQ(std::memcmp(&actual.value, &expected.value, sizeof(double)), 0)
            << actual.value << " vs " << expected.value;
    }
}

// Covers leading whitespace, trailing junk, hex floats, NaN and infinity spellings, overflow, tiny
// and boundary magnitudes, and huge exponents. The last two strings carry an embedded NUL and are
// built with explicit lengths. std::stod reads only up to that NUL.
const std::vector<std::string> kNumberTexts = {"0",
                                               "-0",
                                               "12",
                                               "-7.25",
                                               "9261.21",
                                               "-4551.67",
                                               ".5",
                                               "-.5",
                                               "5.",
                                               "1e5",
                                               "1E-5",
                                               "1e",
                                               "1e+",
                                               "1.e3",
                                               "+3",
                                               "+-3",
                                               " 12",
                                               "\t\n-1.5",
                                               "12 ",
                                               "5abc",
                                               "abc",
                                               "",
                                               "-",
                                               "+",
                                               ".",
                                               "-.",
                                               "e5",
                                               "0x1p3",
                                               "-0X1.8p1",
                                               "0x",
                                               "0xg",
                                               "0x1p-1080",
                                               "nan",
                                               "NaN",
                                               "-nan",
                                               "nan(123)",
                                               "inf",
                                               "-inf",
                                               "Infinity",
                                               "infinit",
                                               "1e400",
                                               "-1e400",
                                               "1e-400",
                                               "-1e-400",
                                               "4e-320",
                                               "2.2250738585072011e-308",
                                               "2.2250738585072014e-308",
                                               "1.7976931348623157e308",
                                               "1.7976931348623159e308",
                                               "0e99999",
                                               "0.000e-99999",
                                               "00000000000000000000001",
                                               "123456789012345678901234567890",
                                               "0.1000000000000000055511151231257827",
                                               "1,5",
                                               "1.5.3",
                                               "--1",
                                               "1e5000000000000000000",
                                               std::string("1\0"
                                                           "5",
                                                           3),
                                               std::string("\0"
                                                           "5",
                                                           2)};

TEST(ParseDoubleC, MatchesStodInTheCLocale)
{
    // std::stod follows the current numeric locale, so the match means C-locale parsing only when
    // that locale is "C".
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (const std::string& text : kNumberTexts)
        expectSameAsStod(text);
}

TEST(ParseDoubleC, MatchesStodOnRandomNumberTexts)
{
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // The fixed seed makes the 4000 rounds repeat identically from run to run.
    std::mt19937 random(11);
    // Besides digits, the alphabet holds the sign, exponent, hex, space and 'p' characters, so
    // random texts reach those parsing paths.
    const std::string alphabet = "0123456789.eE+-x p";
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        // Lengths run from 0 to 11, so the empty text is drawn too.
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];
        expectSameAsStod(text);
        // Printed doubles of every magnitude, the subnormal range included.
        char printed[64];
        // A 32-bit draw divided by 2^32 lies in [0, 1), and the exponent spans -1100 to 1099.
        // Results range from below the smallest subnormal, where they become zero, to past the
        // largest double, where they become inf.
        const double value =
            std::ldexp(static_cast<double>(random()) / 4294967296.0, int(random() % 2200) - 1100);
        // Between 1 and 19 significant digits, so both short and over-precise texts are produced.
        std::snprintf(printed, sizeof printed, "%.*g", int(random() % 19) + 1, value);
        expectSameAsStod(printed);
    }
}

// Looks for an exact entry in the output of "locale -a", with line endings stripped. Returns false
// if the command cannot be started.
bool hasLocale(const char* name)
{
    FILE* list = popen("locale -a", "r");
    if (!list)
        return false;
    bool found = false;
    char entry[256];
    while (fgets(entry, sizeof entry, list)) {
        std::string text(entry);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        found = found || text == name;
    }
    pclose(list);
    return found;
}

TEST(ParseDoubleC, IgnoresADecimalCommaLocale)
{
    const char* name = "de_DE.UTF-8";
    // Listings spell the codeset either way, so both spellings are accepted. The locale is still
    // set under the spelling held in name.
    if (!hasLocale("de_DE.utf8") && !hasLocale("de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE locale installed";

    // Baseline results taken while the C locale is still in force.
    std::vector<StodOutcome> before;
    for (const std::string& text : kNumberTexts)
        before.push_back(outcomeOf(parseDoubleC, text));

    // Copied into a string, since the text setlocale returns may be overwritten by its next call.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    // A default-constructed std::locale is a copy of the current global C++ locale.
    const std::locale previousCpp;
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr);
    // Both the C and the C++ global locales are switched, so parseDoubleC can rely on neither.
    std::locale::global(std::locale(name));
    // The switch took: std::stod now reads a decimal comma.
    EXPECT_EQ(std::stod("1,5"), 1.5);

    for (std::size_t i = 0; i < kNumberTexts.size(); ++i) {
        SCOPED_TRACE("text \"" + kNumberTexts[i] + "\"");
        const StodOutcome after = outcomeOf(parseDoubleC, kNumberTexts[i]);
        EXPECT_EQ(after.ok, before[i].ok);
        EXPECT_EQ(after.error, before[i].error);
        // NaN values are skipped, because NaN compares unequal to itself.
        if (after.ok && !std::isnan(after.value)) {
            EXPECT_EQ(after.value, before[i].value);
        }
    }
    EXPECT_EQ(parseDoubleC("1.5"), 1.5);
    // The comma is not a decimal point here, so parsing stops before it and the rest is ignored,
    // as in the C locale.
    EXPECT_EQ(parseDoubleC("1,5"), 1.0);

    // Both locales are restored, so the other ParseDoubleC tests still find the "C" numeric locale
    // they assert.
    std::locale::global(previousCpp);
    std::setlocale(LC_ALL, previousC.c_str());
}

} // namespace
