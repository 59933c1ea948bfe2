// A small highlighting parser for the editor's tests: words are class 1, numbers
// class 2, "{...}" comments class 3 (across rows), everything else class 0. It
// counts its tokens so that tests can see how far a run scanned.
#pragma once
#include <cctype>

#include "editor/SyntaxEdParser.h"
#include "editor/SyntaxEdStreams.h"

class TTestParser : public TCustomCodeMemoParser {
public:
    explicit TTestParser(TComponent* owner = nullptr) : TCustomCodeMemoParser(owner) {
        Map[1] = 1;
        Map[2] = 2;
        Map[3] = 3;
        Styles[1].Foreground = 0x800000;  // navy words
        Styles[1].FontBits = 1;
        Styles[1].InUse = 1;
        Styles[2].Foreground = 0x0000FF;  // red numbers
        Styles[3].Foreground = 0x008000;  // green comments
        Styles[3].Background = 0xE0FFFF;
    }

    uint8_t ScanToken(TCodeMemoParserClient*, TEdStream& s, int32_t& length) override {
        ++Tokens;
        length = 0;
        auto take = [&](auto pred) {
            while (!s.AtEnd() && pred(uint8_t(s.CurrentChar()))) {
                s.Advance();
                ++length;
            }
        };
        if (inComment_ || s.CurrentChar() == '{') {
            inComment_ = true;
            if (s.CurrentChar() == '{' && length == 0) {
                s.Advance();
                ++length;
            }
            take([](uint8_t c) { return c != '}'; });
            if (!s.AtEnd()) {
                s.Advance();
                ++length;
                inComment_ = false;
            }
            return 3;
        }
        uint8_t c = uint8_t(s.CurrentChar());
        if (std::isalpha(c)) {
            take([](uint8_t ch) { return std::isalnum(ch) != 0; });
            return 1;
        }
        if (std::isdigit(c)) {
            take([](uint8_t ch) { return std::isdigit(ch) != 0; });
            return 2;
        }
        s.Advance();
        length = 1;
        return 0;
    }
    void SelectContext(uint8_t tokenClass) override { inComment_ = tokenClass == 3; }
    bool ModifyProperties() override { return false; }

    int Tokens = 0;

private:
    bool inComment_ = false;
};
