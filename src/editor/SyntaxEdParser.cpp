/*
 * Implements the shared parts of the highlighting parser component: reading and writing the
 * language record's short strings, the list of editors registered as clients, the refresh that
 * asks each client to apply the parser's tables again, and the editor's built-in key table.
 */
#include "editor/SyntaxEdParser.h"

#include "rtl/Exceptions.h"

#include <algorithm>
#include <cstring>

// The first byte is the length and is clamped to max. For example, a length byte of 40 with a max
// of 35 gives the first 35 characters. The field must hold at least max + 1 bytes.
std::string TLanguageRecord::GetShort(const uint8_t* field, size_t max) const {
    size_t n = std::min<size_t>(field[0], max);
    return std::string(reinterpret_cast<const char*>(field + 1), n);
}

// Longer strings are cut to max characters, and every byte after the copied text up to max is
// zeroed. A 3-character string in a 20-character field therefore leaves 17 zero bytes behind it.
void TLanguageRecord::SetShort(uint8_t* field, size_t max, const std::string& s) {
    size_t n = std::min(s.size(), max);
    field[0] = uint8_t(n);
    std::memcpy(field + 1, s.data(), n);
    std::memset(field + 1 + n, 0, max - n);
}

TCustomCodeMemoParser::TCustomCodeMemoParser(TComponent* owner) : TComponent(owner) {
    // Every one of the 256 styles starts from its default record, so only style 0 begins in use.
    for (int i = 0; i < 256; ++i)
        Styles[i] = DefaultStyle(i);
}

TCustomCodeMemoParser::~TCustomCodeMemoParser() {
    // The client list is swapped out before the ParserFreed calls, so a client that calls
    // RemoveClient from its handler does not alter the vector being walked.
    Destroying();
    std::vector<TCodeMemoParserClient*> clients;
    clients.swap(clients_);
    for (TCodeMemoParserClient* c : clients)
        c->ParserFreed(this);
}

void TCustomCodeMemoParser::AddClient(TCodeMemoParserClient* editor) {
    // Null pointers and editors already registered are ignored, so each editor is notified at most
    // once per refresh.
    if (editor && !HasClient(editor)) clients_.push_back(editor);
}

void TCustomCodeMemoParser::RemoveClient(TCodeMemoParserClient* editor) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), editor), clients_.end());
}

bool TCustomCodeMemoParser::HasClient(TCodeMemoParserClient* editor) const {
    return std::find(clients_.begin(), clients_.end(), editor) != clients_.end();
}

void TCustomCodeMemoParser::RefreshClients() {
    // A client's re-apply may ask again; a parser still being loaded from its form
    // has no tables to give yet.
    if (refreshing_ || IsLoading()) return;
    refreshing_ = true;
    // The flag is set before the loop, and any client whose ParserChanged raises an Exception
    // clears it again.
    clientsUpToDate_ = true;
    // The loop walks a copy because a client's ParserChanged may add or remove clients. The
    // HasClient check skips any client removed during the walk.
    std::vector<TCodeMemoParserClient*> clients = clients_;
    try {
        for (TCodeMemoParserClient* c : clients) {
            if (!HasClient(c)) continue;
            // One editor that fails keeps its old tables; the others still get the new ones.
            try {
                c->ParserChanged(this);
            } catch (const Exception&) {
                clientsUpToDate_ = false;
            }
        }
    } catch (...) {
        // Any other exception clears the re-entry guard before passing on, so a later
        // RefreshClients is not ignored.
        refreshing_ = false;
        throw;
    }
    refreshing_ = false;
}

namespace {
constexpr uint16_t kCtrl = 0x4000, kShift = 0x2000;

// Each key is a shortcut word. For example, kCtrl | 'X' is 0x4058. A second key makes a two-stroke
// command, such as Ctrl+K then I. The table holds 20 single entries, 10 set-bookmark entries, 10
// goto-bookmark entries and 3 final entries: 43 in all.
std::vector<TKeyRecord> MakeDefaultKeys() {
    std::vector<TKeyRecord> keys;
    auto add = [&keys](std::string name, uint16_t key1, uint16_t key2 = 0) {
        keys.push_back(TKeyRecord{std::move(name), key1, key2});
    };
    add("Cursor Left", 37);
    add("Cursor right", 39);
    add("Line start", 36);
    add("Line end", 35);
    add("Up one line", 38);
    add("Down one line", 40);
    add("Up one page", 33);
    add("Down one page", 34);
    add("Move to word before", kCtrl | 37);
    add("Move to word after", kCtrl | 39);
    add("Document start", kCtrl | 36);
    add("Document end", kCtrl | 35);
    add("Cut to clipboard", kCtrl | 'X');
    add("Copy to clipboard", kCtrl | 'C');
    add("Paste to clipboard", kCtrl | 'V');
    add("Delete character at cursor", 46);
    add("Delete character before caret", 8);
    add("Indent selected block", kCtrl | 'K', 'I');
    add("Un-indent selected block", kCtrl | 'K', 'U');
    add("Toggle insert/overwrite mode", 45);
    for (char d = '0'; d <= '9'; ++d)
        add(std::string("Set Bookmark ") += d, kCtrl | 'K', uint16_t(d));
    for (char d = '0'; d <= '9'; ++d)
        add(std::string("Goto Bookmark ") += d, kCtrl | 'Q', uint16_t(d));
    add("Delete current line", kCtrl | 'Y');
    add("Undo", kCtrl | 'Z');
    add("Redo", kShift | kCtrl | 'Z');
    return keys;
}
}  // namespace

const std::vector<TKeyRecord>& DefaultKeyTable() {
    // The table is built once, on the first call, and every caller shares the same vector.
    static const std::vector<TKeyRecord> keys = MakeDefaultKeys();
    return keys;
}
