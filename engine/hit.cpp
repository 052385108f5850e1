/*
 * Defines Hit's construction and its allocation operators, which take memory from the global
 * operator new and hand it back through NodePool::release with its size. It also maps each flag
 * word of the log to its Flag bit.
 */
#include "hit.h"

#include "nodepool.h"

// pairState and complete are bit-fields, which cannot take default member initializers before
// C++20, so they are zeroed here.
Hit::Hit() : pairState(0), complete(0) {}

Hit::~Hit() = default;

void* Hit::operator new(std::size_t size)
{
    return ::operator new(size);
}

void Hit::operator delete(void* memory, std::size_t size) noexcept
{
    NodePool::release(memory, size);
}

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
