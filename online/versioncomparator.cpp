/*
 * Orders two version texts by cutting each into tokens and comparing the tokens pair by pair.
 * Tokenize splits the text, and CharacterType classifies each token by its first byte. Pairs of
 * the same type go to compareNumbers for digit runs or to compareBytes for other runs, while two
 * separators always tie. Pairs of different types rank number above separator above string. When
 * one token list runs out first, the next token of the longer list decides.
 */
#include "versioncomparator.h"

namespace {

VersionComparator::CharType byteType(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return VersionComparator::kNumber;
    // ASCII white space and printable ASCII punctuation, independent of the locale.
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return VersionComparator::kSeparator;
    // Digits were caught above, so this takes every printable ASCII byte except letters; bytes
    // from 0x7f up and the other control bytes fall through as string.
    if (c >= 0x21 && c <= 0x7e && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z'))
        return VersionComparator::kSeparator;
    return VersionComparator::kString;
}

// Orders digit runs by value without converting them, so any length works.
int compareNumbers(const std::string& a, const std::string& b)
{
    const auto strip = [](const std::string& s) {
        const std::size_t first = s.find_first_not_of('0');
        return first == std::string::npos ? std::string() : s.substr(first);
    };
    const std::string x = strip(a);
    const std::string y = strip(b);
    // With leading zeros stripped, more digits means a larger value: "007" and "7" tie, and "0"
    // strips to empty just like "00".
    if (x.size() != y.size())
        return x.size() > y.size() ? 1 : -1;
    const int c = x.compare(y);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int compareBytes(const std::string& a, const std::string& b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x > y ? 1 : -1;
    }
    if (a.size() == b.size())
        return 0;
    // A text that is a prefix of the other orders first: "ab" before "abc".
    return a.size() > b.size() ? 1 : -1;
}

} // namespace

VersionComparator::CharType VersionComparator::CharacterType(const std::string& s)
{
    if (s == ".")
        return kSeparator;
    // Tokenize never yields an empty token; an empty text here counts as a string.
    if (s.empty())
        return kString;
    return byteType(static_cast<unsigned char>(s[0]));
}

std::vector<std::string> VersionComparator::Tokenize(const std::string& version)
{
    std::vector<std::string> tokens;
    if (version.empty())
        return tokens;
    std::string current(1, version[0]);
    CharType previous = byteType(static_cast<unsigned char>(version[0]));
    for (std::size_t i = 1; i < version.size(); ++i) {
        const CharType type = byteType(static_cast<unsigned char>(version[i]));
        // A separator always closes the token, so each separator byte stands alone: "1..2" gives
        // "1", ".", ".", "2", while "1.10b" gives "1", ".", "10", "b".
        if (type != previous || previous == kSeparator) {
            tokens.push_back(current);
            current.clear();
        }
        current += version[i];
        previous = type;
    }
    tokens.push_back(current);
    return tokens;
}

// By value, as the interface has always taken it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int VersionComparator::Compare(std::string a, std::string b)
{
    const std::vector<std::string> left = Tokenize(a);
    const std::vector<std::string> right = Tokenize(b);
    const std::size_t common = left.size() < right.size() ? left.size() : right.size();

    for (std::size_t i = 0; i < common; ++i) {
        const CharType x = CharacterType(left[i]);
        const CharType y = CharacterType(right[i]);
        if (x == y) {
            int c = 0;
            if (x == kNumber)
                c = compareNumbers(left[i], right[i]);
            else if (x == kString)
                c = compareBytes(left[i], right[i]);
            // Two separators leave c at 0 whatever bytes they are, so "1-2" equals "1.2".
            if (c != 0)
                return c;
            continue;
        }
        // Number above separator above string.
        if (x == kNumber)
            return 1;
        // For "1.2" against "1a", the second pair is separator against string, so the result is 1.
        if (x == kSeparator)
            return y == kString ? 1 : -1;
        return -1;
    }

    if (left.size() == right.size())
        return 0;
    // A trailing string such as "b" marks a pre-release: the longer one is older.
    const bool aLonger = left.size() > right.size();
    const std::string& extra = aLonger ? left[common] : right[common];
    // For "1.0b" against "1.0", the extra "b" is a string, so the result is -1; for "1.0.1"
    // against "1.0", the extra "." makes it 1.
    const int longerIsNewer = CharacterType(extra) == kString ? -1 : 1;
    return aLonger ? longerIsNewer : -longerIsNewer;
}
