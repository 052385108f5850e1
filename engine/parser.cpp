// The parser's construction and what it owns. Reading a file, parsing a line
// and each step that follows parsing live in files of their own.

#include "parser.h"

#include "combat.h"
#include "nodepool.h"

#include <thread>

Parser::Parser(const std::string& path, Config* config)
    : m_path(path), m_pool(std::make_shared<NodePool>()), m_config(config)
{}

Parser::~Parser()
{
    // The owner learns that a read ended through a queued signal, a hand-off
    // that the memory model does not see (Qt's event queue). The running flag
    // drops last in a read, so seeing it down orders everything the read wrote
    // before the destruction here.
    while (m_running.load(std::memory_order_acquire))
        std::this_thread::yield();
    for (Combat* combat : combats)
        delete combat;
    for (Combat* combat : discardedCombats)
        delete combat;
}

void Parser::destroyDiscardedCombats(std::unique_lock<ParserLock::Mutex>& lock)
{
    std::vector<Combat*> discarded;
    discarded.swap(discardedCombats);
    for (Combat* combat : discarded) {
        // A parse that began before its combat left the list may still run.
        m_claimReleased.wait(lock, [combat] { return !combat->parseClaimed; });
        delete combat;
    }
}
