#pragma once
// Numbers written for users: integer and fixed-point texts in the English
// locale ("," between groups of three digits, "." as decimal point), the short
// K/M/B form and the minutes-and-seconds form of a duration. The short form and
// the duration use the classic number format without grouping, whatever the
// process locale is. Plain functions without state; they parse nothing.

#include <string>

// Three decimals, English grouping: 1234.5 gives "1,234.500".
std::string formatDouble(double value);
// English grouping: -1234 gives "-1,234".
std::string formatInt(int value);
// The value scaled to thousands, millions or billions (strictly above 1000, 1e6,
// 1e9) with four significant digits while the integer part fits, followed by
// 'K', 'M', 'B' or a blank: 987654 gives "987.7K", 1000 gives "1000 ".
std::string formatShortNumber(double value);
// [h:]m:ss with no leading zero on the minutes: 75 gives "1:15", 3725 "1:2:05".
// A negative duration (end before start) reads as "0:00".
std::string formatDuration(int seconds);
// Truncates toward zero into an int; NaN gives 0, values beyond the int range the
// nearest limit (a plain cast would be undefined there).
int truncateToInt(double value);
