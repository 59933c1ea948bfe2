/*
 * Does date and time arithmetic on TDateTime, a day count in which 0 is 1899-12-30 and the
 * fraction is the time of day. Encoding counts days from 0001-01-01 and subtracts kDateDelta.
 * Decoding goes through ToMSecs, which rounds to whole milliseconds, and then splits the days with
 * the 400/100/4/1-year cycles. FormatDateTime and the string routines build on decoding, as does
 * DateTimeToFileDate. The throwing functions wrap their Try forms and raise EConvertError.
 */
#include "rtl/DateTime.h"

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace {

// Row 1 is for leap years and is picked by IsLeapYear's bool. Index 0 is padding, so months index
// 1..12 directly.
const int kDaysInMonth[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                 {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Days from 0001-01-01 to 1899-12-30.
constexpr int64_t kDateDelta = 693594;
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Milliseconds since 1899-12-30, rounded the way the framework does it.
int64_t ToMSecs(TDateTime t) {
    // Example: -1.25 floors to -2 with frac 0.75. The negative branch instead takes ceil -1 and
    // frac 0.25, giving -86400000 + 21600000 = -64800000, which is day -1 at 06:00.
    double days = std::floor(t);
    double frac = std::fabs(t - days);
    if (t < 0 && frac != 0) {
        // Negative values count the time forward from the day's start.
        days = std::ceil(t);
        frac = std::fabs(t - days);
    }
    // Rounding happens here, so 0.999999999 of a day becomes 86400000 ms and rolls into the next
    // day instead of showing 23:59:59.999.
    int64_t ms = static_cast<int64_t>(std::llround(frac * MSecsPerDay));
    return static_cast<int64_t>(days) * 86400000 + ms;
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    // Only years 1..9999 are allowed. The day is checked against the leap-aware month length, so
    // 2023-02-29 fails.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    const int* dm = kDaysInMonth[IsLeapYear(year)];
    if (day < 1 || day > dm[month]) return false;
    int64_t d = day;
    for (int m = 1; m < month; ++m)
        d += dm[m];
    int64_t y = year - 1;
    // This adds 365 days per full year before, plus its leap days. Example: 1900-01-01 gives d = 1
    // + 1899*365 + 474 - 18 + 4 = 693596, and 693596 - 693594 = 2.
    d += y * 365 + y / 4 - y / 100 + y / 400;
    out = static_cast<double>(d - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime t;
    if (!TryEncodeDate(year, month, day, t)) throw EConvertError("Invalid argument to date encode");
    return t;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
    // Example: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    out = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime t;
    if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
    return t;
}

void DecodeDate(TDateTime t, int& year, int& month, int& day) {
    int64_t ms = ToMSecs(t);
    // This is floor division, so a negative count lands on the earlier day: -64800000 gives day
    // -1.
    int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
    int64_t d = days + kDateDelta;  // days since 0001-01-01, 1-based
    // Anything before 0001-01-01 decodes as year, month and day all zero.
    if (d <= 0) {
        year = month = day = 0;
        return;
    }
    // d becomes 0-based. The cycles hold 146097, 36524, 1461 and 365 days.
    --d;
    int64_t y = 1;
    int64_t n400 = d / 146097;
    d %= 146097;
    int64_t n100 = d / 36524;
    // The last day of a 400-year cycle (d = 146096) would give n100 = 4. Clamping it to 3 carries
    // on to d = 36524, then n4 = 24, d = 1460, and the n1 clamp below leaves day 365, which is Dec
    // 31 of year 400.
    if (n100 == 4) n100 = 3;
    d -= n100 * 36524;
    int64_t n4 = d / 1461;
    d %= 1461;
    int64_t n1 = d / 365;
    if (n1 == 4) n1 = 3;
    d -= n1 * 365;
    y += n400 * 400 + n100 * 100 + n4 * 4 + n1;
    year = static_cast<int>(y);
    const int* dm = kDaysInMonth[IsLeapYear(year)];
    month = 1;
    // This subtracts whole months from the 0-based day of the year until the rest falls inside one
    // month.
    while (d >= dm[month]) {
        d -= dm[month];
        ++month;
    }
    day = static_cast<int>(d) + 1;
}

void DecodeTime(TDateTime t, int& hour, int& min, int& sec, int& msec) {
    // Only the time of day is kept. A negative remainder is moved up a day, so -64800000 becomes
    // 21600000, which is 06:00.
    int64_t ms = ToMSecs(t) % 86400000;
    if (ms < 0) ms += 86400000;
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime t) {
    int64_t days = static_cast<int64_t>(std::floor(t));
    // Gives 1 for Sunday through 7 for Saturday. Day 0 gives ((-1) % 7 + 7) % 7 + 1 = 7, a
    // Saturday.
    return static_cast<int>(((days - 1) % 7 + 7) % 7) + 1;
}

TDateTime UnixToDateTime(int64_t secs) {
    return 25569.0 + static_cast<double>(secs) / 86400.0;
}
int64_t DateTimeToUnix(TDateTime t) {
    // Rounds to the nearest whole second.
    return static_cast<int64_t>(std::llround((t - 25569.0) * 86400.0));
}

uint64_t DateTimeToFileTime(TDateTime t) {
    // 1601-01-01 is day -109205.
    double ms = (t + 109205.0) * MSecsPerDay;
    return ms <= 0 ? 0 : static_cast<uint64_t>(std::llround(ms)) * 10000;
}

TDateTime FileTimeToDateTime(uint64_t ft) {
    uint64_t ms = ft / 10000;
    // Whole days and the leftover milliseconds are converted separately, so the day count stays an
    // exact integer.
    return static_cast<double>(ms / 86400000) - 109205.0 + static_cast<double>(ms % 86400000) / MSecsPerDay;
}

int32_t DateTimeToFileDate(TDateTime t) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(t, y, mo, d);
    // DOS dates hold only the years 1980..2107. Any other year gives 0.
    if (y < 1980 || y > 2107) return 0;
    DecodeTime(t, h, mi, s, ms);
    // Example: 2000-01-01 12:00:00 packs date 20<<9 | 1<<5 | 1 = 10273 and time 12<<11 = 24576.
    // Seconds are stored halved, so odd seconds are lost.
    uint32_t date = uint32_t((y - 1980) << 9 | mo << 5 | d);
    uint32_t time = uint32_t(h << 11 | mi << 5 | s / 2);
    return static_cast<int32_t>(date << 16 | time);
}

TDateTime FileDateToDateTime(int32_t fd) {
    uint32_t u = static_cast<uint32_t>(fd);
    uint32_t date = u >> 16, time = u & 0xFFFF;
    // The fields are not checked first, so a zero month or day makes EncodeDate raise
    // EConvertError.
    return EncodeDate(int(date >> 9) + 1980, int(date >> 5 & 15), int(date & 31)) +
           EncodeTime(int(time >> 11), int(time >> 5 & 63), int(time & 31) * 2, 0);
}

// tm_year counts years since 1900 and tm_mon counts months from 0.
static TDateTime FromTm(const std::tm& tm, int ms) {
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

TDateTime NowUTC() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return 25569.0 + static_cast<double>(ms) / MSecsPerDay;
}

TDateTime Now() {
    auto now = std::chrono::system_clock::now();
    // to_time_t drops the milliseconds, so they are taken from the same now and passed on
    // separately. localtime_s and localtime_r take their arguments in opposite order.
    std::time_t tt = std::chrono::system_clock::to_time_t(now);
    int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &tt);
#else
    localtime_r(&tt, &tm);
#endif
    return FromTm(tm, ms);
}

std::string FormatDateTime(const std::string& fmt, TDateTime t) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, mi, s, ms);
    // An "am/pm" anywhere in the format, in any case, puts every h field into 12-hour form,
    // including an h that comes before it.
    bool ampm = false;
    {
        std::string low;
        for (char c : fmt)
            low += char(std::tolower(static_cast<unsigned char>(c)));
        ampm = low.find("am/pm") != std::string::npos;
    }
    std::string out;
    size_t i = 0;
    char prev = 0;  // the last of d/h, to tell minutes from months after 'h'
    auto count = [&](char c) {
        size_t n = 0;
        while (i + n < fmt.size() && std::tolower(static_cast<unsigned char>(fmt[i + n])) == c)
            ++n;
        return n;
    };
    while (i < fmt.size()) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
        // Text in single or double quotes is copied as it is. A quote that is never closed runs to
        // the end of the format.
        if (fmt[i] == '"' || fmt[i] == '\'') {
            char q = fmt[i++];
            while (i < fmt.size() && fmt[i] != q)
                out += fmt[i++];
            if (i < fmt.size()) ++i;
            continue;
        }
        // Only all-lower or all-upper "am/pm" is replaced. In mixed case such as "Am/Pm", the 'A'
        // is copied and the 'm's are then read as month or minute fields.
        if (c == 'a' && fmt.compare(i, 5, "am/pm") == 0) {
            out += h < 12 ? "am" : "pm";
            i += 5;
            continue;
        }
        if (c == 'a' && fmt.compare(i, 5, "AM/PM") == 0) {
            out += h < 12 ? "AM" : "PM";
            i += 5;
            continue;
        }
        size_t n;
        switch (c) {
            case 'y':
                n = count('y');
                // One or two y's give the last two digits of the year. Three or more give four
                // digits, so "yyy" prints the same as "yyyy".
                out += n <= 2 ? Format("%.2d", y % 100) : Format("%.4d", y);
                i += n;
                break;
            case 'm':
                n = count('m');
                // After an h, "m" or "mm" means minutes: "hh:mm" shows minutes while "mm/dd" shows
                // the month. Only d, m and h change prev, so in "hh:nn:mm" the last field is still
                // minutes.
                if (prev == 'h' && n <= 2)
                    out += Format(n == 2 ? "%.2d" : "%d", mi);
                else if (n == 1)
                    out += Format("%d", mo);
                else if (n == 2)
                    out += Format("%.2d", mo);
                else if (n == 3)
                    out += kShortMonths[mo - 1];
                else
                    out += kLongMonths[mo - 1];
                i += n;
                prev = 'm';
                break;
            case 'd':
                n = count('d');
                if (n == 1)
                    out += Format("%d", d);
                else if (n == 2)
                    out += Format("%.2d", d);
                else if (n == 3)
                    out += kShortDays[DayOfWeek(t) - 1];
                else
                    out += kLongDays[DayOfWeek(t) - 1];
                i += n;
                prev = 'd';
                break;
            case 'h': {
                n = count('h');
                // In 12-hour form, 0 and 12 show as 12 and 13..23 show as 1..11.
                int hh = ampm ? (h % 12 == 0 ? 12 : h % 12) : h;
                out += Format(n >= 2 ? "%.2d" : "%d", hh);
                i += n;
                prev = 'h';
                break;
            }
            case 'n':
                n = count('n');
                out += Format(n >= 2 ? "%.2d" : "%d", mi);
                i += n;
                break;
            case 's':
                n = count('s');
                out += Format(n >= 2 ? "%.2d" : "%d", s);
                i += n;
                break;
            case 'z':
                n = count('z');
                // Three or more z's pad the milliseconds to three digits. "z" and "zz" print them
                // without padding.
                out += Format(n >= 3 ? "%.3d" : "%d", ms);
                i += n;
                break;
            // Any other character is copied as it is, letters included.
            default: out += fmt[i++];
        }
    }
    return out;
}

std::string DateToStr(TDateTime t) {
    return FormatDateTime("mm/dd/yyyy", t);
}
std::string TimeToStr(TDateTime t) {
    return FormatDateTime("hh:nn:ss", t);
}

std::string DateTimeToStr(TDateTime t) {
    int h, mi, s, ms;
    DecodeTime(t, h, mi, s, ms);
    // A time of exactly midnight prints the date alone.
    if (h == 0 && mi == 0 && s == 0 && ms == 0) return DateToStr(t);
    return FormatDateTime("mm/dd/yyyy hh:nn:ss", t);
}

bool TryStrToDateTime(const std::string& text, TDateTime& out) {
    int mo = 0, d = 0, y = 0, h = 0, mi = 0, s = 0;
    int consumed = 0;
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    // The date is read as month/day/year. %n records how many characters it took so that parsing
    // can carry on after it.
    if (std::sscanf(p, "%d/%d/%d%n", &mo, &d, &y, &consumed) != 3) return false;
    p += consumed;
    // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950. Every year 0..99 is
    // shifted, so years 1..99 cannot be given.
    if (y < 100) y += y < 50 ? 2000 : 1900;
    TDateTime date;
    if (!TryEncodeDate(y, mo, d, date)) return false;
    while (*p == ' ')
        ++p;
    TDateTime time = 0;
    if (*p) {
        consumed = 0;
        // A time needs hours and minutes. Seconds are optional and milliseconds are never read.
        int got = std::sscanf(p, "%d:%d%n", &h, &mi, &consumed);
        if (got != 2) return false;
        p += consumed;
        if (*p == ':') {
            ++p;
            consumed = 0;
            if (std::sscanf(p, "%d%n", &s, &consumed) != 1) return false;
            p += consumed;
        }
        while (*p == ' ')
            ++p;
        // Anything left after the time other than spaces makes the whole string invalid.
        if (*p) return false;
        if (!TryEncodeTime(h, mi, s, 0, time)) return false;
    }
    out = date + time;
    return true;
}

TDateTime StrToDateTime(const std::string& s) {
    TDateTime t;
    if (!TryStrToDateTime(s, t)) throw EConvertError(Format("'%s' is not a valid date and time", s));
    return t;
}

TDateTime StrToDate(const std::string& s) {
    TDateTime t;
    // Only a value with a fractional part is refused, so an explicit time of 00:00 still passes as
    // a date.
    if (!TryStrToDateTime(s, t) || t != std::floor(t)) throw EConvertError(Format("'%s' is not a valid date", s));
    return t;
}
