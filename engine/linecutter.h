#pragma once
// Cuts the bytes of one read of a log into raw lines and says where a pause
// starts a new combat. It works on byte ranges in memory: it opens no file,
// takes no lock and creates no combat. The log reader feeds it what it
// fetched, in order, and turns what it reports into combats.
//
// The rules: a line ends at a newline (byte 10) and may run across any number
// of ranges; the newline is not part of it, a carriage return before it is. A
// line whose whole-second stamp lies at least the gap away from the previous
// line's (either way) starts a new combat, except, in a fresh read, a line
// whose newline lies in the read's first chunk (its first 1,024 bytes, or all
// of the first range when that is shorter), and, in a later read, one whose
// newline lies before the end of that chunk it is given. A tail read drops
// everything up to and including its first newline. Bytes after the last newline are no line.
// A line longer than kMaxLineLength is no line either: it is reported as
// dropped when its newline arrives, and cutting goes on after it, so that one
// hostile line cannot take memory of its own size.

#include <cstddef>
#include <cstdint>
#include <string>

class LineCutter
{
public:
    static constexpr std::int64_t kChunkSize = 1024;
    // Far beyond any real line of the game's log.
    static constexpr std::size_t kMaxLineLength = std::size_t(1) << 20;

    struct Start
    {
        // File offset of the first byte the read takes.
        std::int64_t offset = 0;
        // Whole seconds; a pause of at least this starts a new combat. At least 1.
        std::int64_t gap = 90;
        // Whole seconds the first line's pause is measured from.
        std::int64_t previousTime = 0;
        // The read starts a new combat list: no line ending in the first chunk splits.
        bool fresh = false;
        // A tail read: the bytes up to and including the first newline are dropped.
        bool skipFirstLine = false;
        // A resumed read: it starts right after the newline of the last line
        // an earlier read cut, and a combat that its first line closes ends
        // at that newline.
        bool resumed = false;
        // A read that is not fresh: no line whose newline lies before this
        // file offset splits (the first chunk of the fresh read before it).
        std::int64_t unsplitEnd = -1;
    };

    class Sink
    {
    public:
        virtual ~Sink();
        // A pause: the current combat ends at endOffset (exclusive) and the
        // next one starts at startOffset, with the line that follows.
        virtual void split(std::int64_t endOffset, std::int64_t startOffset) = 0;
        // One complete line, without its newline; text is good only during the call.
        virtual void line(const char* text, std::size_t length) = 0;
        // A line longer than kMaxLineLength, from startOffset for length bytes
        // (its newline not counted), left out.
        virtual void droppedLine(std::int64_t startOffset, std::int64_t length) = 0;
    };

    explicit LineCutter(const Start& start);

    // Cuts the read's next bytes, which follow the bytes cut so far in the file.
    void cut(const char* begin, const char* end, Sink& sink);

    // File offset of the first byte of the line that is not complete yet: where
    // a later read continues. While the dropped first line of a tail read has
    // not ended, the start of the read.
    std::int64_t lineStart() const { return m_lineStart; }
    // A tail read that has not found the end of its first line yet.
    bool skipping() const { return m_skipping; }
    // File offset after the last byte cut.
    std::int64_t position() const { return m_position; }
    // Whole seconds of the last line cut (the start's previousTime before the
    // first): what the next line's pause is measured from. During Sink::split,
    // still the time of the line before the one that splits.
    std::int64_t previousTime() const { return m_previousTime; }

private:
    void handleLine(const char* text, std::size_t length, std::int64_t newlineOffset, Sink& sink);

    Start m_start;
    std::int64_t m_position;
    std::int64_t m_lineStart;
    std::int64_t m_lastNewline = -1;
    std::int64_t m_firstChunkEnd = -1;
    std::int64_t m_previousTime;
    bool m_skipping;
    // The line being cut has grown past kMaxLineLength: its bytes are dropped.
    bool m_overlong = false;
    // The start of a line that runs across ranges, so far.
    std::string m_pending;
};
