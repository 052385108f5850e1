/*
 * Tests the log line parser one line at a time, checking what each line becomes and what it
 * prints. A fixture plays the reader's part: a hit returned by parseLine goes into combat.hits,
 * and the combat's pending-share count and plasma list are handed to parseLine, which updates them
 * in place. A shield line starts a waiting share. A hull line of the same owner and ability id,
 * written within one tenth, joins that share. Further shares fold into it, and a gap of more than
 * a tenth ends the wait. Other groups cover magnitude rounding, flag words, reading a line view
 * without going past its end, source and target rules, plasma burns, entity creation from id
 * texts, and malformed lines with their messages.
 */
#include "engine/combat.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/mtime.h"
#include "engine/parser.h"
#include "readertesthelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A log line at the given tenths after 21:07:15 12:00:00.0, with the fields after "::".
std::string line(int tenths, const std::string& fields)
{
    // Builds the 21-character stamp ending in "::". For example, tenths = 605 gives minutes
    // 605/600 = 1, seconds (605/10)%60 = 0 and tenth 5, so the stamp is "21:07:15:12:01:00.5::".
    // The minute field stays two digits only below 100 minutes.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "21:07:15:12:%02d:%02d.%d::", tenths / 600,
                  (tenths / 10) % 60, tenths % 10);
    return stamp + fields;
}

// Each entity is written as a display name, a comma, then its id text. The entity tests below show
// that an id text starting with 'P' marks a player.
const std::string kAlpha = "Alpha,P[100@200 Alpha@alpha]";
const std::string kBeta = "Beta,P[101@201 Beta@beta]";
const std::string kProbe = "Probe,C[300 Space_Borg_Probe]";
const std::string kSphere = "Sphere,C[301 Space_Borg_Sphere]";
const std::string kPet = "Fighter,C[400 Pet_Fighter]";
// An empty source (or target) name and id, with the comma that leads to it.
const std::string kNoOne = ",,*";

// Parses lines the way the combat parser does: returned hits go into the
// combat, the pairing state lives in the combat. Standard output is captured.
class ParseLineTest : public testing::Test
{
protected:
    // Standard output is swapped for m_out so the parser's messages can be compared. TearDown must
    // put the old buffer back before m_out is destroyed with the fixture.
    void SetUp() override { m_previous = std::cout.rdbuf(m_out.rdbuf()); }
    void TearDown() override { std::cout.rdbuf(m_previous); }

    // Plays one reader step. The capture is emptied first so output holds only this line's
    // messages, and a returned hit is appended where later lines can join it. A null return means
    // the line was joined into an earlier hit, dropped without a message, or rejected with one;
    // output tells these apart.
    Hit* feed(std::string_view text)
    {
        m_out.str(std::string());
        Hit* hit = parser.parseLine(text, &combat, lastLineTime, combat.pendingShieldCount,
                                    combat.plasmaHits);
        output = m_out.str();
        if (hit)
            combat.hits.push_back(hit);
        return hit;
    }

    // Looks up by the exact id text, so two id texts for the same number and internal name are
    // separate keys.
    Entity* entity(const std::string& idText) const
    {
        const auto it = combat.entities.find(idText);
        return it == combat.entities.end() ? nullptr : it->second;
    }
    // "(null)" lets the role expectations compare a missing entity as text.
    static std::string nameOf(const Entity* e) { return e ? e->name() : std::string("(null)"); }

    Parser parser{"unused.log", nullptr};
    Combat combat{nullptr};
    // parseLine moves this to the stamp of each line it accepts. A rejected line leaves it
    // unchanged, as the malformed-line test checks.
    MTime lastLineTime;
    std::string output;

private:
    std::ostringstream m_out;
    std::streambuf* m_previous = nullptr;
};

// ---- shield share and hull line --------------------------------------------

struct JoinCase
{
    const char* name;
    // Tenths between the shield line at tenth 10 and the hull line.
    int hullTenths;
    std::string hullOwner;
    std::string hullAbilityId;
    std::string hullMagnitude;
    // Whether the hull line merges into the shield share and returns null.
    bool joined;
    // Waiting shares left afterwards: 0 when joined or when a two-tenth gap ended the wait, 1 when
    // the share still waits.
    int pendingAfter;
};

class ShieldHullJoin : public ParseLineTest, public testing::WithParamInterface<JoinCase>
{
};

TEST_P(ShieldHullJoin, JoinsOnlyTheMatchingHullLineWithinOneTenth)
{
    const JoinCase& c = GetParam();
    // The share is written with negative magnitudes and stored with the sign turned, as 200 and
    // 250. It then waits (not complete, one pending) for its hull part.
    Hit* shield = feed(line(10, kAlpha + kNoOne + "," + kProbe +
                                    ",Phaser Beam Array,Pn.Pba1,Shield,ShieldBreak,-200,-250"));
    ASSERT_NE(shield, nullptr);
    EXPECT_FALSE(shield->complete);
    EXPECT_EQ(combat.pendingShieldCount, 1);

    // The hull line differs from the share only where the case says: its tenth, owner, ability id
    // and hull magnitude. Its flag is always Critical and its base always 400.
    Hit* hull = feed(line(10 + c.hullTenths, c.hullOwner + kNoOne + "," + kProbe +
                                                 ",Phaser Beam Array," + c.hullAbilityId +
                                                 ",Phaser,Critical," + c.hullMagnitude + ",400"));
    EXPECT_EQ(output, "");
    EXPECT_EQ(combat.pendingShieldCount, c.pendingAfter);
    // The share's shield values come out the same whether or not a join happened.
    EXPECT_EQ(shield->shieldMagnitude, 200);
    EXPECT_EQ(shield->shieldBaseMagnitude, 250);
    if (c.joined) {
        EXPECT_EQ(hull, nullptr);
        ASSERT_EQ(combat.hits.size(), 1u);
        EXPECT_TRUE(shield->complete);
        EXPECT_EQ(shield->hullMagnitude, 500);
        EXPECT_EQ(shield->hullBaseMagnitude, 400);
        // A join ORs the hull line's flags into the share's flags.
        EXPECT_EQ(shield->flags, Hit::ShieldBreak | Hit::Critical);
        // The joined hit keeps the share's time, while lastLineTime has moved on to the hull line.
        EXPECT_EQ(lastLineTime.tenthsSince(shield->time), c.hullTenths);
    } else {
        ASSERT_NE(hull, nullptr);
        ASSERT_EQ(combat.hits.size(), 2u);
        EXPECT_FALSE(shield->complete);
        EXPECT_EQ(shield->hullMagnitude, 0);
        EXPECT_EQ(shield->flags, Hit::ShieldBreak);
        EXPECT_TRUE(hull->complete);
        // NaN never equals itself, so it is checked with isnan. The parser keeps it as the
        // magnitude of a separate hit.
        if (c.hullMagnitude == "nan") {
            EXPECT_TRUE(std::isnan(hull->hullMagnitude));
        } else {
            EXPECT_EQ(hull->hullMagnitude, std::stod(c.hullMagnitude));
        }
        EXPECT_EQ(hull->hullBaseMagnitude, 400);
        EXPECT_EQ(hull->shieldMagnitude, 0);
        EXPECT_EQ(hull->flags, Hit::Critical);
    }
}

// A join needs the same owner, the same ability id, a hull magnitude that is neither negative nor
// NaN, and at most one tenth between the lines. At two tenths the share stops waiting, so the
// count falls to 0 though nothing joined. EqualOwnerOtherIdText joins because owners are compared
// by number and internal name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShieldHullJoin,
    testing::Values(JoinCase{"SameTenth", 0, kAlpha, "Pn.Pba1", "500", true, 0},
                    JoinCase{"OneTenthLater", 1, kAlpha, "Pn.Pba1", "500", true, 0},
                    JoinCase{"TwoTenthsLater", 2, kAlpha, "Pn.Pba1", "500", false, 0},
                    JoinCase{"OtherAbilityId", 1, kAlpha, "Pn.Pba2", "500", false, 1},
                    JoinCase{"OtherOwner", 1, kBeta, "Pn.Pba1", "500", false, 1},
                    // Another id text, but the same number and internal name: the same owner.
                    JoinCase{"EqualOwnerOtherIdText", 1, "Alpha,P[100@999 Alpha@alpha]", "Pn.Pba1",
                             "500", true, 0},
                    JoinCase{"HealIsNoHullPart", 1, kAlpha, "Pn.Pba1", "-500", false, 1},
                    JoinCase{"NaNIsNoHullPart", 1, kAlpha, "Pn.Pba1", "nan", false, 1}),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

// Lines of another ability id or another owner between a share and its hull line neither join nor
// stop the search. The hull line at tenth 1 still finds the Alpha share from tenth 0 behind a
// complete cannon hit and a Beta share. Only the Alpha share leaves the pending count.
TEST_F(ParseLineTest, HullLineSearchPassesOtherHitsToTheWaitingShare)
{
    Hit* share = feed(line(0, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Shield,,-100,-100"));
    ASSERT_NE(share, nullptr);
    Hit* other = feed(line(1, kAlpha + kNoOne + "," + kProbe + ",Cannon,Pn.C,Phaser,,5,5"));
    Hit* otherShare = feed(line(1, kBeta + kNoOne + "," + kProbe + ",Beam,Pn.B,Shield,,-1,-1"));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(otherShare, nullptr);
    EXPECT_EQ(combat.pendingShieldCount, 2);
    EXPECT_EQ(feed(line(1, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,70,80")), nullptr);
    EXPECT_TRUE(share->complete);
    EXPECT_EQ(share->hullMagnitude, 70);
    EXPECT_FALSE(otherShare->complete);
    EXPECT_EQ(other->hullMagnitude, 5);
    EXPECT_EQ(combat.pendingShieldCount, 1);
}

// The join search keeps an index of waiting shares beside the hits: it must
// find its share behind many complete hits of the same tenth, pass a share of
// the same attack that is complete already, and stay right when hits leave the
// combat at its front or its end.
struct WaitingCase
{
    const char* name;
    // Complete hits of another owner fed between the share and its hull line, all at the share's
    // tenth.
    int hitsBetween;
    // Puts an ownerless hit in front and later removes it with dropLeadingOwnerlessHits, so the
    // share's position changes under the search.
    bool ownerlessInFront;
    // Adds a Beta share and one hit after it, then takes both off the end by hand.
    bool hitTakenOffTheEnd;
};

class WaitingShareIndex : public ParseLineTest, public testing::WithParamInterface<WaitingCase>
{
};

TEST_P(WaitingShareIndex, HullLineFindsItsShare)
{
    const WaitingCase& c = GetParam();
    const std::string beam = kNoOne + "," + kProbe + ",Beam,Pn.B,";
    if (c.ownerlessInFront) {
        // An empty owner name with id "*" gives a hit with no owner, which still comes back as a
        // hit of its own.
        ASSERT_NE(feed(line(0, ",*" + kNoOne + "," + kProbe + ",Cannon,Pn.C,Phaser,,5,5")),
                  nullptr);
    }
    // An earlier share of the same attack, completed at once.
    Hit* done = feed(line(0, kAlpha + beam + "Shield,,-10,-10"));
    ASSERT_NE(done, nullptr);
    // Its hull part joins at once, so done is complete before the share under test is written.
    EXPECT_EQ(feed(line(0, kAlpha + beam + "Phaser,,1,1")), nullptr);
    ASSERT_TRUE(done->complete);
    if (c.ownerlessInFront) {
        // The return value of 1 shows the ownerless hit was the only one at the front.
        EXPECT_EQ(combat.dropLeadingOwnerlessHits(), 1u);
    }

    // This share, at tenth 1, is the one the hull line at tenth 2 must find.
    Hit* share = feed(line(1, kAlpha + beam + "Shield,,-100,-100"));
    ASSERT_NE(share, nullptr);
    for (int i = 0; i < c.hitsBetween; ++i)
        ASSERT_NE(feed(line(1, kBeta + kNoOne + "," + kProbe + ",Cannon,Pn.C,Phaser,,5,5")),
                  nullptr);
    if (c.hitTakenOffTheEnd) {
        // A waiting share of another owner, indexed by the search of the
        // line after it, then taken off again.
        Hit* last = feed(line(1, kBeta + beam + "Shield,,-1,-1"));
        ASSERT_NE(last, nullptr);
        ASSERT_NE(feed(line(1, kBeta + kNoOne + "," + kProbe + ",Cannon,Pn.C,Phaser,,5,5")),
                  nullptr);
        // The hit after the Beta share is deleted, and both leave the vector. pendingShieldCount
        // is lowered by hand because the removed share was still counted as waiting.
        delete combat.hits.back();
        combat.hits.pop_back();
        combat.hits.pop_back();
        delete last;
        --combat.pendingShieldCount;
    }
    // Must join the share of tenth 1, not the complete done hit of tenth 0 with the same owner and
    // ability id.
    EXPECT_EQ(feed(line(2, kAlpha + beam + "Phaser,,70,80")), nullptr);
    EXPECT_TRUE(share->complete);
    EXPECT_EQ(share->hullMagnitude, 70);
    // done keeps its hull magnitude of 1: a complete share is not joined again.
    EXPECT_EQ(done->hullMagnitude, 1);
    EXPECT_EQ(combat.pendingShieldCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitingShareIndex,
    testing::Values(WaitingCase{"Adjacent", 0, false, false},
                    WaitingCase{"BehindManyHitsOfItsTenth", 5000, false, false},
                    WaitingCase{"AfterOwnerlessHitsLeftTheFront", 3, true, false},
                    WaitingCase{"AfterAHitLeftTheEnd", 3, false, true}),
    [](const testing::TestParamInfo<WaitingCase>& info) { return std::string(info.param.name); });

TEST_F(ParseLineTest, HullJoinFillsMissingTargetAndSource)
{
    // Neither source nor target is written, so the share gets both from the hull line that joins
    // it: the pet as source, the Probe as target.
    Hit* shield = feed(line(0, kAlpha + kNoOne + kNoOne + ",Beam,Pn.B,Shield,,-100,-120"));
    ASSERT_NE(shield, nullptr);
    EXPECT_EQ(shield->target, nullptr);
    // The joining line has base 0. Unlike a standalone hull line, the joined part keeps that 0
    // rather than taking its magnitude.
    EXPECT_EQ(feed(line(1, kAlpha + "," + kPet + "," + kProbe + ",Beam,Pn.B,Phaser,,50,0")),
              nullptr);
    EXPECT_EQ(nameOf(shield->target), "Probe");
    EXPECT_EQ(nameOf(shield->source), "Fighter");
    // A joined hull part keeps its base as read, 0 included.
    EXPECT_EQ(shield->hullMagnitude, 50);
    EXPECT_EQ(shield->hullBaseMagnitude, 0);
}

// A standalone hull line with base 0 uses its own magnitude as base, so 321.5 fills both values.
TEST_F(ParseLineTest, HullLineWithBaseZeroTakesItsMagnitudeAsBase)
{
    Hit* hit = feed(line(0, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,321.5,0"));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->hullMagnitude, 321.5);
    EXPECT_EQ(hit->hullBaseMagnitude, 321.5);
}

TEST_F(ParseLineTest, FurtherShieldSharesThenHullLine)
{
    // Later shares of the same attack fold into the first one before the hull line arrives.
    const std::string attack = kAlpha + kNoOne + "," + kProbe + ",Cannon,Pn.C,";
    Hit* first = feed(line(0, attack + "Shield,,-100,-110"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pairState, 0);
    EXPECT_EQ(first->shieldMagnitude, 100);

    // Positive stored share: the new share is m minus it.
    EXPECT_EQ(feed(line(0, attack + "Shield,,-30,-40")), nullptr);
    // After the second share pairState is 2. The stored share, 100, was positive, so it is
    // subtracted: -30 - 100 = -130 and -40 - 110 = -150.
    EXPECT_EQ(first->pairState, 2);
    EXPECT_EQ(first->shieldMagnitude, -130);
    EXPECT_EQ(first->shieldBaseMagnitude, -150);
    // Now negative: added.
    EXPECT_EQ(feed(line(1, attack + "Shield,,-20,-25")), nullptr);
    // The stored share is now negative, so the third is added: -130 + -20 = -150 and -150 + -25 =
    // -175. Written a tenth later, it still joins.
    EXPECT_EQ(first->pairState, 3);
    EXPECT_EQ(first->shieldMagnitude, -150);
    EXPECT_EQ(first->shieldBaseMagnitude, -175);
    EXPECT_FALSE(first->complete);
    EXPECT_EQ(combat.pendingShieldCount, 1);

    // The hull line with flag Kill completes the hit. The summed shield values turn positive again
    // (150 and 175), and the hit keeps the first share's time, one tenth before the last line.
    EXPECT_EQ(feed(line(1, attack + "Phaser,Kill,900,1000")), nullptr);
    ASSERT_EQ(combat.hits.size(), 1u);
    EXPECT_TRUE(first->complete);
    EXPECT_EQ(first->pairState, 3);
    EXPECT_EQ(first->shieldMagnitude, 150);
    EXPECT_EQ(first->shieldBaseMagnitude, 175);
    EXPECT_EQ(first->hullMagnitude, 900);
    EXPECT_EQ(first->hullBaseMagnitude, 1000);
    EXPECT_TRUE(first->hasFlag(Hit::Kill));
    EXPECT_EQ(combat.pendingShieldCount, 0);
    EXPECT_EQ(lastLineTime.tenthsSince(first->time), 1);
}

TEST_F(ParseLineTest, FourthShieldShareCompletesTheHit)
{
    const std::string attack = kAlpha + kNoOne + kNoOne + ",Cannon,Pn.C,Shield,,";
    Hit* first = feed(line(0, attack + "-100,-100"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->target, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(feed(line(0, attack + "-10,-10")), nullptr);
    // The first share and three more, four in all, complete the hit without any hull line, and
    // pairState is back at 0.
    EXPECT_EQ(first->pairState, 0);
    EXPECT_TRUE(first->complete);
    EXPECT_EQ(first->target, entity("P[100@200 Alpha@alpha]")); // no source: the owner
    EXPECT_EQ(combat.pendingShieldCount, 0);
    // Complete now: the next share starts a hit of its own.
    EXPECT_NE(feed(line(0, attack + "-10,-10")), nullptr);
}

// A shield line with base 0 keeps its magnitude negative (-300) and counts as a heal. The owner
// becomes its source, and it still waits for a hull part like any share.
TEST_F(ParseLineTest, ShieldHealWithBaseZeroKeepsItsSignAndTakesTheOwnerAsSource)
{
    Hit* heal = feed(line(0, kAlpha + kNoOne + "," + kBeta + ",Shield Heal,Pn.Sh,Shield,,-300,0"));
    ASSERT_NE(heal, nullptr);
    EXPECT_EQ(heal->shieldMagnitude, -300);
    EXPECT_EQ(heal->shieldBaseMagnitude, 0);
    EXPECT_EQ(heal->source, heal->owner);
    EXPECT_FALSE(heal->complete);
    EXPECT_TRUE(heal->isHeal());
    EXPECT_EQ(combat.pendingShieldCount, 1);
}

// A NoFloater line never becomes a hit but still counts for timing. At tenth 1 the share from
// tenth 0 keeps waiting. At tenth 3 the gap of more than a tenth ends the wait, and lastLineTime
// stands at tenth 3.
TEST_F(ParseLineTest, NoFloaterLineIsDroppedButStillResetsThePendingCount)
{
    const std::string attack = kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,";
    ASSERT_NE(feed(line(0, attack + "Shield,,-100,-100")), nullptr);
    const std::string noFloater = kBeta + kNoOne + kNoOne + ",Absorb,Pn.A,Shield,NoFloater,-5,0";

    EXPECT_EQ(feed(line(1, noFloater)), nullptr); // within a tenth: no reset
    EXPECT_EQ(output, "");
    EXPECT_EQ(combat.pendingShieldCount, 1);

    EXPECT_EQ(feed(line(3, noFloater)), nullptr);
    EXPECT_EQ(output, "");
    EXPECT_EQ(combat.pendingShieldCount, 0);
    EXPECT_EQ(lastLineTime.tenthsSince(combat.hits[0]->time), 3);
    // The shield share no longer waits: the hull line one tenth after the
    // NoFloater line is a hit of its own.
    EXPECT_NE(feed(line(4, attack + "Phaser,,50,60")), nullptr);
    EXPECT_EQ(combat.hits.size(), 2u);
    EXPECT_EQ(combat.entities.size(), 3u); // the NoFloater line still created Beta
}

// ---- magnitudes and flags ----------------------------------------------------

struct MagnitudeCase
{
    const char* name;
    std::string magnitude;
    std::string base;
    double hull;
    double hullBase;
};

class Magnitudes : public ParseLineTest, public testing::WithParamInterface<MagnitudeCase>
{
};

TEST_P(Magnitudes, BelowATenthBecomesZero)
{
    const MagnitudeCase& c = GetParam();
    Hit* hit = feed(line(0, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,," + c.magnitude +
                                "," + c.base));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->hullMagnitude, c.hull);
    EXPECT_EQ(hit->hullBaseMagnitude, c.hullBase);
    EXPECT_TRUE(hit->complete);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Magnitudes,
    testing::Values(MagnitudeCase{"PlusFiveHundredths", "0.05", "0.05", 0, 0.05},
                    MagnitudeCase{"MinusFiveHundredths", "-0.05", "7", 0, 7},
                    MagnitudeCase{"PlusOneTenth", "0.1", "7", 0.1, 7},
                    MagnitudeCase{"MinusOneTenth", "-0.1", "7", -0.1, 7},
                    MagnitudeCase{"JustBelowATenthWithZeroBase", "0.0999", "0", 0, 0},
                    MagnitudeCase{"HexAndExponent", "0x1p3", "1e2", 8, 100}),
    [](const testing::TestParamInfo<MagnitudeCase>& info) { return std::string(info.param.name); });

// One flags field and the bits it must set. Words are split at '|' and matched case-sensitively,
// and unknown or empty words add nothing.
struct FlagCase
{
    const char* name;
    std::string field;
    unsigned flags;
};

class Flags : public ParseLineTest, public testing::WithParamInterface<FlagCase>
{
};

TEST_P(Flags, SetsTheBitsOfKnownWordsOnly)
{
    Hit* hit = feed(line(0, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser," +
                                GetParam().field + ",10,10"));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->flags, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Flags,
    testing::Values(
        FlagCase{"Empty", "", 0},
        FlagCase{"UnknownWordBetween", "Critical|Bogus|Kill", Hit::Critical | Hit::Kill},
        FlagCase{"LowerCase", "critical", 0}, FlagCase{"EmptyWords", "||Flank|", Hit::Flank},
        FlagCase{"RestOfTable", "Dodge|Miss|Immune|Pseudo|ShieldBreak",
                 Hit::Dodge | Hit::Miss | Hit::Immune | Hit::Pseudo | Hit::ShieldBreak}),
    [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// ---- a line read in place ---------------------------------------------------------

// The reader hands the parser a view into its blocks of raw lines, where the
// next line follows without a NUL: nothing after the view's end may be read.
struct InPlaceCase
{
    const char* name;
    std::string line;
    // What follows the line in memory.
    std::string after;
    // Whether a hit is expected; when none is, output holds the message.
    bool hit;
    double hullBase;
    const char* output;
};

class LineReadInPlace : public ParseLineTest, public testing::WithParamInterface<InPlaceCase>
{
};

TEST_P(LineReadInPlace, ReadsNothingPastTheEndOfTheLine)
{
    const InPlaceCase& c = GetParam();
    // The buffer holds the line and what follows it, but the view passed to the parser ends at the
    // line's own length.
    const std::string buffer = c.line + c.after;
    const Hit* hit = feed(std::string_view(buffer.data(), c.line.size()));
    ASSERT_EQ(hit != nullptr, c.hit) << output;
    if (hit) {
        EXPECT_EQ(hit->hullBaseMagnitude, c.hullBase);
    }
    EXPECT_EQ(output, c.output);
}

const std::string kBeamFields = kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,";

// In each case the bytes after the view would change the result if read. The base 12 would become
// 1234, and "1e" would become 1e5 instead of stopping at 1. A line cut after its flags would gain
// its last two fields, and a cut separator would be completed.
INSTANTIATE_TEST_SUITE_P(
    Views, LineReadInPlace,
    testing::Values(
        InPlaceCase{"BaseFollowedByDigits", line(0, kBeamFields + ",10,12"), "34", true, 12, ""},
        InPlaceCase{"ExponentWithoutDigits", line(0, kBeamFields + ",10,1e"), "5", true, 1, ""},
        InPlaceCase{"CutAfterTheFlags", line(0, kBeamFields + "Critical"), ",10,12", false, 0,
                    "[Parser] InvalidHitException\n"},
        InPlaceCase{"CutInsideTheSeparator", "21:07:15:12:00:00.0:", ":" + kBeamFields + ",10,12",
                    false, 0, "[Parser] InvalidHitException\n"}),
    [](const testing::TestParamInfo<InPlaceCase>& info) { return info.param.name; });

// ---- entity rules of a line ----------------------------------------------------

struct RoleCase
{
    const char* name;
    std::string ability;
    // Name and id text of the source, or ",*" for none.
    std::string source;
    std::string target;
    std::string magnitude;
    std::string expectedSource;
    std::string expectedTarget;
    // Ability id after the rules apply; the tetryon cascade replaces it.
    std::string expectedAbilityId;
};

class Roles : public ParseLineTest, public testing::WithParamInterface<RoleCase>
{
};

TEST_P(Roles, SourceAndTargetRules)
{
    const RoleCase& c = GetParam();
    // The owner is always Alpha, the written ability id is Pn.X, and the base is 10.
    Hit* hit = feed(line(0, kAlpha + "," + c.source + "," + c.target + "," + c.ability +
                                ",Pn.X,Phaser,," + c.magnitude + ",10"));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(nameOf(hit->owner), "Alpha");
    EXPECT_EQ(nameOf(hit->source), c.expectedSource);
    EXPECT_EQ(nameOf(hit->target), c.expectedTarget);
    EXPECT_EQ(hit->abilityName, c.ability);
    EXPECT_EQ(hit->abilityId, c.expectedAbilityId);
}

// A missing target is filled by the source, which then becomes null. A source with an empty name
// is dropped even when it has an id. The cascade, kemocite, plasma fire and grenade abilities lose
// their source, and the cascade also gets the id RTC. The grenade match is case-sensitive. The
// source moves to the target before the kemocite rule, so Fighter ends as target. A negative
// magnitude with no target makes the owner the target, while damage with no target keeps none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Roles,
    testing::Values(
        RoleCase{"PetKeepsItsSource", "Beam", kPet, kProbe, "10", "Fighter", "Probe", "Pn.X"},
        RoleCase{"SourceBecomesMissingTarget", "Beam", kPet, ",*", "10", "(null)", "Fighter",
                 "Pn.X"},
        RoleCase{"EmptySourceNameIsNoSource", "Beam", ",C[400 Pet_Fighter]", kProbe, "10", "(null)",
                 "Probe", "Pn.X"},
        RoleCase{"TetryonCascade", "Refracting Tetryon Cascade", kPet, kProbe, "10", "(null)",
                 "Probe", "RTC"},
        RoleCase{"TetryonCascadeWithoutSource", "Refracting Tetryon Cascade", ",*", kProbe, "10",
                 "(null)", "Probe", "RTC"},
        RoleCase{"Kemocite", "Kemocite Explosion", kPet, kProbe, "10", "(null)", "Probe", "Pn.X"},
        RoleCase{"PlasmaFire", "Plasma Fire", kPet, kProbe, "10", "(null)", "Probe", "Pn.X"},
        RoleCase{"Grenade", "Photon Grenade III", kPet, kProbe, "10", "(null)", "Probe", "Pn.X"},
        RoleCase{"GrenadeIsCaseSensitive", "photon grenade", kPet, kProbe, "10", "Fighter", "Probe",
                 "Pn.X"},
        RoleCase{"KemociteAfterSourceBecameTarget", "Kemocite Explosion", kPet, ",*", "10",
                 "(null)", "Fighter", "Pn.X"},
        RoleCase{"HealWithoutTargetHealsTheOwner", "Regen", ",*", ",*", "-50", "(null)", "Alpha",
                 "Pn.X"},
        RoleCase{"DamageWithoutTargetStaysWithout", "Aura", ",*", ",*", "50", "(null)", "(null)",
                 "Pn.X"}),
    [](const testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

TEST_F(ParseLineTest, LineWithoutOwnerHasNoOwnerAndJoinsNothing)
{
    // A hull line with no owner becomes a separate hit with a null owner, even though an Alpha
    // share of the same ability id waits at the same tenth. That share stays pending.
    ASSERT_NE(feed(line(0, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Shield,,-10,-10")),
              nullptr);
    Hit* hit = feed(line(0, ",*,,*," + kProbe + ",Beam,Pn.B,Phaser,,20,20"));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->owner, nullptr);
    EXPECT_EQ(combat.pendingShieldCount, 1);
}

// ---- plasma burns ------------------------------------------------------------

TEST_F(ParseLineTest, BurnWithoutOwnerGoesToTheNewestPlasmaHitOnTheSameTargetAndId)
{
    const std::string torpedo = ",Plasma Torpedo Launcher,Pn.Pt,";
    // Torpedo shares enter combat.plasmaHits in reading order, so the Alpha hit is first. The two
    // lines after Beta's are newer but differ in target or ability id.
    Hit* alphaHit = feed(line(0, kAlpha + kNoOne + "," + kProbe + torpedo + "Shield,,-800,-900"));
    Hit* betaHit = feed(line(5, kBeta + kNoOne + "," + kProbe + torpedo + "Shield,,-800,-900"));
    // Newer, but another target or another ability id.
    feed(line(6, kAlpha + kNoOne + "," + kSphere + torpedo + "Shield,,-800,-900"));
    feed(line(7, kAlpha + kNoOne + "," + kProbe + ",Plasma Torpedo Launcher,Pn.Pt2,Shield,,-8,-9"));
    ASSERT_EQ(combat.plasmaHits.size(), 4u);
    EXPECT_EQ(combat.plasmaHits[0], alphaHit);

    // Owner and source fields are all empty and the type is Plasma. The burn takes the owner of
    // the newest plasma hit with the same target and ability id, which is Beta's from tenth 5.
    Hit* burn = feed(line(30, ",,,," + kProbe + torpedo + "Plasma,,80,0"));
    ASSERT_NE(burn, nullptr);
    EXPECT_EQ(output, "");
    EXPECT_EQ(burn->owner, betaHit->owner);
    // The burn's ability name gets " - Burn" appended.
    EXPECT_EQ(burn->abilityName, "Plasma Torpedo Launcher - Burn");
    EXPECT_EQ(burn->hullMagnitude, 80);
    EXPECT_EQ(burn->hullBaseMagnitude, 0); // as read, no substitution
    EXPECT_TRUE(burn->complete);
    EXPECT_EQ(combat.plasmaHits.size(), 4u); // burns are not weapon hits
}

TEST_F(ParseLineTest, BurnOfParticleEmissionWithoutEarlierHitIsDroppedSilently)
{
    const std::string emission = ",Plasma Particle Emission,Pn.Ppe,";
    feed(line(0, kAlpha + kNoOne + "," + kSphere + emission + "Shield,,-5,-5"));
    const std::size_t entitiesBefore = combat.entities.size();
    // No earlier plasma hit has the Probe as target, so this ownerless burn has no owner to take.
    // It is dropped without a message.
    EXPECT_EQ(feed(line(20, ",,,," + kProbe + emission + "Plasma,,80,90")), nullptr);
    EXPECT_EQ(output, "");
    EXPECT_EQ(combat.hits.size(), 1u);
    EXPECT_EQ(combat.entities.size(), entitiesBefore + 1); // the target was still created
}

TEST_F(ParseLineTest, BurnWithOwnerKeepsItsOwnerAndDoesNotJoin)
{
    const std::string torpedo = ",Plasma Torpedo Launcher,Pn.Pt,";
    Hit* share = feed(line(0, kAlpha + kNoOne + "," + kProbe + torpedo + "Shield,,-800,-900"));
    // A burn that names its owner keeps it. Although its owner, ability id and tenth match the
    // waiting share, it is not joined as that share's hull part.
    Hit* burn = feed(line(0, kAlpha + kNoOne + "," + kProbe + torpedo + "Plasma,Flank,9261.21,0"));
    ASSERT_NE(burn, nullptr);
    EXPECT_EQ(nameOf(burn->owner), "Alpha");
    EXPECT_EQ(burn->abilityName, "Plasma Torpedo Launcher - Burn");
    EXPECT_EQ(burn->hullMagnitude, 9261.21);
    EXPECT_EQ(burn->hullBaseMagnitude, 0);
    EXPECT_FALSE(share->complete);
    EXPECT_EQ(combat.pendingShieldCount, 1);
}

// ---- getEntity -----------------------------------------------------------------

struct EntityCase
{
    std::string idText;
    int number;
    // The text after the first blank, without the last character. With no blank, as in C[77], it
    // is the whole text but its last character.
    std::string internalName;
    // Set for the id texts starting with 'P'; a lower-case p gives no player.
    bool player;
};

class EntityCreation : public ParseLineTest, public testing::WithParamInterface<EntityCase>
{
};

TEST_P(EntityCreation, ReadsNumberInternalNameAndKindFromTheIdText)
{
    const EntityCase& c = GetParam();
    // Px12 y] gives 12, so the character after P is not checked, and P[-3 x] shows the number may
    // be negative. A second call with the same id text returns the same entity and keeps the first
    // name.
    Entity* e = parser.getEntity(c.idText, "Someone", &combat);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, c.number);
    EXPECT_EQ(e->internalName(), c.internalName);
    EXPECT_EQ(e->isPlayer(), c.player);
    EXPECT_EQ(e->name(), "Someone");
    EXPECT_EQ(entity(c.idText), e);
    EXPECT_EQ(parser.getEntity(c.idText, "Other", &combat), e);
    EXPECT_EQ(e->name(), "Someone");
    EXPECT_EQ(combat.entities.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntityCreation,
                         testing::Values(EntityCase{"P[12976649@39980323 Eurus@eurus18]", 12976649,
                                                    "Eurus@eurus18", true},
                                         EntityCase{"C[1205 Space_Borg_Probe_Raid]", 1205,
                                                    "Space_Borg_Probe_Raid", false},
                                         EntityCase{"C[77]", 77, "C[77", false},
                                         EntityCase{"p[5 x]", 5, "x", false},
                                         EntityCase{"P[7 two words]", 7, "two words", true},
                                         EntityCase{"P[-3 x]", -3, "x", true},
                                         EntityCase{"Px12 y]", 12, "y", true}));

struct BadIdCase
{
    const char* name;
    std::string idText;
    bool outOfRange; // else invalid_argument
};

class BadEntityId : public ParseLineTest, public testing::WithParamInterface<BadIdCase>
{
};

// Empty and one-character texts raise out_of_range, as does a number too large for an int.
// Letters, a blank or nothing where the number should be raise invalid_argument. No entity is
// created in any of these cases.
TEST_P(BadEntityId, RaisesAStandardExceptionAndCreatesNothing)
{
    const BadIdCase& c = GetParam();
    if (c.outOfRange) {
        EXPECT_THROW(parser.getEntity(c.idText, "Name", &combat), std::out_of_range);
    } else {
        EXPECT_THROW(parser.getEntity(c.idText, "Name", &combat), std::invalid_argument);
    }
    EXPECT_TRUE(combat.entities.empty());
    // An empty name never looks at the id text.
    EXPECT_EQ(parser.getEntity(c.idText, "", &combat), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadEntityId,
                         testing::Values(BadIdCase{"Empty", "", true},
                                         BadIdCase{"OneCharacter", "P", true},
                                         BadIdCase{"NoDigitsAfterTwo", "P[", false},
                                         BadIdCase{"LettersAtTheNumber", "P[abc x]", false},
                                         BadIdCase{"BlankAtTheNumber", "P[ 5 x]", false},
                                         BadIdCase{"BlankBeforeTheNumber", "P 5 x]", false},
                                         BadIdCase{"NumberTooLarge", "P[99999999999 x]", true}),
                         [](const testing::TestParamInfo<BadIdCase>& info) {
                             return std::string(info.param.name);
                         });

// An entity first named with its own id text takes the next non-empty name it is given, once.
// displayName is the name, a blank and the number.
TEST_F(ParseLineTest, EntityNamedByItsIdTextTakesTheLaterName)
{
    const std::string id = "C[500 Space_Thing]";
    Entity* e = parser.getEntity(id, id, &combat);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->displayName(), id + " 500");
    EXPECT_EQ(parser.getEntity(id, "Thing", &combat), e);
    EXPECT_EQ(e->name(), "Thing");
    EXPECT_EQ(e->displayName(), "Thing 500");
    EXPECT_EQ(parser.getEntity(id, "Again", &combat), e);
    EXPECT_EQ(e->name(), "Thing");
    EXPECT_EQ(parser.getEntity(id, "", &combat), nullptr);
}

TEST_F(ParseLineTest, SameNumberAndInternalNameAreTwoEntitiesButEqual)
{
    // Entities are keyed by the whole id text, giving two entities. equals still reports them as
    // the same because number 100 and internal name Alpha@alpha match.
    Entity* a = parser.getEntity("P[100@200 Alpha@alpha]", "Alpha", &combat);
    Entity* b = parser.getEntity("P[100@999 Alpha@alpha]", "Alpha", &combat);
    ASSERT_NE(a, b);
    EXPECT_TRUE(a->equals(b));
    EXPECT_EQ(combat.entities.size(), 2u);
}

// ---- malformed lines -------------------------------------------------------------

struct BadLineCase
{
    const char* name;
    std::string text;
    std::string message;
};

class MalformedLine : public ParseLineTest, public testing::WithParamInterface<BadLineCase>
{
};

TEST_P(MalformedLine, IsDroppedWithItsMessageAndLeavesThePairingState)
{
    // A Beta share waits first. The malformed line at tenth 50 would end that wait if it counted
    // as a line, so the unchanged pending count, hit list and lastLineTime show that a rejected
    // line leaves the pairing state alone.
    ASSERT_NE(feed(line(0, kBeta + kNoOne + "," + kProbe + ",Beam,Pn.B,Shield,,-10,-10")), nullptr);
    const MTime before = lastLineTime;
    EXPECT_EQ(feed(GetParam().text), nullptr);
    EXPECT_EQ(output, GetParam().message);
    EXPECT_EQ(combat.hits.size(), 1u);
    EXPECT_EQ(combat.pendingShieldCount, 1);
    EXPECT_EQ(lastLineTime.totalTenths(), before.totalTenths());
}

// Printed for the empty line, the bare stamp, and a line with eleven fields.
const std::string kInvalidHit = "[Parser] InvalidHitException\n";
// Printed when enough fields are there but a number or an id text cannot be read.
const std::string kException = "[Parser] Exception in parseLine\n";

// EmptyOwnerId gives the owner name Alpha with an empty id text, which getEntity rejects.
// CommaInAName splits "Probe, the Second" in two, so the target id field holds " the Second" and
// every later field moves one place.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLine,
    testing::Values(
        BadLineCase{"ElevenFields",
                    line(50, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,10"),
                    kInvalidHit},
        BadLineCase{"StampOnly", "21:07:15:12:00:05.0", kInvalidHit},
        BadLineCase{"Empty", "", kInvalidHit},
        BadLineCase{"EmptyMagnitude",
                    line(50, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,,10"),
                    kException},
        BadLineCase{"LettersInBase",
                    line(50, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,10,abc"),
                    kException},
        BadLineCase{"MagnitudeOutOfRange",
                    line(50, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,1e400,10"),
                    kException},
        BadLineCase{"BaseUnderflows",
                    line(50, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,10,1e-400"),
                    kException},
        BadLineCase{
            "EmptyOwnerId",
            line(50, "Alpha,," + kNoOne.substr(1) + "," + kProbe + ",Beam,Pn.B,Phaser,,10,10"),
            kException},
        BadLineCase{"CommaInAName",
                    line(50, "Alpha,P[100@200 Alpha@alpha],,*,Probe, the Second,C[300 X],Beam,Pn.B,"
                             "Phaser,,10,10"),
                    kException}),
    [](const testing::TestParamInfo<BadLineCase>& info) { return std::string(info.param.name); });

TEST_F(ParseLineTest, EntitiesCreatedBeforeAFailureStay)
{
    // Entities are created while the fields are read, before the missing twelfth field is found.
    // Alpha, the pet and the Probe all stay.
    EXPECT_EQ(feed(line(0, kAlpha + "," + kPet + "," + kProbe + ",Beam,Pn.B,Phaser,,10")), nullptr);
    EXPECT_EQ(output, kInvalidHit);
    EXPECT_EQ(combat.entities.size(), 3u);
}

TEST_F(ParseLineTest, FieldsBeyondTheTwelfthAreIgnored)
{
    // The parser reads twelve fields and ignores the rest.
    Hit* hit = feed(line(0, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,10,12,junk,x"));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(output, "");
    EXPECT_EQ(hit->hullMagnitude, 10);
    EXPECT_EQ(hit->hullBaseMagnitude, 12);
}

TEST(Parser, DestroysItsCombats)
{
    // Leaks show under the address sanitizer.
    auto* parser = new Parser("unused.log", nullptr);
    for (int i = 0; i < 2; ++i) {
        auto* combat = new Combat(nullptr);
        MTime last;
        Hit* hit =
            parser->parseLine(line(0, kAlpha + kNoOne + "," + kProbe + ",Beam,Pn.B,Phaser,,10,12"),
                              combat, last, combat->pendingShieldCount, combat->plasmaHits);
        ASSERT_NE(hit, nullptr);
        combat->hits.push_back(hit);
        parser->combats.push_back(combat);
    }
    delete parser;
}

// ---- a generated log ------------------------------------------------------------------

std::vector<std::string> splitFields(const std::string& text)
{
    // Splits at every comma and keeps empty fields: ",a," gives "", "a" and "", and a text without
    // a comma gives one field. Once no comma is left, comma - start is huge and substr takes the
    // rest.
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

// The number notation the game writes: -12, 3.5, 1e5, -2.5e-3.
bool isLogNumber(const std::string& text)
{
    // Accepts, over the whole text, an optional minus, at least one digit, an optional point with
    // optional digits, and an optional e with an optional sign and required digits. So "3." and
    // "-2.5e-3" pass, while "", ".5", "+1", "1e" and "nan" fail.
    std::size_t i = 0;
    auto digits = [&text, &i] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits();
    }
    if (i < text.size() && text[i] == 'e') {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

TEST_F(ParseLineTest, GeneratedLogMessagesMatchItsMalformedLines)
{
    // Predicts from the text alone how many lines must be rejected, and with which message, then
    // compares the parser's messages with those counts. substr(21) drops a stamp of the width
    // line() writes. Fields 10 and 11 are magnitude and base. The parser accepts more than
    // isLogNumber, such as hex or nan, so the counts agree only while the log holds no such text
    // in those fields.
    const std::vector<std::string> lines =
        readertest::readLines(readertest::dataPath("lineparser-small.log"));
    ASSERT_GT(lines.size(), 500u);

    int expectedInvalid = 0;
    int expectedException = 0;
    int invalid = 0;
    int exception = 0;
    int hits = 0;
    for (const std::string& text : lines) {
        const std::vector<std::string> fields = splitFields(text.substr(21));
        if (fields.size() < 12)
            ++expectedInvalid;
        else if (!isLogNumber(fields[10]) || !isLogNumber(fields[11]))
            ++expectedException;
        Hit* hit = feed(text);
        // Joined and silently dropped lines return null too, so hits counts only the lines that
        // became hits of their own.
        hits += hit != nullptr;
        invalid += output == kInvalidHit;
        exception += output == kException;
        EXPECT_TRUE(output.empty() || output == kInvalidHit || output == kException) << output;
    }
    EXPECT_EQ(invalid, expectedInvalid);
    EXPECT_EQ(exception, expectedException);
    EXPECT_GT(expectedInvalid + expectedException, 0);
    EXPECT_GT(hits, 300);
    // A burn that became a hit always has an owner: it either named one or took it from a plasma
    // hit.
    for (const Hit* hit : combat.hits) {
        if (hit->abilityName.find(" - Burn") != std::string::npos) {
            EXPECT_NE(hit->owner, nullptr);
        }
    }
}

} // namespace
