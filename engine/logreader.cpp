// The log reader of Parser: reading the file (whole, its tail, or what was
// appended), turning the lines LineCutter cuts into combats, and parsing
// combats into hits. The lock scheme it follows is described in parserlock.h.

#include "parser.h"

#include "combat.h"
#include "config.h"
#include "hit.h"
#include "linecutter.h"
#include "lowio.h"
#include "mtime.h"
#include "nodepool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// One system call fetches this much; LineCutter still judges the first chunk
// of a read by its first 1,024 bytes.
constexpr unsigned kFetchSize = 64 * 1024;
// maxImportSize of this value means: read the whole file.
constexpr int kWholeFile = 300;
// A batch of parsing or accounting holds the lock for at most this many items
// or this long, whichever comes first, so that the GUI thread never waits long.
constexpr std::size_t kBatchItems = 4096;
constexpr auto kBatchTime = std::chrono::milliseconds(5);

class Batch
{
public:
    Batch() : m_deadline(std::chrono::steady_clock::now() + kBatchTime) {}
    // True while the batch may take one more item.
    bool more()
    {
        ++m_items;
        if (m_items > kBatchItems)
            return false;
        if (m_items % 32 == 0 && std::chrono::steady_clock::now() >= m_deadline)
            return false;
        return true;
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
    ParseClaim(Combat* combat, std::unique_lock<std::mutex>& lock, std::condition_variable& cv)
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
    std::unique_lock<std::mutex>& m_lock;
    std::condition_variable& m_cv;
};

// Hands what LineCutter reports to two callables.
template <class Split, class Line> class SinkOf : public LineCutter::Sink
{
public:
    SinkOf(Split& split, Line& line) : m_split(split), m_line(line) {}
    void split(std::int64_t endOffset, std::int64_t startOffset) override
    {
        m_split(endOffset, startOffset);
    }
    void line(const char* text, std::size_t length) override { m_line(text, length); }

private:
    Split& m_split;
    Line& m_line;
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
    const bool usable = seconds >= 1.0f && seconds < 9.0e18f;
    return static_cast<std::int64_t>(usable ? seconds : defaults().secondsBetweenCombat());
}

// The tail to read at first, in MiB; 0 or less would never read a combat.
int importSize(const Config& config)
{
    const int mib = config.maxImportSize();
    return mib > 0 ? mib : defaults().maxImportSize();
}

// The seconds a resumed read measures the first pause from: the newest
// combat's last hit, or its last raw line when none of its lines gave a hit.
std::int64_t lastActivitySeconds(const Combat* combat)
{
    if (!combat->hits.empty())
        return static_cast<std::int64_t>(combat->hits.back()->time.seconds());
    if (!combat->lines.empty()) {
        const std::string_view line = combat->lines.back();
        return stampSeconds(line.data(), line.size());
    }
    return 0;
}

// The first hit, from `from` on, that a later line could still change: a
// shield share waiting for its partner line within a tenth of the newest hit
// (the line parser looks no further back). A closed combat gets no more lines.
std::size_t firstJoinable(const Combat* combat, std::size_t from, bool open)
{
    const std::vector<Hit*>& hits = combat->hits;
    if (!open || hits.empty())
        return hits.size();
    const MTime& newest = hits.back()->time;
    for (std::size_t i = from; i < hits.size(); ++i) {
        if (!hits[i]->complete && newest.tenthsSince(hits[i]->time) <= 1)
            return i;
    }
    return hits.size();
}

} // namespace

std::unique_lock<std::mutex> Parser::lockShared() const
{
    ++m_waiting;
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_waiting;
    return lock;
}

void Parser::relock(std::unique_lock<std::mutex>& lock) const
{
    ++m_waiting;
    lock.lock();
    --m_waiting;
}

void Parser::letWaitersIn(std::unique_lock<std::mutex>& lock) const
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

Parser::ReadResult Parser::readFile()
{
    if (m_running.exchange(true))
        return ReadResult::Busy;
    RunningFlag running(m_running);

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

    // A log that is now shorter than what was read of it, or another file under
    // the same name, is read from its start again, as a first read reads it.
    // Only this thread writes the combat list, so it may look at it unlocked.
    const std::int64_t savedOffset = m_fileOffset.load();
    const bool replaced =
        m_fileKnown && (status.device != m_fileDevice || status.inode != m_fileInode);
    const bool afresh = (savedOffset != 0 || !combats.empty()) &&
                        (m_readAfresh || replaced || status.size < savedOffset);

    const int fd = file.fd();
    const std::int64_t startOffset = afresh ? 0 : savedOffset;
    std::int64_t offset = startOffset;
    const bool resumed = startOffset != 0;
    bool tail = false;
    const int maxImportSize = importSize(*m_config);
    if (resumed) {
        _lseek(fd, offset, SEEK_SET);
    } else if (maxImportSize == kWholeFile) {
        _lseek(fd, 0, SEEK_SET);
    } else {
        const std::int64_t position =
            _lseek(fd, -static_cast<std::int64_t>(maxImportSize) * (1 << 20), SEEK_END);
        if (position < 0) {
            // The file is shorter than that: read it whole.
            _lseek(fd, 0, SEEK_SET);
        } else {
            offset = position;
            tail = true;
        }
    }

    const std::size_t minLines = static_cast<std::size_t>(std::max(0, m_config->minCombatLines()));

    std::unique_lock<std::mutex> lock = lockShared();

    // Whoever starts a read has let go of the combats that earlier reads took
    // out of the list (parserlock.h).
    destroyDiscardedCombats(lock);

    // The combats of the file as it was leave the list; they stay alive, since
    // a view may still show one of them. The new file's combats take a pool of
    // their own, so that the old one goes back to the system with the last
    // combat of the old file.
    std::vector<Combat*> replacedCombats;
    if (afresh) {
        std::cout << "[Parser] The log was truncated or replaced; reading it from its start"
                  << std::endl;
        replacedCombats.swap(combats);
        m_pool = std::make_shared<NodePool>();
    }

    // What a failed read must restore: the list as it was, the newest
    // combat's lines and end. Combats created by this read are simply removed.
    const std::size_t listSizeBefore = combats.size();
    Combat* const previousNewest = combats.empty() ? nullptr : combats.back();
    const std::size_t previousLines = previousNewest ? previousNewest->lines.size() : 0;
    const std::int64_t previousEnd = previousNewest ? previousNewest->endOffset : -1;
    bool previousNewestRemoved = false;
    m_extending = previousNewest;
    m_extendingLines = previousLines;
    m_extendingOpen = previousEnd == -1;

    auto appendCombat = [&](std::int64_t start) {
        auto combat = std::make_unique<Combat>(m_config);
        combat->shareNodePool(m_pool);
        combat->startOffset = start;
        combats.push_back(combat.get());
        return combat.release();
    };

    LineCutter::Start start;
    start.offset = offset;
    start.gap = combatGap(*m_config);
    start.skipFirstLine = tail;
    start.resumed = resumed;
    Combat* current = previousNewest;
    bool partial = false;
    if (!current) {
        current = appendCombat(offset);
        start.fresh = true;
        partial = tail;
    } else {
        start.previousTime = lastActivitySeconds(current);
    }

    // Takes the newest combat out of the list. A combat that a view may show
    // (one that was listed after an earlier read) is kept alive; one made by
    // this read is destroyed, once no other thread is parsing it.
    auto dropNewest = [&]() {
        Combat* combat = combats.back();
        combats.pop_back();
        if (combat == previousNewest) {
            previousNewestRemoved = true;
            return;
        }
        m_claimReleased.wait(lock, [combat] { return !combat->parseClaimed; });
        delete combat;
    };

    auto split = [&](std::int64_t endOffset, std::int64_t nextStart) {
        current->endOffset = endOffset;
        if (current->lines.size() < minLines || partial)
            dropNewest();
        current = appendCombat(nextStart);
        partial = false;
    };
    auto line = [&](const char* text, std::size_t length) {
        current->lines.emplace_back(text, length);
    };
    SinkOf<decltype(split), decltype(line)> sink(split, line);
    LineCutter cutter(start);

    std::vector<char> buffer(kFetchSize);
    bool failed = false;
    for (;;) {
        lock.unlock();
        const int n = _read(fd, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            reportReadError("read failed");
            relock(lock);
            failed = true;
            break;
        }
        letWaitersIn(lock);
        if (n == 0)
            break;
        m_fileOffset.store(cutter.position() + n);
        cutter.cut(buffer.data(), buffer.data() + n, sink);
    }

    if (failed) {
        // Undo this read: the combats and the offset stay as they were.
        while (combats.size() > (previousNewestRemoved ? listSizeBefore - 1 : listSizeBefore))
            dropNewest();
        if (previousNewest) {
            if (previousNewestRemoved)
                combats.push_back(previousNewest);
            previousNewest->lines.resize(previousLines);
            previousNewest->endOffset = previousEnd;
        }
        if (afresh)
            combats.swap(replacedCombats);
        m_extending = nullptr;
        m_fileOffset.store(savedOffset);
        m_lastResult.store(static_cast<int>(ReadResult::ReadFailed));
        return ReadResult::ReadFailed;
    }

    // A file that shrank below what this read took of it was truncated during
    // the read, perhaps to be written anew: the next read starts it afresh.
    FileStatus after;
    m_readAfresh = fileStatus(fd, &after) == 0 && after.size < cutter.position();
    m_fileKnown = true;
    m_fileDevice = status.device;
    m_fileInode = status.inode;

    // An incomplete last line is read again, whole, by the next read. A tail
    // read that never found the end of its first line has consumed nothing.
    std::int64_t consumed = cutter.skipping() ? 0 : cutter.lineStart();
    if (!combats.empty() && combats.back() == current && current->lines.size() < minLines) {
        // Too short so far: the next read reads it again from its first line
        // (a partial first combat of a tail read from a new tail read).
        consumed = partial ? 0 : current->startOffset;
        dropNewest();
    }
    m_fileOffset.store(consumed);
    m_extending = nullptr;
    if (previousNewestRemoved)
        discardedCombats.push_back(previousNewest);
    discardedCombats.insert(discardedCombats.end(), replacedCombats.begin(), replacedCombats.end());
    m_lastError.clear();
    m_lastResult.store(static_cast<int>(ReadResult::Ok));

    if (m_config->preloadAllCombats()) {
        // Only this thread changes the list, so it may walk it unlocked.
        for (Combat* combat : combats) {
            lock.unlock();
            parseCombat(combat, true);
            relock(lock);
        }
        // Combats without hits leave the list but stay alive: a view may show one.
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
    return ReadResult::Ok;
}

bool Parser::parseCombat(Combat* combat)
{
    return parseCombat(combat, false);
}

bool Parser::parseCombat(Combat* combat, bool waitWhileBusy)
{
    if (!combat)
        return true;
    std::unique_lock<std::mutex> lock = lockShared();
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
    const std::size_t joinable = firstJoinable(combat, combat->tailStart(), isOpen());
    if (combat->hasTail() && joinable >= combat->hitsApplied)
        combat->forgetTail();
    if (combat->hitsApplied >= total) {
        // New lines without a new hit may still have named new entities, which
        // map detection and the teams of a parsed combat take in, as they do
        // when the same lines arrive together with hits.
        if (combat->linesParsed > linesBefore && combat->hitsApplied > 0) {
            if (!combat->mapDetected)
                detectMap(combat);
            assignTeams(combat);
        }
        return true;
    }
    const std::size_t tailFrom = combat->hasTail() ? combat->hitsApplied : joinable;
    while (combat->hitsApplied < total) {
        Batch batch;
        while (combat->hitsApplied < total && batch.more()) {
            if (combat->hitsApplied == tailFrom)
                combat->keepTail(tailFrom, total);
            handleHit(combat->hits[combat->hitsApplied], combat);
            ++combat->hitsApplied;
        }
        combat->parsed.store(true);
        if (combat->hitsApplied < total)
            letWaitersIn(lock);
    }
    if (!combat->mapDetected)
        detectMap(combat);
    assignTeams(combat);
    return true;
}
