#include "parserlock.h"

#include "parser.h"

#ifdef FRAYMETER_LOCK_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

ParserLock::ParserLock(const Parser& parser) : m_guard(parser.lockShared()) {}

ParserLock::~ParserLock() = default;

#ifdef FRAYMETER_LOCK_CHECKS
namespace {

// A mutex is unlocked by the thread that locked it, so a count per thread is exact.
thread_local int t_held = 0;

} // namespace

void ParserLock::noteLocked()
{
    ++t_held;
}

void ParserLock::noteUnlocked()
{
    --t_held;
}

bool ParserLock::heldHere()
{
    return t_held > 0;
}

void ParserLock::expectNotHeld(const char* work)
{
    if (t_held == 0)
        return;
    std::fprintf(stderr, "%s with a parser's lock held\n", work);
    std::abort();
}
#endif
