// The log reader of Parser: reading the file (whole, its tail, or what was
// appended), turning the lines LineCutter cuts into combats, and parsing
// combats into hits. The lock scheme it follows is described in parserlock.h.

#include "parser.h"

#include "abilitycomposite.h"
#include "combat.h"
#include "config.h"
#include "hit.h"
#include "linecutter.h"
#include "lowio.h"
#include "mtime.h"
#include "nodepool.h"
#include "readstart.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// One system call fetches this much; LineCutter still judges the first chunk
// of a read by its first 1,024 bytes.
constexpr unsigned kFetchSize = 64 * 1024;
// How many of the last bytes read are kept to recognise the file by.
constexpr std::size_t kFingerprintSize = 64;
// A batch of parsing or accounting holds the lock for about this long, however
// many lines or hits that is, so that the GUI thread never waits long.
constexpr auto kBatchTime = std::chrono::milliseconds(4);
// The clock is read once per this many items (a line or a hit takes a few
// microseconds).
constexpr std::size_t kItemsPerClockRead = 8;

class Batch
{
public:
    Batch() : m_deadline(std::chrono::steady_clock::now() + kBatchTime) {}
    // True while the batch may take one more item.
    bool more()
    {
        if (++m_items % kItemsPerClockRead != 0)
            return true;
        return std::chrono::steady_clock::now() < m_deadline;
    }

private:
    std::chrono::steady_clock::time_point m_deadline;
    std::size_t m_items = 0;
};

// Clears the running flag however readFile ends.
class RunningFlag
{
public:
    explicit RunningFlag(std::atomic<bool>& flag) : m_flag(flag) {}
    ~RunningFlag() { m_flag.store(false); }

private:
    std::atomic<bool>& m_flag;
};

// Closes the log however readFile ends.
class OpenFile
{
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            _close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Gives up a combat's parse claim and wakes a waiting worker.
class ParseClaim
{
public:
    ParseClaim(Combat* combat, std::unique_lock<ParserLock::Mutex>& lock,
               std::condition_variable_any& cv)
        : m_combat(combat), m_lock(lock), m_cv(cv)
    {
        m_combat->parseClaimed = true;
    }
    ~ParseClaim()
    {
        if (!m_lock.owns_lock())
            m_lock.lock();
        m_combat->parseClaimed = false;
        m_cv.notify_all();
    }

private:
    Combat* m_combat;
    std::unique_lock<ParserLock::Mutex>& m_lock;
    std::condition_variable_any& m_cv;
};

// Hands what LineCutter reports to three callables.
template <class Split, class Line, class Dropped> class SinkOf : public LineCutter::Sink
{
public:
    SinkOf(Split& split, Line& line, Dropped& dropped)
        : m_split(split), m_line(line), m_dropped(dropped)
    {}
    void split(std::int64_t endOffset, std::int64_t startOffset) override
    {
        m_split(endOffset, startOffset);
    }
    void line(const char* text, std::size_t length) override { m_line(text, length); }
    void droppedLine(std::int64_t startOffset, std::int64_t length) override
    {
        m_dropped(startOffset, length);
    }

private:
    Split& m_split;
    Line& m_line;
    Dropped& m_dropped;
};

// The engine's defaults, for settings that cannot be used as stored.
const Config& defaults()
{
    static const Config config;
    return config;
}

// The pause that splits combats, in whole seconds. A stored value that is not
// a number, below one second or too large for the seconds of a stamp would
// split at every line or convert out of range; the default is used instead.
std::int64_t combatGap(const Config& config)
{
    const float seconds = config.secondsBetweenCombat();
    return static_cast<std::int64_t>(
        Config::usableCombatGap(seconds) ? seconds : defaults().secondsBetweenCombat());
}

// Whether the file still holds these bytes where a read took them: the bytes
// before end. An empty fingerprint holds anywhere.
bool holdsBytes(int fd, std::int64_t end, const std::string& bytes)
{
    if (bytes.empty())
        return true;
    char found[kFingerprintSize];
    const std::int64_t at = end - static_cast<std::int64_t>(bytes.size());
    return _lseek(fd, at, SEEK_SET) == at &&
           _read(fd, found, static_cast<unsigned>(bytes.size())) ==
               static_cast<int>(bytes.size()) &&
           bytes.compare(0, bytes.size(), found, bytes.size()) == 0;
}

// The last bytes the reads took of the file, up to where they end: those kept
// from earlier reads that lie before this read's start, then what it fetches.
class Fingerprint
{
public:
    Fingerprint(const std::string& earlier, std::int64_t earlierEnd, std::int64_t start)
    {
        const std::int64_t keep = start - (earlierEnd - static_cast<std::int64_t>(earlier.size()));
        if (keep > 0 && start <= earlierEnd)
            m_bytes.assign(earlier, 0, static_cast<std::size_t>(keep));
    }
    void add(const char* data, std::size_t length)
    {
        if (length >= kFingerprintSize) {
            m_bytes.assign(data + length - kFingerprintSize, kFingerprintSize);
            return;
        }
        m_bytes.append(data, length);
        if (m_bytes.size() > kFingerprintSize)
            m_bytes.erase(0, m_bytes.size() - kFingerprintSize);
    }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// The first hit, from `from` on, that a later line could still change: a
// shield share that the line parser may still join, one of its index of
// waiting shares or one it has not indexed yet. A later line may carry any
// stamp (stamps do run backwards), so how far back a share lies tells
// nothing. A closed combat gets no more lines.
std::size_t firstJoinable(const Combat* combat, std::size_t from, bool open)
{
    const std::vector<Hit*>& hits = combat->hits;
    if (!open || hits.empty())
        return hits.size();
    std::unordered_set<const Hit*> waiting;
    for (const Hit* hit : combat->waitingShares) {
        if (!hit->complete)
            waiting.insert(hit);
    }
    for (std::size_t i = from; i < hits.size(); ++i) {
        const Hit* hit = hits[i];
        const bool indexed = i < combat->waitingIndexed;
        if (indexed ? waiting.count(hit) != 0 : !hit->complete && hit->owner)
            return i;
    }
    return hits.size();
}

} // namespace

namespace {

// Grows items to the given capacity with the lock held only for the swap: the
// copy into fresh memory and the free of the old array (tens of MiB for
// millions of pointers, mostly page faults) happen without it. The caller must
// be the only writer of items; a reader under the lock sees the old array or
// the new one. Called and returns with the lock held; a failed allocation
// throws with the lock held and items as they were.
template <typename T, typename Relock>
void growAside(std::unique_lock<ParserLock::Mutex>& lock, const Relock& relock,
               std::vector<T>& items, std::size_t capacity)
{
    std::vector<T> grown;
    lock.unlock();
    try {
        ParserLock::expectNotHeld("Growing a list aside");
        grown.reserve(capacity);
        grown.assign(items.begin(), items.end());
    } catch (...) {
        relock();
        throw;
    }
    relock();
    items.swap(grown);
    lock.unlock();
    ParserLock::expectNotHeld("Freeing a list grown aside");
    std::vector<T>().swap(grown);
    relock();
}

} // namespace

std::unique_lock<ParserLock::Mutex> Parser::lockShared() const
{
    ++m_waiting;
    std::unique_lock<ParserLock::Mutex> lock(m_mutex);
    --m_waiting;
    return lock;
}

void Parser::relock(std::unique_lock<ParserLock::Mutex>& lock) const
{
    ++m_waiting;
    lock.lock();
    --m_waiting;
}

void Parser::letWaitersIn(std::unique_lock<ParserLock::Mutex>& lock) const
{
    if (lock.owns_lock())
        lock.unlock();
    // An unlock followed at once by a lock would win the mutex again before
    // the woken waiter runs; give way until it has the mutex (briefly bounded).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (m_waiting.load() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    relock(lock);
}

std::string Parser::lastReadError() const
{
    auto lock = lockShared();
    return m_lastError;
}

void Parser::reportReadError(const char* text, const char* detail)
{
    const int error = errno;
    const std::string message =
        std::string(text) + ": " + (detail ? detail : std::generic_category().message(error));
    std::fprintf(stderr, "%s\n", message.c_str());
    auto lock = lockShared();
    m_lastError = message;
}

// Everything a read changes until it has finished, and how to take it back.
// Built once the read holds the lock; unless commit() ran, its destructor
// leaves the combats, the newest combat's lines and end, the file offset and
// what a parse on another thread sees as they were before the read, however
// the read ends (a failed fetch, an exception part-way).
class Parser::ReadRollback
{
public:
    ReadRollback(Parser& parser, std::unique_lock<ParserLock::Mutex>& lock, bool afresh)
        : m_parser(parser), m_lock(lock), m_savedOffset(parser.m_fileOffset.load()),
          m_afresh(afresh)
    {
        // The combats of the file as it was leave the list; they stay alive,
        // since a view may still show one of them.
        if (afresh)
            m_replaced.swap(parser.combats);
        m_listSize = parser.combats.size();
        m_previousNewest = parser.combats.empty() ? nullptr : parser.combats.back();
        m_previousLines = m_previousNewest ? m_previousNewest->lines.size() : 0;
        m_previousEnd = m_previousNewest ? m_previousNewest->endOffset : -1;
        parser.m_extending = m_previousNewest;
        parser.m_extendingLines = m_previousLines;
        parser.m_extendingOpen = m_previousEnd == -1;
    }
    ~ReadRollback()
    {
        if (!m_committed)
            undo();
    }
    ReadRollback(const ReadRollback&) = delete;
    ReadRollback& operator=(const ReadRollback&) = delete;

    // The newest combat when the read began; it keeps growing.
    Combat* previousNewest() const { return m_previousNewest; }

    // Takes the newest combat out of the list. One that a view may show (listed
    // after an earlier read) is kept alive; one made by this read is destroyed,
    // once no other thread is parsing it.
    void dropNewest()
    {
        std::vector<Combat*>& combats = m_parser.combats;
        Combat* combat = combats.back();
        combats.pop_back();
        if (combat == m_previousNewest) {
            m_previousNewestRemoved = true;
            return;
        }
        m_parser.m_claimReleased.wait(m_lock, [combat] { return !combat->parseClaimed; });
        delete combat;
    }

    // The read has finished: what it did stays.
    void commit()
    {
        // What may throw comes first, while the read can still be taken back.
        std::vector<Combat*>& discarded = m_parser.discardedCombats;
        discarded.reserve(discarded.size() + m_replaced.size() + 1);
        if (m_previousNewestRemoved)
            discarded.push_back(m_previousNewest);
        discarded.insert(discarded.end(), m_replaced.begin(), m_replaced.end());
        m_parser.m_extending = nullptr;
        m_committed = true;
    }

private:
    void undo()
    {
        if (!m_lock.owns_lock())
            m_parser.relock(m_lock);
        std::vector<Combat*>& combats = m_parser.combats;
        // Combats made by this read follow the previous newest, or take its
        // place when it was removed; capacity for it is left by its pop.
        while (combats.size() > m_listSize - (m_previousNewestRemoved ? 1 : 0))
            dropNewest();
        if (m_previousNewest) {
            if (m_previousNewestRemoved)
                combats.push_back(m_previousNewest);
            m_previousNewest->lines.resize(m_previousLines);
            m_previousNewest->endOffset = m_previousEnd;
        }
        if (m_afresh)
            combats.swap(m_replaced);
        m_parser.m_extending = nullptr;
        m_parser.m_fileOffset.store(m_savedOffset);
        m_parser.m_lastResult.store(static_cast<int>(ReadResult::ReadFailed));
    }

    Parser& m_parser;
    std::unique_lock<ParserLock::Mutex>& m_lock;
    const std::int64_t m_savedOffset;
    const bool m_afresh;
    std::vector<Combat*> m_replaced;
    std::size_t m_listSize = 0;
    Combat* m_previousNewest = nullptr;
    std::size_t m_previousLines = 0;
    std::int64_t m_previousEnd = -1;
    bool m_previousNewestRemoved = false;
    bool m_committed = false;
};

Parser::ReadResult Parser::readFile()
{
    if (m_running.exchange(true))
        return ReadResult::Busy;
    RunningFlag running(m_running);
    const UnreadLineReport report(*this);
    try {
        return readOnce();
    } catch (const std::exception& error) {
        // Exhausted memory, mostly. Before its commit the read's rollback has
        // undone it; a parse after the commit is not undone, and the combats
        // keep what the read gave them.
        reportReadError("read failed", error.what());
        m_lastResult.store(static_cast<int>(ReadResult::ReadFailed));
        return ReadResult::ReadFailed;
    }
}

bool Parser::changedSinceLastRead(int fd, const FileStatus& status) const
{
    // A log that is now shorter than what was read of it, another file under
    // the same name, or one rewritten since (truncated and grown again past
    // the offset) is read from its start again, as a first read reads it.
    // Only the reading thread writes the combat list, so it may look unlocked.
    const std::int64_t savedOffset = m_fileOffset.load();
    if (savedOffset == 0 && combats.empty())
        return false;
    const bool replaced =
        m_fileKnown && (status.device != m_fileDevice || status.inode != m_fileInode);
    return m_readAfresh || replaced || status.size < savedOffset ||
           !holdsBytes(fd, m_fingerprintEnd, m_fingerprint);
}

bool Parser::isFileAsRead() const
{
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string fingerprint;
    std::int64_t end = 0;
    {
        auto lock = lockShared();
        known = m_fileKnown;
        device = m_fileDevice;
        inode = m_fileInode;
        fingerprint = m_fingerprint;
        end = m_fingerprintEnd;
    }
    if (!known)
        return false;
    const OpenFile file(_open(m_path.c_str(), _O_BINARY));
    FileStatus status;
    if (file.fd() < 0 || fileStatus(file.fd(), &status) != 0 || !status.regular)
        return false;
    return status.device == device && status.inode == inode && status.size >= end &&
           holdsBytes(file.fd(), end, fingerprint);
}

bool Parser::parseReadCombats(std::unique_lock<ParserLock::Mutex>& lock)
{
    bool newestDropped = false;
    if (m_config->preloadAllCombats()) {
        // Only this thread changes the list, so it may walk it unlocked.
        for (Combat* combat : combats) {
            lock.unlock();
            parseCombat(combat, true);
            relock(lock);
        }
        // Combats without hits leave the list but stay alive: a view may show one.
        newestDropped =
            !combats.empty() && combats.back()->endOffset == -1 && combats.back()->hits.empty();
        std::vector<Combat*> kept;
        kept.reserve(combats.size());
        for (Combat* combat : combats)
            (combat->hits.empty() ? discardedCombats : kept).push_back(combat);
        combats.swap(kept);
    } else if (!combats.empty()) {
        Combat* newest = combats.back();
        lock.unlock();
        parseCombat(newest, true);
        relock(lock);
    }
    return newestDropped;
}

Parser::ReadResult Parser::readOnce()
{
    const OpenFile file(_open(m_path.c_str(), _O_BINARY));
    FileStatus status;
    if (file.fd() < 0 || fileStatus(file.fd(), &status) != 0) {
        reportReadError("open");
        m_lastResult.store(static_cast<int>(ReadResult::OpenFailed));
        return ReadResult::OpenFailed;
    }
    if (!status.regular) {
        // A FIFO or a device would block the read, and with it every later reload.
        reportReadError("open", "Not a regular file");
        m_lastResult.store(static_cast<int>(ReadResult::OpenFailed));
        return ReadResult::OpenFailed;
    }
    const int fd = file.fd();

    const std::int64_t savedOffset = m_fileOffset.load();
    const bool afresh = changedSinceLastRead(fd, status);
    const ReadStart where =
        readStart(status.size, afresh ? 0 : savedOffset, m_config->maxImportSize());
    _lseek(fd, where.offset, SEEK_SET);
    Fingerprint seen(where.resumed ? m_fingerprint : std::string(),
                     where.resumed ? m_fingerprintEnd : where.offset, where.offset);

    const std::size_t minLines = static_cast<std::size_t>(std::max(0, m_config->minCombatLines()));

    std::unique_lock<ParserLock::Mutex> lock = lockShared();

    // Whoever starts a read has let go of the combats that earlier reads took
    // out of the list (parserlock.h).
    destroyDiscardedCombats(lock);

    if (afresh) {
        std::cout << "[Parser] The log was truncated or replaced; reading it from its start"
                  << std::endl;
        // The new file's combats take a pool of their own, so that the old one
        // goes back to the system with the last combat of the old file.
        m_pool = std::make_shared<NodePool>();
    }
    ReadRollback rollback(*this, lock, afresh);

    LineCutter::Start start;
    start.offset = where.offset;
    start.gap = combatGap(*m_config);
    start.skipFirstLine = where.tail;
    start.resumed = where.resumed;
    start.fresh = !where.resumed;
    start.previousTime = where.resumed ? m_resumeTime : 0;
    // A read that resumes inside the first chunk of the read that began the
    // combat list splits there as little as that read did.
    start.unsplitEnd = where.resumed ? m_freshStart + LineCutter::kChunkSize : -1;
    LineCutter cutter(start);

    auto appendCombat = [&](std::int64_t startOffset) {
        auto combat = std::make_unique<Combat>(m_config);
        combat->shareNodePool(m_pool);
        combat->startOffset = startOffset;
        combats.push_back(combat.get());
        return combat.release();
    };
    // The whole seconds of the line before the current combat's first line,
    // and before the newest combat that the read keeps in the list.
    Combat* current = rollback.previousNewest();
    std::int64_t timeBeforeCurrent = current ? m_timeBeforeNewest : start.previousTime;
    std::int64_t timeBeforeKept = timeBeforeCurrent;
    // The partial first combat of a tail read, dropped at its first split,
    // whichever later read that split comes in.
    bool partial = current && m_newestPartial;
    if (!current) {
        current = appendCombat(where.offset);
        partial = where.tail;
    }
    auto beginCombat = [&](std::int64_t startOffset) {
        timeBeforeCurrent = cutter.previousTime();
        current = appendCombat(startOffset);
        partial = false;
    };

    auto split = [&](std::int64_t endOffset, std::int64_t nextStart) {
        // A combat closed by an earlier read keeps its end: the short combat
        // that followed it was dropped and is being read again.
        if (current->endOffset == -1) {
            current->endOffset = endOffset;
            if (current->lines.size() < minLines || partial)
                rollback.dropNewest();
            else
                timeBeforeKept = timeBeforeCurrent;
        }
        beginCombat(nextStart);
    };
    std::size_t linesCut = 0;
    auto line = [&](const char* text, std::size_t length) {
        if (m_lineHook) {
            // Without the lock, so that a test may hold the read here while
            // another thread looks at the combats or parses one.
            lock.unlock();
            m_lineHook(linesCut);
            relock(lock);
        }
        ++linesCut;
        // A closed combat gets no more lines, even when a changed gap setting
        // would not split here.
        if (current->endOffset != -1) {
            timeBeforeKept = timeBeforeCurrent;
            beginCombat(cutter.lineStart());
        }
        current->lines.emplace_back(text, length);
    };
    auto dropped = [&](std::int64_t lineStart, std::int64_t length) {
        std::cout << "[Parser] A line of " << length << " bytes at " << lineStart
                  << " is longer than " << LineCutter::kMaxLineLength << " bytes; dropped"
                  << std::endl;
    };
    SinkOf<decltype(split), decltype(line), decltype(dropped)> sink(split, line, dropped);

    // Room in the newest combat's line index for the lines of one fetch, made
    // without the lock: doubling an index of millions of lines under it would
    // keep the window waiting for tens of milliseconds.
    auto makeRoomForLines = [&](const char* begin, const char* end) {
        LineStore& lines = current->lines;
        const auto count = static_cast<std::size_t>(std::count(begin, end, '\n'));
        if (lines.hasRoomFor(count))
            return;
        std::vector<std::uint32_t> grown;
        try {
            grown = lines.grownIndex(count);
        } catch (...) {
            relock(lock);
            throw;
        }
        relock(lock);
        lines.adoptIndex(grown);
        lock.unlock();
        ParserLock::expectNotHeld("Freeing a line index grown aside");
    };

    std::vector<char> buffer(kFetchSize);
    for (;;) {
        lock.unlock();
        const int n = _read(fd, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            reportReadError("read failed");
            return ReadResult::ReadFailed;
        }
        makeRoomForLines(buffer.data(), buffer.data() + std::max(n, 0));
        letWaitersIn(lock);
        if (n == 0)
            break;
        m_fileOffset.store(cutter.position() + n);
        seen.add(buffer.data(), static_cast<std::size_t>(n));
        cutter.cut(buffer.data(), buffer.data() + n, sink);
    }

    // An incomplete last line is read again, whole, by the next read. A tail
    // read that never found the end of its first line has consumed nothing.
    std::int64_t consumed = cutter.skipping() ? 0 : cutter.lineStart();
    std::int64_t resumeTime = cutter.previousTime();
    if (!combats.empty() && combats.back() == current && current->endOffset == -1 &&
        current->lines.size() < minLines) {
        // Too short so far: the next read reads it again from its first line
        // (a partial first combat of a tail read from a new tail read).
        consumed = partial ? 0 : current->startOffset;
        resumeTime = timeBeforeCurrent;
        timeBeforeCurrent = timeBeforeKept;
        rollback.dropNewest();
    }

    // A file that shrank below what this read took of it was truncated during
    // the read, perhaps to be written anew: the next read starts it afresh.
    FileStatus after;
    const bool shrank = fileStatus(fd, &after) == 0 && after.size < cutter.position();
    std::string fingerprint = seen.bytes();
    // Nothing below throws until the parse.
    rollback.commit();
    m_readAfresh = shrank;
    m_fileKnown = true;
    m_fileDevice = status.device;
    m_fileInode = status.inode;
    m_fingerprint.swap(fingerprint);
    m_fingerprintEnd = cutter.position();
    m_resumeTime = resumeTime;
    m_timeBeforeNewest = timeBeforeCurrent;
    m_newestPartial = partial && !combats.empty() && combats.back() == current;
    if (!where.resumed)
        m_freshStart = where.offset;
    m_fileOffset.store(consumed);
    m_lastError.clear();
    m_lastResult.store(static_cast<int>(ReadResult::Ok));

    if (parseReadCombats(lock)) {
        // The newest combat has no hit yet, though its next lines may give it
        // some: the next read reads it again from its first line, so that it
        // loses none of them.
        m_fileOffset.store(partial ? 0 : current->startOffset);
        m_resumeTime = timeBeforeCurrent;
        m_timeBeforeNewest = timeBeforeKept;
        m_newestPartial = false;
    }
    return ReadResult::Ok;
}

bool Parser::parseCombat(Combat* combat)
{
    const UnreadLineReport report(*this);
    return parseCombat(combat, false);
}

bool Parser::parseCombat(Combat* combat, bool waitWhileBusy)
{
    if (!combat)
        return true;
    std::unique_lock<ParserLock::Mutex> lock = lockShared();
    if (combat->parseClaimed) {
        if (!waitWhileBusy)
            return false;
        m_claimReleased.wait(lock, [combat] { return !combat->parseClaimed; });
    }
    // The lines and the end of the combat as far as a read has finished with them.
    auto readLines = [this, combat] {
        return combat == m_extending ? m_extendingLines : combat->lines.size();
    };
    auto isOpen = [this, combat] {
        return combat == m_extending ? m_extendingOpen : combat->endOffset == -1;
    };
    if (combat->linesParsed >= readLines() && combat->hitsApplied == combat->hits.size()) {
        // Nothing new; a closed combat gets no more lines, so its hits are final.
        if (!isOpen())
            combat->forgetTail();
        return true;
    }
    ParseClaim claim(combat, lock, m_claimReleased);

    // Room for one more hit, grown aside: only the holder of the parse claim
    // changes a combat's hits.
    const auto relockIt = [&] { relock(lock); };
    auto makeRoomForAHit = [&] {
        std::vector<Hit*>& hits = combat->hits;
        if (hits.size() < hits.capacity())
            return;
        growAside(lock, relockIt, hits, std::max<std::size_t>(64, 2 * hits.capacity()));
    };

    // Parse the new lines in batches; the worker may still append lines to
    // this combat in between when it is the newest one.
    const std::uint64_t linesBefore = combat->linesParsed;
    bool escaped = false;
    while (!escaped && combat->linesParsed < readLines()) {
        Batch batch;
        std::size_t i = combat->linesParsed;
        for (; i < readLines() && batch.more(); ++i) {
            try {
                std::unique_ptr<Hit> hit(parseLine(combat->lines[i], combat, combat->pairingTime,
                                                   combat->pendingShieldCount, combat->plasmaHits));
                if (hit) {
                    makeRoomForAHit();
                    combat->hits.push_back(nullptr);
                    combat->hits.back() = hit.release();
                }
            } catch (const std::exception&) {
                // Only exhausted memory or an oversized text gets here. The line
                // is tried again by the next parse; the hits before it stay.
                std::cout << "std::exception" << std::endl;
                escaped = true;
                break;
            }
        }
        combat->linesParsed = i;
        letWaitersIn(lock);
    }

    if (combat->hitsApplied == 0)
        combat->dropLeadingOwnerlessHits();

    // A new line joined a hit that was applied already (a shield share that got
    // its hull line or a further share): take the newest hits back out and apply
    // them again, so that the figures are those of each hit applied once.
    if (combat->tailChanged())
        combat->takeBackTail();

    // The hits a later line could still change are applied too, but their
    // accounting is kept so that it can be taken back.
    const std::size_t total = combat->hits.size();
    const bool open = isOpen();
    const std::size_t searchFrom = combat->tailStart();
    // The search may walk every hit of a large combat. Only the holder of the
    // parse claim changes a combat's hits, so it reads them unlocked.
    lock.unlock();
    const std::size_t joinable = firstJoinable(combat, searchFrom, open);
    relock(lock);
    if (combat->hasTail() && joinable >= combat->hitsApplied)
        combat->forgetTail();
    if (combat->hitsApplied >= total) {
        // New lines without a new hit may still have named new entities, which
        // map detection and the teams of a parsed combat take in, as they do
        // when the same lines arrive together with hits.
        if (combat->linesParsed > linesBefore && combat->hitsApplied > 0) {
            detectMap(combat);
            assignTeams(combat);
        }
        return true;
    }
    const std::size_t tailFrom = combat->hasTail() ? combat->hitsApplied : joinable;
    // Long child lists of the trees that routing found close to full grow
    // between the batches, the same way as the hit array above.
    static_cast<void>(combat->nodePool().takeNearlyFull(combat));
    const auto growChildLists = [&] {
        for (AbilityComposite* node : combat->nodePool().takeNearlyFull(combat)) {
            std::vector<AbilityComponent*>& children = node->childNodes;
            if (children.size() < children.capacity() - children.capacity() / 4)
                continue;
            try {
                growAside(lock, relockIt, children, 2 * children.capacity());
            } catch (const std::bad_alloc&) {
                // The list then grows when it is full, under the lock.
            }
        }
    };
    while (combat->hitsApplied < total) {
        Batch batch;
        while (combat->hitsApplied < total && batch.more()) {
            if (combat->hitsApplied == tailFrom)
                combat->keepTail(tailFrom, total);
            handleHit(combat->hits[combat->hitsApplied], combat);
            ++combat->hitsApplied;
        }
        combat->parsed.store(true);
        letWaitersIn(lock);
        growChildLists();
    }
    // Map detection walks every entity: in batches of its own, too.
    Batch batch;
    detectMap(combat, [&] {
        if (!batch.more()) {
            letWaitersIn(lock);
            batch = Batch();
        }
    });
    assignTeams(combat);
    return true;
}
