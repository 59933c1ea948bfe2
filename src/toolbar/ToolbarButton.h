// TToolbarButton: a windowless flat or raised toolbar button with a glyph and
// a caption. It lights up under the mouse (hot tracking), can repeat while
// held, can belong to a group of mutually exclusive buttons, and can drop
// down a popup menu (on the whole button, or on an 11-pixel arrow part in
// combo mode).
#pragma once
#include <memory>

#include "forms/Dialogs.h"
#include "forms/GraphicControl.h"
#include "toolbar/ButtonGlyph.h"

class TPopupMenu;
class TTimer;

enum TButtonDisplayMode { dmBoth, dmGlyphOnly, dmTextOnly };

class TToolbarButton : public TGraphicControl {
public:
    explicit TToolbarButton(TComponent* owner);
    ~TToolbarButton() override;

    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    TButtonDisplayMode DisplayMode() const { return displayMode_; }
    void SetDisplayMode(TButtonDisplayMode value);
    bool Down() const { return down_; }
    void SetDown(bool value);
    bool DropdownArrow() const { return dropdownArrow_; }
    void SetDropdownArrow(bool value);
    bool DropdownCombo() const { return dropdownCombo_; }
    void SetDropdownCombo(bool value);
    TPopupMenu* DropdownMenu() const { return dropdownMenu_; }
    void SetDropdownMenu(TPopupMenu* menu);
    bool Flat() const { return flat_; }
    void SetFlat(bool value);
    const TBitmap& Glyph() const { return glyph_.Glyph(); }
    void SetGlyph(const TBitmap& bitmap) { glyph_.SetGlyph(bitmap); }
    const TBitmap& GlyphMask() const { return glyph_.GlyphMask(); }
    void SetGlyphMask(const TBitmap& bitmap) { glyph_.SetGlyphMask(bitmap); }
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    int Margin() const { return margin_; }
    void SetMargin(int value);
    TModalResult ModalResult = mrNone;
    bool NoBorder() const { return noBorder_; }
    void SetNoBorder(bool value);
    int NumGlyphs() const { return glyph_.NumGlyphs(); }
    void SetNumGlyphs(int value);
    bool OldDisabledStyle() const { return glyph_.OldDisabledStyle(); }
    void SetOldDisabledStyle(bool value) { glyph_.SetOldDisabledStyle(value); }
    bool Opaque() const { return opaque_; }
    void SetOpaque(bool value);
    bool Repeating = false;
    int RepeatDelay = 400;
    int RepeatInterval = 100;
    bool ShowBorderWhenInactive = false;
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);

    TNotifyEvent OnMouseEnter, OnMouseExit;

    TButtonState State() const { return state_; }
    bool Hot() const { return hot_; }
    TButtonGlyph& ButtonGlyph() { return glyph_; }
    // The button the mouse is over (at most one in the process).
    static TToolbarButton* HotButton();

    void Click() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void DblClick() override;
    void CancelMode() override;
    // An Alt+key (or dialog character) that matches the caption's accelerator;
    // clicks the button and returns true.
    bool DialogChar(char key) override;
    const char* ClassName() const override { return "TToolbarButton"; }

protected:
    void Paint() override;
    void EnabledChanged() override;
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend struct TButtonHotTracking;
    bool InButtonPart(int x, int y) const;
    bool HasMenu() const { return dropdownMenu_ != nullptr; }
    void StartHot();
    void EndHot();
    void RecheckHot();
    void UpdateHotFromCursor();
    void NotifyGroup();
    void GroupPressed(TToolbarButton* sender);
    void RepeatTick();
    void DropDown();
    void FreeRepeatTimer();
    void Redraw() { Invalidate(!(opaque_ || !flat_)); }

    TButtonGlyph glyph_;
    TButtonState state_ = bsUp;
    bool allowAllUp_ = false, down_ = false, dropdownArrow_ = true, dropdownCombo_ = false, flat_ = true;
    bool noBorder_ = false, opaque_ = true, wordWrap_ = false;
    int groupIndex_ = 0, margin_ = -1, spacing_ = 4;
    TButtonLayout layout_ = blGlyphLeft;
    TButtonDisplayMode displayMode_ = dmBoth;
    TPopupMenu* dropdownMenu_ = nullptr;
    bool hot_ = false, tracking_ = false, inClick_ = false, pressedOnArrow_ = false, menuOpen_ = false;
    std::unique_ptr<TTimer> repeatTimer_;
};
