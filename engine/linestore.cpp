#include "linestore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

LineStore::LineStore() = default;

LineStore::~LineStore() = default;

void LineStore::emplace_back(const char* text, std::size_t length)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("raw line too long");
    if (m_blocks.empty() || m_blockSizes.back() - m_used < length) {
        // Not cleared: a block this large comes fresh from the kernel, and only
        // the pages that lines are written to ever take memory.
        const std::size_t size = std::max(length, kBlockSize);
        m_blocks.push_back(std::unique_ptr<char[]>(new char[size]));
        m_blockSizes.push_back(size);
        m_used = 0;
    }
    if (length != 0)
        std::memcpy(m_blocks.back().get() + m_used, text, length);
    m_lines.push_back({static_cast<std::uint32_t>(m_blocks.size() - 1),
                       static_cast<std::uint32_t>(m_used), static_cast<std::uint32_t>(length)});
    m_used += length;
}

void LineStore::resize(std::size_t count)
{
    if (count >= m_lines.size())
        return;
    m_lines.resize(count);
    if (m_lines.empty()) {
        m_blocks.clear();
        m_blockSizes.clear();
        m_used = 0;
        return;
    }
    const Line& last = m_lines.back();
    m_blocks.resize(last.block + 1);
    m_blockSizes.resize(last.block + 1);
    m_used = last.offset + last.length;
}
