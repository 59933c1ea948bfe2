// The parser's stored form: layout of the default payload, write/read/write, other
// versions, damaged data at every offset; the registry values.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "codec/SynParseCompressor.h"
#include "editor/SyntaxEdCursor.h"
#include "rtl/Exceptions.h"
#include "synparse/SynParse.h"
#include "util/TimeLimit.h"

#ifdef _WIN32
#include <windows.h>

#include "forms/Application.h"
#endif

namespace {

// Tests the parser's stored form: a 6-byte header with the version (26) as a 16-bit little-endian
// value and the 32-bit payload size, followed by the payload packed by TCompressor. PayloadOf
// strips that header and StoredOf rebuilds it, so tests can edit the payload directly. Read loads
// bytes and reports the raised exception's class name. The tests cover the default layout, a round
// trip of a scheme that fills every table, the version message, how editors are refreshed,
// truncated and altered data, the registry values, and the options dialog hook. Bytes copies a
// memory stream's contents.
std::string Bytes(TMemoryStream& s) {
    std::string out(size_t(s.Size()), '\0');
    if (!out.empty()) std::memcpy(out.data(), s.Memory(), out.size());
    return out;
}

std::string Stored(DOruvizOzevIzavov& p) {
    TMemoryStream s;
    p.WriteParserData(s);
    return Bytes(s);
}

// The uncompressed payload of stored data, and stored data made from a payload.
std::string PayloadOf(const std::string& stored) {
    TMemoryStream in, out;
    // Skips the 6-byte header; callers must pass at least that many bytes.
    in.Write(stored.data() + 6, int64_t(stored.size() - 6));
    in.Seek(0, soBeginning);
    TCompressor c;
    c.StreamMode = true;
    c.InputStream = &in;
    c.OutputStream = &out;
    c.Decompress();
    return Bytes(out);
}

std::string StoredOf(const std::string& payload, uint32_t size) {
    TMemoryStream in, out;
    // The size is passed separately from the payload so a test can give a header that disagrees
    // with it.
    const uint8_t head[6] = {26, 0, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    out.Write(head, 6);
    if (!payload.empty()) in.Write(payload.data(), int64_t(payload.size()));
    in.Seek(0, soBeginning);
    TCompressor c;
    c.StreamMode = true;
    c.InputStream = &in;
    c.OutputStream = &out;
    c.Compress();
    return Bytes(out);
}

// Reads stored bytes; returns the error class ("" when they were read).
std::string Read(DOruvizOzevIzavov& p, const std::string& stored) {
    TMemoryStream in;
    if (!stored.empty()) in.Write(stored.data(), int64_t(stored.size()));
    in.Seek(0, soBeginning);
    try {
        p.ReadParserData(in);
    } catch (const Exception& e) {
        // Every refusal must carry a message, not just a class.
        EXPECT_FALSE(std::string(e.what()).empty());
        return e.ClassName();
    }
    return "";
}

// A scheme that fills every table the stored form holds.
const char* const kRichScript =
    "%%language name = 'Rich' case = 1 exampletext = 'x := 1;' editablestyles = ('Word', 3)\n"
    "  wrapoverride = ' ,;' tabcolumns = '5 9' contextstates = (7 (2 3)) boundstates = 4 anchor = (0 5)\n"
    "  fontname = 'Mono' fontsize = 12\n"
    "%%words 'begin' '[^a-z]' 7 'end' '[^a-z]' 7 (0 2) '<' '' 9\n"
    "%%handlers 9 '[^>]' ? '>' 1  7 __STD_IDENTIFIER 3 0\n"
    "%%tokens 2 __STD_IDENTIFIER 3 '[0-9]' '[^0-9]' 0 (1)  InState(2) (4 '[a-z]' 5 '\\'')\n"
    "%%map 2 2 3 3 7 7 9 5\n"
    "%%effects 3 [fsBold, fsUnderline] clRed clWhite 5 [fsItalic] 1 2 HOTSPOT\n"
    "%%states 7 (+ 2 - 0)\n"
    "%%containers 9 ()\n"
    "%%keys caUNDO ([alt] 8) caDELETELINE ([ctrl] 89) 'Kill line'\n";

TEST(ParserStore, DefaultPayloadLayout) {
    DOruvizOzevIzavov p;
    const std::string stored = Stored(p);
    ASSERT_GE(stored.size(), 6u);
    // The first two bytes hold the version 26, little-endian.
    EXPECT_EQ(uint8_t(stored[0]) | uint8_t(stored[1]) << 8, 26);
    EXPECT_EQ(stored.substr(6, 4), "WRZL");  // the fast method
    const std::string payload = PayloadOf(stored);
    // The header's 32-bit size at offset 2 equals the unpacked payload length.
    EXPECT_EQ(GetU32(reinterpret_cast<const uint8_t*>(stored.data()) + 2), payload.size());

    // language record, font size, font name, keyword end, then the counted parts.
    std::string expected = payload.substr(0, 1160);
    const uint8_t font[] = {10, 0, 0, 0, 11};
    expected.append(reinterpret_cast<const char*>(font), sizeof font);
    expected += "Courier New";
    expected += '\0';                          // no keywords
    expected.append(8, '\0');                  // handlers, token entries: 0
    // A 4-byte count of 1, then the 4-byte style index 0.
    expected += std::string("\1\0\0\0\0", 5);  // one style: style 0
    const uint8_t style0[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1};
    expected.append(reinterpret_cast<const char*>(style0), 24);
    expected.append(20, '\0');  // context sets, map, state records, state tables, keys: 0
    // Three 32-byte sets of 256 bits each. Bit 0 is set in the first (anchor) and the last (start
    // states), and the middle set stays empty.
    std::string sets(96, '\0');
    sets[0] = 1;   // anchor {0}
    sets[64] = 1;  // start states {0}
    expected += sets;
    EXPECT_TRUE(payload == expected);

    // Language record fields at their offsets, little-endian.
    const auto* l = reinterpret_cast<const uint8_t*>(payload.data());
    EXPECT_EQ(l[931], 17);
    EXPECT_EQ(payload.substr(932, 17), "<Custom language>");
    EXPECT_EQ(GetU32(l + 968), 0x37DBF0u);
    EXPECT_EQ(GetU32(l + 976), 80u);
    EXPECT_EQ(GetU32(l + 984), 34u);
    EXPECT_EQ(GetU32(l + 1016), 0x8000000Fu);
    EXPECT_EQ(GetU32(l + 1028), 0xFFFFFFFFu);
    EXPECT_EQ(GetU32(l + 1156), 4u);
}

TEST(ParserStore, WriteReadWriteGivesTheSameBytes) {
    DOruvizOzevIzavov p;
    p.CompileText(kRichScript);
    p.Styles[3].Font = 0x1234;  // an editor's font handle is not stored
    const std::string first = Stored(p);

    DOruvizOzevIzavov q;
    EXPECT_EQ(Read(q, first), "");
    // Writing what was read gives the first bytes again, so reading loses nothing that writing
    // stores.
    EXPECT_TRUE(Stored(q) == first);
    EXPECT_EQ(q.Styles[3].Font, 0u);
    // [fsBold, fsUnderline] from the effects line comes back as bits 1 and 4.
    EXPECT_EQ(q.Styles[3].FontBits, 1 | 4);
    EXPECT_TRUE(q.Styles[5].Hotspot);
    EXPECT_EQ(q.FontName(), "Mono");
    EXPECT_EQ(q.FontSize(), 12);
    EXPECT_TRUE(q.CaseSensitive());
    EXPECT_EQ(q.Keywords().KeywordList().Count(), 3);
    EXPECT_TRUE(q.Handlers[9].StartOptional);
    EXPECT_EQ(q.DefaultTokens()['7'].Result, 3);
    ASSERT_NE(q.StateTable(2), nullptr);
    EXPECT_EQ((*q.StateTable(2))['\''].Result, 5);
    EXPECT_EQ(q.ContextStates[7], (TSet256{2, 3}));
    // A context the script did not set keeps its default state {0}.
    EXPECT_EQ(q.ContextStates[8], TSet256{0});
    EXPECT_EQ(q.BoundStates, TSet256{4});
    EXPECT_EQ(q.Anchor, (TSet256{0, 5}));
    EXPECT_EQ(q.StateRecords[7].Add, TSet256{2});
    EXPECT_TRUE(q.StateRecords[9].Bound);  // a container without state changes keeps its flag
    EXPECT_EQ(q.Keys[40].Name, "Kill line");
    // The "[alt] 8" binding reads back as 0x8000 | 8.
    EXPECT_EQ(q.Keys[41].Key1, 0x8000 | 8);
    EXPECT_EQ(q.Language.TabColumns[1], 8);

    // Both parsers tokenize alike.
    const std::string text = "begin <a b> 12x END\rend";
    TStringCursor a(text), b(text);
    p.SelectContext(0);
    q.SelectContext(0);
    // Both parsers scan the same text in lockstep, comparing each value and length.
    while (!a.AtEnd()) {
        int32_t la = 0, lb = 0;
        EXPECT_EQ(p.ScanToken(nullptr, a, la), q.ScanToken(nullptr, b, lb));
        // A length mismatch stops the loop, because the two cursors would no longer be at the same
        // place.
        ASSERT_EQ(la, lb);
    }
}

TEST(ParserStore, OtherVersionKeepsTheDefaults) {
    DOruvizOzevIzavov p;
    p.SetName("CodeMemoParser1");
    std::string shown;
    p.OnMessage = [&shown](const std::string& text) { shown = text; };
    DOruvizOzevIzavov rich;
    rich.CompileText(kRichScript);
    std::string stored = Stored(rich);
    // A version byte of 25 where 26 is expected.
    stored[0] = 25;
    // A different version does not raise. The message names the component and both versions, and
    // the parser keeps its defaults, as the comparison with a fresh parser shows.
    EXPECT_EQ(Read(p, stored), "");
    EXPECT_EQ(shown,
              "CodeMemoParser1: DFM file saved by different version of DOruvizOzevIzavov.\n\r"
              "Recompile script to update DFM file.\n\rExpected version was 26 read version was 25");
    DOruvizOzevIzavov fresh;
    EXPECT_TRUE(Stored(p) == Stored(fresh));
}

#ifdef _WIN32
TEST(ParserStore, OtherVersionIsShownInABoxWhenNobodyAssignedOnMessage) {
    std::vector<std::pair<std::string, UINT>> boxes;
    auto saved = Application->MessageBoxHook;
    // Without OnMessage the message goes to a message box; the hook captures its text and flags
    // instead of showing it.
    Application->MessageBoxHook = [&](const std::string& text, const std::string&, UINT flags) {
        boxes.push_back({text, flags});
        return IDOK;
    };
    DOruvizOzevIzavov p;
    p.SetName("CodeMemoParser1");
    DOruvizOzevIzavov rich;
    rich.CompileText(kRichScript);
    std::string stored = Stored(rich);
    stored[0] = 25;
    Read(p, stored);
    // The old hook is restored before any ASSERT can leave the test early.
    Application->MessageBoxHook = saved;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].first.find("Expected version was 26 read version was 25"), std::string::npos);
    EXPECT_EQ(boxes[0].second, UINT(MB_OK | MB_ICONINFORMATION));
}
#endif

// An editor as the parser sees it: applies the tables, or fails doing so.
class TFakeClient : public TCodeMemoParserClient {
public:
    explicit TFakeClient(std::function<void()> apply = {}) : apply_(std::move(apply)) {}
    void ParserChanged(TCustomCodeMemoParser*) override {
        // The call is counted before the action runs, so a client that throws is still counted.
        ++Applied;
        if (apply_) apply_();
    }
    void ParserFreed(TCustomCodeMemoParser*) override {}
    int Applied = 0;

private:
    std::function<void()> apply_;
};

TEST(ParserClients, AnEditorsExceptionIsSwallowedOthersPassOnAndLoadingRefreshesNothing) {
    TFakeClient failing([] { throw Exception("cannot apply"); }), fine;
    DOruvizOzevIzavov p;
    p.AddClient(&failing);
    p.AddClient(&fine);
    // An Exception from one editor is swallowed and the next editor is still refreshed, but
    // ClientsUpToDate then stays false until a refresh succeeds.
    EXPECT_NO_THROW(p.RefreshClients());
    EXPECT_EQ(fine.Applied, 1);  // the editor after the failing one still took the tables
    EXPECT_FALSE(p.ClientsUpToDate());
    p.RemoveClient(&failing);
    p.RefreshClients();
    EXPECT_TRUE(p.ClientsUpToDate());

    TFakeClient broken([] { throw std::runtime_error("not ours"); });
    p.AddClient(&broken);
    // An exception that is not an Exception passes out of RefreshClients.
    EXPECT_THROW(p.RefreshClients(), std::runtime_error);
    p.RemoveClient(&broken);

    // While the parser is loaded with its form, nothing is refreshed; its Loaded does.
    TFakeClient editor;
    TComponent form;
    auto* loaded = new DOruvizOzevIzavov(&form);
    loaded->AddClient(&editor);
    {
        // While the form is loading, RefreshClients does nothing. Leaving the scope applies the
        // tables once, as the count after the block shows.
        TLoadingScope loading(&form);
        loaded->RefreshClients();
        EXPECT_EQ(editor.Applied, 0);
    }
    EXPECT_EQ(editor.Applied, 1);
}

TEST(ParserStore, DamagedDataAtEveryOffsetRaisesAndKeepsTheDefaults) {
    DOruvizOzevIzavov rich;
    rich.CompileText(kRichScript);
    const std::string stored = Stored(rich);
    const std::string payload = PayloadOf(stored);
    DOruvizOzevIzavov fresh;
    const std::string defaults = Stored(fresh);

    RunWithin(240, [&] {
        DOruvizOzevIzavov p;
        p.OnMessage = [](const std::string&) {};  // a changed version byte: the version message
        // The stored bytes cut short anywhere.
        for (size_t n = 0; n < stored.size(); ++n) {
            EXPECT_NE(Read(p, stored.substr(0, n)), "") << "cut at " << n;
            ASSERT_TRUE(Stored(p) == defaults) << "cut at " << n;
        }
        // Every stored byte changed: read or refused, never a crash.
        for (size_t i = 0; i < stored.size(); ++i) {
            for (uint8_t x : {0x01, 0x80, 0xFF}) {
                std::string bad = stored;
                bad[i] = char(uint8_t(bad[i]) ^ x);
                // A changed byte may still read. Only a refusal must leave the defaults in place.
                if (Read(p, bad) != "") {
                    ASSERT_TRUE(Stored(p) == defaults) << "byte " << i;
                }
            }
        }
        // The payload itself cut short, or with a byte changed, behind a sound header.
        for (size_t n = 0; n < payload.size(); n += (n < 2000 ? 1 : 97)) {
            EXPECT_EQ(Read(p, StoredOf(payload.substr(0, n), uint32_t(n))), "EParserData") << "payload cut at " << n;
        }
        // One byte too many is refused, and so is a header size one above the true length.
        EXPECT_EQ(Read(p, StoredOf(payload + "x", uint32_t(payload.size() + 1))), "EParserData");
        EXPECT_EQ(Read(p, StoredOf(payload, uint32_t(payload.size() + 1))), "EParserData");
        int refused = 0;
        // Setting a byte to 0xFF may still read. More than 100 of the sampled offsets must be
        // refused, always as EParserData.
        for (size_t i = 0; i < payload.size(); i += (i < 2000 ? 1 : 13)) {
            std::string bad = payload;
            bad[i] = char(0xFF);
            const std::string cls = Read(p, StoredOf(bad, uint32_t(bad.size())));
            if (cls.empty()) continue;
            EXPECT_EQ(cls, "EParserData") << "payload byte " << i;
            ++refused;
        }
        EXPECT_GT(refused, 100);
    });
}

TEST(ParserStore, CountsAboveTheTableSizeAreRefused) {
    DOruvizOzevIzavov p;
    std::string payload = PayloadOf(Stored(p));
    // The handler count follows the keyword end byte.
    const size_t handlers = 1160 + 4 + 12 + 1;
    // One above 256 entries, and the largest 32-bit value, are both refused.
    for (uint32_t count : {257u, 0xFFFFFFFFu}) {
        std::string bad = payload;
        PutU32(reinterpret_cast<uint8_t*>(bad.data()) + handlers, count);
        EXPECT_EQ(Read(p, StoredOf(bad, uint32_t(bad.size()))), "EParserData");
    }
}

TEST(ParserRegistry, ValuesOfTheSettings) {
    DOruvizOzevIzavov p;
    p.CompileText(
        "%%language name = 'Demo' options = 5 gutter = 30 guttercolor = 7 wordwrapcolumn = 60 indentstep = 2\n"
        "  wrapoverride = ';' fontname = 'Mono' fontsize = 9 seltextcolor = 1 seltextback = 2\n"
        "  tabcolumns = '5 9' tabdefault = 8\n"
        "%%effects 3 [fsBold, fsItalic, fsUnderline] 255 0\n"
        "%%keys caLEFT ([shift] 65, 66)\n");
    EXPECT_EQ(p.HighlightingValueName(), "Highlighting - Demo");
    // Each setting is a tag, then "#", the text's length, "#" and the text, as in "FON#4#Mono",
    // with "#END#" at the end. The EFF text has 28 characters: "2,0,0,16777215,;" (16) and
    // "3,255,0,BIU;" (12).
    EXPECT_EQ(p.HighlightingValue(),
              "Mirvex5:OPT#1#5GWD#2#30GCL#1#7WRC#2#60IDS#1#2WRO#1#;FON#4#MonoFOS#1#9STC#1#1STB#1#2"
              "TBC#3#5 9TBD#1#8EFF#28#2,0,0,16777215,;3,255,0,BIU;#END#");
    const std::string keys = p.KeyAssignmentsValue();
    EXPECT_EQ(p.KeyAssignmentsValueName(), "Key Assignments - Demo");
    EXPECT_EQ(keys.substr(0, 10), std::string("\x08Mirvex5:\x2A", 10));
    // The first key record holds the name length 11 and "Cursor Left". Key1 follows as 0x2041
    // ("[shift] 65") in 4 little-endian bytes, then Key2 as 66.
    const uint8_t first[] = {0,   11,  'C',  'u',  'r', 's', 'o', 'r', ' ', 'L', 'e',
                             'f', 't', 0x41, 0x20, 0,   0,   66,  0,   0,   0};
    EXPECT_EQ(keys.substr(10, sizeof first), std::string(reinterpret_cast<const char*>(first), sizeof first));

    // With all 256 styles in use, the effects text holds 256 ";"-ended groups, and the first one
    // begins "255,".
    for (auto& s : p.Styles)
        s.InUse = 1;
    const std::string all = p.HighlightingValue();
    const size_t eff = all.find("EFF#");
    ASSERT_NE(eff, std::string::npos);
    EXPECT_EQ(all.substr(all.find('#', eff + 4) + 1, 4), "255,");
    size_t groups = 0;
    for (size_t i = eff; i < all.size(); ++i)
        groups += all[i] == ';';
    EXPECT_EQ(groups, 256u);

    // Long language names are cut in the value names.
    p.CompileText("%%language name = '" + std::string(35, 'n') + "'");
    // 15 characters for "Highlighting - " plus 35 gives 50. 18 for "Key Assignments - " plus 35
    // gives 53.
    EXPECT_EQ(p.HighlightingValueName().size(), 50u);
    EXPECT_EQ(p.KeyAssignmentsValueName().size(), 53u);
}

TEST(ParserRegistry, SaveNeedsTheRegistrySettings) {
    DOruvizOzevIzavov p;
    p.SetName("P1");
    try {
        p.SaveToRegistry();
        FAIL() << "no error";
    } catch (const TCodeMemoException& e) {
        // Saving without the registry settings raises, naming the component.
        EXPECT_EQ(e.Message, "Registry interface disabled in: P1");
    }
    p.RegistryKey = "Software\\x";
    // Setting RegistryKey alone is not enough; UseRegistry must also be on.
    EXPECT_THROW(p.SaveToRegistry(), TCodeMemoException);  // UseRegistry still off
}

#ifdef _WIN32
TEST(ParserRegistry, SaveWritesBothValues) {
    DOruvizOzevIzavov p;
    p.CompileText("%%language name = 'Demo' %%effects 4 [fsBold] 1 2");
    p.UseRegistry = true;
    // The process id keeps the key apart from other runs, and the key is deleted at the end.
    p.RegistryKey = "Software\\QuorinTests\\ParserRegistry" + std::to_string(GetCurrentProcessId());
    p.SaveToRegistry();
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, p.RegistryKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    char buf[4096];
    DWORD size = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "Highlighting - Demo", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(std::string(buf), p.HighlightingValue());
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(key, "Key Assignments - Demo", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    // The binary value is compared over the size the query returned, since it is not a terminated
    // string.
    EXPECT_EQ(std::string(buf, size), p.KeyAssignmentsValue());
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CURRENT_USER, p.RegistryKey.c_str());
}
#endif

}  // namespace

// The options dialog is the program's: ModifyProperties runs it when no handler
// takes the call, and reports its answer.
TEST(ParserOptionsDialog, ModifyPropertiesRunsTheProgramsDialogUnlessAHandlerTakesIt) {
    DOruvizOzevIzavov parser;
    // With no OptionsDialog set, ModifyProperties returns false.
    EXPECT_FALSE(parser.ModifyProperties());  // no dialog in this program
    int shown = 0;
    bool answer = true;
    // OptionsDialog is static and is reset at the end, so other tests see no dialog.
    DOruvizOzevIzavov::OptionsDialog = [&](DOruvizOzevIzavov* p) {
        EXPECT_EQ(p, &parser);
        ++shown;
        return answer;
    };
    EXPECT_TRUE(parser.ModifyProperties());
    answer = false;
    EXPECT_FALSE(parser.ModifyProperties());
    int handled = 0;
    parser.OnModifyProperties = [&](DOruvizOzevIzavov*) { ++handled; };
    // Once OnModifyProperties is set, it takes the call, the dialog is not shown, and the result
    // is false.
    EXPECT_FALSE(parser.ModifyProperties());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(handled, 1);
    DOruvizOzevIzavov::OptionsDialog = nullptr;
}
