// Password scrambler: turns a short text (a password, a user record) into the
// printable text the settings file stores, and back. It hides the text from a
// casual reader; it is no cipher and takes no key.
//
// Stored form of a text of n characters: 2 + 2n characters, which reversed read two
// filler letters ('a'..'y'), then each character's substitute followed by one filler
// letter. The substitution permutes 40 characters (blank, '.', digits, '@', '_',
// lower-case letters) among themselves and leaves every other character alone, so
// every text, in any case, reads back exactly.
#pragma once
#include <string>
#include <string_view>

char EncodeChar(char c);
char DecodeChar(char c);
std::string ReverseText(std::string_view text);
std::string ScrambleText(std::string_view plain);
// A stored text of fewer than four characters reads back as the empty text.
std::string UnscrambleText(std::string_view stored);
