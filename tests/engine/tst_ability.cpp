// The ability leaf: what one added hit changes, the exclusion lists read at
// every call, and the acronyms of ability names.

#include "combattesthelpers.h"
#include "engine/ability.h"
#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The members are initialised in declaration order, so config exists before combat takes its
// address, and combat exists before the entity helper is handed it for the three entities below.
// Each test gets its own set of all of these.
class LeafTest : public ::testing::Test
{
protected:
    Config config;
    // The combat holds a pointer to this same config rather than a copy of its values. That is why
    // the tests below can change a setting after a hit is added and expect the leaf's next answer
    // to change.
    Combat combat{&config};
    // Alice is the only player. The cube is used only as the target, and the fighter serves as a
    // non-player source, which is the only kind that iMagnitude counts.
    Entity* player = entity("Alice", "P[1@2 Alice@alice]", 1, true);
    Entity* target = entity("Cube", "C[7 Space_Borg_Cube]", 7, false);
    Entity* pet = entity("Fighter", "C[9 Pet_Space_Fighter]", 9, false);

    Entity* entity(const std::string& name, const std::string& idText, int number, bool isPlayer)
    {
        return combattest::entity(combat, idText, name, number, isPlayer);
    }

    // Every hit has the player as owner and the cube as target. The time is seconds plus tenths,
    // so seconds 1000 and tenths 3 give totalTenths 10003, as the order test checks.
    Hit* hit(double shield, double shieldBase, double hull, double hullBase,
             std::uint16_t flags = 0, Entity* source = nullptr, const std::string& id = "Pn.Abc1",
             const std::string& name = "Phaser Beam", std::uint64_t seconds = 1000, int tenths = 0)
    {
        combattest::HitFields fields;
        fields.owner = player;
        fields.target = target;
        fields.source = source;
        fields.abilityId = id;
        fields.abilityName = name;
        fields.shield = shield;
        fields.shieldBase = shieldBase;
        fields.hull = hull;
        fields.hullBase = hullBase;
        fields.flags = flags;
        fields.time = MTime(seconds, tenths);
        return combattest::hit(combat, fields);
    }

    std::unique_ptr<Ability> leaf()
    {
        // Level 4 with no parent. The unique_ptr is the leaf's only owner.
        return std::make_unique<Ability>(player, target, &combat, 4, nullptr);
    }
};

// With zero hits every rate is expected to be NaN rather than zero, so a caller must test for NaN
// before it shows a rate.
TEST_F(LeafTest, NewLeafHasNothingAndRatesAreNaN)
{
    auto a = leaf();
    EXPECT_EQ(a->owner(), player);
    EXPECT_EQ(a->target(), target);
    EXPECT_EQ(a->hits(), 0);
    EXPECT_EQ(a->magnitude(), 0);
    EXPECT_FALSE(a->hasValue());
    EXPECT_TRUE(std::isnan(a->critRate()));
    EXPECT_TRUE(std::isnan(a->flankRate()));
    EXPECT_TRUE(std::isnan(a->accuracy()));
    EXPECT_EQ(a->source(), nullptr);
    EXPECT_EQ(a->type(), "");
    EXPECT_EQ(a->level(), 4);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->cloneSource(), nullptr);
    EXPECT_FALSE(a->hasGroupObject());
}

// Traced sums: shield 100+0+0 with base 120; hull 300+50+0 with base 400+60+0=460; magnitude
// 100+350=450. The largest hit is the first one's 100+300=400. The start is 1000*10+3=10003 and
// the end is 1002*10=10020.
TEST_F(LeafTest, AddHitSumsChannelsCountsFlagsAndKeepsOrder)
{
    auto a = leaf();
    Hit* first = hit(100, 120, 300, 400, Hit::Critical | Hit::Flank, nullptr, "Pn.Abc1",
                     "Phaser Beam", 1000, 3);
    Hit* second = hit(0, 0, 50, 60, Hit::Dodge, nullptr, "Pn.Abc1", "Phaser Beam", 1001, 1);
    Hit* third = hit(0, 0, 0, 0, Hit::Miss | Hit::Kill | Hit::Immune, nullptr, "Pn.Abc2",
                     "Phaser Beam II", 1002, 0);
    // The types are set after the hits are built but before they are added. Because the leaf takes
    // its type from the first hit, "Other" never shows.
    first->type = "Phaser";
    second->type = "Other";
    a->addHit(first, 2, true);
    a->addHit(second, 7, false); // depth and direction are not used by a leaf
    a->addHit(third, 0, true);

    EXPECT_EQ(a->hits(), 3);
    EXPECT_EQ(a->crits(), 1);
    EXPECT_EQ(a->flanks(), 1);
    EXPECT_EQ(a->misses(), 1);
    EXPECT_EQ(a->kills(), 1);
    EXPECT_DOUBLE_EQ(a->critRate(), 1.0 / 3);
    EXPECT_DOUBLE_EQ(a->flankRate(), 1.0 / 3);
    EXPECT_DOUBLE_EQ(a->accuracy(), 2.0 / 3);
    EXPECT_EQ(a->shieldTotals(), std::make_pair(100.0, 120.0));
    EXPECT_EQ(a->hullTotals(), std::make_pair(350.0, 460.0));
    EXPECT_EQ(a->magnitude(), 450);
    EXPECT_EQ(a->rawMagnitude(), 450);
    EXPECT_EQ(a->maxHit(), 400);
    EXPECT_TRUE(a->isDamage());
    EXPECT_TRUE(a->hasValue());
    // The last hit names the leaf; source and type come from the first.
    EXPECT_EQ(a->name(), "Phaser Beam II");
    EXPECT_EQ(a->internalName(), "Pn.Abc2");
    EXPECT_EQ(a->type(), "Phaser");
    EXPECT_EQ(a->startTime().totalTenths(), 10003);
    EXPECT_EQ(a->endTime().totalTenths(), 10020);
    EXPECT_EQ(a->hitsCopy(), (std::vector<Hit*>{first, second, third}));
    // collectHits appends to what is already there and does not clear it, so the leading null must
    // stay at the front.
    std::vector<Hit*> out{nullptr};
    a->collectHits(out, true);
    EXPECT_EQ(out, (std::vector<Hit*>{nullptr, first, second, third}));
}

// A Dodge flag alone is not a miss, so one hit with no Miss flag keeps the accuracy at exactly 1.
TEST_F(LeafTest, DodgeWithoutMissKeepsFullAccuracy)
{
    auto a = leaf();
    a->addHit(hit(0, 0, 10, 10, Hit::Dodge), 0, true);
    EXPECT_EQ(a->misses(), 0);
    EXPECT_EQ(a->accuracy(), 1.0);
}

// Only the pet's hit counts toward iMagnitude: 10+20=30. The plain magnitude takes all three:
// 30+3+300=333. The leaf's source is the pet because the first hit's source wins.
TEST_F(LeafTest, IMagnitudeCountsOnlyNonPlayerSources)
{
    auto a = leaf();
    a->addHit(hit(10, 11, 20, 21, 0, pet), 0, true);         // non-player source
    a->addHit(hit(1, 1, 2, 2, 0, player), 0, true);          // player source
    a->addHit(hit(100, 100, 200, 200, 0, nullptr), 0, true); // no source
    EXPECT_EQ(a->iMagnitude(), 30);
    EXPECT_EQ(a->iShieldPair(), std::make_pair(10.0, 11.0));
    EXPECT_EQ(a->iHullPair(), std::make_pair(20.0, 21.0));
    EXPECT_EQ(a->magnitude(), 333);
    EXPECT_EQ(a->source(), pet);
}

// For a heal leaf the largest hit is the most negative sum: -500 beats -300 and -20. The magnitude
// is -300-500-20=-820.
TEST_F(LeafTest, HealLeafIsNegativeAndKeepsTheMostNegativeHit)
{
    auto a = leaf();
    a->addHit(hit(-300, 0, 0, 0), 0, true);
    a->addHit(hit(0, 0, -500, -500), 0, true);
    a->addHit(hit(0, 0, -20, -20), 0, true);
    EXPECT_EQ(a->magnitude(), -820);
    EXPECT_EQ(a->maxHit(), -500);
    EXPECT_FALSE(a->isDamage());
    EXPECT_TRUE(a->hasValue());
}

// A single hit of -50 shield and 200 hull is not damage. The largest hit therefore starts at 0 and
// is only replaced by a smaller value, which 150 is not but -400 is.
TEST_F(LeafTest, NegativeShieldWithPositiveHullIsNotDamage)
{
    auto a = leaf();
    a->addHit(hit(-50, -50, 200, 200), 0, true);
    EXPECT_FALSE(a->isDamage());
    // Not damage, so the largest hit follows smaller values: 150 is not below 0.
    EXPECT_EQ(a->maxHit(), 0);
    a->addHit(hit(0, 0, -400, -400), 0, true);
    EXPECT_EQ(a->maxHit(), -400);
}

// A NaN hull makes the magnitude NaN. That still counts as a value, and since no comparison with
// NaN holds, it is not damage.
TEST_F(LeafTest, NaNMagnitudeCountsAsValue)
{
    auto a = leaf();
    a->addHit(hit(0, 0, std::nan(""), 0), 0, true);
    EXPECT_TRUE(a->hasValue());
    EXPECT_FALSE(a->isDamage());
}

// Adding a child to a leaf returns false and leaves its children empty. This holds for both the
// mutable and the const children(), and the stack-owned other is never taken over.
TEST_F(LeafTest, AddOnLeafChangesNothing)
{
    auto a = leaf();
    Ability other(player, target, &combat, 5, a.get());
    EXPECT_FALSE(a->add(&other));
    EXPECT_TRUE(a->children().empty());
    EXPECT_TRUE(static_cast<const Ability&>(*a).children().empty());
}

// Matching is exact, byte for byte. An appended character, a dropped last character, a leading
// blank or a lower-case prefix all fail, no id is on both lists, and the empty string matches
// neither.
TEST(ExclusionLists, EveryListedIdMatchesAndNearMissesDoNot)
{
    const std::vector<std::string> breaches = {
        "Pn.1p36ka", "Pn.X9p5ua", "Pn.C7fyry1", "Pn.Gmtyhy1", "Pn.7mofzy", "Pn.B13gpy",
        "Pn.B4ze0a", "Pn.Fjdfq9", "Pn.G18uac1", "Pn.Kgmu0c1", "Pn.M8kbeg"};
    const std::vector<std::string> gradeUps = {
        "Pn.Uaibhw",  "Pn.60az251", "Pn.6k595y", "Pn.Zsme1s",  "Pn.Tkwt5v1", "Pn.Px70qq1",
        "Pn.J46wds1", "Pn.Yn6ahw",  "Pn.U0ig1s", "Pn.Ql4wbu1", "Pn.3vscei1"};
    for (const std::string& id : breaches) {
        EXPECT_TRUE(isWarpCoreBreach(id)) << id;
        EXPECT_FALSE(isGradeUp(id)) << id;
        EXPECT_FALSE(isWarpCoreBreach(id + "x")) << id;
        EXPECT_FALSE(isWarpCoreBreach(id.substr(0, id.size() - 1))) << id;
    }
    for (const std::string& id : gradeUps) {
        EXPECT_TRUE(isGradeUp(id)) << id;
        EXPECT_FALSE(isWarpCoreBreach(id)) << id;
        EXPECT_FALSE(isGradeUp(" " + id)) << id;
    }
    EXPECT_FALSE(isWarpCoreBreach("pn.1p36ka")); // byte for byte, case counts
    EXPECT_FALSE(isWarpCoreBreach(""));
    EXPECT_FALSE(isGradeUp(""));
}

// excluded and damage are the answers expected from isExcluded() and isDamage() once the case's
// own settings are in force.
struct ExclusionCase
{
    const char* label;
    const char* id;
    double hull; // a positive value is a damage hit, a negative one a heal
    bool ignoreWarpCoreBreach;
    bool countGradeUpHeal;
    bool excluded;
    bool damage;
};

class ExclusionTest : public LeafTest, public ::testing::WithParamInterface<ExclusionCase>
{
};

// Trace of BreachIgnored: the hit is added with ignoring off, then ignoring is turned on. It is
// then excluded, magnitude and iMagnitude are 0, rawMagnitude stays 900, and collectHits with
// exclusions returns nothing.
TEST_P(ExclusionTest, SettingsAreReadAtEveryCall)
{
    const ExclusionCase& c = GetParam();
    auto a = leaf();
    // The pet is the source, so whenever the hit is not excluded, iMagnitude must equal the
    // magnitude.
    Hit* h = hit(0, 0, c.hull, c.hull, 0, pet, c.id);

    // Added under the opposite settings: only the largest hit remembers them.
    config.setIgnoreWarpCoreBreach(!c.ignoreWarpCoreBreach);
    config.setCountGradeUpHeal(!c.countGradeUpHeal);
    // Depth 0 and direction true are passed, but a leaf does not use them.
    a->addHit(h, 0, true);
    // From here on the case's own settings are in force, and every answer below must already
    // reflect them.
    config.setIgnoreWarpCoreBreach(c.ignoreWarpCoreBreach);
    config.setCountGradeUpHeal(c.countGradeUpHeal);

    EXPECT_EQ(a->isExcluded(), c.excluded);
    EXPECT_EQ(a->magnitude(), c.excluded ? 0 : c.hull);
    EXPECT_EQ(a->iMagnitude(), c.excluded ? 0 : c.hull);
    EXPECT_EQ(a->hasValue(), !c.excluded);
    EXPECT_EQ(a->rawMagnitude(), c.hull);
    EXPECT_EQ(a->isDamage(), c.damage);
    // Asking with exclusions drops an excluded leaf's hit. Asking without them, just below, always
    // returns the one hit.
    std::vector<Hit*> out;
    a->collectHits(out, true);
    EXPECT_EQ(out.size(), c.excluded ? 0u : 1u);
    out.clear();
    a->collectHits(out, false);
    EXPECT_EQ(out.size(), 1u);

    // Flipping both settings flips the answer at the next read.
    config.setIgnoreWarpCoreBreach(!c.ignoreWarpCoreBreach);
    config.setCountGradeUpHeal(!c.countGradeUpHeal);
    // Only an id on one of the lists can change with the settings. Trace of BreachCounted:
    // flipping turns ignoring on, so listed && !false makes it excluded, with magnitude 0.
    // OtherIdNeverExcluded stays counted both ways.
    const bool listed = isWarpCoreBreach(c.id) || isGradeUp(c.id);
    EXPECT_EQ(a->isExcluded(), listed && !c.excluded);
    EXPECT_EQ(a->magnitude(), listed && !c.excluded ? 0 : c.hull);
}

INSTANTIATE_TEST_SUITE_P(
    Leaf, ExclusionTest,
    ::testing::Values(
        ExclusionCase{"BreachIgnored", "Pn.1p36ka", 900, true, true, true, false},
        ExclusionCase{"BreachCounted", "Pn.M8kbeg", 900, false, false, false, true},
        ExclusionCase{"BreachIgnoredGradeUpOff", "Pn.B4ze0a", 900, true, false, true, false},
        ExclusionCase{"GradeUpLeftOut", "Pn.Uaibhw", -700, true, false, true, false},
        ExclusionCase{"GradeUpCounted", "Pn.3vscei1", -700, false, true, false, false},
        ExclusionCase{"GradeUpDamageLeftOutStillDamage", "Pn.Px70qq1", 50, false, false, true,
                      true},
        ExclusionCase{"OtherIdNeverExcluded", "Pn.Abc1", 900, true, false, false, true}),
    [](const ::testing::TestParamInfo<ExclusionCase>& info) { return info.param.label; });

// The hit is added while the breach is ignored, so the largest hit stays 0 even after the setting
// changes and the magnitude counts 5000. The next hit is added while the breach counts, so its 10
// replaces that 0.
TEST_F(LeafTest, IgnoredBreachKeepsZeroLargestHit)
{
    config.setIgnoreWarpCoreBreach(true);
    auto a = leaf();
    a->addHit(hit(0, 0, 5000, 5000, 0, nullptr, "Pn.X9p5ua"), 0, true);
    EXPECT_EQ(a->maxHit(), 0);
    config.setIgnoreWarpCoreBreach(false);
    EXPECT_EQ(a->magnitude(), 5000);
    EXPECT_TRUE(a->isDamage());
    EXPECT_EQ(a->maxHit(), 0); // decided when the hit was added
    a->addHit(hit(0, 0, 10, 10, 0, nullptr, "Pn.X9p5ua"), 0, true);
    EXPECT_EQ(a->maxHit(), 10);
}

struct AcronymCase
{
    const char* name;
    const char* acronym;
};

class AcronymTest : public ::testing::TestWithParam<AcronymCase>
{
};

TEST_P(AcronymTest, TakesFirstCharacterAndEveryCharacterAfterABlank)
{
    // The expected cases show the rule. "Gravity  Well" gives "G W" because the second blank
    // follows the first blank. "Fire-at-Will" gives "F" because a hyphen is not a blank. A
    // trailing blank adds nothing, a leading blank is itself the first character, and the empty
    // string gives an empty acronym.
    EXPECT_EQ(Ability::acronym(GetParam().name), GetParam().acronym);
}

INSTANTIATE_TEST_SUITE_P(Leaf, AcronymTest,
                         ::testing::Values(AcronymCase{"Phaser Beam Array", "PBA"},
                                           AcronymCase{"Torpedo", "T"},
                                           AcronymCase{"Gravity  Well", "G W"},
                                           AcronymCase{"Beam - Overload III", "B-OI"},
                                           AcronymCase{"Fire-at-Will", "F"},
                                           AcronymCase{"Trailing ", "T"},
                                           AcronymCase{" Lead", " L"}, AcronymCase{"", ""}));

} // namespace

namespace {

// One hit in an engine leaf, which answers from the hit itself, against the
// same hit in a display clone's leaf, which keeps sums, counters and a list.
struct OneHitCase
{
    // The label becomes part of each generated test name.
    const char* name;
    double shield;
    double shieldBase;
    double hull;
    double hullBase;
    std::uint16_t flags;
    int source; // 0 none, 1 the owner (a player), 2 a non-player pet
    const char* id;
};

// One NaN is shared by the cases that put NaN into a field.
const double nan = std::nan("");

// The cases cover damage, heals, mixed signs, negative zero, NaN, and one id from each exclusion
// list. Each case runs under all four combinations of the two settings.
const OneHitCase oneHitCases[] = {
    {"damage", 10, 11, 20, 21, Hit::Critical | Hit::Flank, 2, "Pn.Abc1"},
    {"heal", -5, -6, -7, -8, 0, 0, "Pn.Heal1"},
    {"negativeShieldPositiveHull", -30, -31, 50, 51, 0, 1, "Pn.Abc1"},
    {"negativeZero", -0.0, -0.0, -0.0, -0.0, Hit::Miss, 2, "Pn.Abc1"},
    {"notANumber", nan, 1, 5, nan, Hit::Kill, 2, "Pn.Abc1"},
    {"warpCoreBreach", 0, 0, 1000, 900, Hit::Kill, 2, "Pn.1p36ka"},
    {"gradeUp", 0, 0, -400, -400, 0, 1, "Pn.Uaibhw"},
};

// The tuple holds the case, whether the breach is ignored, and whether grade-up heals are counted.
// Combine yields 7*2*2=28 instances.
class OneHitLeafTest : public ::testing::TestWithParam<std::tuple<OneHitCase, bool, bool>>
{
protected:
    Config config;
    Combat combat{&config};
    Entity* player = combattest::entity(combat, "P[1@2 Alice@alice]", "Alice", 1, true);
    Entity* target = combattest::entity(combat, "C[7 Space_Borg_Cube]", "Cube", 7, false);
    Entity* pet = combattest::entity(combat, "C[9 Pet_Space_Fighter]", "Fighter", 9, false);
};

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits = 0;
    // memcpy copies the exact bit pattern. The bits of -0.0 and 0.0 differ, and a NaN compares
    // equal to itself by bits, so the comparisons below can catch differences that == on doubles
    // would hide.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Every answer, doubles by their bits (the sign of zero and NaN count).
void expectSameAnswers(const Ability& engine, const Ability& clone)
{
    EXPECT_EQ(engine.name(), clone.name());
    EXPECT_EQ(engine.internalName(), clone.internalName());
    EXPECT_EQ(engine.crits(), clone.crits());
    EXPECT_EQ(engine.hits(), clone.hits());
    EXPECT_EQ(engine.flanks(), clone.flanks());
    EXPECT_EQ(engine.kills(), clone.kills());
    EXPECT_EQ(engine.misses(), clone.misses());
    EXPECT_EQ(bitsOf(engine.critRate()), bitsOf(clone.critRate()));
    EXPECT_EQ(bitsOf(engine.flankRate()), bitsOf(clone.flankRate()));
    EXPECT_EQ(bitsOf(engine.accuracy()), bitsOf(clone.accuracy()));
    EXPECT_EQ(engine.hasValue(), clone.hasValue());
    EXPECT_EQ(bitsOf(engine.magnitude()), bitsOf(clone.magnitude()));
    EXPECT_EQ(bitsOf(engine.iMagnitude()), bitsOf(clone.iMagnitude()));
    EXPECT_EQ(bitsOf(engine.rawMagnitude()), bitsOf(clone.rawMagnitude()));
    EXPECT_EQ(bitsOf(engine.maxHit()), bitsOf(clone.maxHit()));
    EXPECT_EQ(engine.isDamage(), clone.isDamage());
    EXPECT_EQ(engine.startTime().totalTenths(), clone.startTime().totalTenths());
    EXPECT_EQ(engine.endTime().totalTenths(), clone.endTime().totalTenths());
    // Each of the four pairs is compared half by half, bit for bit.
    for (const auto& [a, b] : {std::make_pair(engine.shieldTotals(), clone.shieldTotals()),
                               std::make_pair(engine.hullTotals(), clone.hullTotals()),
                               std::make_pair(engine.iShieldPair(), clone.iShieldPair()),
                               std::make_pair(engine.iHullPair(), clone.iHullPair())}) {
        EXPECT_EQ(bitsOf(a.first), bitsOf(b.first));
        EXPECT_EQ(bitsOf(a.second), bitsOf(b.second));
    }
    EXPECT_EQ(engine.target(), clone.target());
    EXPECT_EQ(engine.source(), clone.source());
    EXPECT_EQ(engine.owner(), clone.owner());
    EXPECT_EQ(engine.type(), clone.type());
    EXPECT_EQ(engine.isExcluded(), clone.isExcluded());
    EXPECT_EQ(engine.hitsCopy(), clone.hitsCopy());
    // The hit lists must agree both with and without exclusions.
    for (bool exclusions : {false, true}) {
        std::vector<Hit*> a;
        std::vector<Hit*> b;
        engine.collectHits(a, exclusions);
        clone.collectHits(b, exclusions);
        EXPECT_EQ(a, b);
    }
}

} // namespace

TEST_P(OneHitLeafTest, AnswersAsACloneLeafHoldingTheHit)
{
    const auto& [c, ignoreBreach, countGradeUp] = GetParam();
    config.setIgnoreWarpCoreBreach(ignoreBreach);
    config.setCountGradeUpHeal(countGradeUp);
    combattest::HitFields fields;
    fields.owner = player;
    fields.target = target;
    // The source code maps 0 to no source, 1 to the player owner and 2 to the non-player pet.
    fields.source = c.source == 0 ? nullptr : c.source == 1 ? player : pet;
    fields.abilityId = c.id;
    fields.abilityName = std::string("Ability ") + c.id;
    fields.shield = c.shield;
    fields.shieldBase = c.shieldBase;
    fields.hull = c.hull;
    fields.hullBase = c.hullBase;
    fields.flags = c.flags;
    fields.time = MTime(1626345000, 3);
    Hit* hit = combattest::hit(combat, fields);

    // The parent lives on the stack, and the engine leaf only points to it. The leaf is not added
    // to the parent's children.
    AbilityComposite parent(&combat, 3, nullptr);
    Ability engine(player, target, &combat, 4, &parent);
    engine.addHit(hit, 3, true);
    // The unique_ptr owns whatever clone() returns. The dynamic_cast and the ASSERT stop the test
    // before a null or non-leaf copy is dereferenced.
    std::unique_ptr<AbilityComponent> copy(engine.clone(false, 4, &parent, nullptr));
    const auto* clone = dynamic_cast<const Ability*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // The engine leaf must report the single hit it was given.
    ASSERT_EQ(engine.onlyHit(), hit);
    expectSameAnswers(engine, *clone);

    // Both keep the largest hit of the moment they got the hit; the rest follows the settings.
    config.setIgnoreWarpCoreBreach(!ignoreBreach);
    // Both settings are flipped after the clone was made, and the two must still agree on every
    // answer.
    config.setCountGradeUpHeal(!countGradeUp);
    // SCOPED_TRACE marks any failure from the second comparison with this label.
    SCOPED_TRACE("settings flipped after the hit");
    expectSameAnswers(engine, *clone);
}

INSTANTIATE_TEST_SUITE_P(Leaf, OneHitLeafTest,
                         ::testing::Combine(::testing::ValuesIn(oneHitCases), ::testing::Bool(),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<OneHitLeafTest::ParamType>& info) {
                             // A name such as "damage_ignoreBreach_countGradeUp" tells the case
                             // and both settings apart.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_ignoreBreach" : "_countBreach") +
                                    (std::get<2>(info.param) ? "_countGradeUp" : "_ignoreGradeUp");
                         });
