// The number texts and the one-line combat summary, on small hand-made combats
// whose trees are grown by the same routing the parser uses.

#include "combattesthelpers.h"
#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/combatsummary.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/numbertext.h"
#include "engine/parser.h"
#include "readertesthelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Edge values for the formatters: NaN, infinity and the int limits.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const int kIntMax = std::numeric_limits<int>::max();
const int kIntMin = std::numeric_limits<int>::min();

// ---- number texts

struct DoubleText
{
    // One input and the exact text expected for it; shared by formatDouble and formatShortNumber.
    double value;
    const char* text;
};

class FormatDoubleTest : public ::testing::TestWithParam<DoubleText>
{
};

TEST_P(FormatDoubleTest, WritesThreeDecimalsWithEnglishGrouping)
{
    EXPECT_EQ(formatDouble(GetParam().value), GetParam().text);
}

// Three decimals after rounding (999.9994 gives "999.999", 0.0625 gives "0.063"), commas every
// three digits before the point, and lowercase "nan", "inf", "-inf".
INSTANTIATE_TEST_SUITE_P(
    Numbers, FormatDoubleTest,
    ::testing::Values(DoubleText{0, "0.000"}, DoubleText{1234.5, "1,234.500"},
                      DoubleText{-1234.5, "-1,234.500"}, DoubleText{999.9994, "999.999"},
                      DoubleText{1000.25, "1,000.250"}, DoubleText{0.0625, "0.063"},
                      DoubleText{1e6, "1,000,000.000"}, DoubleText{-1e9, "-1,000,000,000.000"},
                      DoubleText{kNaN, "nan"}, DoubleText{kInf, "inf"}, DoubleText{-kInf, "-inf"}));

struct IntText
{
    int value;
    const char* text;
};

class FormatIntTest : public ::testing::TestWithParam<IntText>
{
};

TEST_P(FormatIntTest, WritesEnglishGrouping)
{
    EXPECT_EQ(formatInt(GetParam().value), GetParam().text);
}

// The minus sign sits before the grouped digits, and kIntMin, whose magnitude no int can hold,
// still prints in full.
INSTANTIATE_TEST_SUITE_P(Numbers, FormatIntTest,
                         ::testing::Values(IntText{0, "0"}, IntText{999, "999"},
                                           IntText{1000, "1,000"}, IntText{1001, "1,001"},
                                           IntText{12345, "12,345"}, IntText{-1234, "-1,234"},
                                           IntText{-999, "-999"}, IntText{1000000, "1,000,000"},
                                           IntText{1000000000, "1,000,000,000"},
                                           IntText{kIntMax, "2,147,483,647"},
                                           IntText{kIntMin, "-2,147,483,648"}));

class FormatShortNumberTest : public ::testing::TestWithParam<DoubleText>
{
};

TEST_P(FormatShortNumberTest, ScalesToFourSignificantDigitsWithSuffix)
{
    EXPECT_EQ(formatShortNumber(GetParam().value), GetParam().text);
}

// Values up to 1000 stay unscaled with a trailing space ("45.00 ", "1000 "); above, divide by 1000
// per suffix: 1001 gives "1.001K", 987654 gives "987.7K", 99999 gives "100.00K", 1e6 stays "1000K"
// and 1e6+1 becomes "1.000M". B is the largest suffix, so 12345678901234 gives "12346B"; infinity
// gets "B" and NaN a space.
INSTANTIATE_TEST_SUITE_P(
    Numbers, FormatShortNumberTest,
    ::testing::Values(
        DoubleText{45, "45.00 "}, DoubleText{987654, "987.7K"}, DoubleText{999999, "1000.0K"},
        DoubleText{1e6, "1000K"}, DoubleText{1234567, "1.235M"}, DoubleText{2.5e9, "2.500B"},
        DoubleText{1000, "1000 "}, DoubleText{1001, "1.001K"}, DoubleText{1500, "1.500K"},
        DoubleText{0.5, "0.500 "}, DoubleText{0, "0.000 "}, DoubleText{999.96, "1000.0 "},
        DoubleText{99999, "100.00K"}, DoubleText{1e6 + 1, "1.000M"}, DoubleText{1e9, "1000M"},
        DoubleText{1e9 + 1e6, "1.001B"}, DoubleText{12345678901234.0, "12346B"},
        // Negative values are never scaled; the minus sign counts as a character.
        DoubleText{-45, "-45.0 "}, DoubleText{-0.5, "-0.500 "}, DoubleText{-5000, "-5000 "},
        DoubleText{-1e7, "-10000000 "}, DoubleText{kInf, "infB"}, DoubleText{kNaN, "nan "}));

TEST(Numbers, ShortNumberIgnoresTheProcessLocale)
{
    // The current numeric locale is saved so it can be restored before the check, keeping a failed
    // expectation from leaving the German locale set for later tests.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    // With a comma as that locale's decimal mark, the expected "1.235M" shows the point is written
    // regardless.
    const std::string text = formatShortNumber(1234567);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(text, "1.235M");
}

struct DurationText
{
    int seconds;
    const char* text;
};

class FormatDurationTest : public ::testing::TestWithParam<DurationText>
{
};

TEST_P(FormatDurationTest, WritesHoursOnlyFromOneHourOn)
{
    EXPECT_EQ(formatDuration(GetParam().seconds), GetParam().text);
}

// Minutes are not padded, seconds are: 75 gives "1:15"; from 3600 on an hour field is added with
// unpadded minutes, so 3725 gives "1:2:05"; negatives and kIntMin give "0:00".
INSTANTIATE_TEST_SUITE_P(
    Numbers, FormatDurationTest,
    ::testing::Values(DurationText{0, "0:00"}, DurationText{5, "0:05"}, DurationText{59, "0:59"},
                      DurationText{60, "1:00"}, DurationText{75, "1:15"},
                      DurationText{3599, "59:59"}, DurationText{3600, "1:0:00"},
                      DurationText{3725, "1:2:05"}, DurationText{36659, "10:10:59"},
                      DurationText{-5, "0:00"}, DurationText{kIntMin, "0:00"}));

struct RateCase
{
    double damage;
    double active;
    int rate;
};

class SummaryRateTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(SummaryRateTest, RoundsHalfUpAndStaysInRange)
{
    EXPECT_EQ(summaryRate(GetParam().damage, GetParam().active), GetParam().rate);
}

// Damage per active second, rounded half up (12346 over 10 gives 1235, 100 over 0.2 gives 500);
// zero, negative or NaN active time leaves the damage as the rate (1.5 gives 2); results above the
// int range, infinity included, clamp to kIntMax; NaN damage gives 0.
INSTANTIATE_TEST_SUITE_P(Numbers, SummaryRateTest,
                         ::testing::Values(RateCase{12346, 10, 1235}, RateCase{2.5, 1, 3},
                                           RateCase{2.49, 1, 2}, RateCase{1.5, 0, 2},
                                           RateCase{1.5, -0.1, 2}, RateCase{100, 0.2, 500},
                                           RateCase{2147483646.4, 1, 2147483646},
                                           RateCase{3e9, 1, kIntMax}, RateCase{kInf, 1, kIntMax},
                                           RateCase{kNaN, 1, 0}, RateCase{100, kNaN, 100}));

TEST(Numbers, TruncateToIntStaysDefinedOutsideTheRange)
{
    // Truncation is toward zero; values past either limit clamp to it and NaN gives 0.
    EXPECT_EQ(truncateToInt(1.9), 1);
    EXPECT_EQ(truncateToInt(-1.9), -1);
    EXPECT_EQ(truncateToInt(2147483647.9), kIntMax);
    EXPECT_EQ(truncateToInt(2147483648.0), kIntMax);
    EXPECT_EQ(truncateToInt(-2147483648.9), kIntMin);
    EXPECT_EQ(truncateToInt(-1e300), kIntMin);
    EXPECT_EQ(truncateToInt(-kInf), kIntMin);
    EXPECT_EQ(truncateToInt(kNaN), 0);
}

// ---- the summary on hand-made combats

const std::uint64_t kStart = 1600000000;

// Each test starts with a fresh config, combat and a non-player cube that every damage hit
// targets.
class SummaryTest : public ::testing::Test
{
protected:
    Config config;
    Combat combat{&config};
    // Members initialize in declaration order, so combat must stay above cube: building cube
    // already uses combat.
    Entity* cube = entity("Cube", "C[7 Space_Borg_Cube]", 7, false);
    int nextNumber = 100;

    // idText as in the log: "P[number@account internalName]".
    Entity* entity(const std::string& name, const std::string& idText, int number, bool isPlayer)
    {
        return combattest::entity(combat, idText, name, number, isPlayer);
    }

    Entity* player(const std::string& internalName)
    {
        // Player numbers count up from 100, so each player gets its own number and id text.
        const int number = nextNumber++;
        return entity(internalName, "P[" + std::to_string(number) + " " + internalName + "]",
                      number, true);
    }

    // A tree is created on first use and reused after: a root with four level-1 children, which
    // the helpers below index with AbilityCategory values.
    AbilityComposite* tree(Entity* e)
    {
        auto found = combat.abilityTrees.find(e);
        if (found != combat.abilityTrees.end())
            return found->second;
        auto* root = new AbilityComposite(&combat, 0, nullptr);
        combat.abilityTrees[e] = root;
        for (int i = 0; i < 4; ++i)
            root->add(new AbilityComposite(&combat, 1, root));
        return root;
    }

    // A damage hit routed into the owner's outgoing and the target's incoming damage.
    void damage(Entity* owner, double shield, double hull, Entity* source = nullptr,
                const std::string& abilityId = "Pn.Abc1")
    {
        combattest::HitFields fields;
        fields.owner = owner;
        // A separate source models a pet's hit that still belongs to the owner.
        fields.source = source ? source : owner;
        fields.target = cube;
        fields.abilityId = abilityId;
        fields.shield = shield;
        fields.hull = hull;
        fields.time = MTime(kStart, 0);
        Hit* h = combattest::hit(combat, fields);
        // The same Hit object is added to the owner's outgoing-damage child and to the cube's
        // incoming-damage child.
        tree(owner)->children()[static_cast<int>(AbilityCategory::OutgoingDamage)]->addHit(h, 0,
                                                                                           true);
        tree(cube)->children()[static_cast<int>(AbilityCategory::IncomingDamage)]->addHit(h, 0,
                                                                                          false);
    }

    // A heal the player does; it lands in the heal categories and must not count.
    void heal(Entity* owner, double hull)
    {
        combattest::HitFields fields;
        fields.owner = fields.source = fields.target = owner;
        fields.abilityId = "Pn.Heal1";
        fields.abilityName = "Hazard Emitters";
        // Heals carry negative hull here.
        fields.hull = -hull;
        fields.time = MTime(kStart, 0);
        Hit* h = combattest::hit(combat, fields);
        // Only the outgoing-heal child gets it, so a summary counting only outgoing damage must
        // leave it out.
        tree(owner)->children()[static_cast<int>(AbilityCategory::OutgoingHeal)]->addHit(h, 0,
                                                                                         true);
    }

    static void active(Entity* e, std::int64_t tenths)
    {
        e->setStartTime(MTime(kStart, 0));
        // Tenths split into seconds and a tenth: 100 gives kStart+10 with 0, and 0 makes start
        // equal end.
        e->setEndTime(MTime(kStart + tenths / 10, static_cast<int>(tenths % 10)));
    }

    void lasting(int seconds, int tenths = 0)
    {
        combat.startTime = MTime(kStart, 0);
        combat.endTime = MTime(kStart + seconds, tenths);
    }

    void named(const std::string& name)
    {
        combat.name = name;
        // Marking it parsed makes displayName drop the number, so the title shows the bare name.
        combat.parsed = true;
    }
};

// Alice: 12,346 over 10 s, shown "12.35K(1,235)" with her name cut to ten bytes; the heal adds
// nothing. Bob's active time is 0, so 1.5 rounds to 2. Entries run by rate, highest first. 75.4 s
// shows as "1:15". The false form adds the title before the duration.
TEST_F(SummaryTest, PlayersAboveOneDamageHighestRateFirst)
{
    named("Infected Space");
    lasting(75, 4);
    Entity* alice = player("Alice@alice");
    damage(alice, 2000, 10346); // 12,346 over 10 s: 1,235 per second
    heal(alice, 99999);
    active(alice, 100);
    Entity* bob = player("Bob@bob");
    damage(bob, 0.5, 1.0); // 1.5 within one tenth: his damage is his rate
    active(bob, 0);
    Entity* carol = player("Carol@carol");
    damage(carol, 0, 1); // exactly 1: left out
    active(carol, 10);
    Entity* dave = player("Dave@dave");
    damage(dave, 1e6, 2.5e6); // 3.5 M over 1,000 s: 3,500 per second
    active(dave, 10000);
    Entity* eve = player("Eve@eve"); // hit by others only: no outgoing damage at all
    tree(eve);
    // Pets and non-player entities never enter, whatever their damage.
    Entity* fighter = entity("Fighter", "C[9 Pet_Fighter]", 9, false);
    damage(fighter, 0, 5e9, fighter);
    active(fighter, 10);
    damage(cube, 0, 7e6);
    active(cube, 10);

    EXPECT_EQ(combatSummary(&combat, false), "Ryx - Infected Space(1:15) - Dave@dave 3.500M(3,500) "
                                             "Alice@alic 12.35K(1,235) Bob@bob 1.500 (2) ");
    EXPECT_EQ(combatSummary(&combat, true),
              "1:15 - Dave@dave 3.500M(3,500) Alice@alic 12.35K(1,235) Bob@bob 1.500 (2) ");
}

TEST_F(SummaryTest, HitsOfHisPetsCountForTheOwner)
{
    named("Hive Space");
    lasting(10);
    Entity* alice = player("Alice@alice");
    Entity* pet = entity("Fighter", "C[9 Pet_Fighter]", 9, false);
    damage(alice, 0, 100);
    damage(alice, 0, 1e6, pet); // a pet's hit in the owner's tree counts as his
    active(alice, 100);
    // 100 plus 1,000,000 over 10 s gives 100,010 per second.
    EXPECT_EQ(combatSummary(&combat, true), "0:10 - Alice@alic 1.000M(100,010) ");
}

TEST_F(SummaryTest, ExcludedAbilitiesCountZero)
{
    lasting(10);
    named("Combat");
    Entity* alice = player("Alice@alice");
    damage(alice, 0, 5000);
    damage(alice, 0, 1e6, nullptr, "Pn.1p36ka"); // a warp core breach
    active(alice, 100);
    // Under the default config that ability counts nothing; turning the option off adds its
    // million: 1,005,000 over 10 s gives 100,500.
    EXPECT_EQ(combatSummary(&combat, true), "0:10 - Alice@alic 5.000K(500) ");
    config.setIgnoreWarpCoreBreach(false);
    EXPECT_EQ(combatSummary(&combat, true), "0:10 - Alice@alic 1.005M(100,500) ");
}

TEST_F(SummaryTest, NamesAreCutToTenBytes)
{
    lasting(1);
    named("Combat");
    Entity* ten = player("ABCDEFGHIJ");
    damage(ten, 0, 20);
    active(ten, 10);
    Entity* eleven = player("abcdefghijK");
    damage(eleven, 0, 10);
    active(eleven, 10);
    // The second "é" takes bytes 9 and 10: it is left out whole, never cut in half.
    Entity* accented = player("Ren\xC3\xA9"
                              "eRen\xC3\xA9"
                              "e@x");
    damage(accented, 0, 5);
    active(accented, 10);
    // Entries at rates 20, 10 and 5 in that order; "abcdefghijK" loses its eleventh byte.
    EXPECT_EQ(combatSummary(&combat, true),
              "0:01 - ABCDEFGHIJ 20.00 (20) abcdefghij 10.00 (10) Ren\xC3\xA9"
              "eRen 5.000 (5) ");
}

struct NameCut
{
    const char* name;
    std::string internalName;
    std::string cut;
};

class SummaryNameTest : public ::testing::TestWithParam<NameCut>
{
};

// A multi-byte character is kept only when its last byte falls at or before byte ten: eight bytes
// plus a three-byte character would end at eleven, so all three go; six two-byte characters keep
// five.
TEST_P(SummaryNameTest, CutsAtTheLastCharacterBoundaryAtOrBeforeByteTen)
{
    EXPECT_EQ(summaryName(GetParam().internalName), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Summary, SummaryNameTest,
    ::testing::Values(
        NameCut{"Short", "Ann@a", "Ann@a"}, NameCut{"Empty", "", ""},
        NameCut{"TenBytes", "ABCDEFGHIJ", "ABCDEFGHIJ"},
        NameCut{"ElevenBytes", "abcdefghijK", "abcdefghij"},
        NameCut{"TwoByteCharacterBeforeTheCut",
                "Zo\xC3\xAB"
                "abcdefg",
                "Zo\xC3\xAB"
                "abcdef"},
        NameCut{"TwoByteCharacterEndsAtTen", "abcdefgh\xC3\xA9x", "abcdefgh\xC3\xA9"},
        NameCut{"TwoByteCharacterAcrossTen", "abcdefghi\xC3\xA9x", "abcdefghi"},
        NameCut{"ThreeByteCharacterAcrossTen", "abcdefgh\xE2\x9C\x93", "abcdefgh"},
        NameCut{"FourByteCharacterAcrossTen", "abcdefg\xF0\x9F\x98\x80", "abcdefg"},
        NameCut{"OnlyTwoByteCharacters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        // Continuation bytes with no character to belong to: no UTF-8, cut as bytes.
        NameCut{"NotUtf8", "abcdef\x80\x80\x80\x80\x80\x80", "abcdef\x80\x80\x80\x80"}),
    [](const ::testing::TestParamInfo<NameCut>& info) { return std::string(info.param.name); });

// Four players tie at 100 per second; with no useful map order, the names alone must put them in
// order.
TEST_F(SummaryTest, EqualRatesAreOrderedByName)
{
    lasting(30);
    named("Combat");
    // Created in an order that differs from the names' order; the map orders by address.
    for (const char* name : {"Mia@m", "Zed@z", "Ann@a", "Kim@k"}) {
        Entity* p = player(name);
        damage(p, 0, 3000);
        active(p, 300);
    }
    Entity* top = player("Xi@x");
    damage(top, 0, 6000);
    active(top, 300);
    const std::string expected = "0:30 - Xi@x 6.000K(200) Ann@a 3.000K(100) Kim@k 3.000K(100) "
                                 "Mia@m 3.000K(100) Zed@z 3.000K(100) ";
    EXPECT_EQ(combatSummary(&combat, true), expected);
}

TEST_F(SummaryTest, SameRateAndSameCutNameOrderedByText)
{
    lasting(10);
    named("Combat");
    Entity* a = player("LongPlayerName1");
    damage(a, 0, 1004);
    active(a, 100);
    Entity* b = player("LongPlayerName2");
    damage(b, 0, 1001);
    active(b, 100);
    // Both names cut to "LongPlayer" and both rates round to 100, so the entry texts decide:
    // "1.001K" sorts before "1.004K", placing the lower damage first.
    EXPECT_EQ(combatSummary(&combat, true),
              "0:10 - LongPlayer 1.001K(100) LongPlayer 1.004K(100) ");
}

TEST_F(SummaryTest, NoPlayersGivesTitleAndDurationOnly)
{
    lasting(60);
    named("Ker'rat");
    damage(cube, 0, 1e6);
    // With no player entries each form ends right after its " - ".
    EXPECT_EQ(combatSummary(&combat, false), "Ryx - Ker'rat(1:00) - ");
    EXPECT_EQ(combatSummary(&combat, true), "1:00 - ");
}

struct DurationCase
{
    int seconds;
    int tenths;
    const char* text;
};

// Joins the fixture with a parameter so TEST_P can use its helpers.
class SummaryDurationTest : public SummaryTest, public ::testing::WithParamInterface<DurationCase>
{
};

TEST_P(SummaryDurationTest, TruncatesToWholeSeconds)
{
    lasting(GetParam().seconds, GetParam().tenths);
    // Tenths are dropped before formatting: 59.9 s shows as "0:59".
    EXPECT_EQ(combatSummary(&combat, true), std::string(GetParam().text) + " - ");
}

INSTANTIATE_TEST_SUITE_P(Summary, SummaryDurationTest,
                         ::testing::Values(DurationCase{59, 9, "0:59"}, DurationCase{60, 0, "1:00"},
                                           DurationCase{3599, 9, "59:59"},
                                           DurationCase{3600, 0, "1:0:00"},
                                           DurationCase{3725, 0, "1:2:05"},
                                           DurationCase{0, 0, "0:00"}));

TEST_F(SummaryTest, EndBeforeStartReadsAsNoTime)
{
    // Only non-players acted: the combat's end time was never set.
    combat.startTime = MTime(kStart, 3);
    named("Combat");
    // The end stays at its zero default, before the start, so the duration reads as zero.
    EXPECT_EQ(combatSummary(&combat, true), "0:00 - ");
}

TEST_F(SummaryTest, UnparsedCombatCarriesItsNumber)
{
    lasting(59);
    combat.number = 3;
    // Not marked parsed, the title carries the number: "Combat 3".
    EXPECT_EQ(combatSummary(&combat, false), "Ryx - Combat 3(0:59) - ");
}

TEST_F(SummaryTest, InfiniteDamageStaysInRange)
{
    lasting(10);
    named("Combat");
    Entity* alice = player("Alice@alice");
    damage(alice, 0, kInf);
    active(alice, 100);
    // Infinite damage prints as "infB" while the rate clamps to kIntMax.
    EXPECT_EQ(combatSummary(&combat, true), "0:10 - Alice@alic infB(2,147,483,647) ");
}

// ---- combats read from a generated log
//
// summary-two.log       the earlier genlog.py --combats 2 --players 5 --seconds 12 --seed 21
// summary-two.expected  the clipboard line of each combat, oldest first; checked
//                       by hand against the log (map, duration, the five players)

// The rate in parentheses of every entry, in the order written.
std::vector<int> ratesOf(const std::string& summary)
{
    // Takes each "(" up to the next ") ", drops commas and keeps only texts without ":", so the
    // title's "(0:59)" duration is skipped.
    std::vector<int> rates;
    for (std::size_t open = summary.find('('); open != std::string::npos;
         open = summary.find('(', open + 1)) {
        const std::size_t close = summary.find(") ", open);
        std::string digits;
        for (char c : summary.substr(open + 1, close - open - 1))
            if (c != ',')
                digits += c;
        if (!digits.empty() && digits.find(':') == std::string::npos)
            rates.push_back(std::stoi(digits));
    }
    return rates;
}

TEST(SummaryOfReadCombats, MatchesTheCheckedLines)
{
    Config config;
    // The parser reads the generated log, and the expected file holds one line per combat in the
    // same order.
    Parser parser(readertest::dataPath("summary-two.log"), &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    const std::vector<std::string> expected =
        readertest::readLines(readertest::dataPath("summary-two.expected"));
    ASSERT_EQ(parser.combats.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Combat* combat = parser.combats[i];
        const std::string summary = combatSummary(combat, false);
        EXPECT_EQ(summary, expected[i]);
        // A second call must give the same text, so building the summary leaves the combat
        // unchanged.
        EXPECT_EQ(combatSummary(combat, false), summary);

        // The tool-tip form is the same line from the duration on.
        const std::string title = "Ryx - " + combat->displayName() + "(";
        // rfind at position 0 checks that the summary starts with the title.
        ASSERT_EQ(summary.rfind(title, 0), 0u) << summary;
        std::string toolTip = summary.substr(title.size());
        // Removing the title and turning the first ") - " into " - " must give exactly the short
        // form.
        toolTip.replace(toolTip.find(") - "), 4, " - ");
        EXPECT_EQ(combatSummary(combat, true), toolTip);

        const std::vector<int> rates = ratesOf(summary);
        EXPECT_EQ(rates.size(), 5u) << summary;
        // Sorted ascending read backwards means the rates never rise from left to right.
        EXPECT_TRUE(std::is_sorted(rates.rbegin(), rates.rend())) << summary;
    }
}
} // namespace
