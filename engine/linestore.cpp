#include "linestore.h"

#include "nodepool.h"
#include "parserlock.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

LineStore::LineStore() = default;

LineStore::~LineStore()
{
    clear();
}

void LineStore::freeBlock(const Block& block)
{
    if (block.pooled)
        m_pool->deallocateChunk(block.text, block.size);
    else
        delete[] block.text;
}

template <typename T> void LineStore::roomForOneMore(std::vector<T>& items)
{
    if (items.size() == items.capacity())
        items.reserve(std::max<std::size_t>(16, 2 * items.capacity()));
}

bool LineStore::hasRoomFor(std::size_t count) const
{
    return m_lines.capacity() - m_lines.size() >= count;
}

std::vector<std::uint32_t> LineStore::grownIndex(std::size_t count) const
{
    ParserLock::expectNotHeld("Growing a line index aside");
    std::vector<std::uint32_t> grown;
    grown.reserve(std::max(2 * m_lines.capacity(), m_lines.size() + count));
    grown.assign(m_lines.begin(), m_lines.end());
    return grown;
}

void LineStore::adoptIndex(std::vector<std::uint32_t>& grown)
{
    if (grown.size() != m_lines.size())
        throw std::logic_error("line index changed while it was copied");
    m_lines.swap(grown);
}

std::size_t LineStore::blockBytes() const
{
    std::size_t bytes = 0;
    for (const Block& block : m_blocks)
        bytes += block.size;
    return bytes;
}

std::size_t LineStore::nextBlockSize(std::size_t length) const
{
    const std::size_t largest = m_pool ? NodePool::kChunkSize : kBlockSize;
    std::size_t size = m_blocks.empty() ? kFirstBlockSize : m_blocks.back().size * 2;
    size = std::min(size, largest);
    if (length <= size)
        return size;
    // A longer line: in a pool, the next chunk size that holds it; otherwise,
    // or beyond a chunk, a block that holds it exactly. The block after it
    // starts from the largest size again.
    if (m_pool && length <= NodePool::kChunkSize) {
        while (size < length)
            size *= 2;
        return size;
    }
    return length;
}

std::string_view LineStore::operator[](std::size_t i) const
{
    // The last block whose first line is at most i; a combat has a few dozen blocks at most.
    const auto next = std::upper_bound(
        m_blocks.begin(), m_blocks.end(), i,
        [](std::size_t line, const Block& block) { return line < block.firstLine; });
    const Block& block = *(next - 1);
    const std::size_t start = i == block.firstLine ? 0 : m_lines[i - 1];
    return {block.text + start, m_lines[i] - start};
}

void LineStore::emplace_back(const char* text, std::size_t length)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("raw line too long");
    if (m_blocks.empty() || m_blocks.back().size - m_used < length) {
        // Not cleared: a large block comes fresh from the kernel, and only the
        // pages that lines are written to ever take memory.
        const std::size_t size = nextBlockSize(length);
        const bool pooled = m_pool && size <= NodePool::kChunkSize;
        // Room first, so that a failure leaves the store as it was; by
        // doubling, since reserve() makes exactly the room asked for.
        roomForOneMore(m_lines);
        roomForOneMore(m_blocks);
        char* block = pooled ? m_pool->allocateChunk(size) : new char[size];
        m_blocks.push_back({block, size, m_lines.size(), pooled});
        m_used = 0;
    }
    if (length != 0)
        std::memcpy(m_blocks.back().text + m_used, text, length);
    m_lines.push_back(static_cast<std::uint32_t>(m_used + length));
    m_used += length;
}

void LineStore::resize(std::size_t count)
{
    if (count >= m_lines.size())
        return;
    m_lines.resize(count);
    // Blocks that begin after the last line kept go: all of them when none is kept.
    auto kept = m_blocks.begin();
    if (count != 0)
        kept = std::upper_bound(
            m_blocks.begin(), m_blocks.end(), count - 1,
            [](std::size_t line, const Block& block) { return line < block.firstLine; });
    for (auto block = kept; block != m_blocks.end(); ++block)
        freeBlock(*block);
    m_blocks.erase(kept, m_blocks.end());
    m_used = m_lines.empty() ? 0 : m_lines.back();
}
