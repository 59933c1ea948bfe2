// Panel: a container with a bevel and a one-line caption (a window class of ours).
#pragma once
#include "forms/Controls.h"

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    TBevelCut BevelOuter = bvRaised;
    TAlignment Alignment = taCenter;  // of the caption
    const char* ClassName() const override { return "TPanel"; }

protected:
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& m) override;
    void TextChanged() override;
};
