#pragma once
// Reads one combat log file into combats and turns their raw lines into hits,
// entities, statistics trees, map names and teams. It owns its combats. A read
// runs on a worker thread (ParserRun) while the GUI thread looks at the
// combats; every such look goes through a ParserLock (parserlock.h explains
// the scheme). It never writes to the log and never ends the process.

#include "parserlock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Combat;
class Config;
class Entity;
struct FileStatus;
class Hit;
class MTime;
class NodePool;

class Parser
{
public:
    // How a read ended. A failed read leaves the combats and the file offset
    // as they were; lastReadError() holds the diagnostic line it printed.
    enum class ReadResult { Ok, Busy, OpenFailed, ReadFailed };

    Parser(const std::string& path, Config* config);
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Turns one raw line into a new hit, or null when the line was dropped or
    // joined into an earlier hit. The last three arguments are the per-combat
    // pairing state that the caller keeps between lines.
    // The line is read in place: nothing of it is copied but what the hit keeps.
    Hit* parseLine(std::string_view line, Combat* combat, MTime& lastLineTime,
                   int& pendingShieldCount, std::vector<Hit*>& plasmaHits);
    // The combat's entity for the id text, created when needed; null for an empty name.
    Entity* getEntity(std::string_view idText, std::string_view name, Combat* combat);

    // One read: the whole file, its tail, or what was appended since the last
    // read (readstart.h); cuts it into combats and parses them. A log that is
    // now shorter than what was read of it, another file, or one that no longer
    // holds the last bytes read where they were (rewritten since) is read
    // afresh like a first read. Anything but a regular file fails with "open:
    // Not a regular file". A read that fails part-way (a fetch that fails, or an
    // exception such as exhausted memory) is ReadFailed and leaves everything as
    // it was before it. Busy when a read runs already. Takes the lock itself:
    // never call it while holding a ParserLock.
    ReadResult readFile();
    // Parses the combat's lines that are not parsed yet and applies their hits:
    // afterwards every hit is applied, and one that a new line joined counts as
    // joined. Lines that a running read is still adding to the combat that was
    // the newest when it began wait for that read. Returns false without waiting when another
    // thread is parsing that combat right now (its hits arrive with that thread's work). Takes the
    // lock itself in short batches: never call it while holding a ParserLock.
    bool parseCombat(Combat* combat);
    // Bytes of the file consumed so far: where the next read continues. Safe
    // from any thread without the lock (the progress poll).
    std::int64_t fileOffset() const { return m_fileOffset.load(); }
    bool isRunning() const { return m_running.load(); }
    ReadResult lastReadResult() const { return static_cast<ReadResult>(m_lastResult.load()); }
    // "open: ..." or "read failed: ..." of the last failed read, empty after a good one.
    std::string lastReadError() const;
    const std::string& path() const { return m_path; }
    // Whether the file at path() is still the one the last good read took, as
    // a read checks it before it resumes: the same file, no shorter than what
    // was read, and holding the last bytes read where they were. A log that
    // only grew is; one truncated, rewritten or replaced since is not, and
    // neither is any file before a first good read. For a combat's bytes, ask
    // after reading them: what a replacement changed meanwhile is then seen.
    // Safe from any thread; takes the lock briefly, reads the file without it:
    // never call it while holding a ParserLock.
    bool isFileAsRead() const;

    // For tests: called on the reading thread before each line a read cuts,
    // with the number of lines that read has cut so far, without the lock
    // held. What it throws ends the read as a failure part-way would.
    void setLineHook(std::function<void(std::size_t linesCut)> hook)
    {
        m_lineHook = std::move(hook);
    }

    // Accounting of one new hit: activity times, relations, player-versus-player
    // figures, deaths and the owner's and target's statistics trees.
    void handleHit(Hit* hit, Combat* combat);
    // Names the combat after its map from its non-player entities.
    void detectMap(Combat* combat);
    // Rebuilds both teams: players and others, or the two sides of a fight
    // between players.
    void assignTeams(Combat* combat);

    std::vector<Combat*> combats;
    // Combats a read took out of the list although a view may still show them
    // (no hits, grown too short after a settings change, or of a log that was
    // truncated or replaced). The next read destroys them when it starts, or
    // the parser's destructor does (parserlock.h).
    std::vector<Combat*> discardedCombats;

private:
    friend class ParserLock;

    // What a read changes until it has finished, and how to take it back.
    class ReadRollback;

    // The read itself, inside readFile's running flag; what it throws has
    // been taken back by its ReadRollback.
    ReadResult readOnce();
    // Whether the file is no longer the one the offset belongs to (see readFile).
    bool changedSinceLastRead(int fd, const FileStatus& status) const;
    // After a read: parses every combat (preloadAllCombats) or the newest one.
    // True when the newest combat was open and left the list for having no hits.
    bool parseReadCombats(std::unique_lock<ParserLock::Mutex>& lock);
    bool parseCombat(Combat* combat, bool waitWhileBusy);
    // Destroys the combats of discardedCombats, once no parse claims one;
    // called with m_mutex held through lock.
    void destroyDiscardedCombats(std::unique_lock<ParserLock::Mutex>& lock);
    // detectMap, calling betweenEntities (when set) after each entity it
    // examined, so that a caller holding the lock can give way in a combat of
    // very many entities. The entities stay as they are meanwhile: only the
    // holder of the combat's parse claim adds any.
    void detectMap(Combat* combat, const std::function<void()>& betweenEntities);
    // Within a read or a parse, the line parser gives only the first few lines
    // it cannot read a message of their own: a binary has thousands. When the
    // last running one ends, one line gives the count of the rest.
    class UnreadLineReport
    {
    public:
        explicit UnreadLineReport(Parser& parser);
        ~UnreadLineReport();
        UnreadLineReport(const UnreadLineReport&) = delete;
        UnreadLineReport& operator=(const UnreadLineReport&) = delete;

    private:
        Parser& m_parser;
    };
    // Whether the line parser prints the message of one more unreadable line.
    bool reportsUnreadLine();
    // Prints text and the system's error text (or detail, when given) and keeps them.
    void reportReadError(const char* text, const char* detail = nullptr);
    // Every lock of m_mutex goes through these, so that a thread between two
    // batches can let a waiting thread in first (std::mutex is not fair).
    std::unique_lock<ParserLock::Mutex> lockShared() const;
    void relock(std::unique_lock<ParserLock::Mutex>& lock) const;
    // Unlocks (unless already unlocked), gives way to waiting threads, locks again.
    void letWaitersIn(std::unique_lock<ParserLock::Mutex>& lock) const;

    std::string m_path;
    // Shared by the parser's combats, so that one partly used block serves them
    // all; each combat holds a share, so that it may outlive the parser. A read
    // that starts the log afresh makes a new one for the new combats.
    std::shared_ptr<NodePool> m_pool;
    std::atomic<std::int64_t> m_fileOffset{0};
    std::atomic<bool> m_running{false};
    Config* m_config;

    // Guards combats, discardedCombats, everything reachable from them and
    // m_lastError; see parserlock.h.
    mutable ParserLock::Mutex m_mutex;
    // Threads waiting for m_mutex right now.
    mutable std::atomic<int> m_waiting{0};
    // Signalled whenever a thread gives up its claim on a combat it parsed.
    std::condition_variable_any m_claimReleased;
    std::atomic<int> m_lastResult{static_cast<int>(ReadResult::Ok)};
    std::string m_lastError;

    // The file the offset belongs to, so that a read notices a log that was
    // truncated or replaced since. Only readFile writes these, under the lock.
    bool m_fileKnown = false;
    std::uint64_t m_fileDevice = 0;
    std::uint64_t m_fileInode = 0;
    // The log shrank while it was read: the next read starts it afresh.
    bool m_readAfresh = false;
    // The last bytes the reads took of the file (at most 64) and the offset
    // where they end; a log that no longer holds them there was rewritten.
    std::string m_fingerprint;
    std::int64_t m_fingerprintEnd = 0;
    // Whole seconds of the line before the file offset, which the next read
    // measures its first pause from as one read of the whole file would, and
    // of the line before the newest combat's first line.
    std::int64_t m_resumeTime = 0;
    std::int64_t m_timeBeforeNewest = 0;
    // Where the last read that did not resume started: the start of its first
    // chunk, inside which no line splits.
    std::int64_t m_freshStart = 0;
    // The newest combat is the partial first combat of a tail read: the next
    // read drops it when it splits, as one read of the whole tail would.
    bool m_newestPartial = false;
    std::function<void(std::size_t)> m_lineHook;
    // Reads and parses running now, and the lines they could not read; a
    // parse on the GUI thread may count while the worker reads.
    std::atomic<int> m_unreadLineReports{0};
    std::atomic<std::uint64_t> m_unreadLines{0};
    // While a read cuts lines into the combat that was the newest when it began,
    // a parse on another thread sees that combat as it was then (its lines and
    // whether it was closed): a failed read takes the new lines back. Guarded
    // by m_mutex.
    const Combat* m_extending = nullptr;
    std::size_t m_extendingLines = 0;
    bool m_extendingOpen = true;
};
