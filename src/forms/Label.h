// Static text.
#pragma once
#include "forms/Controls.h"

class TLabel : public TWinControl {
public:
    explicit TLabel(TComponent* owner);
    // When false, the window gets SS_LEFTNOWORDWRAP, so the text stays on one line.
    bool WordWrap = false;
    const char* ClassName() const override { return "TLabel"; }

protected:
    void CreateParams(TCreateParams& p) override;
};
