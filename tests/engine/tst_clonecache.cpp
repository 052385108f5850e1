// Display clones made with a CloneCache while the log grows: after every read,
// the clone that takes over the last one's nodes must be the clone a fresh
// clone() makes, node for node and bit for bit (classes, links, marks, every
// answer, the cached sums too). The steps cut the log in the middle of shield
// and hull pairs as well, so that the reader takes hits back out of the trees
// and applies them again; node classes that change as the combat grows must
// be followed.
//
// trees-pets.log: one combat of four players, two of them with five pets each.

#include "readertesthelpers.h"

#include "tests/common/longlistslog.h"

#include "engine/ability.h"
#include "engine/abilitycomposite.h"
#include "engine/clonecache.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

using namespace readertest;
using testfiles::longListsLog;

namespace {

std::string bits(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// Every node of a clone with every answer; addresses of the engine nodes and
// entities it points to are the same in both clones, so they are printed.
void dump(const AbilityComponent* node, std::string& out)
{
    const auto shield = node->shieldTotals();
    const auto hull = node->hullTotals();
    out += std::string(static_cast<std::size_t>(node->level()) * 2, ' ') + typeid(*node).name() +
           " source " + std::to_string(reinterpret_cast<std::uintptr_t>(node->cloneSource())) +
           " group " + std::to_string(reinterpret_cast<std::uintptr_t>(node->groupObject())) +
           " | " + node->name() + " | " + node->internalName() + " | " + node->type() + " " +
           std::to_string(reinterpret_cast<std::uintptr_t>(node->owner())) + ">" +
           std::to_string(reinterpret_cast<std::uintptr_t>(node->source())) + ">" +
           std::to_string(reinterpret_cast<std::uintptr_t>(node->target())) + " counts " +
           std::to_string(node->hits()) + " " + std::to_string(node->crits()) + " " +
           std::to_string(node->flanks()) + " " + std::to_string(node->kills()) + " " +
           std::to_string(node->misses()) + " rates " + bits(node->critRate()) + " " +
           bits(node->flankRate()) + " " + bits(node->accuracy()) + " value " +
           std::to_string(node->hasValue()) + std::to_string(node->isDamage()) + " sums " +
           bits(node->magnitude()) + " " + bits(node->iMagnitude()) + " " +
           bits(node->rawMagnitude()) + " " + bits(node->maxHit()) + " " + bits(shield.first) +
           " " + bits(shield.second) + " " + bits(hull.first) + " " + bits(hull.second) + " time " +
           std::to_string(node->startTime().totalTenths()) + "-" +
           std::to_string(node->endTime().totalTenths()) + "\n";
    for (const AbilityComponent* child : node->children()) {
        if (child->parent() != node)
            out += "wrong parent\n";
        dump(child, out);
    }
}

// The first line where two dumps differ, both versions; empty when equal.
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size()) {
        const std::size_t endA = a.find('\n', at);
        const std::size_t endB = b.find('\n', at);
        if (a.compare(at, endA - at, b, at, endB - at) != 0)
            return "taken:\n" + a.substr(at, endA - at) + "\nfresh:\n" + b.substr(at, endB - at);
        at = endA + 1;
    }
    return a.size() == b.size() ? std::string() : "one dump is longer";
}

// What a view does to the lists of rows it shows: it puts them in its own
// order, which must not matter to the next clone.
void reorderRows(AbilityComponent* node)
{
    if (node->level() > 2)
        return;
    std::vector<AbilityComponent*>& children = node->children();
    std::reverse(children.begin(), children.end());
    for (AbilityComponent* child : children)
        reorderRows(child);
}

// Puts the lists a view reorders back in the order of their engine nodes
// (pet-name groups by their pets' name), the order a fresh clone has: a copy
// taken over whole keeps the order the view gave it.
void restoreCloneOrder(AbilityComponent* node)
{
    if (node->level() > 2)
        return;
    std::vector<AbilityComponent*>& children = node->children();
    auto placeOf = [node](const AbilityComponent* child) -> std::ptrdiff_t {
        const AbilityComponent* source = child->cloneSource();
        // The pets-sum node, made from the category itself, comes last.
        if (source == node->cloneSource())
            return PTRDIFF_MAX;
        const auto* parent = dynamic_cast<const AbilityComposite*>(source->parent());
        const auto& list = parent->childNodes;
        return std::find(list.begin(), list.end(), source) - list.begin();
    };
    auto petName = [](const AbilityComponent* child) {
        const auto* group = static_cast<const AbilityComposite*>(child)->childNodes.front();
        return group->groupObject()->internalName();
    };
    std::stable_sort(children.begin(), children.end(),
                     [&](const AbilityComponent* a, const AbilityComponent* b) {
                         if (placeOf(a) != placeOf(b))
                             return placeOf(a) < placeOf(b);
                         if (node->hasGroupObject())
                             return petName(a) < petName(b);
                         return false;
                     });
    for (AbilityComponent* child : children)
        restoreCloneOrder(child);
}

// Clones every entity's four categories as one view per category does: the
// clone taken over through the category's cache must be the fresh clone. The
// taken clones stay shown (in shown) until the next call makes their
// successors. Returns the first difference, or an empty text.
std::string cloneEveryCategory(
    Combat* combat, CloneCache (&caches)[4],
    std::map<std::pair<const Entity*, int>, std::unique_ptr<AbilityComposite>>& shown,
    const std::string& when)
{
    std::string failure;
    for (int category = 0; category < 4; ++category) {
        const bool outgoing = category < 2;
        caches[category].begin(combat);
        std::vector<std::unique_ptr<AbilityComposite>> previous;
        for (auto& tree : combat->abilityTrees) {
            const AbilityComposite* node =
                static_cast<const AbilityComposite*>(tree.second->childNodes[category]);
            auto& slot = shown[{tree.first, category}];
            // The team root of a view, the parent of every category clone.
            auto root = std::make_unique<AbilityComposite>(combat, 0, nullptr);
            std::unique_ptr<AbilityComponent> taken(
                node->cloneWith(caches[category], outgoing, root.get()));
            std::unique_ptr<AbilityComponent> fresh(node->clone(outgoing, 1, root.get(), nullptr));
            std::string takenText;
            std::string freshText;
            if (taken) {
                restoreCloneOrder(taken.get());
                dump(taken.get(), takenText);
            }
            if (fresh)
                dump(fresh.get(), freshText);
            if (failure.empty() && takenText != freshText)
                failure = when + " category " + std::to_string(category) + " entity " +
                          tree.first->internalName() + "\n" + firstDifference(takenText, freshText);
            if (taken) {
                reorderRows(taken.get());
                root->add(taken.release());
            }
            // The last clone lives until the next one is made, as in a view.
            previous.push_back(std::move(slot));
            slot = std::move(root);
        }
        caches[category].end();
    }
    return failure;
}

struct CacheCase
{
    const char* label;
    bool sumPets;
    int threshold; // at least the hit count: caching nodes; below it: plain ones
    std::size_t linesPerStep;
    // Makes the log; none: trees-pets.log.
    std::string (*makeLog)() = nullptr;
};

void PrintTo(const CacheCase& c, std::ostream* os)
{
    *os << c.label;
}

class CloneCacheTest : public ::testing::TestWithParam<CacheCase>
{
};

TEST_P(CloneCacheTest, TakingOverTheLastCloneGivesTheFreshClone)
{
    const CacheCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("growing.log");
    std::string bytes;
    if (c.makeLog) {
        bytes = c.makeLog();
    } else {
        bytes = readBytes(dataPath("trees-pets.log"));
    }
    ASSERT_FALSE(bytes.empty());

    Config config;
    config.setMaxImportSize(300);
    config.setPreloadAllCombats(true);
    config.setSumPets(c.sumPets);
    config.setLargeCombatThreshold(c.threshold);
    writeBytes(path, "");
    Parser parser(path, &config);

    // One cache per category, as one view has, over all entities.
    CloneCache caches[4];
    std::map<std::pair<const Entity*, int>, std::unique_ptr<AbilityComposite>> shown;
    std::size_t at = 0;
    int step = 0;
    std::string failure;
    while (at < bytes.size() && failure.empty()) {
        // Ends the step after linesPerStep lines, and every other step in the
        // middle of the next line.
        std::size_t end = at;
        for (std::size_t k = 0; k < c.linesPerStep && end < bytes.size(); ++k) {
            const std::size_t newline = bytes.find('\n', end);
            end = newline == std::string::npos ? bytes.size() : newline + 1;
        }
        if (step % 2 == 1 && end < bytes.size())
            end = std::min(bytes.size(), end + 30);
        writeBytes(path, bytes.substr(at, end - at), true);
        at = end;
        parser.readFile();
        ++step;
        if (parser.combats.empty())
            continue;
        ASSERT_EQ(parser.combats.size(), 1u);
        Combat* combat = parser.combats.front();

        if (failure.empty())
            failure = cloneEveryCategory(combat, caches, shown, "step " + std::to_string(step));
    }
    EXPECT_EQ(failure, "");
    EXPECT_GT(step, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Clone, CloneCacheTest,
    ::testing::Values(CacheCase{"PetsCachedEvery23Lines", true, 10000000, 23},
                      CacheCase{"PetsCachedEvery3Lines", true, 10000000, 3},
                      CacheCase{"NoPetsSum", false, 10000000, 17},
                      CacheCase{"PlainNodes", true, 0, 29},
                      // The node classes change once the combat has more hits.
                      CacheCase{"ThresholdPassedWhileGrowing", true, 300, 19},
                      // Abilities with long lists of targets, few of which
                      // a step reaches: the copies follow the positions the
                      // engine remembers of the children it routed hits to,
                      // and look at every child when a step reaches more.
                      CacheCase{"LongListsEvery3Lines", true, 10000000, 3, longListsLog},
                      CacheCase{"LongListsEvery70Lines", true, 10000000, 70, longListsLog},
                      CacheCase{"LongListsPlainNodes", true, 0, 5, longListsLog}),
    [](const ::testing::TestParamInfo<CacheCase>& info) { return info.param.label; });

// A setting that shapes a copy, changed between two reloads of a combat that
// did not grow: the cache must not offer the copies made under the old value.
struct KeyCase
{
    const char* label;
    std::function<void(Config&)> change;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.label;
}

class CloneCacheKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(CloneCacheKeyTest, ChangedSettingGivesFreshClones)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("listed.log");
    std::string bytes = readBytes(dataPath("trees-pets.log"));
    ASSERT_FALSE(bytes.empty());
    // A warp core breach and a grade-up heal, which the exclusion lists know.
    bytes.insert(bytes.find('\n') + 1,
                 "21:07:15:12:00:00.0::Eurus,P[9714585@10183379 Eurus@eurus41],,*,Sphere Ship,"
                 "C[1150 Space_Borg_Sphere],Warp Core Breach,Pn.1p36ka,Plasma,,25000,25000\n"
                 "21:07:15:12:00:00.0::Skadi,P[12851493@33708999 Skadi@skadi68#9390],,*,,*,"
                 "Grade Up,Pn.Uaibhw,HitPoints,,-800,0\n");
    writeBytes(path, bytes);

    Config config;
    config.setMaxImportSize(300);
    config.setPreloadAllCombats(true);
    config.setSumPets(true);
    config.setLargeCombatThreshold(10000000);
    Parser parser(path, &config);
    parser.readFile();
    ASSERT_EQ(parser.combats.size(), 1u);
    Combat* combat = parser.combats.front();
    int listed = 0;
    for (const Hit* hit : combat->hits)
        listed += isWarpCoreBreach(hit->abilityId) || isGradeUp(hit->abilityId);
    ASSERT_EQ(listed, 2);

    CloneCache caches[4];
    std::map<std::pair<const Entity*, int>, std::unique_ptr<AbilityComposite>> shown;
    ASSERT_EQ(cloneEveryCategory(combat, caches, shown, "first"), "");
    GetParam().change(config);
    EXPECT_EQ(cloneEveryCategory(combat, caches, shown, "after the change"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Clone, CloneCacheKeyTest,
    ::testing::Values(
        KeyCase{"IgnoreWarpCoreBreach",
                [](Config& c) { c.setIgnoreWarpCoreBreach(!c.ignoreWarpCoreBreach()); }},
        KeyCase{"CountGradeUpHeal",
                [](Config& c) { c.setCountGradeUpHeal(!c.countGradeUpHeal()); }},
        // The combat's hit count is now above the threshold: the node classes swap.
        KeyCase{"LargeCombatThreshold", [](Config& c) { c.setLargeCombatThreshold(0); }}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.label; });

} // namespace
