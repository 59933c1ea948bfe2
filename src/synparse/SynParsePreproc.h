// C-style preprocessor of the scheme-script scanner (#include, #define with
// parameters and "##", #undef, #ifdef, #ifndef, #else, #endif, macro expansion),
// and TLexerPreProc, the scanner that sees only preprocessed text.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/StringList.h"
#include "synparse/SynParseHashTable.h"
#include "synparse/SynParseLexer.h"

// Directive lexer token ids.
enum : int {
    pdHash = 101,
    pdInclude = 102,
    pdDefine = 103,
    pdUndef = 104,
    pdIfdef = 106,
    pdIfndef = 107,
    pdElse = 108,
    pdEndif = 109,
    pdOpen = 110,
    pdClose = 111,
    pdComma = 112,
    pdContinue = 113,
    pdPaste = 250,
};

class TPreProc : public TObject {
public:
    // Include and macro nesting, and the text one top-level macro call may expand to.
    static constexpr int kMaxNesting = 64;
    static constexpr int64_t kMaxExpansion = 1 << 20;

    explicit TPreProc(TInputStream* input);
    ~TPreProc() override;
    TPreProc(const TPreProc&) = delete;
    TPreProc& operator=(const TPreProc&) = delete;

    void DefineMacro(const std::string& name, int paramCountMinus1, const std::string& body);
    bool IsDefined(const std::string& name) const;
    void Undefine(const std::string& name);
    // mode 0: name is a file; mode 1: name is the text itself, read under reference.
    void PushInclude(const std::string& name, const std::string& reference, int mode);
    // Runs before every token of the scanner.
    void Hook();

    bool Enabled = true;
    std::string IncludeDir;  // put before the names of <...> includes
    // Called every time the current stream changes.
    std::function<void(TPreProc&)> OnStreamSwitch;
    // The scanner the text is for: skipped text is cut into its kind of tokens (its
    // strings and comments), so that a "#" inside them starts no directive.
    const TLexer* Scanner = nullptr;

    TInputStream* Current() const { return cur_; }
    bool Skipping() const { return skipping_; }
    bool InInclude() const { return !frames_.empty(); }
    int IncludeDepth() const { return static_cast<int>(frames_.size()); }
    int OpenConditions() const { return static_cast<int>(conds_.size()); }
    TLexer& DirectiveLexer() { return *dir_; }
    int LastDirectiveClass() const { return dir_->LastClass(); }

private:
    struct TInclFrame {
        TInputStream* saved;                   // the stream current when the include began
        std::unique_ptr<TInputStream> opened;  // the stream opened for the include
        bool macro;
    };

    void SwitchTo(TInputStream* s);
    void PopInclude();
    void RunDirective(int id);
    void DoInclude();
    void DoDefine();
    void DoUndef();
    void DoIfdef(bool negate, const char* text);
    void DoElse();
    void DoEndif();
    void Expand(const std::string& name);
    std::string ReadArgument();
    void DefineBody(const std::string& name, int paramCountMinus1, std::u16string body);
    int DirToken();
    void SkipBlanks();
    void SkipLine();
    void SkipToken();  // one token of skipped text
    std::string ReadIdent();
    bool AtEnd() const { return cur_->yyeof(); }
    uint8_t Ch() const { return cur_->yychar(); }

    TInputStream* cur_;
    std::unique_ptr<TLexer> dir_;
    bool skipping_ = false;
    std::vector<bool> conds_;  // skipping flag saved by each open #ifdef/#ifndef
    std::vector<TInclFrame> frames_;
    TStringList params_;
    std::unique_ptr<THashTable> symbols_;
    bool lineDone_ = false;  // the directive lexer already read the line end
    int64_t expanded_ = 0;   // text produced by the present top-level macro call
};

class TLexerPreProc : public TLexer {
public:
    explicit TLexerPreProc(TInputStream* input);
    ~TLexerPreProc() override;
    TPreProc& PreProc() { return *pre_; }
    std::string ErrorContext() const override;

protected:
    void BeforeToken() override { pre_->Hook(); }

private:
    std::unique_ptr<TPreProc> pre_;
};
