#pragma once
// A log whose nodes have long lists of children, few of which each read
// reaches: a player and its pet firing one weapon at 45 ships, one after the
// other, then at ships of those again and again, with a new one now and then.
// The weapon's node gets a long list of targets (composites), which is where
// the engine remembers the positions it routed the newest hits to, and where
// whoever follows the tree sums or copies only what those hits reached.
// One combat of 845 lines, a tenth of a second apart.

#include <cstdio>
#include <string>

namespace testfiles {

inline std::string longListsLog()
{
    std::string log;
    int tenth = 0;
    const auto line = [&](bool pet, int ship, double damage) {
        char text[400];
        std::snprintf(
            text, sizeof text,
            "21:07:15:12:%02d:%02d.%d::Eurus,P[9714585@10183379 Eurus@eurus41],%s,"
            "Sphere Ship,C[%d Space_Borg_Sphere],Plasma Cannon,Pn.Pc1,Plasma,,%.2f,%.2f\n",
            tenth / 600, tenth / 10 % 60, tenth % 10,
            pet ? "Drone Ship,C[2000 Pet_Hangar_Drone_Ship]" : ",*", 1100 + ship, damage,
            damage * 1.5);
        log += text;
        ++tenth;
    };
    for (int ship = 0; ship < 45; ++ship)
        line(ship % 3 == 0, ship, 1000 + ship);
    unsigned seed = 7;
    int ships = 45;
    for (int k = 0; k < 800; ++k) {
        seed = seed * 1103515245u + 12345u;
        const int ship = k % 37 == 36 ? ships++ : static_cast<int>((seed >> 8) % ships);
        line((seed >> 4) % 4 == 0, ship, 500 + (seed >> 12) % 5000 + 0.25);
    }
    return log;
}

} // namespace testfiles
