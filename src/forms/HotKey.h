// Hot-key edit: the user presses a key combination and the box shows and keeps it
// as a shortcut word (key code in the low byte, scShift/scCtrl/scAlt above).
#pragma once
#include "forms/Controls.h"
#include "forms/Menus.h"

class THotKey : public TWinControl {
public:
    explicit THotKey(TComponent* owner);
    TShortCut HotKey() const;
    void SetHotKey(TShortCut key);
    TNotifyEvent OnChange;
    // TAB is a key to assign, not a move to the next control (the dialog manager then
    // hands it to the box and its form's key preview).
    bool WantTab = false;
    const char* ClassName() const override { return "THotKey"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void CommandNotify(WORD code) override;
    void WndProc(TMessage& m) override;

private:
    TShortCut key_ = 0;
};
