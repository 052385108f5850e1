// Composite nodes: the answers computed from the children, and the routing
// that gives outgoing and incoming categories their shapes.

#include "combattesthelpers.h"
#include "engine/ability.h"
#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// There are two players and four non-players. The fighter's id text contains "Pet" and the
// frigate's does not, which the pet-heal cases rely on.
class CompositeTest : public ::testing::Test
{
protected:
    Config config;
    Combat combat{&config};
    Entity* alice = entity("Alice", "P[1@2 Alice@alice]", 1, true);
    Entity* bob = entity("Bob", "P[3@4 Bob@bob]", 3, true);
    Entity* cube = entity("Cube", "C[7 Space_Borg_Cube]", 7, false);
    Entity* sphere = entity("Sphere", "C[8 Space_Borg_Sphere]", 8, false);
    Entity* fighter = entity("Fighter", "C[9 Pet_Space_Fighter]", 9, false);
    Entity* frigate = entity("Frigate", "C[10 Carrier_Frigate]", 10, false);

    Entity* entity(const std::string& name, const std::string& idText, int number, bool isPlayer)
    {
        return combattest::entity(combat, idText, name, number, isPlayer);
    }

    // Shield equals its base and hull equals its base, and the flags start at zero. The time
    // defaults to 100 seconds.
    Hit* hit(Entity* owner, Entity* target, const std::string& id, const std::string& name,
             double hull, Entity* source = nullptr, double shield = 0, std::uint64_t seconds = 100,
             int tenths = 0)
    {
        combattest::HitFields fields;
        fields.owner = owner;
        fields.target = target;
        fields.source = source;
        fields.abilityId = id;
        fields.abilityName = name;
        fields.shield = fields.shieldBase = shield;
        fields.hull = fields.hullBase = hull;
        fields.time = MTime(seconds, tenths);
        return combattest::hit(combat, fields);
    }

    std::unique_ptr<AbilityComposite> category()
    {
        // A category node at level 1 with no parent. As the shapes below show, routing makes its
        // children at level 2 and puts the leaves at level 4.
        return std::make_unique<AbilityComposite>(&combat, 1, nullptr);
    }
};

// One line per node, indented by level: "name|internal name|owner|target|hits".
std::string shape(const AbilityComponent* node, int indent = 0)
{
    std::ostringstream out;
    // The walk is depth first, children in list order, with two spaces of indent per level.
    // Besides building the text, it checks that every child's parent points back to the node that
    // lists it.
    for (const AbilityComponent* child : node->children()) {
        out << std::string(indent * 2, ' ') << child->level() << ' ' << child->name() << '|'
            << child->internalName() << '|'
            << (child->owner() ? child->owner()->name() : std::string("-")) << '|'
            << (child->target() ? child->target()->name() : std::string("-")) << '|'
            << child->hits() << '\n';
        EXPECT_EQ(child->parent(), node);
        out << shape(child, indent + 1);
    }
    return out.str();
}

TEST_F(CompositeTest, CompositeWithoutChildren)
{
    auto c = category();
    EXPECT_EQ(c->hits(), 0);
    EXPECT_EQ(c->crits(), 0);
    EXPECT_EQ(c->flanks(), 0);
    EXPECT_EQ(c->kills(), 0);
    EXPECT_EQ(c->misses(), 0);
    EXPECT_EQ(c->magnitude(), 0);
    EXPECT_EQ(c->iMagnitude(), 0);
    EXPECT_EQ(c->rawMagnitude(), 0);
    EXPECT_EQ(c->maxHit(), 0);
    EXPECT_FALSE(c->isDamage());
    EXPECT_FALSE(c->hasValue());
    EXPECT_TRUE(std::isnan(c->critRate()));
    EXPECT_TRUE(std::isnan(c->flankRate()));
    EXPECT_TRUE(std::isnan(c->accuracy()));
    // An empty composite's start time is a fixed non-zero value while its end time is 0.
    EXPECT_EQ(c->startTime().seconds(), 31280523263ULL);
    EXPECT_EQ(c->startTime().totalTenths(), 312805232639LL);
    EXPECT_EQ(c->endTime().totalTenths(), 0);
    EXPECT_EQ(c->shieldTotals(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(c->hullTotals(), std::make_pair(0.0, 0.0));
    std::vector<Hit*> out;
    c->collectHits(out, false);
    EXPECT_TRUE(out.empty());
    // No first child to ask: empty texts and no entities rather than a crash.
    EXPECT_EQ(c->name(), "");
    EXPECT_EQ(c->internalName(), "");
    EXPECT_EQ(c->type(), "");
    EXPECT_EQ(c->owner(), nullptr);
    EXPECT_EQ(c->target(), nullptr);
    EXPECT_EQ(c->source(), nullptr);
}

// Outgoing, level 2 is keyed on both id and name, and level 3 on the target. Every hit gets its
// own level-4 leaf. Each targetless hit gets a new level-3 node instead of sharing one. The
// magnitude is 10+20+30+40+50+60+70=280.
TEST_F(CompositeTest, OutgoingRoutingGroupsByAbilityThenTarget)
{
    auto c = category();
    c->addHit(hit(alice, cube, "Pn.A", "Beam", 10), 0, true);
    c->addHit(hit(alice, cube, "Pn.A", "Beam", 20), 0, true);    // same target node
    c->addHit(hit(alice, sphere, "Pn.A", "Beam", 30), 0, true);  // second target
    c->addHit(hit(alice, cube, "Pn.A", "Beam II", 40), 0, true); // same id, other name
    c->addHit(hit(alice, cube, "Pn.B", "Beam", 50), 0, true);    // same name, other id
    c->addHit(hit(alice, nullptr, "Pn.A", "Beam", 60), 0, true); // no target: own node
    c->addHit(hit(alice, nullptr, "Pn.A", "Beam", 70), 0, true);
    EXPECT_EQ(shape(c.get()), "2 Beam|Pn.A|Alice|Cube|5\n"
                              "  3 Beam|Pn.A|Alice|Cube|2\n"
                              "    4 Beam|Pn.A|Alice|Cube|1\n"
                              "    4 Beam|Pn.A|Alice|Cube|1\n"
                              "  3 Beam|Pn.A|Alice|Sphere|1\n"
                              "    4 Beam|Pn.A|Alice|Sphere|1\n"
                              "  3 Beam|Pn.A|Alice|-|1\n"
                              "    4 Beam|Pn.A|Alice|-|1\n"
                              "  3 Beam|Pn.A|Alice|-|1\n"
                              "    4 Beam|Pn.A|Alice|-|1\n"
                              "2 Beam II|Pn.A|Alice|Cube|1\n"
                              "  3 Beam II|Pn.A|Alice|Cube|1\n"
                              "    4 Beam II|Pn.A|Alice|Cube|1\n"
                              "2 Beam|Pn.B|Alice|Cube|1\n"
                              "  3 Beam|Pn.B|Alice|Cube|1\n"
                              "    4 Beam|Pn.B|Alice|Cube|1\n");
    EXPECT_EQ(c->magnitude(), 280);
}

TEST_F(CompositeTest, OutgoingTargetsMatchByNumberAndInternalName)
{
    // Another entity object with the same number and internal name is the same target.
    Entity* cubeAgain = new Entity("Cube copy", "Space_Borg_Cube]", 7, false);
    // This entity goes into the combat's entity map under another key than the cube's. It shares
    // the cube's number 7 and its internal name.
    combat.entities["C[7 Space_Borg_Cube] again"] = cubeAgain;
    auto c = category();
    c->addHit(hit(alice, cube, "Pn.A", "Beam", 10), 0, true);
    c->addHit(hit(alice, cubeAgain, "Pn.A", "Beam", 20), 0, true);
    // Both hits land under one ability node and one target node, so the target node holds 2 hits.
    ASSERT_EQ(c->children().size(), 1u);
    ASSERT_EQ(c->children()[0]->children().size(), 1u);
    EXPECT_EQ(c->children()[0]->children()[0]->hits(), 2);
}

// Incoming, level 2 is keyed on the owner and level 3 on the ability. Ownerless hits share one
// level-2 node, unlike targetless outgoing hits. A level-2 node shows its first child's name, so
// Alice's node reads "Beam" although it also holds Torpedo.
TEST_F(CompositeTest, IncomingRoutingGroupsByOwnerThenAbility)
{
    auto c = category();
    c->addHit(hit(alice, cube, "Pn.A", "Beam", 10), 0, false);
    c->addHit(hit(bob, cube, "Pn.A", "Beam", 20), 0, false);
    c->addHit(hit(alice, cube, "Pn.B", "Torpedo", 30), 0, false);
    c->addHit(hit(alice, cube, "Pn.A", "Beam", 40), 0, false);
    c->addHit(hit(nullptr, cube, "Pn.C", "Burn", 50), 0, false); // no owner
    c->addHit(hit(nullptr, cube, "Pn.D", "Fire", 60), 0, false); // shares the ownerless node
    EXPECT_EQ(shape(c.get()), "2 Beam|Pn.A|Alice|Cube|3\n"
                              "  3 Beam|Pn.A|Alice|Cube|2\n"
                              "    4 Beam|Pn.A|Alice|Cube|1\n"
                              "    4 Beam|Pn.A|Alice|Cube|1\n"
                              "  3 Torpedo|Pn.B|Alice|Cube|1\n"
                              "    4 Torpedo|Pn.B|Alice|Cube|1\n"
                              "2 Beam|Pn.A|Bob|Cube|1\n"
                              "  3 Beam|Pn.A|Bob|Cube|1\n"
                              "    4 Beam|Pn.A|Bob|Cube|1\n"
                              "2 Burn|Pn.C|-|Cube|2\n"
                              "  3 Burn|Pn.C|-|Cube|1\n"
                              "    4 Burn|Pn.C|-|Cube|1\n"
                              "  3 Fire|Pn.D|-|Cube|1\n"
                              "    4 Fire|Pn.D|-|Cube|1\n");
}

TEST_F(CompositeTest, EveryMatchingChildReceivesTheHit)
{
    // Two ability nodes put in by hand that both match: both get the hit.
    auto c = category();
    for (int i = 0; i < 2; ++i) {
        // The constructor sets the parent. c->add then only appends the node, as
        // AddAppendsWithoutTouchingTheChild shows.
        auto* node = new AbilityComposite(&combat, 2, c.get());
        node->addHit(hit(alice, cube, "Pn.A", "Beam", 1), 1, true);
        c->add(node);
    }
    Hit* shared = hit(alice, sphere, "Pn.A", "Beam", 5);
    // Routing does not stop at the first match. Each matching ability node gains its own sphere
    // target node holding the shared hit.
    c->addHit(shared, 0, true);
    ASSERT_EQ(c->children().size(), 2u);
    for (AbilityComponent* node : c->children()) {
        ASSERT_EQ(node->children().size(), 2u);
        std::vector<Hit*> out;
        node->children()[1]->collectHits(out, false);
        EXPECT_EQ(out, std::vector<Hit*>{shared});
    }
}

// Lists long enough for the look-up, in which two children put in by hand
// match each other: the look-up cannot tell them apart, so routing walks the
// list and both get the hit, whether they were there before the look-up was
// first made or the second came after it.
struct DuplicateCase
{
    // The label is the test name and the printed parameter.
    const char* label;
    bool outgoing;
    // depth is the level at which the hand-made children are matched: 0 for the category's
    // children, 1 for those one level down.
    int depth;
    bool duplicateAfterLookUp;
};

void PrintTo(const DuplicateCase& c, std::ostream* os)
{
    *os << c.label;
}

// Each instance gets a fresh fixture, so the ships and the hand-made children are rebuilt for
// every case.
class DuplicateChildrenTest : public CompositeTest,
                              public ::testing::WithParamInterface<DuplicateCase>
{
protected:
    // What the children at the case's depth are matched on: the ability, the
    // target or the owner, from the key-th of a set of keys.
    Hit* hitFor(int key, double hull)
    {
        const DuplicateCase& c = GetParam();
        // Only the field matched at this depth varies with the key. Outgoing, depth 0 varies the
        // ability and depth 1 the target. Incoming, depth 0 varies the owner and depth 1 the
        // ability. The other fields stay fixed, so every hit also matches the levels above.
        const bool byAbility = (c.outgoing ? 0 : 1) == c.depth;
        const bool byOwner = !c.outgoing && c.depth == 0;
        const bool byTarget = c.outgoing && c.depth == 1;
        const std::string k = std::to_string(key);
        // The key indexes ships, so keys must stay below 20.
        Entity* owner = byOwner ? ships[std::size_t(key)] : alice;
        Entity* target = byTarget ? ships[std::size_t(key)] : cube;
        return hit(owner, target, byAbility ? "Pn.A" + k : "Pn.A", byAbility ? "Beam " + k : "Beam",
                   hull);
    }
    // A child as routing would make it below parent, put in by hand.
    void addByHand(AbilityComposite* parent, int key)
    {
        const DuplicateCase& c = GetParam();
        // The node is one level below the parent, at depth+2. Its own addHit at depth+1 builds the
        // levels below it, as routing would.
        auto* node = new AbilityComposite(&combat, c.depth + 2, parent);
        node->addHit(hitFor(key, 1), c.depth + 1, c.outgoing);
        parent->add(node);
    }
    // Twenty non-player ships numbered 100 to 119. Each has its own number and its own internal
    // name, so each is a distinct key.
    std::vector<Entity*> ships = [this] {
        std::vector<Entity*> out;
        for (int i = 0; i < 20; ++i)
            out.push_back(
                entity("Ship" + std::to_string(i),
                       "C[" + std::to_string(100 + i) + " Space_Ship_" + std::to_string(i) + "]",
                       100 + i, false));
        return out;
    }();
};

TEST_P(DuplicateChildrenTest, EveryMatchingChildReceivesTheHit)
{
    const DuplicateCase& c = GetParam();
    // There are four more distinct keys than kIndexFrom, so the list is long enough for the
    // look-up before the duplicate is added.
    const int distinct = int(AbilityComposite::kIndexFrom) + 4;
    const int twice = 3;
    auto parent = std::make_unique<AbilityComposite>(&combat, c.depth + 1, nullptr);
    for (int key = 0; key < distinct; ++key)
        addByHand(parent.get(), key);
    // When set, a hit is routed while key 3 is still unique, so the look-up already exists before
    // its duplicate is appended. That hit must reach child 3 exactly once.
    if (c.duplicateAfterLookUp) {
        // Routed through the look-up, which the list's length calls for.
        Hit* first = hitFor(twice, 2);
        parent->addHit(first, c.depth, c.outgoing);
        std::vector<Hit*> out;
        parent->children()[std::size_t(twice)]->collectHits(out, false);
        ASSERT_EQ(std::count(out.begin(), out.end(), first), 1);
    }
    // The duplicate of key 3 goes at the end of the list, after the look-up may have been built.
    addByHand(parent.get(), twice);
    const std::size_t children = parent->children().size();
    ASSERT_GE(children, AbilityComposite::kIndexFrom);

    Hit* shared = hitFor(twice, 5);
    parent->addHit(shared, c.depth, c.outgoing);
    // No child is created, because both existing matches take the hit.
    ASSERT_EQ(parent->children().size(), children);
    for (std::size_t k = 0; k < children; ++k) {
        std::vector<Hit*> out;
        parent->children()[k]->collectHits(out, false);
        // Only child 3 and the duplicate appended last must hold the shared hit, each exactly
        // once.
        const bool matching = k == std::size_t(twice) || k + 1 == children;
        EXPECT_EQ(std::count(out.begin(), out.end(), shared), matching ? 1 : 0) << "child " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Composite, DuplicateChildrenTest,
    ::testing::Values(DuplicateCase{"outgoingAbilities", true, 0, false},
                      DuplicateCase{"outgoingAbilitiesAfterLookUp", true, 0, true},
                      DuplicateCase{"outgoingTargets", true, 1, false},
                      DuplicateCase{"outgoingTargetsAfterLookUp", true, 1, true},
                      DuplicateCase{"incomingOwners", false, 0, false},
                      DuplicateCase{"incomingOwnersAfterLookUp", false, 0, true},
                      DuplicateCase{"incomingAbilities", false, 1, false},
                      DuplicateCase{"incomingAbilitiesAfterLookUp", false, 1, true}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return info.param.label; });

struct PetHealCase
{
    const char* label;
    double shield;
    double hull;
    // The case's "Pet" refers to the text in the entity's id.
    int source; // 0 none, 1 "Pet" pet, 2 pet without "Pet" in its internal name, 3 the owner
    bool countPetHeal;
    bool recorded;
};

class PetHealTest : public CompositeTest, public ::testing::WithParamInterface<PetHealCase>
{
};

// In these cases a pet source with a negative shield or hull drops the hit unless the setting is
// on, even when the other channel is positive. A pet's pure damage, a source without "Pet", no
// source and the owner itself are all kept.
TEST_P(PetHealTest, HealsOfPetsNeedTheSetting)
{
    const PetHealCase& c = GetParam();
    config.setCountPetHeal(c.countPetHeal);
    // The array is indexed by the case's source code, so it must follow the order given in the
    // field's comment.
    Entity* sources[] = {nullptr, fighter, frigate, alice};
    Hit* h = hit(alice, bob, "Pn.H", "Heal", c.hull, sources[c.source], c.shield);
    auto outgoing = category();
    auto incoming = category();
    // The same hit goes through an outgoing and an incoming category, and the decision must be the
    // same in both directions.
    outgoing->addHit(h, 0, true);
    incoming->addHit(h, 0, false);
    EXPECT_EQ(outgoing->hits(), c.recorded ? 1 : 0);
    EXPECT_EQ(incoming->hits(), c.recorded ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Composite, PetHealTest,
    ::testing::Values(PetHealCase{"PetHullHealDropped", 0, -100, 1, false, false},
                      PetHealCase{"PetShieldHealDropped", -100, 0, 1, false, false},
                      PetHealCase{"MixedSignHealDropped", -10, 200, 1, false, false},
                      PetHealCase{"PetHealCounted", 0, -100, 1, true, true},
                      PetHealCase{"PetDamageKept", 0, 100, 1, false, true},
                      PetHealCase{"NoPetInNameKept", 0, -100, 2, false, true},
                      PetHealCase{"NoSourceKept", 0, -100, 0, false, true},
                      PetHealCase{"OwnHealKept", 0, -100, 3, false, true}),
    [](const ::testing::TestParamInfo<PetHealCase>& info) { return info.param.label; });

TEST_F(CompositeTest, PetNameTestIsCaseSensitiveAndOnlyAtTheCategory)
{
    Entity* lower = entity("Drone", "C[11 space_pet_drone]", 11, false);
    auto c = category();
    // The id text contains "pet" in lower case, so the case-sensitive test lets this heal through.
    c->addHit(hit(alice, cube, "Pn.H", "Heal", -5, lower), 0, true);
    EXPECT_EQ(c->hits(), 1);
    // Below the category node the test is not made.
    c->addHit(hit(alice, cube, "Pn.H", "Heal", -5, fighter), 0, true);
    EXPECT_EQ(c->hits(), 1);
    // Routing straight into the ability node at depth 1 skips the check that dropped the same heal
    // at the category. The category's count still rises, because it is summed from its children.
    c->children()[0]->addHit(hit(alice, cube, "Pn.H", "Heal", -5, fighter), 1, true);
    EXPECT_EQ(c->hits(), 2);
}

// Traced sums: magnitude 140+300+0+50=490. iMagnitude counts only a, from the fighter: 140, since
// d's source is a player. The largest hit is b's 300. The start is d at 199.9, giving 1999, and
// the end is e at 201.0, giving 2010. Tree order a, b, d, e happens to match the order of adding.
TEST_F(CompositeTest, SumsCountsTimesAndTotals)
{
    auto c = category();
    Hit* a = hit(alice, cube, "Pn.A", "Beam", 100, fighter, 40, 200, 5);
    a->flags = Hit::Critical | Hit::Flank;
    Hit* b = hit(alice, sphere, "Pn.A", "Beam", 300, nullptr, 0, 200, 1);
    b->flags = Hit::Kill;
    Hit* d = hit(alice, cube, "Pn.B", "Torpedo", 0, alice, 0, 199, 9);
    d->flags = Hit::Miss;
    Hit* e = hit(alice, cube, "Pn.B", "Torpedo", 50, nullptr, 0, 201, 0);
    for (Hit* h : {a, b, d, e})
        c->addHit(h, 0, true);
    EXPECT_EQ(c->hits(), 4);
    EXPECT_EQ(c->crits(), 1);
    EXPECT_EQ(c->flanks(), 1);
    EXPECT_EQ(c->kills(), 1);
    EXPECT_EQ(c->misses(), 1);
    EXPECT_DOUBLE_EQ(c->critRate(), 0.25);
    EXPECT_DOUBLE_EQ(c->accuracy(), 0.75);
    EXPECT_EQ(c->magnitude(), 490);
    EXPECT_EQ(c->iMagnitude(), 140);
    EXPECT_EQ(c->maxHit(), 300);
    EXPECT_TRUE(c->isDamage());
    EXPECT_EQ(c->shieldTotals(), std::make_pair(40.0, 40.0));
    EXPECT_EQ(c->hullTotals(), std::make_pair(450.0, 450.0));
    EXPECT_EQ(c->startTime().totalTenths(), 1999);
    EXPECT_EQ(c->endTime().totalTenths(), 2010);
    std::vector<Hit*> out;
    c->collectHits(out, true);
    EXPECT_EQ(out, (std::vector<Hit*>{a, b, d, e}));
    // First-child answers reach down to the first leaf.
    EXPECT_EQ(c->name(), "Beam");
    EXPECT_EQ(c->type(), "Phaser");
    EXPECT_EQ(c->source(), fighter);
    EXPECT_EQ(c->target(), cube);
}

TEST_F(CompositeTest, TimesCompareSecondsBeforeTenths)
{
    auto c = category();
    // A hit at 299.9 beats one at 300.0 for the start, and 300.1 sets the end.
    c->addHit(hit(alice, cube, "Pn.A", "Beam", 1, nullptr, 0, 300, 0), 0, true);
    c->addHit(hit(alice, cube, "Pn.B", "Beam", 1, nullptr, 0, 299, 9), 0, true);
    c->addHit(hit(alice, cube, "Pn.C", "Beam", 1, nullptr, 0, 300, 1), 0, true);
    EXPECT_EQ(c->startTime().totalTenths(), 2999);
    EXPECT_EQ(c->endTime().totalTenths(), 3001);
    // Seconds are compared first and tenths only on a tie. Equal times are not earlier.
    EXPECT_TRUE(AbilityComposite::isEarlier(MTime(5, 9), MTime(6, 0)));
    EXPECT_FALSE(AbilityComposite::isEarlier(MTime(6, 0), MTime(6, 0)));
}

TEST_F(CompositeTest, FirstChildDecidesDamageAndMaxHit)
{
    auto c = category();
    // The first hit, 500 hull and -20 shield, counts as a heal. That makes the whole category not
    // damage, so its largest hit is the minimum of 480, 900 and -300.
    c->addHit(hit(alice, cube, "Pn.H", "Heal", 500, nullptr, -20), 0, true); // mixed: a heal
    c->addHit(hit(alice, cube, "Pn.A", "Beam", 900), 0, true);
    c->addHit(hit(alice, cube, "Pn.B", "Heal II", -300), 0, true);
    EXPECT_FALSE(c->isDamage());
    EXPECT_EQ(c->maxHit(), -300);

    // Here the first child is damage, so the largest hit is the maximum, 900, and the later heal
    // does not change the kind.
    auto d = category();
    d->addHit(hit(alice, cube, "Pn.A", "Beam", 900), 0, true);
    d->addHit(hit(alice, cube, "Pn.B", "Heal II", -300), 0, true);
    EXPECT_TRUE(d->isDamage());
    EXPECT_EQ(d->maxHit(), 900);
}

TEST_F(CompositeTest, ExclusionsPassThroughComposites)
{
    config.setIgnoreWarpCoreBreach(true);
    auto c = category();
    c->addHit(hit(alice, cube, "Pn.1p36ka", "Warp Core Breach", 1000), 0, true);
    c->addHit(hit(alice, cube, "Pn.A", "Beam", 10), 0, true);
    // The breach is excluded from the magnitude but stays in rawMagnitude: 10 against 1010.
    EXPECT_EQ(c->magnitude(), 10);
    EXPECT_EQ(c->rawMagnitude(), 1010);
    EXPECT_FALSE(c->children()[0]->hasValue());
    // The first child's sums are not negative: the composite is damage although its first leaf
    // is not.
    EXPECT_TRUE(c->isDamage());
    std::vector<Hit*> out;
    c->collectHits(out, true);
    // With exclusions, only the beam's hit comes back.
    EXPECT_EQ(out.size(), 1u);
    // Turning the setting off counts the breach again at the next read, with no hit added.
    config.setIgnoreWarpCoreBreach(false);
    EXPECT_EQ(c->magnitude(), 1010);
    EXPECT_TRUE(c->children()[0]->hasValue());
}

TEST_F(CompositeTest, AddAppendsWithoutTouchingTheChild)
{
    auto c = category();
    Ability* leaf = new Ability(alice, cube, &combat, 9, nullptr);
    // A composite accepts the child and returns true, unlike a leaf. The child keeps its own level
    // 9 and a null parent, because add neither fixes the level nor sets the parent.
    EXPECT_TRUE(c->add(leaf));
    EXPECT_EQ(leaf->parent(), nullptr);
    EXPECT_EQ(leaf->level(), 9);
    const AbilityComposite& constView = *c;
    EXPECT_EQ(constView.children(), std::vector<AbilityComponent*>{leaf});
}

// A node of many children remembers where its newest hits went, so that a
// follower (a view's copy, the overview's sums) looks only at those children.
// Whatever it cannot tell for sure it must refuse: a follower told too little
// misses a change.
TEST_F(CompositeTest, LongListsTellWhichChildrenTheNewestHitsWentTo)
{
    auto c = category();
    // Each k is a distinct ability, so the k-th new one becomes child k. Repeating a k routes to
    // the existing child with that index.
    const auto beam = [&](int k) {
        return hit(alice, cube, "Pn." + std::to_string(k), "Beam " + std::to_string(k), 1);
    };
    std::vector<std::size_t> touched;
    // Thirty-one children are not enough to start the record, so touchedSince refuses.
    for (int k = 0; k < 31; ++k)
        c->addHit(beam(k), 0, true);
    // A short list remembers nothing.
    const std::uint64_t beforeRing = c->touches();
    EXPECT_FALSE(c->touchedSince(beforeRing, touched));

    // The 32nd child starts the record; the hits before it are not in it.
    c->addHit(beam(31), 0, true);
    EXPECT_FALSE(c->touchedSince(beforeRing, touched));
    EXPECT_TRUE(touched.empty());

    const std::uint64_t read = c->touches();
    c->addHit(beam(3), 0, true);
    // A new ability becomes child 32. The record lists the children in the order their hits came,
    // repeats included.
    c->addHit(beam(40), 0, true); // a new child, at 32
    c->addHit(beam(3), 0, true);
    ASSERT_TRUE(c->touchedSince(read, touched));
    EXPECT_EQ(touched, (std::vector<std::size_t>{3, 32, 3}));
    touched.clear();
    // Asking from the current count succeeds with nothing to report.
    EXPECT_TRUE(c->touchedSince(c->touches(), touched));
    EXPECT_TRUE(touched.empty());

    // The newest 64 are remembered, no more.
    const std::uint64_t before64 = c->touches();
    // These 64 hits fill the record exactly. One more pushes out the oldest, so a read from
    // before64 must refuse.
    for (int n = 0; n < 64; ++n)
        c->addHit(beam(5), 0, true);
    ASSERT_TRUE(c->touchedSince(before64, touched));
    EXPECT_EQ(touched, std::vector<std::size_t>(64, 5));
    touched.clear();
    c->addHit(beam(6), 0, true);
    EXPECT_FALSE(c->touchedSince(before64, touched));

    // A list handed out for changes can no longer tell.
    const std::uint64_t beforeHandedOut = c->touches();
    // The non-const children() hands the list out for changes. That call alone makes any read from
    // before it refuse.
    static_cast<void>(c->children());
    c->addHit(beam(7), 0, true);
    EXPECT_FALSE(c->touchedSince(beforeHandedOut, touched));
    // A read that starts after the list was handed out works again, reporting child 8 for Pn.8.
    const std::uint64_t after = c->touches();
    c->addHit(beam(8), 0, true);
    touched.clear();
    ASSERT_TRUE(c->touchedSince(after, touched));
    EXPECT_EQ(touched, std::vector<std::size_t>{8});
}

// Routing over long child lists looks the matching child up instead of walking
// the list; the tree must be the one the walk builds, node for node and hit for
// hit. The walk is done here by hand as the reference, from matches() alone.
void routeByWalk(AbilityComponent* node, Hit* hit, int depth, bool outgoing)
{
    // At depths 0 and 1, every matching child takes the hit. With no match, a new composite one
    // level down is filled first and only then appended. At depth 2, each hit gets a new leaf
    // built from the hit's owner and target.
    bool matched = false;
    if (depth < 2) {
        for (AbilityComponent* child : node->children()) {
            if (AbilityComposite::matches(child, hit, depth, outgoing)) {
                routeByWalk(child, hit, depth + 1, outgoing);
                matched = true;
            }
        }
    }
    if (matched)
        return;
    if (depth < 2) {
        auto* child = new AbilityComposite(node->combat, node->level() + 1, node);
        routeByWalk(child, hit, depth + 1, outgoing);
        node->add(child);
    } else {
        auto* leaf = new Ability(hit->owner, hit->target, node->combat, node->level() + 1, node);
        leaf->addHit(hit, depth + 1, outgoing);
        node->add(leaf);
    }
}

// Every node with its level and the hits below it, by their index in the combat.
std::string hitShape(const AbilityComponent* node, const std::vector<Hit*>& hits)
{
    // The nodes are compared only by level and by the indices of the hits below them, in
    // pre-order. Names play no part beyond what routing used to place the hits.
    std::ostringstream out;
    std::vector<Hit*> below;
    node->collectHits(below, false);
    out << node->level() << '[';
    for (const Hit* h : below)
        out << ' ' << (std::find(hits.begin(), hits.end(), h) - hits.begin());
    out << " ]";
    for (const AbilityComponent* child : node->children())
        out << ' ' << hitShape(child, hits);
    out << '\n';
    return out.str();
}

// Takes the last leaf out of the category's last branch and every node left
// empty, as the reader does when it takes a hit back.
void takeLastLeafBack(AbilityComponent* category)
{
    // These are references from the non-const children(), so the pops change the real lists.
    // Emptied nodes are deleted upward, but the category itself is kept.
    auto& upper = category->children();
    auto& lower = upper.back()->children();
    auto& leaves = lower.back()->children();
    delete leaves.back();
    leaves.pop_back();
    if (!leaves.empty())
        return;
    delete lower.back();
    lower.pop_back();
    if (!lower.empty())
        return;
    delete upper.back();
    upper.pop_back();
}

struct RoutingCase
{
    const char* label;
    bool outgoing;
    // Builds the hits in routing order; a null hit stands for taking the
    // newest leaf back out of both trees.
    std::function<void(class IndexedRoutingTest&, std::vector<Hit*>&)> hits;
};

void PrintTo(const RoutingCase& c, std::ostream* os)
{
    *os << c.label;
}

class IndexedRoutingTest : public CompositeTest, public ::testing::WithParamInterface<RoutingCase>
{
public:
    using CompositeTest::alice;
    using CompositeTest::bob;
    using CompositeTest::cube;

    // A fixed sequence of picks, the same on every run.
    std::size_t pick(std::size_t range)
    {
        // A fixed linear step from seed 7, which each fresh fixture starts anew, so every run
        // makes the same picks. The upper bits are taken, then reduced modulo range, which must
        // not be zero.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33) % range;
    }
    // Ships numbered from firstNumber; a copy is another entity object under
    // another id text with the same number and internal name.
    std::vector<Entity*> ships(const std::string& kind, int count, int firstNumber = 100,
                               bool copy = false)
    {
        // The internal name passed is kind + "]". A copy differs only in its id text, so it is a
        // separate map entry with the same number and internal name.
        std::vector<Entity*> out;
        for (int i = 0; i < count; ++i) {
            const int number = firstNumber + i;
            const std::string idText = "C[" + std::to_string(number) + " " + kind + "]";
            out.push_back(combattest::entity(combat, copy ? idText + " copy" : idText,
                                             kind + std::to_string(i), number, false, kind + "]"));
        }
        return out;
    }
    Hit* damage(Entity* owner, Entity* target, const std::string& id, const std::string& name)
    {
        // The hull is between 1 and 1000, so every hit is damage.
        return hit(owner, target, id, name, 1.0 + static_cast<double>(pick(1000)));
    }

private:
    std::uint64_t state = 7;
};

TEST_P(IndexedRoutingTest, LookUpBuildsTheTreeOfTheWalk)
{
    const RoutingCase& c = GetParam();
    std::vector<Hit*> hits;
    // The whole sequence is built first, so the picks do not depend on routing.
    c.hits(*this, hits);
    auto routed = category();
    auto walked = category();
    std::vector<Hit*> applied;
    for (Hit* h : hits) {
        if (h == nullptr) {
            takeLastLeafBack(routed.get());
            takeLastLeafBack(walked.get());
            continue;
        }
        applied.push_back(h);
        routed->addHit(h, 0, c.outgoing);
        // The tree built by the look-up is compared with the reference walk after all steps,
        // removals included.
        routeByWalk(walked.get(), h, 0, c.outgoing);
    }
    const std::string expected = hitShape(walked.get(), applied);
    EXPECT_EQ(hitShape(routed.get(), applied), expected);
    // Long enough lists for the look-up to be used at both matching levels.
    std::size_t longest[2] = {walked->children().size(), 0};
    for (const AbilityComponent* node : walked->children())
        longest[1] = std::max(longest[1], node->children().size());
    EXPECT_GE(longest[0], 8u);
    EXPECT_GE(longest[1], 8u);
}

std::vector<RoutingCase> routingCases()
{
    using T = IndexedRoutingTest;
    using Hits = std::vector<Hit*>;
    return {
        {"ManyTargets", true,
         [](T& t, Hits& out) {
             // 3000 hits spread over 300 targets and 12 abilities.
             const auto targets = t.ships("Space_Borg_Cube", 300);
             for (int i = 0; i < 3000; ++i) {
                 const std::string id = "Pn.A" + std::to_string(t.pick(12));
                 out.push_back(t.damage(t.alice, targets[t.pick(targets.size())], id, "Beam"));
             }
         }},
        {"ManyAttackers", false,
         [](T& t, Hits& out) {
             const auto owners = t.ships("Space_Borg_Sphere", 300);
             for (int i = 0; i < 3000; ++i) {
                 const std::string id = "Pn.B" + std::to_string(t.pick(12));
                 out.push_back(t.damage(owners[t.pick(owners.size())], t.alice, id, "Torpedo"));
             }
         }},
        {"TargetlessAmongTargets", true,
         [](T& t, Hits& out) {
             const auto targets = t.ships("Space_Borg_Cube", 20);
             for (int i = 0; i < 600; ++i) {
                 // About one hit in three has no target, and each of those must get its own node
                 // among the targeted ones.
                 Entity* target = t.pick(3) == 0 ? nullptr : targets[t.pick(targets.size())];
                 const std::string id = "Pn.S" + std::to_string(t.pick(10));
                 out.push_back(t.damage(t.alice, target, id, "Shield Heal"));
             }
         }},
        {"OwnerlessAmongAttackers", false,
         [](T& t, Hits& out) {
             const auto owners = t.ships("Space_Borg_Sphere", 20);
             for (int i = 0; i < 600; ++i) {
                 // Ownerless hits must all share a single node, even though owners are drawn from
                 // the list.
                 Entity* owner = t.pick(3) == 0 ? nullptr : owners[t.pick(owners.size())];
                 const std::string id = "Pn.C" + std::to_string(t.pick(10));
                 out.push_back(t.damage(owner, t.cube, id, "Burn"));
             }
         }},
        // Equal entities (same number and internal name) are one key; the same
        // internal name with another number, or the reverse, is another.
        {"EqualTargetsAreOneKey", true,
         [](T& t, Hits& out) {
             // There are 40 entities but 30 keys. Copies merge with the originals numbered 100 to
             // 109. The probes reuse those numbers under another internal name, and the renumbered
             // cubes reuse the name from 200 up.
             auto targets = t.ships("Space_Borg_Cube", 10);
             const auto copies = t.ships("Space_Borg_Cube", 10, 100, true);
             const auto renamed = t.ships("Space_Borg_Probe", 10);
             const auto renumbered = t.ships("Space_Borg_Cube", 10, 200);
             for (const auto* group : {&copies, &renamed, &renumbered})
                 targets.insert(targets.end(), group->begin(), group->end());
             for (int i = 0; i < 800; ++i) {
                 const std::string id = "Pn.D" + std::to_string(t.pick(9));
                 out.push_back(t.damage(t.bob, targets[t.pick(targets.size())], id, "Beam"));
             }
         }},
        {"EqualAttackersAreOneKey", false,
         [](T& t, Hits& out) {
             auto owners = t.ships("Space_Borg_Sphere", 10);
             const auto copies = t.ships("Space_Borg_Sphere", 10, 100, true);
             const auto renamed = t.ships("Space_Borg_Probe", 10);
             const auto renumbered = t.ships("Space_Borg_Sphere", 10, 200);
             for (const auto* group : {&copies, &renamed, &renumbered})
                 owners.insert(owners.end(), group->begin(), group->end());
             // The null owner is an extra key, and all its hits share one node.
             owners.push_back(nullptr);
             for (int i = 0; i < 800; ++i) {
                 const std::string id = "Pn.E" + std::to_string(t.pick(9));
                 out.push_back(t.damage(owners[t.pick(owners.size())], t.bob, id, "Mine"));
             }
         }},
        // Ids and names that only differ in where one ends and the other
        // begins, swapped, or empty, are all different abilities.
        {"AbilityTexts", true,
         [](T& t, Hits& out) {
             // Concatenating id and name would make pairs such as {"Pn.A","B"} and {"Pn.AB",""}
             // equal. The key must keep the two apart and must respect case and trailing blanks.
             const std::vector<std::pair<std::string, std::string>> texts = {
                 {"Pn.A", "B"},  {"Pn.AB", ""}, {"", "Pn.AB"}, {"B", "Pn.A"},
                 {"", ""},       {"Pn.A", ""},  {"Pn.A", "b"}, {"pn.A", "B"},
                 {"Pn.A", "B "}, {"Pn.X", "Y"}, {"Pn.Y", "X"},
             };
             const auto targets = t.ships("Space_Borg_Cube", 12);
             for (int i = 0; i < 1000; ++i) {
                 const auto& text = texts[t.pick(texts.size())];
                 out.push_back(
                     t.damage(t.alice, targets[t.pick(targets.size())], text.first, text.second));
             }
         }},
        // The reader takes the newest hits back out of the trees and applies
        // them again: the look-up must follow lists that shrink.
        {"ChildrenTakenBack", true,
         [](T& t, Hits& out) {
             const auto targets = t.ships("Space_Borg_Cube", 40);
             for (int i = 0; i < 1500; ++i) {
                 // Removals start only after the first 101 steps, and then take about a quarter of
                 // the steps.
                 if (i > 100 && t.pick(4) == 0) {
                     out.push_back(nullptr);
                     continue;
                 }
                 Entity* target = t.pick(8) == 0 ? nullptr : targets[t.pick(targets.size())];
                 const std::string id = "Pn.F" + std::to_string(t.pick(10));
                 out.push_back(t.damage(t.alice, target, id, "Beam"));
             }
         }},
    };
}

INSTANTIATE_TEST_SUITE_P(Composite, IndexedRoutingTest, ::testing::ValuesIn(routingCases()),
                         [](const ::testing::TestParamInfo<RoutingCase>& info) {
                             return info.param.label;
                         });

} // namespace
