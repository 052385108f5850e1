#pragma once
// Splits one log line (or its flag field) at a single delimiter character,
// handing out one token at a time. Numbers are read in the "C" notation
// whatever the process locale is, without touching the locale, so the worker
// thread can convert while the GUI thread formats.

#include <cstdint>
#include <exception>
#include <string>

class StringTokenizer
{
public:
    class InvalidHitException : public std::exception
    {
    public:
        const char* what() const noexcept override;
    };

    StringTokenizer(const std::string& text, char delimiter);

    std::string nextString();
    double nextDouble();
    int nextInt();
    bool hasMoreTokens() const { return !m_end; }

private:
    std::string m_text;
    std::uint32_t m_position = 0;
    bool m_end = false;
    char m_delimiter;
};

// std::stod in the "C" locale, without reading or changing the process locale:
// the same texts accepted and rejected, std::invalid_argument("stod") for no
// number, std::out_of_range("stod") for a value out of range.
double parseDoubleC(const std::string& text);
