#pragma once

#include <string>
#include <vector>

// Orders two version texts byte by byte. A version is cut into tokens: runs of
// digits (compared by value), runs of other non-separator bytes such as letters
// (compared as unsigned bytes) and single separators ('.', blanks, punctuation),
// which all count as alike. It knows nothing about a "current" version.
class VersionComparator
{
public:
    VersionComparator() = delete;
    enum CharType { kNumber, kSeparator, kString };

    // 1 when a is newer than b, -1 when older, 0 when they count as equal.
    static int Compare(std::string a, std::string b);
    // The type of the first byte; "." is always a separator.
    static CharType CharacterType(const std::string& s);
    static std::vector<std::string> Tokenize(const std::string& version);
};
