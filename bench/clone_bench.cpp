// Times the display clones the ability views make: with pets summed, the
// outgoing damage category of every player of one long combat that the log
// reader read, all players together. Usage: clone_bench LOG [ROUNDS]

#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Counts the node itself plus every descendant, depth first; a category with two abilities that
// each hold one child gives 1 + 2 + 2 = 5.
int countNodes(const AbilityComponent* node)
{
    int n = 1;
    for (const AbilityComponent* child : node->children())
        n += countNodes(child);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LOG [ROUNDS]\n", argv[0]);
        return 2;
    }
    // With no ROUNDS the run uses 20; a non-numeric, zero or negative value parses to at most 0
    // and is raised to 1, so "0" or "-3" gives one round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    Config config;
    config.setMaxImportSize(300); // the whole file
    config.setPreloadAllCombats(true);
    config.setSumPets(true);
    Parser parser(argv[1], &config);
    if (parser.readFile() != Parser::ReadResult::Ok) {
        std::fprintf(stderr, "%s\n", parser.lastReadError().c_str());
        return 1;
    }
    // The generated log holds one combat; the longest is taken should it hold more.
    Combat* longest = nullptr;
    // The comparison is strictly greater, so on equal hit counts the earlier combat in the list is
    // kept.
    for (Combat* combat : parser.combats) {
        if (!longest || combat->hits.size() > longest->hits.size())
            longest = combat;
    }
    if (!longest) {
        std::fprintf(stderr, "%s: no combat\n", argv[1]);
        return 1;
    }
    Combat& combat = *longest;

    std::vector<const AbilityComponent*> categories;
    std::set<Entity*> pets;
    // Only trees owned by players are measured; the category is picked by using the OutgoingDamage
    // enumerator as the index into the root's children.
    for (auto& entry : combat.abilityTrees) {
        if (!entry.first->isPlayer())
            continue;
        const AbilityComponent* category =
            entry.second->children()[static_cast<int>(AbilityCategory::OutgoingDamage)];
        categories.push_back(category);
        std::vector<Hit*> hits;
        category->collectHits(hits, false);
        for (const Hit* h : hits) {
            // A hit counts as a pet's when it has a source that is not its owner; the set removes
            // duplicates across all players, so a pet is counted once.
            if (h->source && h->source != h->owner)
                pets.insert(h->source);
        }
    }

    // One composite is the parent of every clone in every round, while each round's clones are
    // deleted at the end of that round.
    AbilityComposite teamRoot(&combat, 0, nullptr);
    std::vector<double> times;
    int nodes = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<AbilityComponent*> clones;
        // Only the clone calls are inside the timed span; counting nodes and deleting the clones
        // happen after the end stamp.
        const auto start = std::chrono::steady_clock::now();
        for (const AbilityComponent* category : categories)
            clones.push_back(category->clone(true, 1, &teamRoot, nullptr));
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // Reset each round, so the printed count is that of the last round; a null clone adds
        // nothing, and deleting null does nothing.
        nodes = 0;
        for (AbilityComponent* clone : clones) {
            if (clone)
                nodes += countNodes(clone);
            delete clone;
        }
    }
    // After sorting, front is the minimum, back the maximum and index size/2 the median; with 20
    // rounds that is index 10, the upper of the two middle values. The vector is never empty
    // because rounds is at least 1.
    std::sort(times.begin(), times.end());
    std::printf("combats %zu; the longest: lines %zu, hits %zu, players %zu, pet entities %zu, "
                "clone nodes %d\n",
                parser.combats.size(), combat.lines.size(), combat.hits.size(), categories.size(),
                pets.size(), nodes);
    std::printf("clone all players (sumPets on): min %.2f ms, median %.2f ms, max %.2f ms over "
                "%d rounds (target 50 ms)\n",
                times.front(), times[times.size() / 2], times.back(), rounds);
    return 0;
}
