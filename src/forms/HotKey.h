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
    const char* ClassName() const override { return "THotKey"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void CommandNotify(WORD code) override;

private:
    TShortCut key_ = 0;
};
