#include "numbertext.h"

#include <QLocale>
#include <QString>

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace {

QLocale englishLocale()
{
    return QLocale(QLocale::English, QLocale::AnyCountry);
}

// Fixed notation in the classic format, independent of the C and C++ global locales.
std::string classicFixed(double value, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

} // namespace

std::string formatDouble(double value)
{
    return englishLocale().toString(value, 'f', 3).toStdString();
}

std::string formatInt(int value)
{
    return englishLocale().toString(value).toStdString();
}

std::string formatShortNumber(double value)
{
    double divisor = 1;
    char suffix = ' ';
    if (value > 1e9) {
        divisor = 1e9;
        suffix = 'B';
    } else if (value > 1e6) {
        divisor = 1e6;
        suffix = 'M';
    } else if (value > 1000) {
        divisor = 1000;
        suffix = 'K';
    }
    const double scaled = value / divisor;
    // The integer part's text decides the decimals. Adding 0 turns the -0 of a
    // small negative value into 0, as an integer conversion would; trunc keeps
    // values far beyond any integer type exact.
    const int length = static_cast<int>(classicFixed(std::trunc(scaled) + 0.0, 0).size());
    const int decimals = length < 4 ? 4 - length : 0;
    return classicFixed(scaled, decimals) + suffix;
}

std::string formatDuration(int seconds)
{
    if (seconds < 0)
        seconds = 0;
    std::string text;
    if (seconds >= 3600)
        text += std::to_string(seconds / 3600) + ':';
    text += std::to_string(seconds % 3600 / 60) + ':';
    const int rest = seconds % 60;
    if (rest < 10)
        text += '0';
    text += std::to_string(rest);
    return text;
}

int truncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return std::numeric_limits<int>::max();
    if (value <= -2147483649.0)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
