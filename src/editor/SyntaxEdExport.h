// Writers of a stretch of the editor's text: plain text with CR LF, UNIX text with LF,
// HTML and RTF coloured by the highlighting styles. They read the store's rows and their
// class bytes; the caller highlights first and supplies the styles and fonts.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TTextStore;

// Writer flags of the selection writer.
enum : unsigned { wfText = 1, wfRTF = 2, wfHTML = 4, wfUnix = 8 };

struct TExportStyle {
    uint8_t FontBits = 0;  // 1 bold, 2 italic, 4 underline
    int32_t Fore = 0;      // colours as the framework keeps them (0x00BBGGRR or system colours)
    int32_t Back = 0xFFFFFF;
    bool InUse = false;
};

struct TExportLook {
    std::array<TExportStyle, 256> Styles{};
    std::array<uint8_t, 256> StyleOfClass{};  // class byte -> style index
    int32_t DefaultFore = 0;
    int32_t DefaultBack = 0xFFFFFF;
    std::string FontName = "Courier New";
    int FontSize = 10;
    std::string Title;
    std::string Date;
    // A colour as 0x00BBGGRR (system colours resolved); the identity on plain colours.
    std::function<uint32_t(int32_t)> ToRGB;
};

// The text of [from, to) in the format of the flags: RTF wins over HTML, HTML over UNIX,
// anything else is plain text (with LF after each CR when wfText is set).
std::string WriteSelection(TTextStore& store, int32_t from, int32_t to, unsigned flags, const TExportLook& look);

std::string WritePlain(TTextStore& store, int32_t from, int32_t to, bool addLF);
std::string WriteUnix(TTextStore& store, int32_t from, int32_t to);
std::string WriteHTML(TTextStore& store, int32_t from, int32_t to, const TExportLook& look);
std::string WriteRTF(TTextStore& store, int32_t from, int32_t to, const TExportLook& look);

// The Unicode code point of a character of the ANSI code page (Windows-1252).
uint32_t AnsiToUnicode(uint8_t c);
