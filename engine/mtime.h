#pragma once
// A combat-log time stamp: whole seconds since the epoch as the C library's
// mktime returns them for the stamp (local time, daylight saving always on),
// plus tenths of a second. It parses the fixed-position stamp layout of a log
// line; it knows nothing of the rest of the line.

#include <cstdint>
#include <ctime>
#include <exception>
#include <string>

// Characters of a stamp that carry the date and whole seconds ("yy:mm:dd:HH:MM:SS").
constexpr int kStampLength = 17;
// The format text callers hand to parseLogTime; the positions are fixed, it is not interpreted.
constexpr const char* kStampFormat = "%y:%m:%d:%H:%M:%S";

// Fills out from the first 17 characters of text (fields read like atoi). Never fails.
bool parseLogTime(const char* text, const char* format, struct tm* out);

// The whole seconds of a stamp: parseLogTime of its first 17 characters (a shorter
// text reads as if padded with NULs), daylight-saving flag 1, mktime. Returns exactly
// what mktime returns but calls it at most once per distinct minute per thread.
std::int64_t stampSeconds(const char* text, std::size_t length);

// How often stampSeconds has called mktime on this thread (for tests).
std::uint64_t stampMktimeCalls();

class MTime
{
public:
    class InvalidTimeFormatException : public std::exception
    {
    public:
        const char* what() const noexcept override;
    };

    MTime();
    MTime(const MTime& other);
    explicit MTime(const std::string& text);
    MTime(std::uint64_t seconds, int tenths);
    virtual ~MTime();
    MTime& operator=(const MTime& other);

    std::uint64_t seconds() const { return m_seconds; }
    std::int64_t totalTenths() const
    {
        return static_cast<std::int64_t>(m_seconds) * 10 + m_tenths;
    }
    std::int64_t tenthsSince(const MTime& other) const
    {
        return totalTenths() - other.totalTenths();
    }
    double secondsSince(const MTime& other) const;
    std::string toString() const;

private:
    std::uint64_t m_seconds : 35;
    std::int8_t m_tenths : 5;
};
