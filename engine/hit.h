#pragma once
// One combat event: a single log line, or a shield-share line joined with the
// hull line (or further shield shares) of the same attack. A plain record; the
// line parser fills it and the combat owns it. Heals carry negative magnitudes.

#include "mtime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Entity;

class Hit
{
public:
    enum Flag : std::uint16_t {
        Critical = 1u << 0,
        Flank = 1u << 1,
        Dodge = 1u << 2,
        Miss = 1u << 3,
        Kill = 1u << 4,
        NoFloater = 1u << 5,
        Immune = 1u << 6,
        Pseudo = 1u << 7,
        ShieldBreak = 1u << 8, // bit 0 of the second flag byte
    };

    Hit();
    virtual ~Hit();

    // The line parser makes hits in its combat's pool (nodepool.h); a plain
    // delete of any hit, pooled or not, gives its memory back where it came from.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    // The bit of a flag word of the log; 0 for any other word (words are case-sensitive).
    static std::uint16_t flagForWord(std::string_view word);

    bool hasFlag(Flag flag) const { return (flags & flag) != 0; }
    // A heal when either channel is negative (or not a number).
    bool isHeal() const { return !(shieldMagnitude >= 0 && hullMagnitude >= 0); }

    std::int8_t pairState : 7;
    std::uint8_t complete : 1;
    MTime time;
    Entity* owner = nullptr;
    Entity* source = nullptr;
    Entity* target = nullptr;
    std::string abilityName;
    std::string abilityId;
    std::string type;
    std::uint16_t flags = 0;
    double shieldMagnitude = 0;
    double shieldBaseMagnitude = 0;
    double hullMagnitude = 0;
    double hullBaseMagnitude = 0;
};
