#include "stringtokenizer.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h> // NOLINT(modernize-deprecated-headers): newlocale and locale_t are POSIX, not in <clocale>
#include <new>
#include <stdexcept>

const char* StringTokenizer::InvalidHitException::what() const noexcept
{
    return "Invalid hit exception.";
}

StringTokenizer::StringTokenizer(const std::string& text, char delimiter)
    : m_text(text), m_delimiter(delimiter), m_view(m_text)
{}

StringTokenizer::StringTokenizer(Borrowed, std::string_view text, char delimiter)
    : m_delimiter(delimiter), m_view(text), m_borrowed(true)
{}

StringTokenizer::StringTokenizer(const StringTokenizer& other)
    : m_text(other.m_text), m_position(other.m_position), m_end(other.m_end),
      m_delimiter(other.m_delimiter), m_view(other.m_borrowed ? other.m_view : m_text),
      m_borrowed(other.m_borrowed)
{}

StringTokenizer& StringTokenizer::operator=(const StringTokenizer& other)
{
    if (this != &other) {
        m_text = other.m_text;
        m_position = other.m_position;
        m_end = other.m_end;
        m_delimiter = other.m_delimiter;
        m_borrowed = other.m_borrowed;
        m_view = m_borrowed ? other.m_view : std::string_view(m_text);
    }
    return *this;
}

std::string_view StringTokenizer::nextView()
{
    if (m_end)
        throw InvalidHitException();
    const std::size_t start = m_position;
    if (start < m_view.size() && m_view[start] == m_delimiter) {
        ++m_position;
        return {};
    }
    const std::size_t delimiter = m_view.find(m_delimiter, start);
    if (delimiter == std::string_view::npos) {
        m_end = true;
        return start < m_view.size() ? m_view.substr(start) : std::string_view();
    }
    m_position = static_cast<std::uint32_t>(delimiter + 1);
    return m_view.substr(start, delimiter - start);
}

std::string StringTokenizer::nextString()
{
    return std::string(nextView());
}

double StringTokenizer::nextDouble()
{
    return parseDoubleC(nextView());
}

int StringTokenizer::nextInt()
{
    return std::stoi(nextString());
}

namespace {

// The "C" locale as an object of its own: strtod_l reads it instead of the
// process locale, so no thread ever has to switch the global one. Created once
// and never changed afterwards.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// What std::stod does, with the C locale object in place of the process locale.
double strtodC(const char* text)
{
    const locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(nullptr))
        throw std::bad_alloc();
    const int savedErrno = errno;
    errno = 0;
    char* end = nullptr;
    const double value = strtod_l(text, &end, locale);
    const int error = errno;
    if (error == 0)
        errno = savedErrno;
    if (end == text)
        throw std::invalid_argument("stod");
    if (error == ERANGE)
        throw std::out_of_range("stod");
    return value;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

double parseDoubleC(std::string_view text)
{
    // std::stod sees the text only up to its first NUL; from_chars stops there
    // too, and the full conversion gets a terminated copy.
    const char* begin = text.data();
    const char* const end = begin + text.size();

    // from_chars covers plain decimal notation. Leading blanks, a plus sign,
    // hex floats, "inf" and "nan" are left to the full conversion.
    const char* p = begin;
    if (p != end && *p == '-')
        ++p;
    const bool decimal = p != end &&
                         (isDigit(*p) || (*p == '.' && p + 1 != end && isDigit(p[1]))) &&
                         !(*p == '0' && p + 1 != end && (p[1] == 'x' || p[1] == 'X'));
    if (decimal) {
        double value = 0;
        const std::from_chars_result result =
            std::from_chars(begin, end, value, std::chars_format::general);
        if (result.ec == std::errc()) {
            const int kind = std::fpclassify(value);
            if (kind == FP_NORMAL)
                return value;
            if (kind == FP_ZERO) {
                // An exact zero: every digit of the mantissa is 0. Anything
                // else underflowed, which std::stod reports as out of range.
                bool nonZeroDigit = false;
                for (const char* q = p; q != result.ptr && *q != 'e' && *q != 'E'; ++q)
                    nonZeroDigit = nonZeroDigit || (*q >= '1' && *q <= '9');
                if (!nonZeroDigit)
                    return value;
            }
        }
        // Subnormal, overflowing or underflowing values: the full conversion
        // decides, so the error matches std::stod exactly.
    }
    return strtodC(std::string(text).c_str());
}
