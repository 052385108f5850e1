#pragma once
// Splits one log line (or its flag field) at a single delimiter character,
// handing out one token at a time. Numbers are read in the "C" notation
// whatever the process locale is, without touching the locale, so the worker
// thread can convert while the GUI thread formats. A tokenizer made with
// Borrowed reads the caller's text in place instead of copying it; its views
// are good as long as that text is.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

class StringTokenizer
{
public:
    class InvalidHitException : public std::exception
    {
    public:
        const char* what() const noexcept override;
    };

    struct Borrowed
    {
    };

    StringTokenizer(const std::string& text, char delimiter);
    // Reads text where it lies: the caller keeps it alive and unchanged.
    StringTokenizer(Borrowed, std::string_view text, char delimiter);
    StringTokenizer(const StringTokenizer& other);
    StringTokenizer& operator=(const StringTokenizer& other);

    std::string nextString();
    // The next token in place: good as long as the text is.
    std::string_view nextView();
    double nextDouble();
    int nextInt();
    bool hasMoreTokens() const { return !m_end; }

private:
    std::string m_text;
    std::uint32_t m_position = 0;
    bool m_end = false;
    char m_delimiter;
    // What the tokens are cut from: m_text, or the borrowed text.
    std::string_view m_view;
    bool m_borrowed = false;
};

// std::stod in the "C" locale, without reading or changing the process locale:
// the same texts accepted and rejected, std::invalid_argument("stod") for no
// number, std::out_of_range("stod") for a value out of range. Like std::stod,
// it reads the text only up to its first NUL.
double parseDoubleC(std::string_view text);
