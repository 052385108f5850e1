#include "linestore.h"

#include "nodepool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

LineStore::LineStore() = default;

LineStore::~LineStore()
{
    clear();
}

void LineStore::freeBlock(std::size_t block)
{
    // Blocks of its own are never as small as a chunk.
    static_assert(NodePool::kChunkSize < kBlockSize, "chunk and own block sizes differ");
    if (m_blockSizes[block] == NodePool::kChunkSize)
        m_pool->deallocateChunk(m_blocks[block]);
    else
        delete[] m_blocks[block];
}

std::string_view LineStore::operator[](std::size_t i) const
{
    // The last block whose first line is at most i; a combat has a few dozen blocks at most.
    const auto next = std::upper_bound(m_blockFirstLine.begin(), m_blockFirstLine.end(), i);
    const std::size_t block = static_cast<std::size_t>(next - m_blockFirstLine.begin()) - 1;
    const std::size_t start = i == m_blockFirstLine[block] ? 0 : m_lines[i - 1];
    return {m_blocks[block] + start, m_lines[i] - start};
}

void LineStore::emplace_back(const char* text, std::size_t length)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("raw line too long");
    if (m_blocks.empty() || m_blockSizes.back() - m_used < length) {
        // Not cleared: a block this large comes fresh from the kernel, and only
        // the pages that lines are written to ever take memory.
        const bool chunk = m_pool && length <= NodePool::kChunkSize;
        const std::size_t size = chunk ? NodePool::kChunkSize : std::max(length, kBlockSize);
        m_lines.reserve(m_lines.size() + 1);
        m_blocks.reserve(m_blocks.size() + 1);
        m_blockSizes.reserve(m_blockSizes.size() + 1);
        m_blockFirstLine.reserve(m_blockFirstLine.size() + 1);
        m_blocks.push_back(chunk ? m_pool->allocateChunk() : new char[size]);
        m_blockSizes.push_back(size);
        m_blockFirstLine.push_back(m_lines.size());
        m_used = 0;
    }
    if (length != 0)
        std::memcpy(m_blocks.back() + m_used, text, length);
    m_lines.push_back(static_cast<std::uint32_t>(m_used + length));
    m_used += length;
}

void LineStore::resize(std::size_t count)
{
    if (count >= m_lines.size())
        return;
    m_lines.resize(count);
    if (m_lines.empty()) {
        for (std::size_t block = 0; block < m_blocks.size(); ++block)
            freeBlock(block);
        m_blocks.clear();
        m_blockSizes.clear();
        m_blockFirstLine.clear();
        m_used = 0;
        return;
    }
    // Blocks that begin after the last line kept go.
    const auto next = std::upper_bound(m_blockFirstLine.begin(), m_blockFirstLine.end(), count - 1);
    const auto blocks = static_cast<std::size_t>(next - m_blockFirstLine.begin());
    for (std::size_t block = blocks; block < m_blocks.size(); ++block)
        freeBlock(block);
    m_blocks.resize(blocks);
    m_blockSizes.resize(blocks);
    m_blockFirstLine.resize(blocks);
    m_used = m_lines.back();
}
