// Code templates: a keyword trie of template names, the word typed so far, and the
// hot key (Ctrl+J) that expands the typed word or asks for the pick list.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editor/SyntaxEdKeywords.h"

// Shift bits of a key event and the framework's shortcut word.
enum : unsigned { kssShift = 1, kssAlt = 2, kssCtrl = 4 };
inline uint16_t MakeShortCut(uint16_t key, unsigned shift) {
    return uint16_t(key | ((shift & kssShift) ? 0x2000 : 0) | ((shift & kssCtrl) ? 0x4000 : 0) |
                    ((shift & kssAlt) ? 0x8000 : 0));
}

class TTemplateRecord : public TObject {
public:
    std::string Description;
    std::string Body;
};

class TMacroKeywords : public TKeywords {
public:
    static constexpr size_t kMaxTyped = 255;
    // Places a chosen template into the editor: prefix is the typed text it replaces.
    using TInsertHandler = std::function<void(TMacroKeywords* sender, const std::string& prefix, std::string& body)>;

    TMacroKeywords();
    ~TMacroKeywords() override;

    // Template list: keywords with a TTemplateRecord each; nil until a template is added.
    TStringList* Templates() const { return templates_.get(); }
    // Adds a template to the list and its keyword (case-insensitive, value = the
    // body) to the trie.
    void AddTemplate(const std::string& keyword, const std::string& description, const std::string& body);

    const std::string& TypedWord() const { return typed_; }
    TKeywordNode* CurrentNode() const { return current_; }
    void ResetTypedWord();

    // The editor's key-down handler asks first: true when the key was consumed (key is
    // then 0). The hot key expands the typed word when it names a template; otherwise
    // it asks for the pick list (OnPickList) and leaves the key alone.
    bool KeyHook(uint16_t& key, unsigned shift);
    // Each printable character typed while a template list exists.
    void FeedChar(char c);
    // The pick list's choice: item text "description TAB keyword".
    void ChooseItem(const std::string& itemText);

    uint16_t HotKey = MakeShortCut(74, kssCtrl);
    TInsertHandler InsertHandler;
    std::function<void()> OnPickList;

private:
    std::unique_ptr<TStringList> templates_;
    std::string typed_;
    TKeywordNode* current_ = nullptr;
};

// The code-template store that every editor control holds.
class TCodeTemplates : public TMacroKeywords {
public:
    bool NoTemplates() const { return Templates() == nullptr; }
};
