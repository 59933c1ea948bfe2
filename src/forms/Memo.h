// Multi-line edit with its lines as a TStrings (Lines). The lines live in the
// window while it exists and in a string list otherwise.
#pragma once
#include "forms/Edit.h"
#include "rtl/StringList.h"

class TMemo;

class TMemoStrings : public TStrings {
public:
    explicit TMemoStrings(TMemo* memo) : memo_(memo) {}
    int Count() const override;
    std::string Get(int index) const override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    std::string Text() const override;
    void SetText(const std::string& text) override;

private:
    friend class TMemo;
    HWND Wnd() const;
    TMemo* memo_;
    TStringList stored_;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TCustomEdit {
public:
    explicit TMemo(TComponent* owner);
    TMemoStrings Lines{this};
    TScrollStyle ScrollBars = ssNone;
    bool WordWrap = true;
    std::string Text() const override { return Lines.Text(); }
    const char* ClassName() const override { return "TMemo"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void TextChanged() override;
};
