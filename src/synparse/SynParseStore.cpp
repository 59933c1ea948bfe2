// The parser's stored form: version, payload size and the payload compressed by the
// compressor; every record written field by field, little-endian, padding zeroed.
#include <cstring>

#include "codec/SynParseCompressor.h"
#include "rtl/Format.h"
#include "synparse/SynParse.h"

namespace {
// The stored language block is 1160 bytes long because its last field, TabDefault, sits at offset
// 1156 and takes 4 bytes.
constexpr size_t kLanguageSize = 1160;
// A style record has fields up to offset 16, and the rest of its 24 bytes stays zero.
constexpr size_t kStyleSize = 24;

// Builds a byte string by appending fields in call order. Numbers are written as 4-byte
// little-endian values, sets as their 32 raw bytes, and strings with a one-byte length.
class TPayloadWriter {
public:
    void U8(uint8_t v) { out_ += char(v); }
    void U32(uint32_t v) {
        uint8_t b[4];
        PutU32(b, v);
        Bytes(b, 4);
    }
    void Bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
    void Set(const TSet256& s) { Bytes(s.Bytes, 32); }
    // A string longer than 255 bytes is cut to its first 255, because its length must fit in one
    // byte.
    void Short(const std::string& s) {
        const size_t n = std::min<size_t>(s.size(), 255);
        U8(uint8_t(n));
        Bytes(s.data(), n);
    }
    std::string& Out() { return out_; }

private:
    std::string out_;
};

[[noreturn]] void Damaged(const std::string& what) {
    throw EParserData("Parser data is damaged: " + what);
}

// Reads fields back in the order TPayloadWriter wrote them. It keeps a reference to the payload,
// so the string must outlive the reader and every pointer that Take returned.
class TPayloadReader {
public:
    explicit TPayloadReader(const std::string& data) : data_(data) {}
    const uint8_t* Take(size_t n) {
        // pos_ never passes the payload size, so this subtraction cannot wrap. A read past the end
        // throws instead of returning a pointer beyond the data.
        if (data_.size() - pos_ < n) Damaged("it ends too early");
        const auto* p = reinterpret_cast<const uint8_t*>(data_.data()) + pos_;
        pos_ += n;
        return p;
    }
    uint8_t U8() { return *Take(1); }
    uint32_t U32() { return GetU32(Take(4)); }
    TSet256 Set() {
        TSet256 s;
        std::memcpy(s.Bytes, Take(32), 32);
        return s;
    }
    std::string Short() {
        const uint8_t n = U8();
        return std::string(reinterpret_cast<const char*>(Take(n)), n);
    }
    // Every counted table has at most 256 slots indexed by one byte, so a larger count can only
    // come from broken data.
    uint32_t Count(const char* what) {
        const uint32_t n = U32();
        if (n > 256) Damaged(Format("%s count %u", what, n));
        return n;
    }
    bool AtEnd() const { return pos_ == data_.size(); }

private:
    const std::string& data_;
    size_t pos_ = 0;
};

void PutI32(uint8_t* p, int32_t v) {
    PutU32(p, uint32_t(v));
}
int32_t GetI32(const uint8_t* p) {
    return int32_t(GetU32(p));
}

// Zeroes the whole block first so that padding and unused gaps come out as zero, and equal
// settings always produce equal bytes. Example text takes 256 bytes, and 25 editable style names
// of 27 bytes each end at offset 931, where the 36-byte language name begins.
void StoreLanguage(const TLanguageRecord& l, uint8_t* out) {
    std::memset(out, 0, kLanguageSize);
    std::memcpy(out, l.ExampleText, 256);
    std::memcpy(out + 256, l.EditableStyles, 25 * 27);
    std::memcpy(out + 931, l.LanguageName, 36);
    PutI32(out + 968, l.Options);
    out[972] = l.CaseSensitive;
    PutI32(out + 976, l.RightMargin);
    PutI32(out + 980, l.WrapColumn);
    PutI32(out + 984, l.GutterWidth);
    PutI32(out + 988, l.IndentStep);
    std::memcpy(out + 992, l.WrapOverride, 21);
    PutI32(out + 1016, l.GutterColor);
    PutI32(out + 1020, l.SelTextColor);
    PutI32(out + 1024, l.SelTextBack);
    for (int i = 0; i < 32; ++i)
        PutI32(out + 1028 + 4 * i, l.TabColumns[i]);
    PutI32(out + 1156, l.TabDefault);
}

// A short string field: its length within max, the bytes after it zero.
bool ShortFieldOk(const uint8_t* field, size_t max) {
    // field[0] is the length and the text occupies bytes 1..length. With max 35 on the 36-byte
    // name field, every byte after the text up to index 35 must be zero.
    if (field[0] > max) return false;
    for (size_t i = 1 + field[0]; i <= max; ++i)
        if (field[i]) return false;
    return true;
}

// Checks every rule before copying anything, so a rejected block leaves l as it was. Lengths must
// fit their fields, the case flag must be 0 or 1, indent must be 0..20, the default tab must be
// 1..255, margins and widths must be non-negative, and tab columns must be -1 or more. The example
// text is copied without checks.
void LoadLanguage(TLanguageRecord& l, const uint8_t* in) {
    bool ok = ShortFieldOk(in + 931, 35) && ShortFieldOk(in + 992, 20) && in[972] <= 1;
    for (int i = 0; i < 25 && ok; ++i)
        ok = ShortFieldOk(in + 256 + 27 * i, 25);
    const int32_t indent = GetI32(in + 988), tabDefault = GetI32(in + 1156);
    ok = ok && indent >= 0 && indent <= 20 && tabDefault >= 1 && tabDefault <= 255;
    for (size_t off : {976, 980, 984})
        ok = ok && GetI32(in + off) >= 0;
    for (int i = 0; i < 32 && ok; ++i)
        ok = GetI32(in + 1028 + 4 * i) >= -1;
    if (!ok) Damaged("bad language settings");
    std::memcpy(l.ExampleText, in, 256);
    std::memcpy(l.EditableStyles, in + 256, 25 * 27);
    std::memcpy(l.LanguageName, in + 931, 36);
    l.Options = GetI32(in + 968);
    l.CaseSensitive = in[972];
    l.RightMargin = GetI32(in + 976);
    l.WrapColumn = GetI32(in + 980);
    l.GutterWidth = GetI32(in + 984);
    l.IndentStep = indent;
    std::memcpy(l.WrapOverride, in + 992, 21);
    l.GutterColor = GetI32(in + 1016);
    l.SelTextColor = GetI32(in + 1020);
    l.SelTextBack = GetI32(in + 1024);
    for (int i = 0; i < 32; ++i)
        l.TabColumns[i] = GetI32(in + 1028 + 4 * i);
    l.TabDefault = tabDefault;
}

// The font handle belongs to an editor: stored as 0, ignored on reading.
void StoreStyle(const TCodeMemoStyle& s, uint8_t* out) {
    std::memset(out, 0, kStyleSize);
    out[0] = s.FontBits;
    PutI32(out + 4, s.Foreground);
    PutI32(out + 8, s.Background);
    out[12] = s.Hotspot;
    out[16] = s.InUse;
}

TCodeMemoStyle LoadStyle(const uint8_t* in) {
    // Only styles in use are stored.
    if (in[12] > 1 || in[16] != 1) Damaged("bad style record");
    TCodeMemoStyle s;
    s.FontBits = in[0];
    s.Foreground = GetI32(in + 4);
    s.Background = GetI32(in + 8);
    s.Hotspot = in[12];
    s.InUse = in[16];
    return s;
}

bool SameKey(const TKeyRecord& a, const TKeyRecord& b) {
    return a.Name == b.Name && a.Key1 == b.Key1 && a.Key2 == b.Key2;
}
}  // namespace

// Writes the language block, the font size and font name, and then the keywords, each followed by
// its follow set, state set and value. A zero length byte ends the keyword list, so an empty
// keyword cannot be stored. Next come eight counted sections and finally the Anchor, BoundStates
// and StartStates sets. ReadPayload must read the same fields in the same order.
std::string DOruvizOzevIzavov::BuildPayload() const {
    TPayloadWriter w;
    uint8_t lang[kLanguageSize];
    StoreLanguage(Language, lang);
    w.Bytes(lang, sizeof lang);
    w.U32(uint32_t(FontSize()));
    w.Short(FontName());

    // KeywordList is reached through a const_cast, but the loop only reads the list.
    TStringList& words = const_cast<TSyntaxKeywords&>(*keywords_).KeywordList();
    for (int i = 0; i < words.Count(); ++i) {
        const auto* o = static_cast<const TEndStyleObject*>(words.GetObject(i));
        w.Short(words.Get(i));
        w.Set(o->Follow);
        w.Set(o->States);
        w.U32(uint32_t(o->Value));
    }
    w.U8(0);

    // The buffer is sized for a token entry (280 bytes), the larger record, so it also holds a
    // 196-byte handler entry.
    uint8_t entry[TTokenEntry::kStoredSize];
    // Each section is a 32-bit count followed by one index byte and the data for every slot that
    // pred selects. pred runs twice per slot, once to count and once to write, so it must give the
    // same answer both times or the count will not match the records.
    auto counted = [&w](auto pred, auto each) {
        uint32_t n = 0;
        for (int i = 0; i < 256; ++i)
            n += pred(i) ? 1 : 0;
        w.U32(n);
        for (int i = 0; i < 256; ++i)
            if (pred(i)) {
                w.U8(uint8_t(i));
                each(i);
            }
    };
    counted([&](int i) { return Handlers[size_t(i)].InUse; },
            [&](int i) {
                Handlers[size_t(i)].Store(entry);
                w.Bytes(entry, THandlerEntry::kStoredSize);
            });
    counted([&](int i) { return (*defaultTokens_)[size_t(i)].InUse; },
            [&](int i) {
                (*defaultTokens_)[size_t(i)].Store(entry);
                w.Bytes(entry, TTokenEntry::kStoredSize);
            });
    counted([&](int i) { return Styles[i].InUse != 0; },
            [&](int i) {
                uint8_t style[kStyleSize];
                StoreStyle(Styles[i], style);
                w.Bytes(style, kStyleSize);
            });
    // Only context sets that differ from StartStates are written. ReadPayload gives every slot it
    // did not read the StartStates value.
    counted([&](int i) { return !(ContextStates[size_t(i)] == StartStates); },
            [&](int i) { w.Set(ContextStates[size_t(i)]); });
    counted([&](int i) { return Map[i] != 0; }, [&](int i) { w.U8(Map[i]); });
    // A container without state changes still has its bound flag to keep.
    counted([&](int i) { return !StateRecords[size_t(i)].IsDefault() || StateRecords[size_t(i)].Bound; },
            [&](int i) {
                uint8_t rec[TStateRecord::kStoredSize];
                StateRecords[size_t(i)].Store(rec);
                w.Bytes(rec, sizeof rec);
            });
    // Each stored state table is written in full as 256 token entries, 71680 bytes, after its
    // index byte.
    counted([&](int i) { return StatesWithTables.Contains(i) && stateTables_[size_t(i)]; },
            [&](int i) {
                for (const TTokenEntry& e : *stateTables_[size_t(i)]) {
                    e.Store(entry);
                    w.Bytes(entry, TTokenEntry::kStoredSize);
                }
            });
    const std::vector<TKeyRecord>& defaults = DefaultKeyTable();
    // Only key commands that differ from DefaultKeyTable are written. Indexes at or above
    // kKeyCommands are never selected.
    counted([&](int i) { return i < kKeyCommands && !SameKey(Keys[size_t(i)], defaults[size_t(i)]); },
            [&](int i) {
                w.Short(Keys[size_t(i)].Name);
                w.U32(Keys[size_t(i)].Key1);
                w.U32(Keys[size_t(i)].Key2);
            });
    w.Set(Anchor);
    w.Set(BoundStates);
    w.Set(StartStates);
    return std::move(w.Out());
}

void DOruvizOzevIzavov::WriteParserData(TStream& stream) {
    const std::string payload = BuildPayload();
    // The 6-byte header holds the version as two little-endian bytes, then the uncompressed
    // payload size as 4 bytes. The compressed payload follows directly in the same stream.
    uint8_t head[6] = {uint8_t(kDataVersion), uint8_t(kDataVersion >> 8)};
    PutU32(head + 2, uint32_t(payload.size()));
    stream.WriteBuffer(head, sizeof head);
    TMemoryStream in;
    if (!payload.empty()) in.Write(payload.data(), int64_t(payload.size()));
    // The compressor reads its input from the stream's current position, so the stream is rewound
    // after the payload is written into it.
    in.Seek(0, soBeginning);
    TCompressor c;
    c.Method = TCompressor::kMethodKH;
    c.StreamMode = true;
    c.InputStream = &in;
    c.OutputStream = &stream;
    c.Compress();
}

void DOruvizOzevIzavov::ReadParserData(TStream& stream) {
    // The tables are reset first, so a version mismatch or a failed read leaves the parser with
    // reset tables and not with a mix of old and new ones.
    ResetTables();
    uint8_t head[6];
    if (stream.Read(head, 2) != 2) Damaged("no version");
    const uint16_t version = uint16_t(head[0] | head[1] << 8);
    // On a different version only a message is sent, through OnMessage or else MessageHook, and
    // nothing is thrown. The function returns with the tables reset and the compressed bytes left
    // unread in the stream.
    if (version != kDataVersion) {
        const std::string text = Format(
            "%s: DFM file saved by different version of DOruvizOzevIzavov.\n\r"
            "Recompile script to update DFM file.\n\r"
            "Expected version was %d read version was %d",
            Name(), int(kDataVersion), int(version));
        if (OnMessage)
            OnMessage(text);
        else if (MessageHook)
            MessageHook(text);
        return;
    }
    if (stream.Read(head + 2, 4) != 4) Damaged("no payload size");
    const uint32_t size = GetU32(head + 2);
    try {
        TMemoryStream out;
        TCompressor c;
        c.StreamMode = true;
        c.InputStream = &stream;
        c.OutputStream = &out;
        c.Decompress();
        // The decompressed length must equal the size in the header, which catches a payload cut
        // short or padded.
        if (out.Size() != int64_t(size)) Damaged(Format("payload of %d bytes, %u expected", int(out.Size()), size));
        std::string payload(size_t(out.Size()), '\0');
        out.Seek(0, soBeginning);
        if (!payload.empty()) out.ReadBuffer(payload.data(), int64_t(payload.size()));
        ReadPayload(payload);
        TablesChanged();
    } catch (...) {
        ResetTables();
        throw;
    }
}

// Reads the fields in the exact order BuildPayload wrote them and throws through Damaged on the
// first bad value.
void DOruvizOzevIzavov::ReadPayload(const std::string& payload) {
    TPayloadReader r(payload);
    LoadLanguage(Language, r.Take(kLanguageSize));
    const uint32_t fontSize = r.U32();
    if (fontSize < 1 || fontSize > uint32_t(INT32_MAX)) Damaged("bad font size");
    fontSize_ = int(fontSize);
    const std::string fontName = r.Short();
    if (fontName.size() > kFontNameMax) Damaged("font name too long");
    fontName_ = fontName;

    for (;;) {
        const std::string word = r.Short();
        if (word.empty()) break;
        const TSet256 follow = r.Set();
        const TSet256 states = r.Set();
        const uint32_t value = r.U32();
        // A keyword value must fit one byte. A duplicate keyword is reported by AddKeyword as
        // EKeywords, and it is turned into a damage error here.
        if (value > 255) Damaged(Format("keyword value %u", value));
        try {
            keywords_->AddKeyword(word, CaseSensitive(), follow, states, intptr_t(value));
        } catch (const EKeywords&) {
            Damaged("keyword \"" + word + "\" twice");
        }
    }
    for (uint32_t n = r.Count("handler"); n > 0; --n) {
        // The index byte picks the slot. Each stored entry must both load and be marked in use,
        // since only in-use entries are written.
        THandlerEntry& h = Handlers[r.U8()];
        if (!h.Load(r.Take(THandlerEntry::kStoredSize)) || !h.InUse) Damaged("bad handler entry");
    }
    for (uint32_t n = r.Count("token entry"); n > 0; --n) {
        TTokenEntry& e = (*defaultTokens_)[r.U8()];
        if (!e.Load(r.Take(TTokenEntry::kStoredSize)) || !e.InUse) Damaged("bad token entry");
    }
    for (uint32_t n = r.Count("style"); n > 0; --n) {
        const uint8_t i = r.U8();
        Styles[i] = LoadStyle(r.Take(kStyleSize));
    }
    TSet256 contextGiven;
    for (uint32_t n = r.Count("context"); n > 0; --n) {
        const uint8_t i = r.U8();
        ContextStates[i] = r.Set();
        // This records which context slots the payload supplied. The rest are filled only after
        // StartStates, the last field, has been read.
        contextGiven.Include(i);
    }
    for (uint32_t n = r.Count("map"); n > 0; --n) {
        const uint8_t i = r.U8();
        Map[i] = r.U8();
    }
    for (uint32_t n = r.Count("state record"); n > 0; --n) {
        TStateRecord& rec = StateRecords[r.U8()];
        if (!rec.Load(r.Take(TStateRecord::kStoredSize))) Damaged("bad state record");
    }
    for (uint32_t n = r.Count("state table"); n > 0; --n) {
        TTokenTable& table = MakeStateTable(r.U8());
        for (TTokenEntry& e : table)
            if (!e.Load(r.Take(TTokenEntry::kStoredSize))) Damaged("bad state table entry");
    }
    for (uint32_t n = r.Count("key"); n > 0; --n) {
        const uint8_t i = r.U8();
        // Key records are checked against the limits of the key table: the index must be below
        // kKeyCommands, the name no longer than kKeyNameMax, and both key codes within 16 bits.
        if (i >= kKeyCommands) Damaged(Format("key command %d", int(i)));
        TKeyRecord& k = Keys[i];
        k.Name = r.Short();
        const uint32_t key1 = r.U32(), key2 = r.U32();
        if (k.Name.size() > kKeyNameMax || key1 > 0xFFFF || key2 > 0xFFFF) Damaged("bad key assignment");
        k.Key1 = uint16_t(key1);
        k.Key2 = uint16_t(key2);
    }
    Anchor = r.Set();
    BoundStates = r.Set();
    StartStates = r.Set();
    // Leftover bytes after the last set mean the payload does not match this layout.
    if (!r.AtEnd()) Damaged("bytes after the end");
    for (int i = 0; i < 256; ++i)
        if (!contextGiven.Contains(i)) ContextStates[size_t(i)] = StartStates;
    SelectContext(0);
}

// Registry values ----------------------------------------------------------------------

std::string DOruvizOzevIzavov::HighlightingValueName() const {
    // "Highlighting - " is 15 characters, so 15 plus a name of up to 35 gives the 50-character
    // limit.
    return ("Highlighting - " + Language.GetShort(Language.LanguageName, 35)).substr(0, 50);
}

std::string DOruvizOzevIzavov::KeyAssignmentsValueName() const {
    // "Key Assignments - " is 18 characters, and 18 plus 35 gives 53.
    return ("Key Assignments - " + Language.GetShort(Language.LanguageName, 35)).substr(0, 53);
}

// Builds a text value that starts with "Mirvex5:" and has one tag#length#text field per setting,
// ending with "#END#". For example, an indent step of 4 becomes "IDS#1#4". The length prefix lets
// a field's text contain '#'.
std::string DOruvizOzevIzavov::HighlightingValue() const {
    std::string v = "Mirvex5:";
    auto field = [&v](const char* tag, const std::string& text) {
        v.append(tag).append(1, '#').append(std::to_string(text.size())).append(1, '#').append(text);
    };
    const TLanguageRecord& l = Language;
    field("OPT", std::to_string(l.Options));
    field("GWD", std::to_string(l.GutterWidth));
    field("GCL", std::to_string(l.GutterColor));
    field("WRC", std::to_string(l.WrapColumn));
    field("IDS", std::to_string(l.IndentStep));
    field("WRO", l.GetShort(l.WrapOverride, 20));
    field("FON", FontName());
    field("FOS", std::to_string(FontSize()));
    field("STC", std::to_string(l.SelTextColor));
    field("STB", std::to_string(l.SelTextBack));
    std::string tabs;
    // Tab columns are listed up to the first negative entry and written one higher. For example,
    // {3, 7, -1} becomes "4 8".
    for (int i = 0; i < 32 && l.TabColumns[i] >= 0; ++i) {
        if (!tabs.empty()) tabs += ' ';
        tabs += std::to_string(l.TabColumns[i] + 1);
    }
    field("TBC", tabs);
    field("TBD", std::to_string(l.TabDefault));
    int used = 0;
    for (const TCodeMemoStyle& s : Styles)
        used += s.InUse ? 1 : 0;
    std::string eff = std::to_string(used == 256 ? 255 : used);
    if (used > 0) eff += ",";
    for (int i = 0; i < 256; ++i) {
        const TCodeMemoStyle& s = Styles[i];
        if (!s.InUse) continue;
        eff += Format("%d,%d,%d,", i, int(s.Foreground), int(s.Background));
        if (s.FontBits & 1) eff += "B";
        if (s.FontBits & 2) eff += "I";
        if (s.FontBits & 4) eff += "U";
        eff += ";";
    }
    field("EFF", eff);
    v += "#END#";
    return v;
}

// Builds a binary value, not text: the short string "Mirvex5:", then the byte 42, then for every
// key command its index byte, its name as a short string and both key codes as 32-bit numbers. Its
// zero bytes are why SaveToRegistry stores it as REG_BINARY.
std::string DOruvizOzevIzavov::KeyAssignmentsValue() const {
    TPayloadWriter w;
    w.Short("Mirvex5:");
    w.U8(42);
    for (int i = 0; i < kKeyCommands; ++i) {
        w.U8(uint8_t(i));
        w.Short(Keys[size_t(i)].Name);
        w.U32(Keys[size_t(i)].Key1);
        w.U32(Keys[size_t(i)].Key2);
    }
    return std::move(w.Out());
}
