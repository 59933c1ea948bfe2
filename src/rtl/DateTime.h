// TDateTime: days since 1899-12-30 with the time of day as the fraction.
// The text forms use fixed settings so they round-trip exactly:
// short date "mm/dd/yyyy", long time "hh:nn:ss", date separator '/', time ':'.
#pragma once
#include <cstdint>
#include <string>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

TDateTime EncodeDate(int year, int month, int day);  // EConvertError when invalid
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
void DecodeDate(TDateTime t, int& year, int& month, int& day);
void DecodeTime(TDateTime t, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime t);  // 1 = Sunday
bool IsLeapYear(int year);
TDateTime Now();  // local time
TDateTime NowUTC();

// "mm/dd/yyyy", "mm/dd/yyyy hh:nn:ss" (the time is left out at midnight), "hh:nn:ss".
std::string DateToStr(TDateTime t);
std::string TimeToStr(TDateTime t);
std::string DateTimeToStr(TDateTime t);
// Reads the texts above back; EConvertError ("'%s' is not a valid date and time").
TDateTime StrToDateTime(const std::string& s);
bool TryStrToDateTime(const std::string& s, TDateTime& out);
TDateTime StrToDate(const std::string& s);
// Format codes: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm,
// '/' and ':' as the separators, text in quotes kept.
std::string FormatDateTime(const std::string& fmt, TDateTime t);

// Conversions to the platform's times.
int64_t DateTimeToUnix(TDateTime t);  // seconds
TDateTime UnixToDateTime(int64_t secs);
uint64_t DateTimeToFileTime(TDateTime t);  // 100 ns since 1601-01-01
TDateTime FileTimeToDateTime(uint64_t ft);
// DOS packed date and time (high word date, low word time), as file dates are passed.
int32_t DateTimeToFileDate(TDateTime t);
TDateTime FileDateToDateTime(int32_t fd);
