/*
 * Keeps code templates in two places: an owning string list that maps each keyword to its
 * description and body, and the inherited keyword trie. It also tracks the tail of the typed text
 * that matches a trie entry and expands it when the hot key is pressed. FeedChar must see each
 * typed character so that KeyHook knows the current node. ChooseItem serves the pick list that
 * KeyHook asks for when nothing matches.
 */
#include "editor/SyntaxEdTemplates.h"

TMacroKeywords::TMacroKeywords() = default;
TMacroKeywords::~TMacroKeywords() = default;

void TMacroKeywords::AddTemplate(const std::string& keyword, const std::string& description, const std::string& body) {
    if (!templates_) {
        // Created on the first template, so Templates() stays nil and NoTemplates() true until
        // then; the list frees its records.
        templates_ = std::make_unique<TStringList>();
        templates_->OwnsObjects = true;
    }
    auto* rec = new TTemplateRecord;
    rec->Description = description;
    rec->Body = body;
    int i = templates_->AddObject(keyword, rec);
    try {
        // The trie value points into the record's Body, so it stays valid only while the record
        // lives and its body is not reassigned; if AddKeyword throws, the list entry and its
        // record are removed.
        AddKeyword(keyword, false, TSet256{}, TSet256::Range(0, 255), reinterpret_cast<intptr_t>(rec->Body.c_str()));
    } catch (...) {
        templates_->Delete(i);
        throw;
    }
}

void TMacroKeywords::ResetTypedWord() {
    typed_.clear();
    current_ = nullptr;
}

void TMacroKeywords::FeedChar(char c) {
    // Past kMaxTyped characters, input is ignored until ResetTypedWord.
    if (typed_.size() >= kMaxTyped) return;
    typed_ += c;
    int index;
    TKeywordNode* node = PrefixLookup(typed_, index, false);
    // Only a lookup whose index is one past the typed length counts as a match of the whole typed
    // string.
    if (node && index == int(typed_.size()) + 1) {
        current_ = node;
        return;
    }
    current_ = nullptr;
    // Otherwise leading characters are dropped one at a time until a remaining tail matches; with
    // none, typed_ ends empty. Example: if "zif" fails but "if" matches, typed_ becomes "if".
    while (!typed_.empty()) {
        typed_.erase(0, 1);
        if (typed_.empty()) break;
        current_ = PrefixLookup(typed_, index, false);
        if (current_ && index == int(typed_.size()) + 1) return;
    }
    current_ = nullptr;
}

bool TMacroKeywords::KeyHook(uint16_t& key, unsigned shift) {
    if (MakeShortCut(key, shift) != HotKey) return false;
    if (current_ && current_->Entries && InsertHandler) {
        std::string prefix = typed_;
        // Copied before the reset; the value is the Body pointer that AddTemplate stored.
        std::string body = reinterpret_cast<const char*>(current_->Entries->Value);
        // The typed word is used up: a second hot key must not take the expansion's
        // own last characters for a prefix.
        ResetTypedWord();
        InsertHandler(this, prefix, body);
        key = 0;
        return true;
    }
    // With no match, the pick list is requested and the key passes on to the editor.
    if (templates_ && OnPickList) OnPickList();
    return false;
}

void TMacroKeywords::ChooseItem(const std::string& itemText) {
    if (!InsertHandler || !templates_) return;
    std::string lower = Fold(itemText);
    size_t tab = lower.find('\t');
    // The folded text after the first tab is the keyword; text without a tab is taken whole, the
    // first entry with the same folded name wins, and the empty prefix replaces no typed text.
    std::string keyword = tab == std::string::npos ? lower : lower.substr(tab + 1);
    for (int i = 0; i < templates_->Count(); ++i) {
        if (Fold(templates_->Get(i)) == keyword) {
            std::string body = static_cast<TTemplateRecord*>(templates_->GetObject(i))->Body;
            InsertHandler(this, std::string(), body);
            return;
        }
    }
}
