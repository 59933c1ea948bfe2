// The editor's Lines property: a string list whose every operation goes to the
// control through its edit messages.
#pragma once
#include <cstdint>
#include <string>

#include "rtl/StringList.h"

class TStream;

// The messages the list sends, as the control answers them.
class TCodeMemoLinesHost {
public:
    virtual ~TCodeMemoLinesHost() = default;
    virtual bool HandleAllocated() = 0;                          // without a window Count answers 0
    virtual int32_t TextLength() = 0;                            // of the text store
    virtual int32_t LineCount() = 0;                             // EM_GETLINECOUNT
    virtual std::string GetLine(int32_t line, int32_t max) = 0;  // EM_GETLINE
    virtual int32_t LineIndex(int32_t line) = 0;                 // EM_LINEINDEX
    virtual int32_t LineLength(int32_t position) = 0;            // EM_LINELENGTH
    virtual void SetSel(int32_t anchor, int32_t caret) = 0;      // EM_SETSEL
    virtual void ReplaceSel(const std::string& text) = 0;        // EM_REPLACESEL
    virtual void ClearText() = 0;                                // the control's Clear
    virtual void SetRedraw(bool on) = 0;                         // WM_SETREDRAW
    virtual std::string GetText() = 0;                           // the control's Text (CR LF)
    virtual void SetText(const std::string& text) = 0;           // WM_SETTEXT, then CM_TEXTCHANGED
    // The control's load and save operations: a load replaces the whole text with the
    // stream's bytes in one insertion. The defaults go through SetText and GetText.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream);
    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);
};

class TCodeMemoStrings : public TStrings {
public:
    static constexpr int32_t kLineBuffer = 4096;

    explicit TCodeMemoStrings(TCodeMemoLinesHost& host) : host_(host) {}

    int Count() const override;
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    std::string Text() const override { return host_.GetText(); }
    void SetText(const std::string& text) override;
    const char* ClassName() const override { return "TCodeMemoStrings"; }
    // Loading and saving go to the control's own operations (one insertion, no
    // repaint per line, every byte kept as the store folds it).
    void LoadFromStream(TStream& stream) { host_.LoadFromStream(stream); }
    void SaveToStream(TStream& stream) const { host_.SaveToStream(stream); }
    void LoadFromFile(const std::string& fileName) { host_.LoadFromFile(fileName); }
    void SaveToFile(const std::string& fileName) const { host_.SaveToFile(fileName); }

protected:
    void SetUpdateState(bool updating) override { host_.SetRedraw(!updating); }

private:
    TCodeMemoLinesHost& host_;
};
