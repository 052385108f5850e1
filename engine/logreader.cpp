// The log reader of Parser: reading the file (whole, its tail, or what was
// appended), cutting it into combats, and parsing combats into hits. The lock
// scheme it follows is described in parserlock.h.

#include "parser.h"

#include "combat.h"
#include "config.h"
#include "hit.h"
#include "lowio.h"
#include "mtime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

namespace {

// The file is cut into chunks of this size; in a fresh read, no line that ends
// in the first chunk starts a new combat, and the offset advances chunk by chunk.
constexpr unsigned kChunkSize = 1024;
// Chunks are fetched this many at a time: one system call per 64 KiB instead
// of one per KiB. A regular file returns whole chunks either way.
constexpr unsigned kChunksPerRead = 64;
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

// The seconds a resumed read measures the first pause from: the newest
// combat's last hit, or its last raw line when none of its lines gave a hit.
std::int64_t lastActivitySeconds(const Combat* combat)
{
    if (!combat->hits.empty())
        return static_cast<std::int64_t>(combat->hits.back()->time.seconds());
    if (!combat->lines.empty()) {
        const std::string& line = combat->lines.back();
        return stampSeconds(line.data(), line.size());
    }
    return 0;
}

// The end of the hits that may be applied now. A closed combat gets no more
// lines, so all of them. The newest combat holds back from its first hit that a
// later line could still join (a shield share within a tenth of its newest
// hit): applying it now would leave its hull part out of the trees and figures.
std::size_t applicableEnd(const Combat* combat)
{
    const std::vector<Hit*>& hits = combat->hits;
    if (combat->endOffset != -1 || hits.empty())
        return hits.size();
    const MTime& newest = hits.back()->time;
    for (std::size_t i = combat->hitsApplied; i < hits.size(); ++i) {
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

void Parser::reportReadError(const char* text)
{
    const int error = errno;
    std::perror(text);
    auto lock = lockShared();
    m_lastError = std::string(text) + ": " + std::generic_category().message(error);
}

Parser::ReadResult Parser::readFile()
{
    if (m_running.exchange(true))
        return ReadResult::Busy;
    RunningFlag running(m_running);

    const int fd = _open(m_path.c_str(), _O_BINARY);
    if (fd < 0) {
        reportReadError("open");
        m_lastResult.store(static_cast<int>(ReadResult::OpenFailed));
        return ReadResult::OpenFailed;
    }

    const std::int64_t startOffset = m_fileOffset.load();
    std::int64_t offset = startOffset;
    const bool resumed = startOffset != 0;
    bool tail = false;
    const int maxImportSize = m_config->maxImportSize();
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

    const std::int64_t gap = static_cast<std::int64_t>(m_config->secondsBetweenCombat());
    const std::size_t minLines = static_cast<std::size_t>(std::max(0, m_config->minCombatLines()));

    std::unique_lock<std::mutex> lock = lockShared();

    // What a failed read must restore: the list as it was, the newest
    // combat's lines and end. Combats created by this read are simply removed.
    const std::size_t listSizeBefore = combats.size();
    Combat* const previousNewest = combats.empty() ? nullptr : combats.back();
    const std::size_t previousLines = previousNewest ? previousNewest->lines.size() : 0;
    const std::int64_t previousEnd = previousNewest ? previousNewest->endOffset : -1;
    bool previousNewestRemoved = false;

    Combat* current = previousNewest;
    bool fresh = false;
    bool partial = false;
    std::int64_t previousTime = 0;
    if (!current) {
        current = new Combat(m_config);
        current->startOffset = offset;
        combats.push_back(current);
        fresh = true;
        partial = tail;
    } else {
        previousTime = lastActivitySeconds(current);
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

    std::string pending;                // a line that runs across chunks, so far
    std::int64_t pendingStart = offset; // file offset of its first byte
    std::int64_t lastNewline = -1;      // offset of the newline that ended the previous line
    bool skipping = tail;               // a tail read drops its first, partial line
    bool firstLine = true;
    bool firstChunk = true;

    // One complete line of text, ending in the newline at newlineOffset.
    auto handleLine = [&](const char* text, std::size_t length, std::int64_t newlineOffset) {
        const std::int64_t t = stampSeconds(text, length);
        if (!(fresh && firstChunk) && std::llabs(t - previousTime) >= gap) {
            current->endOffset = resumed && firstLine ? startOffset : lastNewline;
            if (current->lines.size() < minLines || partial)
                dropNewest();
            current = new Combat(m_config);
            current->startOffset = pendingStart;
            combats.push_back(current);
            partial = false;
        }
        current->lines.emplace_back(text, length);
        previousTime = t;
        lastNewline = newlineOffset;
        firstLine = false;
    };

    // Cuts one chunk into lines; a line may run across any number of chunks.
    auto handleChunk = [&](const char* chunk, std::size_t size, std::int64_t position) {
        const char* begin = chunk;
        const char* const end = chunk + size;
        while (begin < end) {
            const char* newline = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
            if (!newline) {
                if (!skipping)
                    pending.append(begin, end);
                return;
            }
            const std::int64_t newlineOffset = position + (newline - chunk);
            if (skipping) {
                skipping = false;
            } else if (pending.empty()) {
                handleLine(begin, static_cast<std::size_t>(newline - begin), newlineOffset);
            } else {
                pending.append(begin, newline);
                handleLine(pending.data(), pending.size(), newlineOffset);
                pending.clear();
            }
            pendingStart = newlineOffset + 1;
            begin = newline + 1;
        }
    };

    std::vector<char> buffer(kChunkSize * kChunksPerRead);
    std::int64_t position = offset; // file offset of the next chunk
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
        for (int at = 0; at < n; at += static_cast<int>(kChunkSize)) {
            const int size = std::min(n - at, static_cast<int>(kChunkSize));
            m_fileOffset.store(position + size);
            handleChunk(buffer.data() + at, static_cast<std::size_t>(size), position);
            position += size;
            firstChunk = false;
        }
    }
    _close(fd);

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
        m_fileOffset.store(startOffset);
        m_lastResult.store(static_cast<int>(ReadResult::ReadFailed));
        return ReadResult::ReadFailed;
    }

    // An incomplete last line is read again, whole, by the next read. A tail
    // read that never found the end of its first line has consumed nothing.
    std::int64_t consumed = skipping ? 0 : pendingStart;
    if (!combats.empty() && combats.back() == current && current->lines.size() < minLines) {
        // Too short so far: the next read reads it again from its first line
        // (a partial first combat of a tail read from a new tail read).
        consumed = partial ? 0 : current->startOffset;
        dropNewest();
    }
    m_fileOffset.store(consumed);
    if (previousNewestRemoved)
        discardedCombats.push_back(previousNewest);
    m_lastError.clear();
    m_lastResult.store(static_cast<int>(ReadResult::Ok));

    if (m_config->preloadAllCombats()) {
        for (std::size_t i = 0; i < combats.size(); ++i) {
            Combat* combat = combats[i];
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
    if (combat->parsed.load() && combat->linesParsed == combat->lines.size() &&
        combat->hitsApplied == applicableEnd(combat))
        return true;
    ParseClaim claim(combat, lock, m_claimReleased);

    // Parse the new lines in batches; the worker may still append lines to
    // this combat in between when it is the newest one.
    bool escaped = false;
    while (!escaped && combat->linesParsed < combat->lines.size()) {
        Batch batch;
        std::size_t i = combat->linesParsed;
        for (; i < combat->lines.size() && batch.more(); ++i) {
            try {
                Hit* hit = parseLine(combat->lines[i], combat, combat->pairingTime,
                                     combat->pendingShieldCount, combat->plasmaHits);
                if (hit)
                    combat->hits.push_back(hit);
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

    // A combat starts with its first hit that names an owner.
    std::size_t ownerless = 0;
    while (combat->hitsApplied == 0 && ownerless < combat->hits.size() &&
           !combat->hits[ownerless]->owner)
        ++ownerless;
    for (std::size_t i = 0; i < ownerless; ++i) {
        Hit* hit = combat->hits[i];
        auto& plasma = combat->plasmaHits;
        plasma.erase(std::remove(plasma.begin(), plasma.end(), hit), plasma.end());
        delete hit;
    }
    combat->hits.erase(combat->hits.begin(),
                       combat->hits.begin() + static_cast<std::ptrdiff_t>(ownerless));

    const std::size_t end = applicableEnd(combat);
    if (combat->hitsApplied >= end)
        return true;
    while (combat->hitsApplied < end) {
        Batch batch;
        while (combat->hitsApplied < end && batch.more())
            handleHit(combat->hits[combat->hitsApplied++], combat);
        combat->parsed.store(true);
        if (combat->hitsApplied < end)
            letWaitersIn(lock);
    }
    if (!combat->mapDetected)
        detectMap(combat);
    assignTeams(combat);
    return true;
}
