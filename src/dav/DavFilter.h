// Key filters: the simple begins/ends filter and the small grep-style pattern.
#pragma once
#include <cstdint>
#include <string>

// Simple filter: '<' first lets the text start anywhere, '>' last lets it end anywhere.
bool SimpleFilterPasses(const std::string& key, const std::string& filter, bool caseSensitive, char startMark = '<',
                        char endMark = '>');

// Compiled pattern: one operation per element, ended by code 15.
struct TDavPattern {
    static constexpr int kMaxProgram = 512;
    uint8_t program[kMaxProgram];
    int length = 0;
    bool anchored = false;
    bool wordStart = false;
    bool valid = false;
};

// Compiles pattern; lowers literals, members and range bounds when !caseSensitive.
void CompilePattern(const std::string& pattern, bool caseSensitive, TDavPattern& out);
// Matches a compiled (valid) pattern against key.
bool MatchPattern(const TDavPattern& pattern, const std::string& key, bool caseSensitive);
// Compile and match; an invalid pattern lets every key pass.
bool PatternPasses(const std::string& key, const std::string& pattern, bool caseSensitive);
