#pragma once
// What a statistics node should answer for a set of hits, summed straight from
// the hits' own fields, for the tests that check trees and their clones.

#include "engine/ability.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace treetest {

struct HitSums
{
    int hits = 0, crits = 0, flanks = 0, kills = 0, misses = 0;
    double magnitude = 0, rawMagnitude = 0, iMagnitude = 0;
    std::pair<double, double> shield{0, 0}, hull{0, 0};
    std::int64_t first = -1, last = -1;
    std::vector<const Hit*> kept;

    void add(const Hit* h, const Config& config)
    {
        ++hits;
        crits += h->hasFlag(Hit::Critical);
        flanks += h->hasFlag(Hit::Flank);
        kills += h->hasFlag(Hit::Kill);
        misses += h->hasFlag(Hit::Miss);
        const double value = h->shieldMagnitude + h->hullMagnitude;
        rawMagnitude += value;
        // The exclusions only leave the magnitudes; the hit still counts.
        const bool excluded = (config.ignoreWarpCoreBreach() && isWarpCoreBreach(h->abilityId)) ||
                              (!config.countGradeUpHeal() && isGradeUp(h->abilityId));
        if (!excluded) {
            magnitude += value;
            if (h->source && h->source->isNonPlayer())
                iMagnitude += value;
        }
        shield.first += h->shieldMagnitude;
        shield.second += h->shieldBaseMagnitude;
        hull.first += h->hullMagnitude;
        hull.second += h->hullBaseMagnitude;
        const std::int64_t t = h->time.totalTenths();
        if (first < 0 || t < first)
            first = t;
        if (t > last)
            last = t;
        kept.push_back(h);
    }
};

} // namespace treetest
