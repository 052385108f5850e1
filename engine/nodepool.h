#pragma once
// Memory for the many small objects a read makes: hits, statistics leaves and
// composites, and the chunks that hold raw lines. Slots are cut from 2 MiB
// blocks, one after the other, with no header per object, and a freed slot is
// kept for the next object of its size.
// Blocks are offered to the kernel as huge pages (madvise) where it allows it;
// where it does not they are ordinary memory and everything works the same.
// Memory goes back to the system only when the pool is destroyed, so a pool
// must outlive every object in it (a combat holds a share of its pool).
//
// Not locked: the objects of one pool are made and freed under their parser's
// lock (parserlock.h) or by a single thread. A combat that outlived its parser
// shares the pool with the parser's other combats, which other threads may
// destroy at the same time: every combat's destruction holds the pool's
// destruction lock (destructionMutex) for its whole length. Only the table
// that tells which block belongs to which pool is shared between all threads,
// and it has a lock of its own.
//
// With FRAYMETER_POOL_BYPASS (the default in AddressSanitizer builds) every slot is
// plain operator new and delete, so AddressSanitizer sees each object; without
// it, under AddressSanitizer, free slots are poisoned.

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

class AbilityComposite;
class Combat;

class NodePool
{
public:
    NodePool();
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // A new T in the pool. T's class must free it through NodePool::release
    // (its operator delete), so that a plain delete of it finds its way back.
    template <typename T, typename... Args> T* make(Args&&... args)
    {
        static_assert(alignof(T) <= kGrain, "pool slots are aligned to 8 bytes");
        void* slot = allocate(sizeof(T));
        try {
            return ::new (slot) T(std::forward<Args>(args)...);
        } catch (...) {
            deallocate(slot, sizeof(T));
            throw;
        }
    }

    // size bytes, aligned to 8 bytes; never null (throws std::bad_alloc).
    void* allocate(std::size_t size);
    // Gives back a slot of this pool, of the size it was allocated with.
    void deallocate(void* slot, std::size_t size);

    // A chunk for raw lines, from blocks of their own so that chunks fill them
    // without gaps: size is a power of two from kSmallestChunk to kChunkSize
    // (a combat's first chunks are small and grow, so that a short combat
    // takes little). A combat's last chunk is the only one partly used.
    char* allocateChunk(std::size_t size = kChunkSize);
    // Gives back a chunk of the size it was allocated with.
    void deallocateChunk(char* chunk, std::size_t size = kChunkSize);

    // Frees memory of size bytes that came from any pool's allocate or from
    // plain operator new: what the pooled classes' operator delete calls.
    static void release(void* memory, std::size_t size) noexcept;

    // Held by whoever destroys one of the combats that share the pool, so that
    // two combats destroyed on two threads do not change the free lists at once.
    std::mutex& destructionMutex() { return m_destructionMutex; }

    // Child lists of the pool's composites that routing found three quarters
    // full: the reader grows them between its batches, outside its lock, so
    // that no batch copies a list of millions of children. Two threads may
    // parse two combats of the pool at once, so each takes only its combat's
    // lists; taking them before a parse drops what an aborted one left. Used
    // under the parser's lock; the combat is only compared, never read.
    void noteNearlyFull(const Combat* combat, AbilityComposite* node);
    std::vector<AbilityComposite*> takeNearlyFull(const Combat* combat);

    // Whether the build allocates every slot with plain new and delete.
    static bool bypassed();
    // Blocks taken so far, and how many of them the kernel took the huge-page
    // advice for (madvise succeeded; the kernel may still back them with small pages).
    std::size_t blockCount() const { return m_blocks.size(); }
    std::size_t hugePageBlocks() const { return m_hugePageBlocks; }

    static constexpr std::size_t kBlockSize = std::size_t(2) << 20;
    static constexpr std::size_t kChunkSize = std::size_t(16) << 10;
    static constexpr std::size_t kSmallestChunk = 256;
    // Slots up to this size come from the pool; larger ones from plain new.
    static constexpr std::size_t kMaxSlot = 512;

    // Slot sizes are multiples of this, and so is every slot's address.
    static constexpr std::size_t kGrain = 8;

private:
    static constexpr std::size_t kClasses = kMaxSlot / kGrain + 1;
    // Chunk sizes kSmallestChunk, twice that, ... up to kChunkSize.
    static constexpr std::size_t kChunkClasses = 7;
    static_assert(kSmallestChunk << (kChunkClasses - 1) == kChunkSize, "chunk classes");
    static std::size_t chunkClass(std::size_t size);

    // A new block, registered and advised; throws std::bad_alloc.
    char* newBlock();
    // The free lists (slots and chunks alike) link free memory through its first bytes.
    static void* popFree(void*& head, std::size_t bytes);
    static void pushFree(void*& head, void* slot, std::size_t bytes);
    // bytes from the open region [next, end), opening a new block when it is short.
    void* carve(char*& next, char*& end, std::size_t bytes);

    std::vector<char*> m_blocks;
    std::vector<std::pair<const Combat*, AbilityComposite*>> m_nearlyFull;
    char* m_next = nullptr;
    char* m_end = nullptr;
    char* m_chunkNext = nullptr;
    char* m_chunkEnd = nullptr;
    // Free chunks per size class.
    void* m_freeChunks[kChunkClasses] = {};
    // Free slots per size class, linked through their first bytes.
    void* m_free[kClasses] = {};
    std::size_t m_hugePageBlocks = 0;
    std::mutex m_destructionMutex;
};
