#include "nodepool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FRAYMETER_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define FRAYMETER_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define FRAYMETER_POISON(address, size) static_cast<void>(0)
#define FRAYMETER_UNPOISON(address, size) static_cast<void>(0)
#endif

namespace {

#if defined(FRAYMETER_POOL_BYPASS)
constexpr bool kBypass = true;
#else
constexpr bool kBypass = false;
#endif

// Which pool each block belongs to. Blocks are aligned to their size, so the
// address of a slot rounded down to the block size names its block, and
// memory that is in no block came from plain operator new.
struct Registry
{
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, NodePool*> blocks;
};

// Never destroyed: a pool may still be destroyed while the program exits.
Registry& registry()
{
    static Registry* const table = new Registry;
    return *table;
}

// Blocks of all pools: while there are none, release needs no look-up.
std::atomic<std::size_t> g_liveBlocks{0};
// Every block that ever belonged to a pool lies in [g_low, g_high), so that
// release frees most memory of plain new (the main heap lies far below the
// mappings that blocks come from) without taking the registry's lock. Only
// widened, under that lock.
std::atomic<std::uintptr_t> g_low{~std::uintptr_t(0)};
std::atomic<std::uintptr_t> g_high{0};

std::uintptr_t blockOf(const void* memory)
{
    return reinterpret_cast<std::uintptr_t>(memory) & ~(std::uintptr_t(NodePool::kBlockSize) - 1);
}

std::size_t slotSize(std::size_t size)
{
    if (size == 0)
        size = 1;
    return (size + NodePool::kGrain - 1) & ~(NodePool::kGrain - 1);
}

} // namespace

NodePool::NodePool() = default;

void* NodePool::popFree(void*& head, std::size_t bytes)
{
    void* memory = head;
    FRAYMETER_UNPOISON(memory, bytes);
    head = *static_cast<void**>(memory);
    return memory;
}

void NodePool::pushFree(void*& head, void* slot, std::size_t bytes)
{
    *static_cast<void**>(slot) = head;
    head = slot;
    FRAYMETER_POISON(slot, bytes);
}

void* NodePool::carve(char*& next, char*& end, std::size_t bytes)
{
    if (static_cast<std::size_t>(end - next) < bytes) {
        next = newBlock();
        end = next + kBlockSize;
    }
    void* memory = next;
    next += bytes;
    FRAYMETER_UNPOISON(memory, bytes);
    return memory;
}

NodePool::~NodePool()
{
    if (m_blocks.empty())
        return;
    {
        Registry& table = registry();
        std::lock_guard<std::mutex> guard(table.mutex);
        for (char* block : m_blocks)
            table.blocks.erase(reinterpret_cast<std::uintptr_t>(block));
    }
    g_liveBlocks.fetch_sub(m_blocks.size());
    for (char* block : m_blocks) {
        // The shadow of unmapped memory would stay poisoned for the next mapping there.
        FRAYMETER_UNPOISON(block, kBlockSize);
        munmap(block, kBlockSize);
    }
}

bool NodePool::bypassed()
{
    return kBypass;
}

char* NodePool::newBlock()
{
    // Twice the size, so that a block aligned to its size fits in it; the rest
    // goes back at once. The kernel gives fresh pages zeroed and only on first
    // touch, so an unused end of a block costs nothing.
    void* raw =
        mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kBlockSize - 1) & ~(std::uintptr_t(kBlockSize) - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    // The block as a pointer into the mapping, not one made from an integer.
    char* block = static_cast<char*>(raw) + (aligned - start);
    char* const mappingEnd = static_cast<char*>(raw) + 2 * kBlockSize;
    if (mappingEnd > block + kBlockSize)
        munmap(block + kBlockSize, static_cast<std::size_t>(mappingEnd - (block + kBlockSize)));

    try {
        m_blocks.reserve(m_blocks.size() + 1);
        Registry& table = registry();
        std::lock_guard<std::mutex> guard(table.mutex);
        table.blocks.emplace(aligned, this);
        if (aligned < g_low.load(std::memory_order_relaxed))
            g_low.store(aligned, std::memory_order_relaxed);
        if (aligned + kBlockSize > g_high.load(std::memory_order_relaxed))
            g_high.store(aligned + kBlockSize, std::memory_order_relaxed);
    } catch (...) {
        munmap(block, kBlockSize);
        throw;
    }
    m_blocks.push_back(block);
    g_liveBlocks.fetch_add(1);

#if defined(MADV_HUGEPAGE)
    // Fewer page faults and TLB misses for memory that is filled from end to
    // end. Refused where the kernel has no transparent huge pages, or where
    // they are switched off for this process; the block then stays as it is.
    if (madvise(block, kBlockSize, MADV_HUGEPAGE) == 0)
        ++m_hugePageBlocks;
#endif
    FRAYMETER_POISON(block, kBlockSize);
    return block;
}

void* NodePool::allocate(std::size_t size)
{
    const std::size_t slot = slotSize(size);
    if (kBypass || slot > kMaxSlot)
        return ::operator new(size);
    void*& head = m_free[slot / kGrain];
    if (head)
        return popFree(head, slot);
    return carve(m_next, m_end, slot);
}

void NodePool::deallocate(void* slot, std::size_t size)
{
    const std::size_t bytes = slotSize(size);
    if (kBypass || bytes > kMaxSlot) {
        ::operator delete(slot);
        return;
    }
    pushFree(m_free[bytes / kGrain], slot, bytes);
}

std::size_t NodePool::chunkClass(std::size_t size)
{
    std::size_t index = 0;
    while ((kSmallestChunk << index) < size)
        ++index;
    if (index >= kChunkClasses || (kSmallestChunk << index) != size)
        throw std::invalid_argument("chunk size");
    return index;
}

char* NodePool::allocateChunk(std::size_t size)
{
    const std::size_t index = chunkClass(size);
    if (kBypass)
        return static_cast<char*>(::operator new(size));
    if (m_freeChunks[index])
        return static_cast<char*>(popFree(m_freeChunks[index], size));
    static_assert(kBlockSize % kChunkSize == 0, "chunks fill a block");
    return static_cast<char*>(carve(m_chunkNext, m_chunkEnd, size));
}

void NodePool::deallocateChunk(char* chunk, std::size_t size)
{
    if (kBypass) {
        ::operator delete(chunk);
        return;
    }
    pushFree(m_freeChunks[chunkClass(size)], chunk, size);
}

void NodePool::release(void* memory, std::size_t size) noexcept
{
    if (!memory)
        return;
    // Whoever frees pooled memory got it after its block was registered, so
    // the relaxed loads see that block inside the range.
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    if (!kBypass && g_liveBlocks.load(std::memory_order_relaxed) != 0 &&
        address >= g_low.load(std::memory_order_relaxed) &&
        address < g_high.load(std::memory_order_relaxed)) {
        NodePool* owner = nullptr;
        {
            Registry& table = registry();
            std::lock_guard<std::mutex> guard(table.mutex);
            const auto found = table.blocks.find(blockOf(memory));
            if (found != table.blocks.end())
                owner = found->second;
        }
        if (owner) {
            owner->deallocate(memory, size);
            return;
        }
    }
    ::operator delete(memory);
}

void NodePool::noteNearlyFull(const Combat* combat, AbilityComposite* node)
{
    m_nearlyFull.emplace_back(combat, node);
}

std::vector<AbilityComposite*> NodePool::takeNearlyFull(const Combat* combat)
{
    std::vector<AbilityComposite*> taken;
    auto kept = m_nearlyFull.begin();
    for (const auto& entry : m_nearlyFull) {
        if (entry.first == combat)
            taken.push_back(entry.second);
        else
            *kept++ = entry;
    }
    m_nearlyFull.erase(kept, m_nearlyFull.end());
    return taken;
}
