/*
 * Converts values to text under a format string. FormatV walks the string once, copying literal
 * characters and expanding each specifier in turn: an optional argument index, a left-justify
 * flag, a width, a precision and a type letter. The argument is converted according to its
 * TFormatArg kind, and the result is padded to the width. Floating types go through FormatFloat,
 * and the n and m types also go through Thousands. Arguments are taken in order, but an "N:" index
 * moves the position, so later specifiers continue from argument N+1. A malformed specifier, a
 * missing argument or a kind the type cannot take ends in BadFormat, which throws EConvertError.
 */
#include "rtl/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rtl/Exceptions.h"

namespace {

// Every parse or type error ends here. The message quotes the whole format string, not the
// specifier that failed.
[[noreturn]] void BadFormat(std::string_view fmt) {
    throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Inserts a ',' before each group of three integer digits, counted from the decimal point. For
// example, "-1234567.89" has start 1 and end 8, so commas follow the digits that have 6 and 3
// digits left, giving "-1,234,567.89".
std::string Thousands(const std::string& digits) {
    // digits: optional '-', integer part, optional fraction starting with '.'
    size_t start = digits[0] == '-' ? 1 : 0;
    size_t dot = digits.find('.');
    size_t end = dot == std::string::npos ? digits.size() : dot;
    std::string out = digits.substr(0, start);
    for (size_t i = start; i < end; ++i) {
        out += digits[i];
        size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return out + digits.substr(end);
}

// A negative prec means no precision was given. For 'e', prec counts significant digits, so one is
// taken off for the digits after the point; the default of 14 gives 15 significant digits. 'g'
// defaults to 15 significant digits. 'f', 'n' and 'm' default to 2 decimals. Every precision is
// capped at 18, and 'm' prints a negative value in parentheses, for example -1234.5 becomes
// "($1,234.50)".
std::string FormatFloat(char type, double v, int prec) {
    char buf[512];
    switch (type) {
        case 'e':
            std::snprintf(buf, sizeof buf, "%.*E", prec < 0 ? 14 : std::max(0, std::min(prec, 18) - 1), v);
            return buf;
        case 'f': std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 2 : std::min(prec, 18), v); return buf;
        case 'g':
            std::snprintf(buf, sizeof buf, "%.*G", prec < 0 ? 15 : std::max(1, std::min(prec, 18)), v);
            return buf;
        case 'n': std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 2 : std::min(prec, 18), v); return Thousands(buf);
        case 'm': {
            std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 2 : std::min(prec, 18), std::fabs(v));
            std::string r = "$" + Thousands(buf);
            return v < 0 ? "(" + r + ")" : r;
        }
    }
    return {};
}

}  // namespace

std::string FormatV(std::string_view fmt, const std::vector<TFormatArg>& args) {
    std::string out;
    size_t argIndex = 0;
    size_t i = 0;
    auto nextArg = [&]() -> const TFormatArg& {
        if (argIndex >= args.size()) BadFormat(fmt);
        return args[argIndex++];
    };
    // A '*' takes the next argument, which must be an integer. Otherwise this reads decimal digits
    // and throws once the value passes 100000. It returns false when nothing was read, and value
    // is then 0.
    auto readNumber = [&](int& value) -> bool {
        if (i < fmt.size() && fmt[i] == '*') {
            const TFormatArg& a = nextArg();
            if (a.kind != TFormatArg::kInt && a.kind != TFormatArg::kUInt) BadFormat(fmt);
            value = a.kind == TFormatArg::kInt ? int(a.i) : int(a.u);
            ++i;
            return true;
        }
        bool any = false;
        value = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
            value = value * 10 + (fmt[i] - '0');
            if (value > 100000) BadFormat(fmt);
            ++i;
            any = true;
        }
        return any;
    };
    while (i < fmt.size()) {
        char c = fmt[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i >= fmt.size()) BadFormat(fmt);
        if (fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // index ":"
        size_t save = i;
        int n = 0;
        // Tries to read "N:" as an argument index, so "%2:d" sets argIndex to 2. The '*' test
        // keeps readNumber from taking up an argument here. Without a ':' the scan restarts at
        // save, so the digits are read again as the width.
        if (i < fmt.size() && fmt[i] != '*' && readNumber(n) && i < fmt.size() && fmt[i] == ':') {
            argIndex = static_cast<size_t>(n);
            ++i;
        } else {
            i = save;
        }
        bool left = false;
        if (i < fmt.size() && fmt[i] == '-') {
            left = true;
            ++i;
        }
        int width = -1, prec = -1;
        if (!readNumber(width)) width = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            // A '.' with no digits after it means precision 0.
            if (!readNumber(prec)) prec = 0;
        }
        if (i >= fmt.size()) BadFormat(fmt);
        // Setting bit 0x20 lowercases the letter, so "%D" works like "%d".
        char type = static_cast<char>(fmt[i++] | 0x20);
        const TFormatArg& a = nextArg();
        std::string item;
        switch (type) {
            case 'd':
            case 'u': {
                std::string digits;
                bool neg = false;
                if (a.kind == TFormatArg::kInt) {
                    // 'u' prints a negative signed value as its low 32 bits, so -1 prints as
                    // "4294967295". The path for 'd' negates in unsigned arithmetic, which keeps
                    // INT64_MIN exact.
                    if (type == 'u' && a.i < 0)
                        digits = std::to_string(uint64_t(uint32_t(a.i)));
                    else {
                        neg = a.i < 0;
                        digits = std::to_string(neg ? 0 - uint64_t(a.i) : uint64_t(a.i));
                    }
                } else if (a.kind == TFormatArg::kUInt) {
                    digits = std::to_string(a.u);
                } else {
                    BadFormat(fmt);
                }
                // For integers, precision is a minimum digit count and the sign goes in front
                // afterwards, so "%.4d" of -7 gives "-0007".
                if (prec > 0 && static_cast<int>(digits.size()) < prec) digits.insert(0, prec - digits.size(), '0');
                item = neg ? "-" + digits : digits;
                break;
            }
            case 'x': {
                uint64_t v;
                if (a.kind == TFormatArg::kInt)
                    v = a.i < 0 ? uint64_t(a.i) & (a.i >= INT32_MIN ? 0xFFFFFFFFull : ~0ull) : uint64_t(a.i);
                else if (a.kind == TFormatArg::kUInt)
                    v = a.u;
                else
                    BadFormat(fmt);
                static const char hex[] = "0123456789ABCDEF";
                do {
                    item.insert(item.begin(), hex[v & 15]);
                    v >>= 4;
                } while (v);
                if (prec > 0 && static_cast<int>(item.size()) < prec) item.insert(0, prec - item.size(), '0');
                break;
            }
            case 's':
                if (a.kind != TFormatArg::kString) BadFormat(fmt);
                item = std::string(a.s);
                // For 's', precision is a maximum length: "%.2s" of "abc" gives "ab".
                if (prec >= 0 && static_cast<int>(item.size()) > prec) item.resize(prec);
                break;
            case 'c':
                // 'c' accepts a one-character string, which is how a char argument arrives, or an
                // integer cut down to a char.
                if (a.kind == TFormatArg::kString && a.s.size() == 1)
                    item = std::string(a.s);
                else if (a.kind == TFormatArg::kInt || a.kind == TFormatArg::kUInt)
                    item = std::string(1, char(a.kind == TFormatArg::kInt ? a.i : a.u));
                else
                    BadFormat(fmt);
                break;
            case 'e':
            case 'f':
            case 'g':
            case 'n':
            case 'm': {
                double v;
                if (a.kind == TFormatArg::kFloat)
                    v = a.f;
                else if (a.kind == TFormatArg::kInt)
                    v = double(a.i);
                else if (a.kind == TFormatArg::kUInt)
                    v = double(a.u);
                else
                    BadFormat(fmt);
                item = FormatFloat(type, v, prec);
                break;
            }
            case 'p': {
                if (a.kind != TFormatArg::kPointer) BadFormat(fmt);
                char buf[32];
                // Prints at least 8 hex digits; a wider pointer value prints every digit.
                std::snprintf(buf, sizeof buf, "%08llX",
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.p)));
                item = buf;
                break;
            }
            default: BadFormat(fmt);
        }
        // Width only pads with spaces and never cuts the item, so "%-5s" of "ab" gives "ab   ".
        if (width > 0 && static_cast<int>(item.size()) < width) {
            if (left)
                item.append(width - item.size(), ' ');
            else
                item.insert(0, width - item.size(), ' ');
        }
        out += item;
    }
    return out;
}

std::string FloatToStr(double v) {
    char buf[64];
    // Uses 15 significant digits; %G switches to exponent form for very large or very small
    // values.
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return buf;
}
