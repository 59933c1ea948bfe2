/*
 * Builds and searches a character trie of keywords. Nodes link by sibling and child chains and
 * live in deques, and first_ points to the top-level node for each character. AddKeyword extends
 * the path, widens each node's Reach with the keyword's states and hangs an entry on the last
 * node. Match follows the path at a cursor, filtering by ContextMask and by the follow characters.
 * Every change takes a new stamp from one process-wide counter.
 */
#include "editor/SyntaxEdKeywords.h"

#include <atomic>

#include "rtl/Format.h"
#include "editor/SyntaxEdErrors.h"
#include "editor/SyntaxEdCursor.h"

std::string TKeywords::Fold(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        c = Fold(c);
    return r;
}

TKeywords::TKeywords() = default;

// The counter is atomic, so tables built on different threads still get distinct stamps.
uint64_t TKeywords::NextStamp() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

TKeywords::~TKeywords() {
    Clear();
}

void TKeywords::Clear() {
    stamp_ = NextStamp();
    root_ = nullptr;
    for (auto& p : first_)
        p = nullptr;
    nodes_.clear();
    entries_.clear();
}

TKeywordNode* TKeywords::ChildOf(const TKeywordNode* chainHead, char c) {
    for (const TKeywordNode* n = chainHead; n; n = n->Sibling)
        if (n->Ch == c) return const_cast<TKeywordNode*>(n);
    return nullptr;
}

void TKeywords::AddKeyword(const std::string& keyword, bool caseSensitive, const TSet256& follow, const TSet256& states,
                           intptr_t value) {
    if (keyword.empty()) return;
    stamp_ = NextStamp();  // before any change: a duplicate still widens the nodes' states
    std::string word = caseSensitive ? keyword : Fold(keyword);
    TKeywordNode** chain = &root_;
    TKeywordNode* node = nullptr;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        TKeywordNode* found = nullptr;
        TKeywordNode** tail = chain;
        for (TKeywordNode* n = *chain; n; n = n->Sibling) {
            if (n->Ch == c) {
                found = n;
                break;
            }
            tail = &n->Sibling;
        }
        if (!found) {
            // A deque keeps earlier elements in place on emplace_back, so the raw Sibling, Child
            // and Entries pointers into it stay valid.
            found = &nodes_.emplace_back();
            found->Ch = c;
            *tail = found;
        }
        found->Reach |= states;
        // Only top-level nodes enter first_, so Match can start without walking the root's sibling
        // chain.
        if (i == 0 && !first_[uint8_t(c)]) first_[uint8_t(c)] = found;
        node = found;
        chain = &found->Child;
    }
    TKeywordEntry** last = &node->Entries;
    for (TKeywordEntry* e = node->Entries; e; e = e->Next) {
        // A duplicate is only an entry whose state set overlaps. The same word under the disjoint
        // state sets {1} and {2} gives two entries on one node.
        if (e->States.Meets(states)) throw EKeywords(Format(EdResString(edstr::kDuplicateKeyword), word));
        last = &e->Next;
    }
    TKeywordEntry* e = &entries_.emplace_back();
    e->States = states;
    e->Follow = follow;
    e->Value = value;
    *last = e;
}

TKeywordEntry* TKeywords::Match(TEdCursor& stream, bool caseSensitive, int32_t& length, int32_t& startPos) {
    startPos = stream.Pos();
    length = 0;
    TKeywordEntry* result = nullptr;
    int32_t end = startPos;
    auto fold = [caseSensitive](char c) { return caseSensitive ? c : Fold(c); };
    char c = fold(stream.CurrentChar());
    TKeywordNode* node = first_[uint8_t(c)];
    while (node) {
        // Reach ends the walk as soon as no keyword through this node is valid in the current
        // context.
        if (node->Ch != c || !node->Reach.Meets(ContextMask)) break;
        stream.Advance();
        ++length;
        if (node->Entries) {
            char after = stream.CurrentChar();
            for (TKeywordEntry* e = node->Entries; e; e = e->Next) {
                // Within one node the first qualifying entry is taken. A longer match found
                // further on replaces the result, so the longest keyword wins.
                if (e->States.Meets(ContextMask) && (e->Follow.Empty() || e->Follow.Contains(after))) {
                    result = e;
                    end = stream.Pos();
                    break;
                }
            }
        }
        c = fold(stream.CurrentChar());
        node = ChildOf(node->Child, c);
    }
    if (result) {
        stream.SeekTo(end);
        length = end - startPos;
        return result;
    }
    stream.SeekTo(startPos);
    // With no match exactly one character is consumed, so a caller that loops on Match always
    // advances.
    length = 1;
    stream.Advance();
    return nullptr;
}

TKeywordNode* TKeywords::PrefixLookup(const std::string& text, int& index, bool caseSensitive) const {
    // Example: with the keyword 'begin', the text 'beg' gives index 4, which is its length + 1, so
    // it is a prefix. The text 'bex' stops at index 3.
    index = 1;
    if (text.empty()) return nullptr;
    std::string t = caseSensitive ? text : Fold(text);
    TKeywordNode* node = first_[uint8_t(t[0])];
    if (!node) return nullptr;
    index = 2;
    while (index <= int(t.size())) {
        TKeywordNode* child = ChildOf(node->Child, t[size_t(index - 1)]);
        if (!child) break;
        node = child;
        ++index;
    }
    return node;
}

TSyntaxKeywords::TSyntaxKeywords() {
    // The list deletes the TEndStyleObject attached to each keyword.
    list_.OwnsObjects = true;
}

void TSyntaxKeywords::AddKeyword(const std::string& keyword, bool caseSensitive, const TSet256& follow,
                                 const TSet256& states, intptr_t value) {
    // The list takes only keywords that the trie accepted, so a table written out
    // from it reads back without a duplicate.
    TKeywords::AddKeyword(keyword, caseSensitive, follow, states, value);
    if (keyword.empty()) return;
    auto* obj = new TEndStyleObject;
    obj->Follow = follow;
    obj->States = states;
    obj->Value = value;
    list_.AddObject(caseSensitive ? keyword : Fold(keyword), obj);
}
