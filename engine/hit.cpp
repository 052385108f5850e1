#include "hit.h"

Hit::Hit() : pairState(0), complete(0) {}

Hit::~Hit() = default;

std::uint16_t Hit::flagForWord(std::string_view word)
{
    if (word == "Critical")
        return Critical;
    if (word == "Flank")
        return Flank;
    if (word == "Dodge")
        return Dodge;
    if (word == "Miss")
        return Miss;
    if (word == "Kill")
        return Kill;
    if (word == "NoFloater")
        return NoFloater;
    if (word == "Immune")
        return Immune;
    if (word == "Pseudo")
        return Pseudo;
    if (word == "ShieldBreak")
        return ShieldBreak;
    return 0;
}
