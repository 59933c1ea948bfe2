// One row of the editor's text store: its characters, their token-class bytes, its
// flags and marks, and its neighbours in the store's list.
#pragma once
#include <cstdint>

// Row flags.
enum TRowFlag : uint32_t {
    rfRepaint = 1,     // to be repainted
    rfChanged = 2,     // changed since it was last highlighted
    rfHasTab = 4,      // holds a TAB
    rfContinue = 0x10  // highlighting continues into this row
};
// Row marks: bits 0-9 are bookmarks 0-9.
constexpr uint16_t kMarkWrapped = 0x1000;  // wrapped continuation of the row before

struct TMemoRow {
    uint16_t Length = 0;       // characters, the CR included
    char* Text = nullptr;      // Length characters and a NUL
    uint8_t* Attrs = nullptr;  // Length token-class bytes, or none while unscanned
    uint32_t Flags = 0;
    uint16_t Marks = 0;
    uint16_t Marks2 = 0;
    int32_t RowBack = -1;
    int32_t RowText = -1;
    TMemoRow* Next = nullptr;
    TMemoRow* Prev = nullptr;

    TMemoRow() = default;
    TMemoRow(const TMemoRow&) = delete;
    TMemoRow& operator=(const TMemoRow&) = delete;
    ~TMemoRow() {
        delete[] Text;
        delete[] Attrs;
    }
    bool EndsWithCR() const { return Length > 0 && Text[Length - 1] == '\r'; }
    void DiscardAttrs() {
        delete[] Attrs;
        Attrs = nullptr;
    }
};
