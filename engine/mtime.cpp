#include "mtime.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

constexpr std::uint64_t kSecondsMask = (std::uint64_t(1) << 35) - 1;

// Keeps a value in the range of a 5-bit two's complement field, wrapping like
// the hardware would rather than relying on implementation-defined narrowing.
std::int8_t wrapTenths(int tenths)
{
    int v = tenths & 31;
    if (v >= 16)
        v -= 32;
    return static_cast<std::int8_t>(v);
}

// The stamp's first 17 characters, padded with NULs when the text is shorter,
// so that no field reads past the end of a short line.
struct StampCopy
{
    char text[kStampLength + 1];
};

StampCopy copyStamp(const char* text, std::size_t length)
{
    StampCopy copy;
    std::memset(copy.text, 0, sizeof copy.text);
    if (length > static_cast<std::size_t>(kStampLength))
        length = kStampLength;
    if (length > 0)
        std::memcpy(copy.text, text, length);
    return copy;
}

// mktime is slow (it re-reads the zone description on every call when TZ is
// unset) and every log line carries a stamp, so each thread remembers mktime's
// answer for the start of every minute it has seen. Within one minute mktime is
// linear in the seconds field: offsets and zone transitions fall on whole
// minutes. Each thread has its own table, so the worker and the GUI thread
// never wait for each other. The table is emptied when it grows past a few
// weeks of distinct minutes, which bounds its memory for long runs.
struct MinuteCache
{
    std::unordered_map<std::uint64_t, std::time_t> minutes;
    std::uint64_t lastKey = ~std::uint64_t(0);
    std::time_t lastBase = 0;
    std::uint64_t mktimeCalls = 0;
};

constexpr std::size_t kMaxCachedMinutes = 1u << 16;

thread_local MinuteCache t_cache;

std::time_t callMktime(struct tm* tm)
{
    ++t_cache.mktimeCalls;
    return std::mktime(tm);
}

// Year, month, day, hour and minute as atoi read them lie in -9..99 each, so
// they pack into one integer; equal fields mean equal mktime answers.
std::uint64_t minuteKey(const struct tm& tm)
{
    auto field = [](int v) { return static_cast<std::uint64_t>(v + 16) & 0xff; };
    return field(tm.tm_year - 100) | field(tm.tm_mon + 1) << 8 | field(tm.tm_mday) << 16 |
           field(tm.tm_hour) << 24 | field(tm.tm_min) << 32;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What parseLogTime makes of a stamp whose six fields are two digits each,
// which is every stamp the game writes: atoi of two digits is their value.
// False, and out untouched, for anything else.
bool twoDigitFields(const char* text, std::size_t length, struct tm* out)
{
    if (length < static_cast<std::size_t>(kStampLength))
        return false;
    int field[6];
    for (std::size_t i = 0; i < 6; ++i) {
        const char tens = text[3 * i];
        const char ones = text[3 * i + 1];
        if (!isDigit(tens) || !isDigit(ones))
            return false;
        field[i] = (tens - '0') * 10 + (ones - '0');
    }
    std::memset(out, 0, sizeof *out);
    out->tm_year = field[0] + 100;
    out->tm_mon = field[1] - 1;
    out->tm_mday = field[2];
    out->tm_hour = field[3];
    out->tm_min = field[4];
    out->tm_sec = field[5];
    return true;
}

} // namespace

bool parseLogTime(const char* text, const char* format, struct tm* out)
{
    (void)format; // the layout is fixed; the format only names it for the callers
    StampCopy copy = copyStamp(text, text ? ::strnlen(text, kStampLength) : 0);
    char* s = copy.text;
    s[2] = s[5] = s[8] = s[11] = s[14] = '\0';
    std::memset(out, 0, sizeof *out);
    out->tm_year = std::atoi(s + 0) + 100;
    out->tm_mon = std::atoi(s + 3) - 1;
    out->tm_mday = std::atoi(s + 6);
    out->tm_hour = std::atoi(s + 9);
    out->tm_min = std::atoi(s + 12);
    out->tm_sec = std::atoi(s + 15);
    return true;
}

std::int64_t stampSeconds(const char* text, std::size_t length)
{
    struct tm tm;
    if (!twoDigitFields(text, length, &tm)) {
        StampCopy copy = copyStamp(text, length);
        parseLogTime(copy.text, kStampFormat, &tm);
    }
    tm.tm_isdst = 1;

    const int second = tm.tm_sec;
    if (second < 0 || second > 59)
        return callMktime(&tm); // leave the normalisation of odd fields to mktime

    const std::uint64_t key = minuteKey(tm);
    MinuteCache& cache = t_cache;
    if (key == cache.lastKey)
        return cache.lastBase + second;

    auto found = cache.minutes.find(key);
    std::time_t base;
    if (found != cache.minutes.end()) {
        base = found->second;
    } else {
        struct tm minute = tm;
        minute.tm_sec = 0;
        base = callMktime(&minute);
        if (base == static_cast<std::time_t>(-1)) {
            // -1 may be a failure, which says nothing about the other seconds.
            tm.tm_isdst = 1;
            return callMktime(&tm);
        }
        if (cache.minutes.size() >= kMaxCachedMinutes)
            cache.minutes.clear();
        cache.minutes.emplace(key, base);
    }
    cache.lastKey = key;
    cache.lastBase = base;
    return base + second;
}

std::uint64_t stampMktimeCalls()
{
    return t_cache.mktimeCalls;
}

const char* MTime::InvalidTimeFormatException::what() const noexcept
{
    return "Invalid time format exception.";
}

MTime::MTime() : m_seconds(0), m_tenths(0) {}

MTime::MTime(const MTime& other) = default;

MTime::MTime(const std::string& text) : m_seconds(0), m_tenths(0)
{
    // parseLogTime cannot fail, so InvalidTimeFormatException is never raised here.
    const std::int64_t seconds = stampSeconds(text.data(), text.size());
    m_seconds = static_cast<std::uint64_t>(seconds) & kSecondsMask;
    m_tenths = text.size() > 18 ? wrapTenths(text[18] - '0') : std::int8_t{0};
}

MTime::MTime(std::uint64_t seconds, int tenths)
    : m_seconds(seconds & kSecondsMask), m_tenths(wrapTenths(tenths))
{}

MTime::~MTime() = default;

MTime& MTime::operator=(const MTime& other) = default;

double MTime::secondsSince(const MTime& other) const
{
    // Single precision on purpose: per-second rates are defined with it.
    const float tenths = static_cast<float>(tenthsSince(other));
    const float quotient = tenths / 10.0f;
    return static_cast<double>(quotient);
}

std::string MTime::toString() const
{
    const std::time_t seconds = static_cast<std::time_t>(m_seconds);
    struct tm utc;
    if (!gmtime_r(&seconds, &utc))
        std::memset(&utc, 0, sizeof utc);
    char buffer[19];
    std::memset(buffer, 0, sizeof buffer);
    std::strftime(buffer, sizeof buffer, "%y:%m:%d:%H:%M:%S.", &utc);
    buffer[18] = static_cast<char>('0' + m_tenths);
    return std::string(buffer, sizeof buffer);
}
