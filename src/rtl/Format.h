// Format(fmt, args...): the framework's formatting routine.
// Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, with "*" for width or
// precision taken from the arguments, and "%%". Types: d (signed), u (unsigned),
// x (upper-case hex), s (text), c (character), e f g n m (floating: n with thousands
// separators, m as currency), p (pointer as 8 hex digits). A specifier that does not
// match its argument raises EConvertError ("Format '%s' invalid or incompatible with argument").
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct TFormatArg {
    enum Kind { kInt, kUInt, kFloat, kString, kPointer } kind;
    int64_t i = 0;
    uint64_t u = 0;
    double f = 0;
    std::string_view s;
    const void* p = nullptr;

    TFormatArg(const std::string& v) : kind(kString), s(v) {}
    TFormatArg(std::string_view v) : kind(kString), s(v) {}
    TFormatArg(const char* v) : kind(kString), s(v ? v : "") {}
    TFormatArg(char v) : kind(kString), s(&c_, 1), c_(v) {}
    TFormatArg(bool v) : kind(kInt), i(v) {}
    TFormatArg(double v) : kind(kFloat), f(v) {}
    TFormatArg(float v) : kind(kFloat), f(v) {}
    TFormatArg(long double v) : kind(kFloat), f(double(v)) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    TFormatArg(T v) : kind(kInt), i(v) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
    TFormatArg(T v) : kind(kUInt), u(v) {}
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    TFormatArg(T v) : kind(kInt), i(static_cast<int64_t>(v)) {}
    TFormatArg(const void* v) : kind(kPointer), p(v) {}
    TFormatArg(const TFormatArg& o) : kind(o.kind), i(o.i), u(o.u), f(o.f), s(o.s), p(o.p), c_(o.c_) {
        if (kind == kString && o.s.data() == &o.c_) s = std::string_view(&c_, 1);
    }

private:
    char c_ = 0;
};

std::string FormatV(std::string_view fmt, const std::vector<TFormatArg>& args);

template <typename... A>
std::string Format(std::string_view fmt, const A&... args) {
    return FormatV(fmt, std::vector<TFormatArg>{TFormatArg(args)...});
}

// Fixed number formatting ("%.2f" etc.), '.' as decimal separator, ',' for thousands.
std::string FloatToStr(double v);
