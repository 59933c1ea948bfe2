/*
 * Writes a range of a text store as plain text, Unix text, HTML or RTF, chosen by flags in
 * WriteSelection, where RTF wins over HTML and HTML over Unix. ForEachRowPart walks the rows that
 * overlap the range and hands each clipped part to a writer. The HTML and RTF writers split a part
 * into runs of equal attribute bytes and map each byte through StyleOfClass to a style. They emit
 * color and font changes only where the run's style differs from what is already in effect.
 */
#include "editor/SyntaxEdExport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "editor/SyntaxEdStore.h"

// Bytes 0x80 to 0x9F are looked up in the 32-entry table; every other byte is its own code point,
// so 0xE9 gives 233.
uint32_t AnsiToUnicode(uint8_t c) {
    static const uint16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
}

namespace {

// Calls fn(row, text, attrs, n, endsLine) for each row's part inside [from, to); attrs is
// null for a row not highlighted; endsLine says the part holds the row's CR.
template <class Fn>
void ForEachRowPart(TTextStore& store, int32_t from, int32_t to, Fn fn) {
    // Both ends are clamped to the text, and a reversed range is swapped: (10, 3) becomes (3, 10).
    // An empty range calls fn never.
    int32_t len = store.TextLength();
    from = std::clamp(from, 0, len);
    to = std::clamp(to, 0, len);
    if (from > to) std::swap(from, to);
    if (from == to) return;
    int32_t start = 0;
    // The loop treats start as the text position of the row's first character and advances it by
    // each row's length.
    TMemoRow* row = store.FindRow(from, nullptr, &start);
    for (; row && start < to; start += row->Length, row = row->Next) {
        // The part is the overlap of the row and the range. For a row at 100 of length 20 and
        // range [110, 200), a=110 and b=120, so the part starts at offset 10 and ends the row.
        int32_t a = std::max(from, start), b = std::min(to, start + int32_t(row->Length));
        if (a >= b) continue;
        const char* t = row->Text + (a - start);
        const uint8_t* at = row->Attrs ? row->Attrs + (a - start) : nullptr;
        fn(t, at, b - a, b == start + int32_t(row->Length) && row->EndsWithCR());
    }
}

uint32_t Rgb(const TExportLook& look, int32_t color) {
    // ToRGB is optional; without it the value is used as is. The mask keeps the low 24 bits only.
    uint32_t c = look.ToRGB ? look.ToRGB(color) : uint32_t(color);
    return c & 0xFFFFFF;
}

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 511 characters is truncated, and a formatting error (negative n) gives an
// empty string.
std::string Printf(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf, size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
}

// ---- HTML -------------------------------------------------------------------------

void HtmlChar(std::string& out, uint8_t c) {
    // A tab becomes a single &nbsp;. Other bytes below 32, CR and LF among them, are dropped, so
    // line ends come from the endsLine check in WriteHTML.
    if (c == 9 || c == 160) {
        out += "&nbsp;";
    } else if (c == '"') {
        out += "&quot;";
    } else if (c == '<') {
        out += "&lt;";
    } else if (c == '>') {
        out += "&gt;";
    } else if (c == '&' || c >= 128) {
        // '&' and bytes of 128 and up become numeric references: '&' gives "&#38;".
        out += "&#" + std::to_string(AnsiToUnicode(c)) + ";";
    } else if (c >= 32) {
        out += char(c);
    }
}

std::string HtmlText(const std::string& s) {
    std::string r;
    for (char c : s)
        HtmlChar(r, uint8_t(c));
    return r;
}

// The B, I and U tags open now, kept properly nested: a tag that goes closes the ones
// opened after it, which open again when they stay.
class THtmlTags {
public:
    explicit THtmlTags(std::string& out) : out_(out) {}
    void Want(uint8_t bits) {
        size_t keep = 0;
        while (keep < open_.size() && (bits & open_[keep]))
            ++keep;
        CloseDownTo(keep);
        for (uint8_t b : {uint8_t(1), uint8_t(2), uint8_t(4)}) {
            if ((bits & b) && std::find(open_.begin(), open_.end(), b) == open_.end()) {
                out_ += Tag(b, false);
                open_.push_back(b);
            }
        }
    }
    void CloseAll() { CloseDownTo(0); }
    uint8_t Bits() const {
        uint8_t r = 0;
        for (uint8_t b : open_)
            r |= b;
        return r;
    }

private:
    // Any bit other than 1 or 2 gives the U tag.
    static const char* Tag(uint8_t b, bool close) {
        if (b == 1) return close ? "</B>" : "<B>";
        if (b == 2) return close ? "</I>" : "<I>";
        return close ? "</U>" : "<U>";
    }
    void CloseDownTo(size_t n) {
        while (open_.size() > n) {
            out_ += Tag(open_.back(), true);
            open_.pop_back();
        }
    }
    std::string& out_;
    std::vector<uint8_t> open_;
};

// ---- RTF --------------------------------------------------------------------------

void RtfChar(std::string& out, uint8_t c) {
    // NUL is dropped and CR becomes \line. Other control bytes and bytes of 128 and up become hex
    // escapes: LF gives \'0a and 0xE9 gives \'e9.
    static const char hex[] = "0123456789abcdef";
    switch (c) {
        case 0: return;
        case 9: out += "\\tab "; return;
        case 12: out += "\\page "; return;
        case 13: out += "\\line "; return;
        case '\'': out += "\\'27"; return;
        case '\\': out += "\\\\"; return;
        case '{': out += "\\{"; return;
        case '}': out += "\\}"; return;
        default:
            if (c < 32 || c >= 128) {
                out += "\\'";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
    }
}

}  // namespace

// The text is copied as stored. With addLF each CR gets an LF after it.
std::string WritePlain(TTextStore& store, int32_t from, int32_t to, bool addLF) {
    std::string r;
    ForEachRowPart(store, from, to, [&](const char* t, const uint8_t*, int32_t n, bool) {
        for (int32_t i = 0; i < n; ++i) {
            r += t[i];
            if (addLF && t[i] == '\r') r += '\n';
        }
    });
    return r;
}

// Each CR becomes an LF.
std::string WriteUnix(TTextStore& store, int32_t from, int32_t to) {
    std::string r;
    ForEachRowPart(store, from, to, [&](const char* t, const uint8_t*, int32_t n, bool) {
        for (int32_t i = 0; i < n; ++i)
            r += t[i] == '\r' ? '\n' : t[i];
    });
    return r;
}

std::string WriteHTML(TTextStore& store, int32_t from, int32_t to, const TExportLook& look) {
    std::string o;
    o += "<HTML><HEAD>\r\n";
    o += "<META NAME=\"Generator\" CONTENT=\"Quorin code editor\">\r\n";
    o += "<TITLE>" + HtmlText(look.Title) + "</TITLE>\r\n";
    o += "<META NAME=\"Date\" CONTENT=\"" + HtmlText(look.Date) + "\">\r\n";
    o += "</HEAD>\r\n";
    uint32_t fore = Rgb(look, look.DefaultFore), back = Rgb(look, look.DefaultBack);
    // Colors are held with red in the low byte, and HTML wants red first, so the outer bytes swap:
    // 0x0000FF becomes 0xFF0000, printed "#ff0000".
    auto html = [](uint32_t bgr) { return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); };
    o += Printf("<BODY TEXT=\"#%.6x\" BGCOLOR=\"#%.6x\">\r\n", html(fore), html(back));
    o += "<PRE>";
    o += "<FONT FACE=\"" + HtmlText(look.FontName) + "\">\r\n";
    THtmlTags tags(o);
    // Starting at the default color means runs in that color emit no FONT change.
    uint32_t current = fore;
    ForEachRowPart(store, from, to, [&](const char* t, const uint8_t* at, int32_t n, bool endsLine) {
        // A run is a stretch of equal attribute bytes. A row without attributes is written as one
        // run in whatever formatting is open.
        for (int32_t i = 0; i < n;) {
            int32_t j = i + 1;
            if (at) {
                while (j < n && at[j] == at[i])
                    ++j;
                // StyleOfClass turns the attribute byte into an index into Styles.
                const TExportStyle& st = look.Styles[look.StyleOfClass[at[i]]];
                uint32_t fg = Rgb(look, st.Fore);
                if (fg != current) {
                    tags.CloseAll();  // no tag may stay open across the FONT change
                    // This closes the FONT opened after PRE, or the previous color's, and opens
                    // the new color.
                    o += Printf("</FONT><FONT COLOR=\"#%.6x\">", html(fg));
                    current = fg;
                }
                tags.Want(st.FontBits & 7);
            } else {
                j = n;
            }
            for (int32_t k = i; k < j; ++k)
                HtmlChar(o, uint8_t(t[k]));
            i = j;
        }
        // CR itself is dropped by HtmlChar, so the row's line end is written here.
        if (endsLine) o += "\r\n";
    });
    tags.CloseAll();
    o += "</FONT></PRE></BODY></HTML>\r\n";
    return o;
}

std::string WriteRTF(TTextStore& store, int32_t from, int32_t to, const TExportLook& look) {
    std::string o = "{\\rtf1 \\deff1{\\fonttbl {\\f1 \\fnil ";
    for (char c : look.FontName)
        RtfChar(o, uint8_t(c));
    o += ";}}\r\n";
    // Slot 0 is the default foreground and slot 1 the default background, which the \cf0\cb1 below
    // selects.
    std::vector<uint32_t> table{Rgb(look, look.DefaultFore), Rgb(look, look.DefaultBack)};
    auto add = [&](int32_t color) {
        uint32_t c = Rgb(look, color);
        // Colors already present are not added again, and the table stops at 256 entries. A color
        // left out gets slot -1 later and falls back to the defaults.
        if (table.size() < 256 && std::find(table.begin(), table.end(), c) == table.end()) table.push_back(c);
    };
    for (const TExportStyle& st : look.Styles) {
        if (!st.InUse) continue;
        add(st.Fore);
        add(st.Back);
    }
    o += "{\\colortbl";
    for (uint32_t c : table)
        o += Printf("\\red%u\\green%u\\blue%u;", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    o += "}\r\n";
    // RTF font sizes are in half points: FontSize 10 gives \fs20.
    o += Printf("{\\f1\\fs%d\\cf0\\cb1 ", look.FontSize * 2);
    auto slot = [&](uint32_t c) {
        auto it = std::find(table.begin(), table.end(), c);
        return it == table.end() ? -1 : int(it - table.begin());
    };
    uint8_t bits = 0;
    uint32_t fore = table[0], back = table[1];
    ForEachRowPart(store, from, to, [&](const char* t, const uint8_t* at, int32_t n, bool) {
        for (int32_t i = 0; i < n;) {
            int32_t j = i + 1;
            if (at) {
                while (j < n && at[j] == at[i])
                    ++j;
                const TExportStyle& st = look.Styles[look.StyleOfClass[at[i]]];
                uint8_t want = st.FontBits & 7;
                static const char* const on[] = {"\\b1 ", "\\i1 ", "\\ul1 "};
                static const char* const off[] = {"\\b0 ", "\\i0 ", "\\ul0 "};
                // Only the bits that changed are written: going from bold to italic gives "\b0 \i1
                // ".
                for (int b = 0; b < 3; ++b)
                    if (((want ^ bits) >> b) & 1) o += (want >> b) & 1 ? on[b] : off[b];
                bits = want;
                uint32_t fg = Rgb(look, st.Fore), bg = Rgb(look, st.Back);
                if (fg != fore) {
                    int s = slot(fg);
                    o += Printf("\\cf%d ", s < 0 ? 0 : s);
                    // fore records the color now in effect; after a fallback it is the default, so
                    // the same missing color falls back again.
                    fore = s < 0 ? table[0] : fg;
                }
                if (bg != back) {
                    int s = slot(bg);
                    o += Printf("\\cb%d ", s < 0 ? 1 : s);
                    back = s < 0 ? table[1] : bg;
                }
            } else {
                j = n;
            }
            for (int32_t k = i; k < j; ++k)
                RtfChar(o, uint8_t(t[k]));
            i = j;
        }
        // RTF readers ignore raw CR LF, so this only breaks the output lines; the visible break
        // comes from \line for the row's CR.
        o += "\r\n";
    });
    // Closes the text group opened at the font size and then the document group.
    o += "}}";
    return o;
}

// Checked in order, so RTF beats HTML, HTML beats Unix, and wfText only affects plain output.
std::string WriteSelection(TTextStore& store, int32_t from, int32_t to, unsigned flags, const TExportLook& look) {
    if (flags & wfRTF) return WriteRTF(store, from, to, look);
    if (flags & wfHTML) return WriteHTML(store, from, to, look);
    if (flags & wfUnix) return WriteUnix(store, from, to);
    return WritePlain(store, from, to, (flags & wfText) != 0);
}
