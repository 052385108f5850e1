#pragma once
// Holds a Parser's lock for as long as it lives, so that code on the GUI thread
// can read the parser's combats while a read runs on the worker. It protects
// nothing by itself beyond that scope and never waits for a whole read.
//
// The scheme. One mutex per Parser (a std::mutex) guards Parser::combats,
// Parser::discardedCombats and everything reachable from a combat: its lines,
// hits, entities, statistics trees, teams, name, counters, times and offsets.
// - The worker (Parser::readFile) takes it in short batches: once per 64 KiB
//   fetched from the file while cutting lines into combats, and once per batch
//   of parsing or applying hits, sized by time (about 4 ms, however many lines
//   or hits that is). Map detection and team assignment, which walk every
//   entity of the combat, come after a batch boundary of their own. Between two
//   batches it gives way to a waiting thread (std::mutex alone is not fair), so
//   a reader on the GUI thread waits at most about one batch.
// - Every other thread that reads parser data while a read may run takes a
//   ParserLock first. Pointers and references obtained under the lock are good
//   only until it is released, with one exception: a combat listed in
//   Parser::combats when a read has finished stays alive while it is listed,
//   and through the whole of the next read. A read that takes a combat out of
//   the list (no hits, too short after a settings change, or the log was
//   truncated or replaced) moves it to Parser::discardedCombats, and the read
//   after that destroys it when it starts (Parser::readFile, under the lock).
//   So whoever starts a read must first have let go of every combat that is
//   not listed in Parser::combats: views, display clones, graphs, formulas,
//   the overlay. The main window does: once a read has finished it shows a
//   listed combat (or none) before it starts the next one, and after a read
//   that left no combat it reads that parser no more. The destructor destroys
//   what is left. A statistics tree node that a parse takes out again (when a
//   later line joins a hit applied already) stays alive with its combat,
//   though it is no longer part of the tree.
// - No combat is parsed by two threads at once: Parser::parseCombat claims the
//   combat (Combat::parseClaimed) for its whole run. A second caller on the GUI
//   thread gets false at once instead of waiting; the worker waits for a claim
//   to be given up before it parses or destroys a claimed combat. Since only
//   the claim's holder changes a combat's hits, it may read them without the
//   lock (the search for hits that a later line could still join does, as it
//   walks every new hit).
// - The parser's pool (nodepool.h), which its combats share for their hits,
//   tree nodes and raw lines, is part of what the lock guards: every
//   allocation and free in it happens under the lock, or after the read and
//   the parses have ended (destroying the parser or a combat it gave away).
//   A combat taken out of the parser's lists by other code is destroyed under
//   the parser's lock while the parser lives; once the parser is gone, its
//   combats may be destroyed on any threads, even at once: each destruction
//   holds the pool's own destruction lock. A read of a truncated or replaced
//   log gives the new combats a new pool, so that the old one goes back to
//   the system with the last old combat.
// - Some work of a read or a parse runs without the lock, since under it a
//   large combat would keep a waiting reader out for tens of milliseconds;
//   each is safe because one thread alone writes what it works on:
//   - A combat's hit array (only the parse claim's holder writes it) and a long
//     child list of a statistics tree that routing found nearly full (between
//     two batches) grow aside: copied into a larger array without the lock,
//     swapped in under it, the old array freed without it. A reader under the
//     lock sees the old array or the new one, never one half copied.
//   - The newest combat's line index grows the same way before each fetch is
//     cut, with room for every line of the fetch (only the worker appends lines).
//   - The line hook (Parser::setLineHook, for tests) is called between two
//     lines with the lock released, so that a test may hold a read there while
//     another thread takes the lock or parses a combat.
//   In builds with tests, ParserLock::Mutex counts the parser locks each thread
//   holds, and the copies and frees above end the program when their thread
//   holds one (expectNotHeld).
// - Parser::fileOffset(), Parser::isRunning() and Combat::parsed are atomics
//   and may be read without the lock.
// - Destroying a Parser waits for a running read to end, so whichever thread
//   destroys it sees everything the read wrote.
// - Never call Parser::readFile or Parser::parseCombat while holding a
//   ParserLock on the same parser: they take the lock themselves.

#include <mutex>

class Parser;

class ParserLock
{
public:
    // The mutex of one Parser: a std::mutex that, in builds with
    // FRAYMETER_LOCK_CHECKS (the ones with tests), counts the parser locks
    // each thread holds, so that work meant to run without any of them can
    // check that it does.
    class Mutex
    {
    public:
        void lock()
        {
            m_mutex.lock();
            noteLocked();
        }
        void unlock()
        {
            noteUnlocked();
            m_mutex.unlock();
        }

    private:
        std::mutex m_mutex;
    };

    explicit ParserLock(const Parser& parser);
    ~ParserLock();
    ParserLock(const ParserLock&) = delete;
    ParserLock& operator=(const ParserLock&) = delete;

    // Whether the calling thread holds any parser's lock; always false
    // without FRAYMETER_LOCK_CHECKS.
    static bool heldHere();
    // Ends the program with a message naming the work when the calling thread
    // holds a parser's lock; without FRAYMETER_LOCK_CHECKS it does nothing.
    static void expectNotHeld(const char* work);

private:
#ifdef FRAYMETER_LOCK_CHECKS
    static void noteLocked();
    static void noteUnlocked();
#else
    static void noteLocked() {}
    static void noteUnlocked() {}
#endif

    std::unique_lock<Mutex> m_guard;
};

#ifndef FRAYMETER_LOCK_CHECKS
inline bool ParserLock::heldHere()
{
    return false;
}

inline void ParserLock::expectNotHeld(const char*) {}
#endif
