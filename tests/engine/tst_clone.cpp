// Display clones of category nodes, made from the trees that the log reader
// built from a generated log with pets, and the caching composite they use.
//
// trees-pets.log: the earlier genlog.py --combats 1 --players 4 --seconds 30 --seed 8. N'Hax
// fields five fighters of one kind, Skadi five scorpion fighters (whose internal
// name holds "Pet"), Eurus and Saterk have no pets.

#include "combattesthelpers.h"
#include "readertesthelpers.h"
#include "treetesthelpers.h"

#include "engine/ability.h"
#include "engine/abilitycomposite.h"
#include "engine/cachedabilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"
#include "engine/petnamemarker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Fixture that reads the generated log once per test, keeps its only combat and builds a level-0
// team root; the helpers below reach players' category nodes through the trees the reader made and
// clone them under that root.
class CloneTest : public ::testing::Test
{
protected:
    // Declared before parser, so it is constructed first; the parser is handed its address at
    // construction, and tests change it later through setters before cloning.
    Config config;
    Parser parser{readertest::dataPath("trees-pets.log"), &config};
    Combat* combat = nullptr;
    // Level-0 composite that cloneOf passes as the parent of every clone, which is made at level
    // 1; being a fixture member, it outlives the clones each test body holds.
    std::unique_ptr<AbilityComposite> teamRoot;

    void SetUp() override
    {
        // Both settings are made before readFile, so the log is read with them in force.
        config.setMaxImportSize(300);
        config.setPreloadAllCombats(true);
        ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok) << parser.lastReadError();
        ASSERT_EQ(parser.combats.size(), 1u);
        combat = parser.combats.front();
        // The threshold cases below compute their thresholds from this hit count, so the combat
        // must hold a real number of hits.
        ASSERT_GT(combat->hits.size(), 300u);
        teamRoot = std::make_unique<AbilityComposite>(combat, 0, nullptr);
        // Once these pass, category() can dereference treeOf() for these four names without a null
        // check.
        for (const char* name : {"N'Hax", "Skadi", "Eurus", "Saterk"})
            ASSERT_NE(treeOf(player(name)), nullptr) << name;
    }

    // The tree the reader made for the entity, or for one equal to it.
    AbilityComposite* treeOf(const Entity* entity) const
    {
        // Matched with equals() rather than by pointer, so an entity object equal to the tree's
        // key also finds the tree; a null entity is skipped by the guard and ends in nullptr.
        for (auto& entry : combat->abilityTrees) {
            if (entity && entry.first->equals(entity))
                return entry.second;
        }
        return nullptr;
    }

    // Returns the first player entity with this exact name; on a miss it records a non-fatal
    // failure and returns nullptr, so the test goes on.
    Entity* player(const std::string& name)
    {
        for (auto& entry : combat->entities) {
            if (entry.second->isPlayer() && entry.second->name() == name)
                return entry.second;
        }
        ADD_FAILURE() << "no player " << name;
        return nullptr;
    }

    AbilityComponent* category(const std::string& playerName, AbilityCategory c)
    {
        // Indexes the root's children by AbilityCategory's numeric value, so the category node
        // sits at that position among the root's children.
        return treeOf(player(playerName))->children()[static_cast<int>(c)];
    }

    std::unique_ptr<AbilityComponent> cloneOf(const AbilityComponent* node, bool outgoing)
    {
        // Clones at level 1 under the team root and takes ownership of the returned pointer;
        // clone() may return nullptr, which then becomes an empty unique_ptr that the tests check.
        return std::unique_ptr<AbilityComponent>(node->clone(outgoing, 1, teamRoot.get(), nullptr));
    }
};

std::vector<Hit*> hitsOf(const AbilityComponent* node)
{
    std::vector<Hit*> out;
    // Collects every hit stored below the node into a fresh vector; all callers here pass false as
    // the second argument.
    node->collectHits(out, false);
    return out;
}

bool near(double a, double b)
{
    // Relative tolerance with a floor: for b = 1e6 the allowed gap is 1e-3, while for b = 0.5 it
    // stays 1e-9, so values near zero are compared almost exactly.
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// Every node of the clone answers what the hits it kept add up to, and every
// link of the clone (level, parent, clone source, group object) is as built.
void expectConsistent(const AbilityComponent* node, const Config& config)
{
    // The expected values come only from the hits the clone kept, not from the engine node it was
    // copied from.
    const std::vector<Hit*> kept = hitsOf(node);
    treetest::HitSums sums;
    for (const Hit* h : kept)
        sums.add(h, config);
    // An ASSERT here ends only this call of the helper, not the whole test.
    ASSERT_FALSE(kept.empty()) << "a clone keeps no empty branch";
    EXPECT_EQ(node->hits(), static_cast<int>(kept.size()));
    EXPECT_EQ(node->crits(), sums.crits);
    EXPECT_EQ(node->flanks(), sums.flanks);
    EXPECT_EQ(node->kills(), sums.kills);
    EXPECT_EQ(node->misses(), sums.misses);
    EXPECT_TRUE(near(node->magnitude(), sums.magnitude));
    EXPECT_TRUE(near(node->rawMagnitude(), sums.rawMagnitude));
    EXPECT_TRUE(near(node->shieldTotals().first, sums.shield.first));
    EXPECT_TRUE(near(node->hullTotals().first, sums.hull.first));
    // Start and end times are compared in tenths against the first and last hit times that HitSums
    // recorded.
    EXPECT_EQ(node->startTime().totalTenths(), sums.first);
    EXPECT_EQ(node->endTime().totalTenths(), sums.last);
    EXPECT_NE(node->cloneSource(), nullptr);
    // The qualified AbilityComposite:: calls skip virtual dispatch, so each cached answer is
    // checked against the base computation over the same children; after these reads the cache
    // must no longer be dirty.
    if (auto* cached = dynamic_cast<const CachedAbilityComposite*>(node)) {
        // The cache agrees with what the plain composite computes.
        EXPECT_EQ(cached->hits(), cached->AbilityComposite::hits());
        EXPECT_EQ(cached->maxHit(), cached->AbilityComposite::maxHit());
        EXPECT_TRUE(near(cached->iMagnitude(), cached->AbilityComposite::iMagnitude()));
        EXPECT_EQ(cached->startTime().totalTenths(),
                  cached->AbilityComposite::startTime().totalTenths());
        EXPECT_FALSE(cached->dirty);
    }
    // Recurses into every child, checking that each points back to this node and sits exactly one
    // level lower.
    for (const AbilityComponent* child : node->children()) {
        EXPECT_EQ(child->parent(), node);
        EXPECT_EQ(child->level(), node->level() + 1);
        expectConsistent(child, config);
    }
}

// The nodes of a clone from the given level down to the leaves.
void nodesOf(AbilityComponent* node, std::vector<AbilityComponent*>& out)
{
    // Pre-order: the node itself comes first, then each subtree in child order.
    out.push_back(node);
    for (AbilityComponent* child : node->children())
        nodesOf(child, out);
}

AbilityComponent* petsSumOf(const AbilityComponent* clone)
{
    // Looks only at direct children; nullptr when the node has no pets-sum child.
    for (AbilityComponent* child : clone->children()) {
        if (child->groupObject() == AbilityComposite::petsSumMark)
            return child;
    }
    return nullptr;
}

std::set<Hit*> ownHits(const AbilityComponent* engineNode)
{
    std::set<Hit*> own;
    for (Hit* h : hitsOf(engineNode)) {
        // A hit counts as the owner's own when it has no source or its source is the owner; a
        // pet's hit has a different source. The set makes later comparisons ignore order.
        if (!h->source || h->source == h->owner)
            own.insert(h);
    }
    return own;
}

TEST_F(CloneTest, WithoutSumPetsOutgoingClonesKeepOnlyOwnHits)
{
    config.setSumPets(false);
    for (const char* name : {"N'Hax", "Skadi", "Eurus", "Saterk"}) {
        SCOPED_TRACE(name);
        const AbilityComponent* engine = category(name, AbilityCategory::OutgoingDamage);
        auto clone = cloneOf(engine, true);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->cloneSource(), engine);
        EXPECT_EQ(clone->parent(), teamRoot.get());
        EXPECT_EQ(petsSumOf(clone.get()), nullptr);
        const std::vector<Hit*> kept = hitsOf(clone.get());
        // Comparing sets ignores duplicates, so the size check on the next line is what proves
        // each own hit appears only once.
        EXPECT_EQ(std::set<Hit*>(kept.begin(), kept.end()), ownHits(engine));
        EXPECT_EQ(kept.size(), ownHits(engine).size()); // each hit once
        expectConsistent(clone.get(), config);
        // The overview reads the engine node, which still counts the pets.
        const bool hasPets = std::string(name) == "N'Hax" || std::string(name) == "Skadi";
        // Only N'Hax and Skadi have pets in this log, so only their clones lose magnitude by
        // dropping pet hits; the others must match exactly.
        if (hasPets)
            EXPECT_LT(clone->magnitude(), engine->magnitude());
        else
            EXPECT_DOUBLE_EQ(clone->magnitude(), engine->magnitude());
    }
}

TEST_F(CloneTest, WithSumPetsPetHitsAreRegroupedByNameAndEntity)
{
    config.setSumPets(true);
    for (const char* name : {"N'Hax", "Skadi"}) {
        SCOPED_TRACE(name);
        const AbilityComponent* engine = category(name, AbilityCategory::OutgoingDamage);
        auto clone = cloneOf(engine, true);
        ASSERT_NE(clone, nullptr);
        expectConsistent(clone.get(), config);
        // Every hit of the category is kept exactly once: own ones above, pets' in the branch.
        std::vector<Hit*> kept = hitsOf(clone.get());
        std::vector<Hit*> all = hitsOf(engine);
        std::sort(kept.begin(), kept.end());
        std::sort(all.begin(), all.end());
        // Sorting both sides makes the comparison ignore order while still counting repeats, so a
        // hit kept twice or dropped fails.
        EXPECT_EQ(kept, all);

        // The pets-sum node is expected as the last child of the clone.
        AbilityComponent* petsSum = clone->children().back();
        ASSERT_EQ(petsSum->groupObject(), AbilityComposite::petsSumMark);
        EXPECT_EQ(petsSumOf(clone.get()), petsSum);
        // Clone at level 1, so its pets-sum child is at 2; the pet-name node is at 3 and the
        // pet-entity nodes at 4.
        EXPECT_EQ(petsSum->level(), 2);
        EXPECT_EQ(petsSum->cloneSource(), engine);
        for (AbilityComponent* child : clone->children()) {
            if (child == petsSum)
                continue;
            // Apart from the pets-sum branch, children carry no group object and hold only the
            // owner's own hits.
            EXPECT_FALSE(child->hasGroupObject());
            for (Hit* h : hitsOf(child))
                EXPECT_TRUE(!h->source || h->source == h->owner);
        }

        // One kind of pet per player in this log, five entities of it.
        ASSERT_EQ(petsSum->children().size(), 1u);
        AbilityComponent* nameNode = petsSum->children()[0];
        EXPECT_EQ(nameNode->cloneSource(), engine);
        const NamedObject* marker = nameNode->groupObject();
        ASSERT_NE(marker, nullptr);
        EXPECT_NE(marker, AbilityComposite::petsSumMark);
        // At least two pet-entity nodes under the one name node, so the per-entity split is
        // actually exercised.
        EXPECT_GE(nameNode->children().size(), 2u);
        std::set<const NamedObject*> petsSeen;
        for (AbilityComponent* petNode : nameNode->children()) {
            EXPECT_EQ(petNode->cloneSource(), engine);
            auto* pet = dynamic_cast<Entity*>(petNode->groupObject());
            ASSERT_NE(pet, nullptr);
            EXPECT_TRUE(petsSeen.insert(pet).second) << "one node per pet entity";
            // Each pet entity shares the internal name of the marker that heads its name group.
            EXPECT_EQ(pet->internalName(), marker->internalName());
            std::vector<AbilityComponent*> below;
            nodesOf(petNode, below);
            for (AbilityComponent* node : below)
                EXPECT_EQ(node->groupObject(), pet);
            for (Hit* h : hitsOf(petNode)) {
                EXPECT_EQ(h->source, pet);
                EXPECT_NE(h->source, h->owner);
            }
            // Below a pet node the levels go on: ability 5, target 6, leaf 7.
            ASSERT_FALSE(petNode->children().empty());
            const AbilityComponent* ability = petNode->children()[0];
            EXPECT_EQ(ability->level(), 5);
            EXPECT_EQ(ability->children()[0]->level(), 6);
            EXPECT_EQ(ability->children()[0]->children()[0]->level(), 7);
            // The leaf at level 7 must be an Ability rather than a composite.
            EXPECT_NE(dynamic_cast<const Ability*>(ability->children()[0]->children()[0]), nullptr);
        }
        // Pet entities of one name are visited by number.
        std::vector<int> order;
        for (AbilityComponent* petNode : nameNode->children())
            order.push_back(static_cast<const Entity*>(petNode->groupObject())->number);
        // Pet entities under one name must come in ascending entity number.
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

TEST_F(CloneTest, PetNameMarkerIsStableAndNeverAnEntity)
{
    // The marker is compared across two clones of one node and against another player's pet name.
    config.setSumPets(true);
    const AbilityComponent* nhax = category("N'Hax", AbilityCategory::OutgoingDamage);
    const AbilityComponent* skadi = category("Skadi", AbilityCategory::OutgoingDamage);
    auto first = cloneOf(nhax, true);
    auto second = cloneOf(nhax, true);
    auto other = cloneOf(skadi, true);
    const NamedObject* marker = petsSumOf(first.get())->children()[0]->groupObject();
    // A second clone of the same node gets the very same marker object, so the marker does not
    // belong to any one clone.
    EXPECT_EQ(petsSumOf(second.get())->children()[0]->groupObject(), marker);
    const NamedObject* otherMarker = petsSumOf(other.get())->children()[0]->groupObject();
    EXPECT_NE(otherMarker, marker);
    // No entity of the combat is ever used as a marker, so a pet-name node cannot be mistaken for
    // a pet-entity node.
    for (auto& entry : combat->entities) {
        EXPECT_NE(static_cast<const NamedObject*>(entry.second), marker);
        EXPECT_NE(static_cast<const NamedObject*>(entry.second), otherMarker);
    }
    EXPECT_EQ(marker->internalName(), "Space_Dsc_Tactical_Fighters_3");
    EXPECT_EQ(otherMarker->internalName(), "Pet_Space_Scorpion_Fighter_3");
    // The static lookup by internal name returns the same object that the clone used.
    EXPECT_EQ(PetNameMarker::forInternalName("Space_Dsc_Tactical_Fighters_3"), marker);
    // Two clones of one engine node are independent trees.
    EXPECT_NE(first.get(), second.get());
    // Destroying the first clone must leave the second intact, including the marker both point to.
    first.reset();
    expectConsistent(second.get(), config);
}

TEST_F(CloneTest, PlayerWithoutPetsHasNoPetsSum)
{
    config.setSumPets(true);
    for (const char* name : {"Eurus", "Saterk"}) {
        SCOPED_TRACE(name);
        const AbilityComponent* engine = category(name, AbilityCategory::OutgoingDamage);
        auto clone = cloneOf(engine, true);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(petsSumOf(clone.get()), nullptr);
        // Without pet hits the clone mirrors the engine node: same hit count and same number of
        // children.
        EXPECT_EQ(clone->hits(), engine->hits());
        EXPECT_EQ(clone->children().size(), engine->children().size());
    }
}

TEST_F(CloneTest, CategoryOfOnlyPetHits)
{
    // A category node that received only N'Hax's fighters' hits.
    AbilityComposite petsOnly(combat, 1, nullptr);
    for (Hit* h : hitsOf(category("N'Hax", AbilityCategory::OutgoingDamage))) {
        if (h->source && h->source != h->owner)
            petsOnly.addHit(h, 0, true);
    }
    ASSERT_GT(petsOnly.hits(), 10);

    config.setSumPets(false);
    // With pet summing off nothing is left to keep, so clone() returns nullptr instead of an empty
    // branch.
    EXPECT_EQ(cloneOf(&petsOnly, true), nullptr);

    config.setSumPets(true);
    auto clone = cloneOf(&petsOnly, true);
    ASSERT_NE(clone, nullptr);
    // With summing on, the clone holds nothing but the pets-sum branch, which carries all the
    // hits.
    ASSERT_EQ(clone->children().size(), 1u);
    EXPECT_EQ(clone->children()[0]->groupObject(), AbilityComposite::petsSumMark);
    EXPECT_EQ(clone->hits(), petsOnly.hits());
    expectConsistent(clone.get(), config);
}

TEST_F(CloneTest, IncomingClonesKeepEveryHitWhateverSumPetsSays)
{
    // The non-player ships that the pets hit receive hits from players and pets.
    int checked = 0;
    for (bool sumPets : {false, true}) {
        config.setSumPets(sumPets);
        for (auto& entry : combat->abilityTrees) {
            for (AbilityCategory c :
                 {AbilityCategory::IncomingDamage, AbilityCategory::IncomingHeal}) {
                const AbilityComponent* engine = entry.second->children()[static_cast<int>(c)];
                // Cloned with outgoing = false, for both settings of sumPets.
                auto clone = cloneOf(engine, false);
                // Empty categories give no clone at all.
                if (engine->hits() == 0) {
                    EXPECT_EQ(clone, nullptr);
                    continue;
                }
                ASSERT_NE(clone, nullptr);
                // Vectors compared unsorted: an incoming clone keeps every hit, in the same
                // collection order as the engine node.
                EXPECT_EQ(hitsOf(clone.get()), hitsOf(engine));
                EXPECT_EQ(petsSumOf(clone.get()), nullptr);
                expectConsistent(clone.get(), config);
                bool fromPet = false;
                for (Hit* h : hitsOf(engine))
                    fromPet |= h->source && h->source != h->owner;
                // Counts categories holding at least one pet hit, so the check above covered pet
                // hits and did not pass trivially.
                checked += fromPet;
            }
        }
    }
    EXPECT_GT(checked, 0) << "some incoming category should hold pet hits";
}

TEST_F(CloneTest, ExclusionsAreNotAppliedWhileCloning)
{
    // An excluded ability is cloned and only hidden by hasValue.
    AbilityComposite node(combat, 1, nullptr);
    // A copy of the first parsed hit, appended to combat->hits alongside the parsed ones and
    // changed into the ability being tested.
    Hit* breach = new Hit;
    *breach = *combat->hits.front();
    breach->abilityId = "Pn.1p36ka";
    breach->abilityName = "Warp Core Breach";
    // No source makes it an own hit, so the outgoing clone keeps it whatever sumPets says.
    breach->source = nullptr;
    breach->shieldMagnitude = 0;
    breach->hullMagnitude = 500;
    combat->hits.push_back(breach);
    node.addHit(breach, 0, true);
    // The exclusion is switched on before cloning, yet the hit must still be cloned.
    config.setIgnoreWarpCoreBreach(true);
    auto clone = cloneOf(&node, true);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->hits(), 1);
    // Excluded, so hasValue() is false, while the raw magnitude still reports 0 shield + 500 hull
    // = 500.
    EXPECT_FALSE(clone->hasValue());
    EXPECT_EQ(clone->rawMagnitude(), 500);
}

struct RuleCase
{
    const char* label;
    int offset; // threshold minus hit count; -1 means one hit more than the threshold
    // When true the threshold is -1, whatever the offset.
    bool negative;
    // Whether the clone's ordinary composites are expected to be CachedAbilityComposite; the pet
    // group nodes are expected to be the opposite class.
    bool cloneCaches;
};

class CloneRuleTest : public CloneTest, public ::testing::WithParamInterface<RuleCase>
{
};

TEST_P(CloneRuleTest, ThresholdChoosesTheNodeClasses)
{
    const RuleCase& c = GetParam();
    const int n = static_cast<int>(combat->hits.size());
    // With n hits: offset 0 gives threshold n and expects caching ordinary composites; offset -1
    // gives n - 1 and expects plain ones; a negative threshold expects caching as well.
    config.setLargeCombatThreshold(c.negative ? -1 : n + c.offset);
    config.setSumPets(true);
    auto clone = cloneOf(category("N'Hax", AbilityCategory::OutgoingDamage), true);
    ASSERT_NE(clone, nullptr);
    std::vector<AbilityComponent*> nodes;
    nodesOf(clone.get(), nodes);
    int composites = 0, groups = 0;
    for (AbilityComponent* node : nodes) {
        if (dynamic_cast<Ability*>(node))
            continue;
        const bool cached = dynamic_cast<CachedAbilityComposite*>(node) != nullptr;
        // Pets-sum, pet-name and pet-entity nodes have the clone source of the category.
        const bool group = node != clone.get() && node->cloneSource() == clone->cloneSource();
        EXPECT_EQ(cached, group ? !c.cloneCaches : c.cloneCaches)
            << "level " << node->level() << (group ? " group node" : "");
        (group ? groups : composites) += 1;
    }
    // Both counts must be non-trivial, so each class expectation was checked on real nodes.
    EXPECT_GT(groups, 3);
    EXPECT_GT(composites, 10);
    expectConsistent(clone.get(), config);
}

INSTANTIATE_TEST_SUITE_P(Clone, CloneRuleTest,
                         ::testing::Values(RuleCase{"ThresholdEqualsHits", 0, false, true},
                                           RuleCase{"OneHitMore", -1, false, false},
                                           RuleCase{"NegativeThresholdCoversAll", 0, true, true}),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             // The label becomes the test's name suffix.
                             return info.param.label;
                         });

// Pets of one name are visited by number, not by address: the first pet-entity
// node decides the pet-name node's first-child answers.
TEST(ClonePetOrder, PetsOfOneNameComeInNumberOrderWhateverTheirAddresses)
{
    Config config;
    config.setSumPets(true);
    // The file name is never read; the parser is used only for handleHit.
    Parser parser("unused.log", &config);
    Combat combat(&config);
    Entity* owner = combattest::entity(combat, "P[1@1 Owner@o]", "Owner", 1, true);
    Entity* target = combattest::entity(combat, "C[2 Target]", "Target", 2, false);
    std::vector<Entity*> pets;
    for (int i = 0; i < 3; ++i)
        pets.push_back(combattest::entity(combat, "C[" + std::to_string(3 + i) + " Fighter]",
                                          "Fighter", 0, false, "Fighter]"));
    std::vector<Entity*> byAddress = pets;
    // Sorted by descending address, so the highest address gets number 10: address order is the
    // reverse of number order.
    std::sort(byAddress.begin(), byAddress.end(), std::greater<>());
    for (int i = 0; i < 3; ++i)
        byAddress[static_cast<std::size_t>(i)]->number = 10 + i;
    for (std::size_t i = 0; i < pets.size(); ++i) {
        combattest::HitFields fields;
        fields.owner = owner;
        fields.source = pets[i];
        fields.target = target;
        fields.hull = 100.0 + static_cast<double>(i);
        // Each hit gets a distinct time and a distinct hull value, 100, 101 and 102.
        fields.time = MTime(1626345000, static_cast<int>(i));
        // Routes each hit into the combat's trees, creating the owner's tree on its first hit.
        parser.handleHit(combattest::hit(combat, fields), &combat);
    }

    AbilityComposite teamRoot(&combat, 0, nullptr);
    // at() throws if the owner got no tree from handleHit.
    AbilityComposite* root = combat.abilityTrees.at(owner);
    std::unique_ptr<AbilityComponent> clone(
        root->children()[static_cast<int>(AbilityCategory::OutgoingDamage)]->clone(
            true, 1, &teamRoot, nullptr));
    ASSERT_NE(clone, nullptr);
    AbilityComponent* petsSum = clone->children().back();
    ASSERT_EQ(petsSum->groupObject(), AbilityComposite::petsSumMark);
    ASSERT_EQ(petsSum->children().size(), 1u);
    std::vector<int> numbers;
    for (const AbilityComponent* petNode : petsSum->children()[0]->children())
        numbers.push_back(static_cast<const Entity*>(petNode->groupObject())->number);
    // Ascending numbers prove ordering by number, since ordering by address would give 12, 11, 10.
    EXPECT_EQ(numbers, (std::vector<int>{10, 11, 12}));
}

// A clone is made at one moment: a shield share that is still waiting when it
// is cloned may take in its hull line afterwards, and the clone must keep the
// values of the moment; a complete hit never changes, and its clone answers
// as its engine leaf does.
struct SnapshotCase
{
    const char* name;
    bool waitingShare;
};

class CloneSnapshot : public ::testing::TestWithParam<SnapshotCase>
{
};

TEST_P(CloneSnapshot, CloneKeepsTheValuesOfItsMoment)
{
    Config config;
    Parser parser("unused.log", &config);
    Combat combat(&config);
    Entity* owner = combattest::entity(combat, "P[1@1 Owner@o]", "Owner", 1, true);
    Entity* target = combattest::entity(combat, "C[2 Target]", "Target", 2, false);
    combattest::HitFields fields;
    fields.owner = owner;
    fields.target = target;
    // A critical shield share of 200 with a base of 250 and no hull part yet.
    fields.shield = 200;
    fields.shieldBase = 250;
    fields.flags = Hit::Critical;
    fields.time = MTime(1626345000, 0);
    Hit* hit = combattest::hit(combat, fields);
    // complete = 0 leaves the share waiting for its hull line; 1 makes it a finished hit.
    hit->complete = GetParam().waitingShare ? 0 : 1;
    parser.handleHit(hit, &combat);

    AbilityComposite teamRoot(&combat, 0, nullptr);
    AbilityComponent* category =
        combat.abilityTrees.at(owner)
            ->children()[static_cast<int>(AbilityCategory::OutgoingDamage)];
    std::unique_ptr<AbilityComponent> tree(category->clone(true, 1, &teamRoot, nullptr));
    ASSERT_NE(tree, nullptr);
    // The leaf itself: the composites above it may cache what they read.
    AbilityComponent* clone = tree.get();
    // Follows first children down to the leaf, so the values read are the leaf's own and not a
    // parent's cache.
    while (!clone->children().empty())
        clone = clone->children().front();
    ASSERT_NE(dynamic_cast<Ability*>(clone), nullptr);
    // Just after cloning, the leaf agrees with the engine category node.
    EXPECT_EQ(clone->magnitude(), category->magnitude());
    EXPECT_EQ(clone->maxHit(), category->maxHit());
    EXPECT_EQ(clone->crits(), 1);
    EXPECT_EQ(clone->hits(), 1);
    EXPECT_TRUE(clone->isDamage());

    if (GetParam().waitingShare) {
        // Its hull line arrives, as the line parser joins it.
        hit->hullMagnitude = 500;
        hit->hullBaseMagnitude = 400;
        hit->flags |= Hit::Kill;
        hit->complete = 1;
        // The engine node reads the hit live: 200 shield + 500 hull = 700.
        EXPECT_EQ(category->magnitude(), 700);
    }
    // The clone keeps the moment of cloning: 200, no kill and no hull, in both the waiting and the
    // complete case.
    EXPECT_EQ(clone->magnitude(), 200);
    EXPECT_EQ(clone->maxHit(), 200);
    EXPECT_EQ(clone->kills(), 0);
    EXPECT_EQ(clone->shieldTotals(), std::make_pair(200.0, 250.0));
    EXPECT_EQ(clone->hullTotals(), std::make_pair(0.0, 0.0));
}

INSTANTIATE_TEST_SUITE_P(Hits, CloneSnapshot,
                         ::testing::Values(SnapshotCase{"CompleteHit", false},
                                           SnapshotCase{"WaitingShare", true}),
                         [](const ::testing::TestParamInfo<SnapshotCase>& info) {
                             return info.param.name;
                         });

TEST_F(CloneTest, CloningAClonedNodeThrows)
{
    config.setSumPets(true);
    // Offset 0 and -1 give the two class layouts of the threshold test, so cached and plain clone
    // nodes are both tried.
    for (int offset : {0, -1}) {
        config.setLargeCombatThreshold(static_cast<int>(combat->hits.size()) + offset);
        auto clone = cloneOf(category("N'Hax", AbilityCategory::OutgoingDamage), true);
        ASSERT_NE(clone, nullptr);
        std::vector<AbilityComponent*> nodes;
        nodesOf(clone.get(), nodes);
        for (AbilityComponent* node : nodes) {
            if (dynamic_cast<Ability*>(node))
                continue;
            try {
                // If clone() throws, delete is never reached; if it returns, the result is freed
                // and the test fails.
                delete node->clone(true, 1, teamRoot.get(), nullptr);
                ADD_FAILURE() << "no exception at level " << node->level();
            } catch (const std::string& text) {
                // The exception is thrown as a std::string, so that is the type caught here.
                EXPECT_EQ(text, "You are not allowed to clone from clones!");
            }
        }
    }
}

TEST_F(CloneTest, CachedCompositeRefillsOnlyWhenAHitIsRouted)
{
    const AbilityComponent* engine = category("Eurus", AbilityCategory::OutgoingDamage);
    CachedAbilityComposite cached(combat, 1, nullptr);
    // A new caching composite starts dirty; reading it refills the cache and clears the flag.
    EXPECT_TRUE(cached.dirty);
    EXPECT_EQ(cached.hits(), 0);
    // Empty values: the start is farFuture() and the end is 0, so the first hit replaces both.
    EXPECT_EQ(cached.startTime().totalTenths(), AbilityComposite::farFuture().totalTenths());
    EXPECT_EQ(cached.endTime().totalTenths(), 0);
    EXPECT_FALSE(cached.dirty);

    const std::vector<Hit*> hits = hitsOf(engine);
    ASSERT_GT(hits.size(), 2u);
    // Routing a hit through addHit marks the cache dirty again, and the next read refills it.
    cached.addHit(hits[0], 0, true);
    EXPECT_TRUE(cached.dirty);
    EXPECT_EQ(cached.hits(), 1);
    for (std::size_t i = 1; i < hits.size(); ++i)
        cached.addHit(hits[i], 0, true);
    EXPECT_EQ(cached.hits(), engine->hits());
    EXPECT_EQ(cached.maxHit(), engine->maxHit());
    EXPECT_TRUE(near(cached.magnitude(), engine->magnitude()));
    EXPECT_TRUE(near(cached.iMagnitude(), engine->iMagnitude()));
    EXPECT_EQ(cached.startTime().totalTenths(), engine->startTime().totalTenths());
    EXPECT_EQ(cached.endTime().totalTenths(), engine->endTime().totalTenths());
    EXPECT_DOUBLE_EQ(cached.critRate(), engine->critRate());
    // Nodes that routing makes below a caching node are plain.
    for (AbilityComponent* child : cached.children())
        EXPECT_EQ(dynamic_cast<CachedAbilityComposite*>(child), nullptr);

    // add() leaves the cache as it is: callers append everything before reading.
    auto* extra = new Ability(nullptr, nullptr, combat, 2, &cached);
    extra->addHit(hits[0], 0, true);
    cached.add(extra);
    // The count is stale until refill(); afterwards it is one higher because hits[0] is now
    // counted twice.
    EXPECT_EQ(cached.hits(), engine->hits());
    cached.refill();
    EXPECT_EQ(cached.hits(), engine->hits() + 1);
}

TEST_F(CloneTest, CachedHealCompositeKeepsTheSmallestHit)
{
    // Filled only with heals that have an owner, so the node is not a damage node.
    CachedAbilityComposite cached(combat, 1, nullptr);
    int heals = 0;
    for (Hit* h : combat->hits) {
        if (h->isHeal() && h->owner) {
            cached.addHit(h, 0, true);
            ++heals;
        }
    }
    ASSERT_GT(heals, 0);
    EXPECT_FALSE(cached.isDamage());
    // For this heal-only node maxHit is expected below zero, and the cache must give the same
    // value as the plain composite.
    EXPECT_LT(cached.maxHit(), 0);
    EXPECT_EQ(cached.maxHit(), cached.AbilityComposite::maxHit());
}

} // namespace
