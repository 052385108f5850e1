/*
 * Scans each range for newlines with memchr. A line that fits inside one range goes to handleLine
 * in place, and the unfinished tail of a range waits in m_pending for the next call. Offsets are
 * file offsets counted from m_position.
 */
#include "linecutter.h"

#include "mtime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

LineCutter::Sink::~Sink() = default;

LineCutter::LineCutter(const Start& start)
    : m_start(start), m_position(start.offset), m_lineStart(start.offset),
      m_previousTime(start.previousTime), m_skipping(start.skipFirstLine)
{
    if (!start.fresh)
        m_firstChunkEnd = start.unsplitEnd;
    // A resumed read starts at a line start, so that one whole read would end
    // the combat before at the same newline.
    if (start.resumed)
        m_lastNewline = start.offset - 1;
}

void LineCutter::cut(const char* begin, const char* end, Sink& sink)
{
    // Returning here keeps an empty first range from fixing the first chunk's end at zero bytes.
    if (begin == end)
        return;
    const std::int64_t base = m_position;
    // A fresh read whose first range is 600 bytes at offset 0 gets a bound of 600; a 5,000-byte
    // range gets 1,024.
    if (m_start.fresh && m_firstChunkEnd < 0)
        m_firstChunkEnd = base + std::min<std::int64_t>(end - begin, kChunkSize);

    const char* at = begin;
    while (at < end) {
        const auto* newline =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        const char* const lineEnd = newline ? newline : end;
        // Pending bytes count toward the limit, so a line spread over many ranges still trips it.
        // Swapping also frees the buffer's capacity, which clear would keep.
        if (!m_skipping && !m_overlong &&
            m_pending.size() + static_cast<std::size_t>(lineEnd - at) > kMaxLineLength) {
            m_overlong = true;
            std::string().swap(m_pending);
        }
        if (!newline) {
            if (!m_skipping && !m_overlong)
                m_pending.append(at, end);
            break;
        }
        const std::int64_t newlineOffset = base + (newline - begin);
        if (m_skipping) {
            m_skipping = false;
        } else if (m_overlong) {
            sink.droppedLine(m_lineStart, newlineOffset - m_lineStart);
            m_overlong = false;
        } else if (m_pending.empty()) {
            handleLine(at, static_cast<std::size_t>(newline - at), newlineOffset, sink);
        } else {
            m_pending.append(at, newline);
            handleLine(m_pending.data(), m_pending.size(), newlineOffset, sink);
            m_pending.clear();
        }
        m_lineStart = newlineOffset + 1;
        at = newline + 1;
    }
    m_position = base + (end - begin);
}

void LineCutter::handleLine(const char* text, std::size_t length, std::int64_t newlineOffset,
                            Sink& sink)
{
    const std::int64_t t = stampSeconds(text, length);
    const bool inFirstChunk = newlineOffset < m_firstChunkEnd;
    // Compared either way: with a gap of 90 and a previous time of 1000, a stamp of 1090 or 910
    // splits, but 1089 does not.
    if (!inFirstChunk && std::llabs(t - m_previousTime) >= m_start.gap)
        sink.split(m_lastNewline, m_lineStart);
    sink.line(text, length);
    // This is updated only after split, so during split previousTime still holds the earlier
    // line's time.
    m_previousTime = t;
    m_lastNewline = newlineOffset;
}
