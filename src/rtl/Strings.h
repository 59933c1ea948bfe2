// String helpers over std::string, which holds the system's 8-bit ANSI text.
// Indices taken and returned by the Pascal-style helpers (Pos, Copy) are 1-based.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Integer <-> text. StrToInt* raise EConvertError ("'%s' is not a valid integer value").
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);
int StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
int StrToIntDef(std::string_view text, int def);
int64_t StrToInt64Def(std::string_view text, int64_t def);
bool TryStrToInt(std::string_view text, int& value);
bool TryStrToInt64(std::string_view text, int64_t& value);

// Blanks and control characters (<= ' ') at either end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII-only case mapping.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Case mapping of the ANSI code page (Windows-1252), as CharUpper/CharLower do.
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Ordinal comparisons (<0, 0, >0); the Text variants ignore ASCII case.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Locale-aware comparisons like the platform's CompareString for the user locale:
// AnsiCompareText ignores case; AnsiCompareStr orders by letters, then accents, then
// case (lower before upper); hyphens, apostrophes and controls count last.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// 1-based position of sub in s, 0 when absent.
size_t Pos(std::string_view sub, std::string_view s);
// Pascal Copy: count characters from 1-based index (clamped to the text).
std::string Copy(std::string_view s, int64_t index, int64_t count);
std::string StringOfChar(char c, size_t count);
std::string QuotedStr(std::string_view s);
enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, int flags);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

// File-name helpers; both '\\' and '/' count as separators, ':' ends a drive.
std::string ExtractFilePath(std::string_view name);  // up to and with the last separator
std::string ExtractFileDir(std::string_view name);   // without the trailing separator
std::string ExtractFileName(std::string_view name);
std::string ExtractFileExt(std::string_view name);  // with the dot, "" when none
std::string ChangeFileExt(std::string_view name, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view s);  // adds the platform's separator
std::string ExcludeTrailingPathDelimiter(std::string_view s);
extern const char PathDelim;
