// The highlighting parser an editor control attaches in its parser slots: the
// abstract component, its style records, language record and key table. The editor
// calls only the operations declared here and reads these tables; a concrete parser
// (compiled from a scheme script) derives from TCustomCodeMemoParser.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/SyntaxEdSet.h"
#include "rtl/Component.h"

class TEdStream;

// One style: 24 bytes, every field 32 bits wide (the parser stores it byte for byte).
#pragma pack(push, 1)
struct TCodeMemoStyle {
    uint8_t FontBits = 0;  // 1 bold, 2 italic, 4 underline (8 strike-out)
    uint8_t pad0[3] = {};
    int32_t Foreground = 0;         // colour value
    int32_t Background = 0xFFFFFF;  // colour value
    uint8_t Hotspot = 0;            // text of this style is a hyperlink
    uint8_t pad1[3] = {};
    uint8_t InUse = 0;  // the style has a font of its own
    uint8_t pad2[3] = {};
    uint32_t Font = 0;  // the editor's font handle for the style, 0 = none
};
#pragma pack(pop)
static_assert(sizeof(TCodeMemoStyle) == 24);

// The default record of every style; style 0 (default text) is the same but in use.
inline TCodeMemoStyle DefaultStyle(int index) {
    TCodeMemoStyle s;
    s.InUse = index == 0 ? 1 : 0;
    return s;
}

// The language record: 1160 bytes, copied whole by the parser's persistence and the
// options dialog. Short strings are a length byte and their characters.
#pragma pack(push, 1)
struct TLanguageRecord {
    uint8_t ExampleText[256] = {};
    uint8_t EditableStyles[25 * 27] = {};  // per slot: name (short string, 26 bytes), style index
    uint8_t LanguageName[36] = {};
    uint8_t pad0 = 0;
    int32_t Options = 0x37DBF0;
    uint8_t CaseSensitive = 0;
    uint8_t pad1[3] = {};
    int32_t RightMargin = 80;
    int32_t WrapColumn = 0;
    int32_t GutterWidth = 34;
    int32_t IndentStep = 1;
    uint8_t WrapOverride[21] = {};  // short string, at most 20 characters
    uint8_t pad2[3] = {};
    int32_t GutterColor = int32_t(0x8000000F);
    int32_t SelTextColor = int32_t(0x8000000E);  // the system highlight-text colour
    int32_t SelTextBack = int32_t(0x8000000D);   // the system highlight colour
    int32_t TabColumns[32];
    int32_t TabDefault = 4;

    TLanguageRecord() {
        for (int32_t& t : TabColumns)
            t = -1;
    }
    std::string GetShort(const uint8_t* field, size_t max) const;
    static void SetShort(uint8_t* field, size_t max, const std::string& s);
};
#pragma pack(pop)
static_assert(sizeof(TLanguageRecord) == 1160);
static_assert(offsetof(TLanguageRecord, Options) == 968);
static_assert(offsetof(TLanguageRecord, WrapOverride) == 992);
static_assert(offsetof(TLanguageRecord, TabColumns) == 1028);

// One editor command's key assignment: its name (at most 40 characters) and two keys.
struct TKeyRecord {
    std::string Name;
    uint16_t Key1 = 0;
    uint16_t Key2 = 0;
};
constexpr int kKeyCommands = 43;
constexpr size_t kKeyNameMax = 40;

// The editor's own key table: command names and their default keys (a shortcut word:
// key code in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt).
const std::vector<TKeyRecord>& DefaultKeyTable();

// What a parser knows of the editors that use it: it asks them to take its tables again.
class TCodeMemoParserClient {
public:
    virtual ~TCodeMemoParserClient() = default;
    // The parser's tables, font or settings changed (the editor re-applies them).
    virtual void ParserChanged(class TCustomCodeMemoParser* parser) = 0;
    // The parser goes away: the editor forgets it.
    virtual void ParserFreed(class TCustomCodeMemoParser* parser) = 0;
};

class TCustomCodeMemoParser : public TComponent {
public:
    explicit TCustomCodeMemoParser(TComponent* owner = nullptr);
    ~TCustomCodeMemoParser() override;

    // Scans one token at the stream's position: returns its class and sets length to
    // the characters taken (the stream then stands after them). A length of 0 makes
    // the editor step one character on.
    virtual uint8_t ScanToken(TCodeMemoParserClient* editor, TEdStream& stream, int32_t& length) = 0;
    // Restarts the scanner in the context of a token class.
    virtual void SelectContext(uint8_t tokenClass) = 0;
    // Lets the user edit the parser's settings; true when they were changed.
    virtual bool ModifyProperties() = 0;
    // The editor's font; a parser fixed to its own font ignores them.
    virtual void SetFontName(const std::string& name) { fontName_ = name; }
    virtual void SetFontSize(int size) { fontSize_ = size; }

    // State the highlighting run reads between tokens.
    // Classes at which a scan may restart (a row's attributes are walked back to one).
    virtual TSet256 RestartSet() const { return TSet256{0}; }
    // True while the scanner's state is one that a row must not end the run in.
    virtual bool InBoundState() const { return false; }
    // True while a token spans further tokens (look-ahead): the run keeps scanning.
    virtual bool Busy() const { return false; }
    // True when every scan must go on to the end of the text.
    virtual bool ScanToEnd() const { return false; }

    // Tables the editor copies.
    TCodeMemoStyle Styles[256];
    uint8_t Map[256] = {};  // token class -> style index
    TLanguageRecord Language;
    std::vector<TKeyRecord> Keys;  // empty: the editor keeps its own key table
    const std::string& FontName() const { return fontName_; }
    int FontSize() const { return fontSize_; }
    // When set the editor takes the parser's font and never passes its own.
    bool FixedFont = false;

    // Editors using this parser.
    void AddClient(TCodeMemoParserClient* editor);
    void RemoveClient(TCodeMemoParserClient* editor);
    bool HasClient(TCodeMemoParserClient* editor) const;
    // Asks every client to apply the parser again (not while the parser loads). An
    // Exception raised by one client is swallowed and clears ClientsUpToDate; any
    // other exception passes on.
    void RefreshClients();
    bool ClientsUpToDate() const { return clientsUpToDate_; }

    const char* ClassName() const override { return "TCustomCodeMemoParser"; }

protected:
    std::string fontName_ = "Courier New";
    int fontSize_ = 10;

private:
    std::vector<TCodeMemoParserClient*> clients_;
    bool refreshing_ = false;
    bool clientsUpToDate_ = true;
};
