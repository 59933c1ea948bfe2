// The user locale's string order for ANSI (Windows-1252) text, as CompareString
// gives it: letters, digits and symbols by primary weight, then accents, then case,
// then the ignorable punctuation (hyphen, apostrophe, controls) by position.
#pragma once
#include <cstdint>
#include <string_view>

// <0, 0, >0. ignoreCase drops the upper/lower difference of the case level.
int AnsiCollate(std::string_view a, std::string_view b, bool ignoreCase);

// The first four primary weights of a string, packed so that a string whose key is
// smaller sorts before the other under AnsiCollate in either case mode; equal keys
// decide nothing (the strings may still differ).
uint64_t AnsiPrimaryPrefix(std::string_view s);
